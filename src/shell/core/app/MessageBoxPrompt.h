#pragma once
// The data module's questions asked with the program's message box (Yes/No).
#include "shell/data/UserPrompt.h"

class MessageBoxPrompt : public UserPrompt {
public:
    bool confirm(const QString& question) override;
};
