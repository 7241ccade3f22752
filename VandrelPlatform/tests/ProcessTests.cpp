/*
 * Runs real programs, mostly /bin/sh scripts, to check how a child process is launched, fed, read
 * and ended. A test usually takes the launch from shellLaunch(), alters the fields it is about and
 * hands it to runProcess(), which returns once the run is over, or to StreamingProcess, which
 * hands out output step by step until finish(). Failures arrive as exceptions, told apart by type
 * and by ProcessErrorKind. Tests of teardown have the script print process IDs and then poll /proc
 * until those processes have ended. The programs and the /proc layout tie these tests to Linux.
 */
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Process.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vandrel {

// Readable failure messages for the records these tests compare.
void PrintTo(const ProcessTermination& termination, std::ostream* stream) {
    // The condition asks whether a status is present, not whether it is non-zero, so a clean exit
    // prints "exit status 0" and does not fall through to the signal.
    if (const std::optional<int> status = termination.exitStatus()) {
        *stream << "exit status " << *status;
    } else {
        *stream << "signal " << termination.signal().value_or(0);
    }
}

void PrintTo(ProcessErrorKind kind, std::ostream* stream) {
    // Indexed by the enumerator's numeric value, so the order here has to follow the declaration
    // of ProcessErrorKind. A value past the fifth name makes at() throw std::out_of_range instead
    // of reading beyond the array.
    constexpr std::array names = {"refusedLaunch", "couldNotStart", "outputOverLimit", "deadlinePassed",
                                  "runFailed"};
    *stream << names.at(static_cast<std::size_t>(kind));
}

namespace process_tests {

using namespace std::chrono_literals;

// 64 MiB, against 4 MiB for the largest stream that a run below collects. A limit error therefore
// points to a test that set a smaller limit itself.
constexpr std::size_t generousLimit = 64 * 1024 * 1024;

// A run that would hang on a fault in the layer fails at this deadline instead of hanging the tests.
MonotonicTime watchdogDeadline() {
    // The minute counts from this call, not from the start of a process. A launch used for several
    // runs, as in the working directory test, shares one deadline among them.
    return SystemClock::shared().monotonicNow() + 60s;
}

// With -c the shell takes the first argument after the script as $0 and the next as $1, so a test
// that appends parameters has to put a filler in front of them.
ProcessLaunch shellLaunch(const std::string& script) {
    return {.executable = "/bin/sh",
            .arguments = {"-c", script},
            .environment = ProcessEnvironment::capture(),
            .standardOutputLimit = generousLimit,
            .standardError = CollectStandardError{.limit = generousLimit},
            .deadline = watchdogDeadline()};
}

// Searches the folders of PATH in order and returns the first match, as a shell would. The result
// serves as the executable of a launch, which has to be an absolute path.
std::filesystem::path findProgram(std::string_view name) {
    const ProcessEnvironment environment = ProcessEnvironment::capture();
    const std::optional<std::string_view> searchPath = environment.value("PATH");
    std::stringstream folders{std::string(searchPath.value_or("/usr/bin:/bin"))};
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        // An empty PATH entry, as in "/bin::/usr/bin", would give the bare name as candidate. That
        // is a relative path, which a launch refuses.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error("no " + std::string(name) + " on PATH");
}

// Bytes that are not all alike, so that lost or reordered pieces show.
std::string patternedBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t index = 0; index < size; ++index) {
        // The factor 7 and the prime 251 keep the pattern from lining up with power-of-two blocks,
        // and index / 4096 shifts it by one more from block to block. Byte 0 is 0 and byte 4096 is
        // (28672 + 1) % 251 = 59, so two swapped blocks differ. The values run from 0 to 250 and
        // include NUL and line ends.
        bytes[index] = static_cast<char>((index * 7 + index / 4096) % 251);
    }
    return bytes;
}

// Catches ProcessError and nothing else; another exception passes through and fails the calling
// test by itself.
ProcessErrorKind errorKindOf(const ProcessLaunch& launch) {
    try {
        static_cast<void>(runProcess(launch));
    } catch (const ProcessError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the run did not fail";
    // The failure is recorded by now. This kind also differs from the refusedLaunch the caller
    // compares with, so that check fails as well.
    return ProcessErrorKind::runFailed;
}

// Gone, or a zombie waiting for a parent that does not reap it: either way it runs no more.
bool processHasEnded(pid_t pid) {
    // The line reads "pid (name) state ...", and the kernel removes the entry once the process has
    // been reaped.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        // Nothing to read means that there was no entry to open, or that the process went away
        // between opening and reading.
        return true;
    }
    // The name may itself hold spaces and parentheses, so the last ")" marks its end. In "42
    // (sleep) Z 1" it stands at index 9 and the state letter two further on, at 11.
    const std::size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && line.size() > nameEnd + 2 && line[nameEnd + 2] == 'Z';
}

