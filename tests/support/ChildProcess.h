#pragma once
// A child process of a test, and the pipes between it and the test.
#include "ChildDeadline.h"

#include <csignal>
#include <functional>
#include <string>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// A child process that runs `work` and ends with its status (finish: the
// exit status, or minus the signal that ended it); `ready` is written to the
// pipe the parent reads.
struct Child {
    int toParent[2] = {-1, -1};
    int toChild[2] = {-1, -1};
    pid_t pid = -1;

    explicit Child(const std::function<int(Child&)>& work)
    {
        EXPECT_EQ(::pipe(toParent), 0);
        EXPECT_EQ(::pipe(toChild), 0);
        pid = ::fork();
        if (pid == 0)
            ::_exit(work(*this));
    }
    void tellParent() const { EXPECT_EQ(::write(toParent[1], "x", 1), 1); }
    void waitForParent() const
    {
        char c;
        EXPECT_EQ(::read(toChild[0], &c, 1), 1);
    }
    void waitForChild() const
    {
        char c;
        EXPECT_EQ(::read(toParent[0], &c, 1), 1);
    }
    void tellChild() const { EXPECT_EQ(::write(toChild[1], "x", 1), 1); }
    int finish()
    {
        int status = 0;
        EXPECT_EQ(WaitForChild(pid, &status), pid);
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
            ::close(fd);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
    }
    // A test that ends early leaves no child waiting for it.
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            finish();
        }
    }
};

// Runs work in a child process that is then killed (SIGKILL), leaving its
// files as a crash leaves them; whether work succeeded.
inline bool RunAndKill(const std::function<bool()>& work)
{
    Child child([&work](Child& self) {
        const char done = work() ? '1' : '0';
        EXPECT_EQ(::write(self.toParent[1], &done, 1), 1);
        self.waitForParent();
        return 0;
    });
    char done = 0;
    EXPECT_EQ(::read(child.toParent[0], &done, 1), 1);
    EXPECT_EQ(::kill(child.pid, SIGKILL), 0);
    child.finish();
    return done == '1';
}

// What `work` makes in a child process (one that changes its user or its
// limits first, say), as the parent reads it once the child has ended.
inline std::string MadeInAChild(const std::function<std::string()>& work)
{
    Child child([&work](Child& self) {
        const std::string made = work();
        (void)!::write(self.toParent[1], made.data(), made.size());
        return 0;
    });
    ::close(child.toParent[1]);
    child.toParent[1] = -1;
    std::string made;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child.toParent[0], buffer, sizeof buffer)) > 0;)
        made.append(buffer, size_t(n));
    child.finish();
    return made;
}
