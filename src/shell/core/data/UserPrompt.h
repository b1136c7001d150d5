#pragma once
// The one way the data module asks the user something: a yes/no question
// before an edit makes stored results stale. The windows answer it with a
// message box; a test or a batch run answers it with its own object.
#include <QString>

class UserPrompt {
public:
    virtual ~UserPrompt() = default;
    // True when the user answers Yes to the question.
    virtual bool confirm(const QString& question) = 0;
};