// Polls because the awaited process is usually a grandchild, which this process cannot wait for
// with waitpid(). It returns as soon as the process is gone and gives up after three seconds.
bool waitForProcessEnd(pid_t pid) {
    const auto giveUp = std::chrono::steady_clock::now() + 3s;
    while (!processHasEnded(pid)) {
        // The survivor is killed before false is returned, so that a "sleep 30" does not run on
        // beside the tests that follow.
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(pid, SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST(ProcessTests, ReportsExitStatusOrSignalWithDefaultSignalStateInTheChild) {
    // Blocked here, and SIGPIPE ignored by the layer itself: a child inheriting either would not die.
    sigset_t terminate;
    // A child takes over the signal mask of the thread that starts it, and exec keeps that mask.
    // With SIGTERM blocked here, the child can die of it only if the layer resets the mask.
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigset_t previous;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &terminate, &previous), 0);

    struct StatusCase {
        std::string script;
        ProcessTermination termination;
    };
    // The signal cases end in "exit 0" on purpose: a signal that stayed blocked or ignored would
    // let the script reach it and report status 0 instead of the signal. All four scripts write to
    // both streams first, so output has to survive an abnormal end too.
    const std::vector<StatusCase> cases = {
        {"printf out; printf err >&2; exit 3", {.value = ProcessTermination::Exited{.status = 3}}},
        {"printf out; printf err >&2", {.value = ProcessTermination::Exited{.status = 0}}},
        {"printf out; printf err >&2; kill -TERM $$; exit 0",
         {.value = ProcessTermination::Signalled{.signal = SIGTERM}}},
        {"printf out; printf err >&2; kill -PIPE $$; exit 0",
         {.value = ProcessTermination::Signalled{.signal = SIGPIPE}}},
    };
    for (const StatusCase& statusCase : cases) {
        SCOPED_TRACE(statusCase.script);
        const ProcessResult result = runProcess(shellLaunch(statusCase.script));
        EXPECT_EQ(result.termination, statusCase.termination);
        EXPECT_EQ(result.standardOutput, "out");
        EXPECT_EQ(result.standardError, "err");
    }
    // The saved mask goes back because the same thread runs the tests that follow.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

TEST(ProcessTests, DeliversStandardErrorLinesSplitAtEveryLineEndAndCutsOverlongLines) {
    // The doubled backslashes leave the escapes to the shell's printf. The script covers LF, CRLF,
    // a lone CR and an empty line, then 200000 x's without a break, then "last" without a line
    // end, which can be delivered only when the stream closes. The braces send all of it to
    // standard error.
    ProcessLaunch launch = shellLaunch("{ printf 'one\\ntwo\\r\\nthree\\rfour\\n\\n'; "
                                       "head -c 200000 /dev/zero | tr '\\000' x; printf '\\nlast'; } >&2; "
                                       "printf output");
    // The callback copies the view into a string of its own, so the comparison after the run does
    // not depend on how long the viewed bytes live.
    std::vector<std::string> lines;
    launch.standardError =
        ReadStandardErrorLines{.onLine = [&lines](std::string_view line) { lines.emplace_back(line); }};

    const ProcessResult result = runProcess(launch);

    // The long line appears once, at its maximum length. The x's beyond that are dropped and do
    // not come back as a further line before "last".
    const std::vector<std::string> expected = {
        "one", "two", "three", "four", "", std::string(maximumStandardErrorLineBytes, 'x'), "last"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(result.standardOutput, "output");
    // Lines that went to the callback are not collected a second time in the result.
    EXPECT_EQ(result.standardError, "");
}

TEST(ProcessTests, FailsDistinguishablyWhenOutputPassesItsLimit) {
    struct LimitCase {
        std::string script;
        bool onStandardError;
        std::size_t limit;
        bool fails;
    };
    // The limit is inclusive: 1000 bytes under a limit of 1000 succeed and 1001 fail, on either
    // stream.
    const std::vector<LimitCase> cases = {
        {"head -c 1000 /dev/zero", false, 1000, false},
        {"head -c 1001 /dev/zero", false, 1000, true},
        {"head -c 1000 /dev/zero >&2", true, 1000, false},
        {"head -c 1001 /dev/zero >&2", true, 1000, true},
        // Endless output from a child that ignores SIGTERM: the run must neither hang on a child
        // blocked on a full pipe nor return what fitted.
        {"trap '' TERM; while :; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; done", false, 4096, true},
        {"trap '' TERM; while :; do echo xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; done >&2", true, 4096, true},
    };
    for (const LimitCase& limitCase : cases) {
        SCOPED_TRACE(limitCase.script);
        ProcessLaunch launch = shellLaunch(limitCase.script);
        // The endless scripts ignore SIGTERM and so can sit out the whole grace period. A short
        // one keeps these two cases quick.
        launch.terminationGracePeriod = 200ms;
        // The stream that is not under test keeps the generous limit, so an error can be put down
        // to the limit set here.
        if (limitCase.onStandardError) {
            launch.standardError = CollectStandardError{.limit = limitCase.limit};
        } else {
            launch.standardOutputLimit = limitCase.limit;
        }
        if (!limitCase.fails) {
            const ProcessResult result = runProcess(launch);
            EXPECT_EQ((limitCase.onStandardError ? result.standardError : result.standardOutput).size(),
                      limitCase.limit);
            continue;
        }
        try {
            static_cast<void>(runProcess(launch));
            ADD_FAILURE() << "output over the limit was accepted";
        } catch (const ProcessError& error) {
            EXPECT_EQ(error.kind(), ProcessErrorKind::outputOverLimit);
            // The message carries the configured limit, not the number of bytes that arrived, and
            // reads the same for both streams.
            EXPECT_EQ(std::string(error.what()), "The process's output exceeded the limit of " +
                                                     std::to_string(limitCase.limit) + " bytes.");
        }
    }
}

TEST(ProcessTests, RefusesNulBytesAndMalformedEnvironmentNamesBeforeAnythingRuns) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path marker = folder.path() / "ran";
    // After "-c" and the script, "sh" becomes $0 and the marker's path $1. Passed as a parameter,
    // the path needs no quoting inside the script.
    const auto markingLaunch = [&] {
        ProcessLaunch launch = shellLaunch("touch \"$1\"");
        launch.arguments.insert(launch.arguments.end(), {"sh", marker.string()});
        return launch;
    };
    struct RefusalCase {
        std::string name;
        std::function<void(ProcessLaunch&)> spoil;
    };
    // The explicit lengths keep the bytes from the NUL on: "/bin/sh\0x" is 9 bytes. Handed on as a
    // C string it would end at the NUL and start the real /bin/sh, which is why the kind of error
    // is checked together with the marker.
    const std::vector<RefusalCase> cases = {
        {"argument", [](ProcessLaunch& launch) { launch.arguments.push_back(std::string("a\0b", 3)); }},
        {"executable", [](ProcessLaunch& launch) { launch.executable = std::string("/bin/sh\0x", 9); }},
        {"working directory",
         [&](ProcessLaunch& launch) {
             launch.workingDirectory = folder.path().string() + std::string("\0x", 2);
         }},
        {"relative executable", [](ProcessLaunch& launch) { launch.executable = "sh"; }},
    };
    for (const RefusalCase& refusalCase : cases) {
        SCOPED_TRACE(refusalCase.name);
        ProcessLaunch launch = markingLaunch();
        refusalCase.spoil(launch);
        EXPECT_EQ(errorKindOf(launch), ProcessErrorKind::refusedLaunch);
        // remove() returns false when there was no file, which proves that the script did not run.
        // Had it run, the same call would clear the marker for the next case.
        EXPECT_FALSE(std::filesystem::remove(marker));
    }

    // The first three have a bad name: one with "=", an empty one and one with a NUL. The last has
    // a good name and a NUL in its value.
    const std::vector<std::pair<std::string, std::string>> malformedVariables = {
        {"A=B", "value"}, {"", "value"}, {std::string("A\0B", 3), "value"}, {"NAME", std::string("a\0b", 3)}};
    for (const auto& [name, value] : malformedVariables) {
        ProcessEnvironment environment;
        try {
            environment.set(name, value);
            ADD_FAILURE() << "accepted variable " << ::testing::PrintToString(name);
        } catch (const ProcessError& error) {
            EXPECT_EQ(error.kind(), ProcessErrorKind::refusedLaunch);
        }
        // A refused variable leaves no trace, not even a shortened entry.
        EXPECT_TRUE(environment.entries().empty());
    }

    // The stop is requested before the run begins, so the run has to fail with CancellationError
    // without starting the script; the absent marker shows that it did not start.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(static_cast<void>(runProcess(markingLaunch(), stopped.get_token())), CancellationError);
    EXPECT_FALSE(std::filesystem::exists(marker));

    // The control for the checks above: the same launch, unspoilt, does create the marker, so its
    // absence meant something. It has to come last, because the marker stays behind.
    static_cast<void>(runProcess(markingLaunch()));
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the unspoilt launch did not run";
}

TEST(ProcessTests, FeedsStandardInputWhileReadingBothOutputs) {
    const testing::TemporaryFolder folder;
    // 1 MiB is more than a pipe holds by default on Linux (64 KiB), so the input cannot be written
    // in one go before the child reads.
    const std::string input = patternedBytes(1024 * 1024);
    {
        // The inner scope closes the stream, which flushes the last bytes to disk before git reads
        // the file.
        std::ofstream file(folder.path() / "blob", std::ios::binary);
        file << input;
    }
    const std::filesystem::path git = findProgram("git");
    const auto gitLaunch = [&](std::vector<std::string> arguments) {
        return ProcessLaunch{.executable = git,
                             .arguments = std::move(arguments),
                             .environment = ProcessEnvironment::capture(),
                             .workingDirectory = folder.path(),
                             .standardOutputLimit = generousLimit,
                             .standardError = CollectStandardError{.limit = generousLimit},
                             .deadline = watchdogDeadline()};
    };
    // git hashes the same bytes once from standard input and once from the file. A lost, repeated
    // or reordered piece of input would give another hash.
    ProcessLaunch fromStandardInput = gitLaunch({"hash-object", "--stdin"});
    fromStandardInput.standardInput = input;
    const ProcessResult hashed = runProcess(fromStandardInput);
    const ProcessResult expected = runProcess(gitLaunch({"hash-object", "blob"}));
    EXPECT_TRUE(hashed.termination.succeeded()) << hashed.standardError;
    EXPECT_EQ(hashed.standardOutput, expected.standardOutput);
    // 40 hexadecimal digits and a line end. Without this check, two runs that both printed nothing
    // would count as equal.
    EXPECT_EQ(hashed.standardOutput.size(), 41U);

    // Input copied to both outputs at once: every pipe fills while the others wait.
    ProcessLaunch copying = shellLaunch("tee /dev/stderr");
    copying.standardInput = patternedBytes(4 * 1024 * 1024);
    const ProcessResult copied = runProcess(copying);
    EXPECT_TRUE(copied.termination.succeeded());
    // Compared inside EXPECT_TRUE, so that a mismatch does not print two strings of 4 MiB.
    EXPECT_TRUE(copied.standardOutput == *copying.standardInput);
    EXPECT_TRUE(copied.standardError == *copying.standardInput);
}

// The script starts a sleep in the background and prints its process ID, and the run is then
// cancelled or overtaken by its deadline. Ending the shell alone is not enough: the sleep has to
// go as well.
TEST(ProcessTests, TeardownEndsTheWholeProcessGroupAfterTheGracePeriod) {
    enum class Ending { cancellation, deadline };
    struct TeardownCase {
        std::string name;
        std::string script;
        Ending ending;
        bool startsNewSession;
        std::chrono::milliseconds gracePeriod;
        // Upper bound for the time from the request to the return of runProcess(). For the
        // obliging script it lies far below the grace period of 20 seconds, so sitting that period
        // out would fail the test.
        std::chrono::milliseconds longest;
    };
    // The grandchild holds both output pipes; in the first three the whole group ignores SIGTERM.
    const std::string stubborn = "trap '' TERM; sleep 30 & echo $! >&2; wait; wait";
    // Without the trap, SIGTERM ends both the shell and the sleep. In the stubborn script the
    // sleep inherits the ignored SIGTERM, since an ignored signal stays ignored across exec.
    const std::string obliging = "sleep 30 & echo $! >&2; wait";
    const std::vector<TeardownCase> cases = {
        {"cancelled", stubborn, Ending::cancellation, false, 300ms, 3000ms},
        {"past its deadline", stubborn, Ending::deadline, false, 300ms, 3000ms},
        {"cancelled in a new session", stubborn, Ending::cancellation, true, 300ms, 3000ms},
        // Children that end on SIGTERM are not kept waiting for the grace period.
        {"cancelled, obliging", obliging, Ending::cancellation, false, 20000ms, 3000ms},
    };
    for (const TeardownCase& teardownCase : cases) {
        SCOPED_TRACE(teardownCase.name);
        ProcessLaunch launch = shellLaunch(teardownCase.script);
        launch.startsNewSession = teardownCase.startsNewSession;
        launch.terminationGracePeriod = teardownCase.gracePeriod;
        std::stop_source stopSource;
        pid_t grandchild = 0;
        std::chrono::steady_clock::time_point endRequested;
        // The line doubles as the cue: once it arrives the grandchild exists, so the cancellation
        // cannot come too early. The callback runs while runProcess() is still at work, so the
        // stop is requested in the middle of the run.
        launch.standardError = ReadStandardErrorLines{.onLine = [&](std::string_view line) {
            grandchild = std::stoi(std::string(line));
            endRequested = std::chrono::steady_clock::now();
            if (teardownCase.ending == Ending::cancellation) {
                stopSource.request_stop();
            }
        }};
        if (teardownCase.ending == Ending::deadline) {
            // Replaces the watchdog's minute. The 500 ms start before the launch, so the shell has
            // to get its line out within them.
            launch.deadline = SystemClock::shared().monotonicNow() + 500ms;
        }

        try {
            static_cast<void>(runProcess(launch, stopSource.get_token()));
            ADD_FAILURE() << "the run was not ended";
        } catch (const CancellationError&) {
            EXPECT_EQ(teardownCase.ending, Ending::cancellation);
        } catch (const ProcessError& error) {
            EXPECT_EQ(teardownCase.ending, Ending::deadline);
            EXPECT_EQ(error.kind(), ProcessErrorKind::deadlinePassed);
        }

        // Still 0 if no line arrived. The checks below would then mean nothing: /proc has no entry
        // for process 0, so waitForProcessEnd(0) would report success.
        ASSERT_GT(grandchild, 0);
        const auto elapsed = std::chrono::steady_clock::now() - endRequested;
        // In the deadline case endRequested is merely the moment the line arrived, and the
        // teardown begins later, when the deadline passes. The elapsed time is therefore judged
        // for cancellation alone.
        if (teardownCase.ending == Ending::cancellation) {
            EXPECT_LT(elapsed, teardownCase.longest);
        }
        EXPECT_TRUE(waitForProcessEnd(grandchild)) << "the grandchild outlived the teardown";
    }
}

TEST(ProcessTests, RunsInTheGivenWorkingDirectoryOrFailsToStartWithoutIt) {
    const testing::TemporaryFolder folder;
    // pwd -P prints the path with symbolic links resolved, so the comparison below relies on
    // folder.path() holding none.
    ProcessLaunch launch = shellLaunch("pwd -P");
    launch.workingDirectory = folder.path();
    EXPECT_EQ(runProcess(launch).standardOutput, folder.path().string() + "\n");

    // The spawn says ENOENT as for a missing program; the message names the folder as what is wrong.
    const std::filesystem::path file = folder.path() / "file";
    // The unnamed stream closes at the end of this statement, so the file is in place before the
    // cases use it as a working directory.
    std::ofstream(file) << "not a folder";
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {folder.path() / "missing",
         "the folder " + (folder.path() / "missing").string() + " does not exist."},
        {folder.path() / "missing" / "deeper",
         "the folder " + (folder.path() / "missing" / "deeper").string() + " does not exist."},
        {file, file.string() + " is not a folder."},
    };
    // The launch differs from the one that just succeeded in its working directory alone, so the
    // executable cannot be the cause of the failure.
    for (const auto& [place, problem] : cases) {
        launch.workingDirectory = place;
        try {
            static_cast<void>(runProcess(launch));
            ADD_FAILURE() << "started in " << place;
        } catch (const ProcessError& error) {
            EXPECT_EQ(error.kind(), ProcessErrorKind::couldNotStart);
            EXPECT_EQ(std::string(error.what()),
                      "Could not start " + launch.executable.string() + ": " + problem);
        }
    }
}

// The environment a parent could hand this program, duplicates and all, as capture() reads it.
ProcessEnvironment capturedFrom(std::vector<std::string> entries) {
    // environ is an array of pointers to writable strings, closed by a null pointer. The entries
    // are taken by value so that data() can supply such pointers, and the vector must not change
    // while they are in use.
    std::vector<char*> pointers;
    for (std::string& entry : entries) {
        pointers.push_back(entry.data());
    }
    pointers.push_back(nullptr);
    char** const own = environ;
    // This swaps the environment of the whole process, so no other thread may read it in the
    // meantime. The old pointer goes back before pointers and entries are destroyed, as environ
    // would otherwise point at freed memory.
    environ = pointers.data();
    ProcessEnvironment captured = ProcessEnvironment::capture();
    environ = own;
    return captured;
}

TEST(ProcessTests, AppliesEnvironmentChangesAsSetAndRemoveWouldOneAfterAnother) {
    // Duplicates, an entry without "=", an empty value and a value that holds "=".
    const ProcessEnvironment inherited =
        capturedFrom({"PATH=/usr/bin", "HOME=/home/a", "GIT_DIR=/x", "PATH=/second", "BARE",
                      "EMPTY=", "KEEP=a=b", "GIT_DIR=/y"});
    using Change = ProcessEnvironment::Change;
    // In a change, std::nullopt removes the variable and a string sets it, the empty string
    // included. The cases cover no change at all, names that occur twice, new names, the entry
    // without "=", and the removal of a name that is not there.
    const std::vector<std::vector<Change>> cases = {
        {},
        {{.name = "PATH", .value = "/new"}},
        {{.name = "GIT_DIR", .value = std::nullopt}, {.name = "NEW", .value = "1"}},
        {{.name = "ZED", .value = "z"},
         {.name = "ALPHA", .value = "a"},
         {.name = "HOME", .value = std::nullopt}},
        {{.name = "BARE", .value = "now"},
         {.name = "EMPTY", .value = std::nullopt},
         {.name = "GONE", .value = std::nullopt}},
        {{.name = "KEEP", .value = ""},
         {.name = "PATH", .value = std::nullopt},
         {.name = "GIT_DIR", .value = "/z"}},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(index);
        ProcessEnvironment oneByOne = inherited;
        for (const Change& change : cases[index]) {
            // Asks whether a value is present, so KEEP with "" is set to an empty value and not
            // removed.
            if (change.value) {
                oneByOne.set(change.name, *change.value);
            } else {
                oneByOne.remove(change.name);
            }
        }
        ProcessEnvironment atOnce = inherited;
        atOnce.apply(cases[index]);
        // The entries are compared as sequences: apply() has to match the order that single steps
        // leave, not just the same set of variables.
        EXPECT_EQ(atOnce.entries(), oneByOne.entries());
        // A copy shares its entries until it changes; the changes of one never reach the other.
        ProcessEnvironment changedAlone = atOnce;
        changedAlone.set("ONLY_HERE", "1");
        EXPECT_EQ(atOnce.entries(), oneByOne.entries());
        // The literal repeats the captured entries in order, so this also checks that capture()
        // keeps both PATH entries, both GIT_DIR entries and BARE as they came.
        EXPECT_EQ(inherited.entries(),
                  (std::vector<std::string>{"PATH=/usr/bin", "HOME=/home/a", "GIT_DIR=/x", "PATH=/second",
                                            "BARE", "EMPTY=", "KEEP=a=b", "GIT_DIR=/y"}));
    }

    // A change set() would refuse leaves everything as it was.
    ProcessEnvironment refused = inherited;
    // The acceptable change stands first on purpose. If the changes were checked and made one at a
    // time, FINE would already be in place when "A=B" is refused.
    const std::vector<Change> spoilt = {{.name = "FINE", .value = "1"}, {.name = "A=B", .value = "2"}};
    EXPECT_THROW(refused.apply(spoilt), ProcessError);
    EXPECT_EQ(refused, inherited);
}

TEST(ProcessTests, PassesTheEnvironmentWithOverridesSetAndRemoved) {
    ProcessEnvironment environment = ProcessEnvironment::capture();
    environment.set("VANDREL_TEST_REPLACED", "first");
    environment.set("VANDREL_TEST_REMOVED", "gone");
    environment.set("VANDREL_TEST_REPLACED", "second value = with equals");
    environment.set("VANDREL_TEST_EMPTY", "");
    environment.remove("VANDREL_TEST_REMOVED");
    // Removing a name that was not set has to pass without an error.
    environment.remove("VANDREL_TEST_NEVER_SET");
    environment.remove("HOME");
    ProcessLaunch launch = shellLaunch("");
    // Without arguments env prints its environment, one entry to a line. It is started directly
    // because a shell in between could add variables of its own, such as PWD.
    launch.executable = findProgram("env");
    launch.arguments = {};
    launch.environment = environment;

    const ProcessResult result = runProcess(launch);

    std::vector<std::string> printed;
    std::stringstream lines(result.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        printed.push_back(line);
    }
    EXPECT_EQ(printed, environment.entries());
    // Exactly one match shows that the second set() replaced the first value and added no second
    // entry. The value holds "=" itself, so the name ends at the first one.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "VANDREL_TEST_REPLACED=second value = with equals"),
              1);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), "VANDREL_TEST_EMPTY="), 1);
    for (const std::string& entry : printed) {
        EXPECT_FALSE(entry.starts_with("VANDREL_TEST_REMOVED=") || entry.starts_with("HOME=")) << entry;
    }

    // An empty environment must stay empty and not fall back to the parent's. env still starts
    // without PATH, because its executable is an absolute path.
    launch.environment = ProcessEnvironment();
    EXPECT_EQ(runProcess(launch).standardOutput, "");
}

