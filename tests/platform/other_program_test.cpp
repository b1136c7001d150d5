// Another vendor's program run to its end, its failure told, and stopped at
// once by a cancel (the program's end included).
#include "platform/Feedback.h"
#include "platform/OtherProgram.h"

#include <gtest/gtest.h>

TEST(OtherProgram, EndsWellFailsOrIsStoppedByTheCancel)
{
    const struct Case {
        const char* what;
        QStringList arguments;
        bool cancel;
        QString said;
    } cases[] = {
        {"ends well", {"-c", "exit 0"}, false, {}},
        {"fails", {"-c", "echo 'не записан' >&2; exit 3"}, false, "не записан"},
        // Were the cancel not looked at, the wait would end at its bound
        // with another text.
        {"cancelled", {"-c", "sleep 600 & wait"}, true, "прервано"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feedback feedback;
        if (c.cancel)
            feedback.Cancel();
        EXPECT_EQ(RunOtherProgram("/bin/sh", c.arguments, 60000, &feedback).toStdString(), c.said.toStdString());
    }
    EXPECT_FALSE(RunOtherProgram("/nonexistent/program", {}, 60000, nullptr).isEmpty());
}
