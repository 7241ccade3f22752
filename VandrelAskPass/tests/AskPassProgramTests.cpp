#include "TestSupport/RunProcess.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace ask_pass_program_tests {

using testing::ProcessResult;
using testing::runProcess;

constexpr const char* askPassProgram = VANDREL_ASKPASS_PROGRAM;

/// The environment of a process that has no display: no DISPLAY, no WAYLAND_DISPLAY, no Qt platform.
std::vector<std::string> environmentWithoutDisplay() {
    return {"PATH=/usr/bin:/bin", "LC_ALL=C", "ASAN_OPTIONS=detect_leaks=0"};
}

TEST(AskPassProgram, WithoutADisplayRefusesTheHostAndCancelsTheCredential) {
    struct Case {
        std::vector<std::string> arguments;
        std::string standardOutput;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {{askPassProgram, "Are you sure you want to continue connecting (yes/no/[fingerprint])? "},
         "no\n",
         0},
        {{askPassProgram, "Password for 'https://example.org': "}, "", 1},
        {{askPassProgram}, "", 1},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testing::describeCommandLine(testCase.arguments));
        const ProcessResult result = runProcess(testCase.arguments, "/", environmentWithoutDisplay());
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, testCase.exitCode);
        EXPECT_EQ(result.standardOutput, testCase.standardOutput);
    }
}

TEST(AskPassProgram, EndsWhenTheProcessThatStartedItEnds) {
    // A shell stands in for Git: it starts the prompt (which would wait for the user forever on the
    // offscreen platform), prints its process ID and is gone two seconds later.
    std::vector<std::string> environment = environmentWithoutDisplay();
    environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    const ProcessResult shell =
        runProcess({"/bin/sh", "-c", "\"$0\" 'Password: ' </dev/null >/dev/null 2>&1 & echo $!; sleep 2",
                    askPassProgram},
                   "/", environment);
    ASSERT_TRUE(shell.succeeded()) << shell.standardError;
    const pid_t prompt = std::stoi(shell.standardOutput);

    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, prompt, 0));
    if (descriptor < 0) {
        ASSERT_EQ(errno, ESRCH) << "pidfd_open failed";
        return; // already gone
    }
    pollfd exited{.fd = descriptor, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&exited, 1, 30'000);
    if (ready != 1) {
        ::kill(prompt, SIGKILL);
    }
    ::close(descriptor);
    EXPECT_EQ(ready, 1) << "the prompt program outlived its parent";
}

} // namespace ask_pass_program_tests
} // namespace vandrel