TEST(ProcessTests, ChildInheritsOnlyItsStandardDescriptors) {
    // As a library might leave one: without close-on-exec.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    // Run without and with input, as the child's standard input may be set up differently in the
    // two cases. Descriptor 0 has to be open in both, and the leaked one must be missing from both
    // listings.
    for (const std::optional<std::string>& input :
         {std::optional<std::string>(), std::optional<std::string>("x")}) {
        ProcessLaunch launch = shellLaunch("ls /proc/$$/fd");
        launch.standardInput = input;
        EXPECT_EQ(runProcess(launch).standardOutput, "0\n1\n2\n");
    }
    ::close(leaked);
}

TEST(ProcessTests, FailsClearlyForAMissingExecutable) {
    ProcessLaunch launch = shellLaunch("");
    // The path is absolute, so it passes the check that refuses "sh", and the failure comes from
    // the attempt to start it: couldNotStart, not refusedLaunch.
    launch.executable = "/nonexistent/vandrel-program";
    try {
        static_cast<void>(runProcess(launch));
        ADD_FAILURE() << "a missing program started";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.kind(), ProcessErrorKind::couldNotStart);
        EXPECT_NE(std::string(error.what()).find("/nonexistent/vandrel-program"), std::string::npos);
    }
}

TEST(ProcessTests, WorkBesideTheChildRunsOnceOnTheCallingThreadWhileTheChildRuns) {
    const testing::TemporaryFolder folder;
    const std::filesystem::path signal = folder.path() / "go";
    const std::filesystem::path pidFile = folder.path() / "pid";
    // The child ends only once the work beside it has written the file, and prints what it wrote.
    const ProcessLaunch waiting = shellLaunch("while [ ! -e '" + signal.string() +
                                              "' ]; do sleep 0.01; done; cat '" + signal.string() + "'");
    int calls = 0;
    std::thread::id ranOn;
    // The empty braces pass a stop token that cannot be stopped. The callback changes calls and
    // ranOn without a lock, which holds because it runs on this thread, as checked below.
    const ProcessResult result = runProcess(waiting, {}, [&] {
        ++calls;
        ranOn = std::this_thread::get_id();
        std::ofstream(signal) << "beside";
    });
    EXPECT_TRUE(result.termination.succeeded());
    EXPECT_EQ(result.standardOutput, "beside");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // A program that does not start has nothing beside it.
    ProcessLaunch missing = waiting;
    missing.executable = "/nonexistent/vandrel-program";
    EXPECT_THROW(static_cast<void>(runProcess(missing, {}, [&] { ++calls; })), ProcessError);
    // Still 1 from the first run: the callback was not called for a program that failed to start.
    EXPECT_EQ(calls, 1);

    // Work that fails ends the child before its error leaves.
    const ProcessLaunch sleeping = shellLaunch("echo $$ > '" + pidFile.string() + "'; exec sleep 30");
    // exec makes the sleep take over the shell's process ID, so the number in the file names the
    // very process that has to be ended.
    pid_t child = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(static_cast<void>(runProcess(sleeping, {},
                                              [&] {
                                                  const auto giveUp = started + 10s;
                                                  // Until the shell has written the file, the
                                                  // extraction fails and child stays 0. The time limit
                                                  // ends the loop even if no ID turns up, and the
                                                  // check on child after the run reports that.
                                                  while (child == 0 &&
                                                         std::chrono::steady_clock::now() < giveUp) {
                                                      std::ifstream(pidFile) >> child;
                                                      std::this_thread::sleep_for(5ms);
                                                  }
                                                  throw std::runtime_error("beside failed");
                                              })),
                 std::runtime_error);
    // Well below the 30 seconds of the sleep: the run ended the child and did not wait for it to
    // finish by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(waitForProcessEnd(child));
}

TEST(ProcessTests, SurvivesAChildThatClosesItsInputWhileWeWrite) {
    // The shell closes its standard input at once and lives on for a moment. The 4 MiB cannot fit
    // into the pipe, so writing them must fail partway, and that failure must not turn the child's
    // success into an error.
    ProcessLaunch launch = shellLaunch("exec 0<&-; sleep 0.1");
    launch.standardInput = patternedBytes(4 * 1024 * 1024);
    EXPECT_TRUE(runProcess(launch).termination.succeeded());
}

// Reads a streamed process's first line (scripts below print their process IDs there).
std::string firstLineOf(StreamingProcess& process, std::string& read) {
    // One chunk may hold part of the line or run past it. What was read stays in the caller's
    // string, since the process does not hand it out a second time.
    while (read.find('\n') == std::string::npos) {
        const std::string chunk = process.readSome();
        if (chunk.empty()) {
            ADD_FAILURE() << "the output ended before its first line";
            // An empty line yields no process IDs, so the callers' check for two of them stops the
            // test.
            return {};
        }
        read += chunk;
    }
    return read.substr(0, read.find('\n'));
}

// "12 34" gives {12, 34}. Reading stops at the first word that is not a number.
std::vector<pid_t> processIDsIn(const std::string& line) {
    std::vector<pid_t> pids;
    std::istringstream words(line);
    for (pid_t pid = 0; words >> pid;) {
        pids.push_back(pid);
    }
    return pids;
}

TEST(StreamingProcessTests, DeliversOutputInOrderWhileServingStandardErrorAndInput) {
    const std::string input = patternedBytes(3 * 1024 * 1024);
    // More of each stream than a pipe holds: a step that left standard error or input unserved
    // would block the child for ever.
    ProcessLaunch launch = shellLaunch("head -c 300000 /dev/zero | tr '\\000' e >&2; cat; printf end >&2");
    launch.standardInput = input;
    StreamingProcess process = StreamingProcess::start(launch);

    std::string output;
    std::size_t chunks = 0;
    // An empty chunk is how readSome() reports the end of the output, so the loop needs no other
    // end condition.
    for (std::string chunk = process.readSome(); !chunk.empty(); chunk = process.readSome()) {
        output += chunk;
        ++chunks;
    }
    EXPECT_EQ(output, input);
    // More than one chunk shows that output was handed over in steps and not gathered whole first.
    EXPECT_GT(chunks, 1U);
    EXPECT_EQ(process.readSome(), "") << "the end of output is reported again";
    // The end of the output is not yet the end of the process: it counts as ended once finish()
    // has returned or a step has failed.
    EXPECT_FALSE(process.hasEnded());

    const ProcessResult result = process.finish();
    EXPECT_TRUE(result.termination.succeeded());
    // The output was already handed out by readSome(), so the result does not repeat it. Standard
    // error is collected across the steps and arrives here whole.
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, std::string(300000, 'e') + "end");
    EXPECT_TRUE(process.hasEnded());
    EXPECT_THROW(static_cast<void>(process.readSome()), ProcessError);
}

TEST(StreamingProcessTests, FinishDropsUnreadOutputAndReportsHowTheProcessEnded) {
    StreamingProcess process =
        StreamingProcess::start(shellLaunch("head -c 5000000 /dev/zero; printf failed >&2; exit 3"));
    // One chunk is taken and the rest of the 5,000,000 bytes left. finish() has to get head past
    // them, as the shell prints "failed" and exits with 3 only after head is done.
    EXPECT_FALSE(process.readSome().empty());
    const ProcessResult result = process.finish();
    EXPECT_EQ(result.termination.exitStatus(), 3);
    EXPECT_EQ(result.standardError, "failed");
}

TEST(StreamingProcessTests, RefusesAndFailsToStartAsARunDoes) {
    ProcessLaunch relative = shellLaunch("");
    relative.executable = "sh";
    ProcessLaunch missing = shellLaunch("");
    missing.executable = "/nonexistent/vandrel-program";
    // The error has to come from start() itself, with the kinds runProcess() uses, and not be put
    // off until the first read.
    for (const auto& [launch, kind] : {std::pair{relative, ProcessErrorKind::refusedLaunch},
                                       std::pair{missing, ProcessErrorKind::couldNotStart}}) {
        try {
            static_cast<void>(StreamingProcess::start(launch));
            ADD_FAILURE() << "the process started";
        } catch (const ProcessError& error) {
            EXPECT_EQ(error.kind(), kind);
        }
    }
}

// A writer that never stops: only a reader that stops reading between steps ever gets a step back.
TEST(StreamingProcessTests, HoldsAnEndlessWriterBetweenReadsAndTearsItsGroupDownWhenDropped) {
    // Declared outside the inner scope, so the IDs are still there after the process object has
    // been destroyed at its end.
    std::vector<pid_t> pids;
    {
        // The first ID is the sleep in the background, the second the shell, which exec turns into
        // yes under the same ID. Both belong to the group that has to go.
        StreamingProcess process = StreamingProcess::start(shellLaunch("sleep 30 & echo $! $$; exec yes"));
        std::string read;
        pids = processIDsIn(firstLineOf(process, read));
        ASSERT_EQ(pids.size(), 2U);
        for (int step = 0; step < 20; ++step) {
            const std::string chunk = process.readSome();
            ASSERT_FALSE(chunk.empty());
            // A step hands back at most 1 MiB even though the writer could go on for ever, so the
            // memory held per step stays bounded.
            EXPECT_LE(chunk.size(), 1024U * 1024U);
        }
        EXPECT_FALSE(processHasEnded(pids[1])) << "the writer ended while held";
    }
    // Nothing called finish(): leaving the scope above is what has to end both processes.
    for (const pid_t pid : pids) {
        EXPECT_TRUE(waitForProcessEnd(pid)) << "process " << pid << " outlived the reader";
    }
}

TEST(StreamingProcessTests, EndsTheProcessWhenAStepIsStoppedOrPassesTheDeadline) {
    enum class Ending { stoppedBefore, stoppedWhileWaiting, deadline };
    for (const Ending ending : {Ending::stoppedBefore, Ending::stoppedWhileWaiting, Ending::deadline}) {
        SCOPED_TRACE(static_cast<int>(ending));
        ProcessLaunch launch = shellLaunch("sleep 30 & echo $! $$; wait");
        launch.terminationGracePeriod = 300ms;
        if (ending == Ending::deadline) {
            // The 500 ms also cover the reading of the first line below. After that line the
            // script stays silent, so the next step waits until they have passed.
            launch.deadline = SystemClock::shared().monotonicNow() + 500ms;
        }
        StreamingProcess process = StreamingProcess::start(launch);
        std::string read;
        // Waiting for this line makes sure that the shell and its sleep are both running, and
        // known by ID, before the step under test.
        const std::vector<pid_t> pids = processIDsIn(firstLineOf(process, read));
        ASSERT_EQ(pids.size(), 2U);

        // The thread refers to stopSource, so the order matters: stopper is declared second, is
        // destroyed first and joins while stopSource still exists.
        std::stop_source stopSource;
        std::jthread stopper;
        if (ending == Ending::stoppedBefore) {
            stopSource.request_stop();
        } else if (ending == Ending::stoppedWhileWaiting) {
            // The stop comes from another thread because this one is held up in readSome(). The
            // 100 ms give it time to get there.
            stopper = std::jthread([&stopSource] {
                std::this_thread::sleep_for(100ms);
                stopSource.request_stop();
            });
        }
        try {
            static_cast<void>(process.readSome(stopSource.get_token()));
            ADD_FAILURE() << "the step was not ended";
        } catch (const CancellationError&) {
            // Either way of stopping ends in CancellationError; the deadline has to surface as a
            // ProcessError.
            EXPECT_NE(ending, Ending::deadline);
        } catch (const ProcessError& error) {
            EXPECT_EQ(ending, Ending::deadline);
            EXPECT_EQ(error.kind(), ProcessErrorKind::deadlinePassed);
        }
        EXPECT_TRUE(process.hasEnded());
        for (const pid_t pid : pids) {
            EXPECT_TRUE(waitForProcessEnd(pid)) << "process " << pid << " outlived the step";
        }
        // The failed step has already ended the process, so there is no result left for finish()
        // to report, and it throws.
        EXPECT_THROW(static_cast<void>(process.finish()), ProcessError);
    }
}

// A token belongs to the one step it was passed to. If that step left something registered on it,
// the stop requested after its return would end the process before "two" is printed.
TEST(StreamingProcessTests, AStopOfAnEarlierStepsTokenDoesNotReachLaterSteps) {
    StreamingProcess process = StreamingProcess::start(shellLaunch("echo one; sleep 0.2; echo two"));
    std::stop_source first;
    std::string output = process.readSome(first.get_token());
    first.request_stop();
    // These steps use the default token. The pause of 0.2 seconds in the script makes them wait
    // for "two" after the first token has been stopped.
    for (std::string chunk = process.readSome(); !chunk.empty(); chunk = process.readSome()) {
        output += chunk;
    }
    EXPECT_EQ(output, "one\ntwo\n");
    EXPECT_TRUE(process.finish().termination.succeeded());
}

} // namespace process_tests
} // namespace vandrel
