// Runs Git for each hot read on the generated large repositories (scripts/make-large-repo) and then our
// parser on what Git printed, side by side in one run, and reports the parser's time as a share of
// Git's own time and the memory the parsed value holds as a share of Git's output. Fails when a share
// passes its bound: a refresh must not spend more than a tenth of Git's time in parsing, nor hold more
// than twice the output.

#include "GitCLI/Parsers/GitHistoryParser.hpp"
#include "GitCLI/Parsers/GitStatusParser.hpp"
#include "GitCLI/Parsers/UnifiedDiffParser.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Builds a list of reads, each pairing a Git command line with two closures, one that parses its
// output into a value and one that empties that value. For each read, `main` runs Git a few times
// and hands the last output to the parser. Timed parses come first, with a release after each, and
// one more parse then runs between two readings of the heap. The medians and the heap difference
// become the two shares, and a miss in one read still lets the later reads run and print.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double maximumTimeShare = 0.10;
constexpr double maximumMemoryShare = 2.0;
constexpr int gitRuns = 3;
constexpr int parseRuns = 5;

// Runs git in `folder` with the arguments and returns everything it wrote to standard output.
std::string runGit(const std::string& folder, const std::vector<std::string>& arguments) {
    std::vector<std::string> commandLine = {"git", "-C", folder};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : commandLine) {
        // These pointers lead into the strings of `commandLine`, so that vector must stay
        // unchanged until the spawn is done.
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "git", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end before reading: while it stays open, the loop below
    // would never see the end of the output.
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("git could not be started");
    }
    std::string output;
    char buffer[1 << 16];
    ssize_t count = 0;
    // Drains the pipe before `waitpid`. Waiting first could hang, since Git blocks once the pipe
    // is full and would never exit.
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("git failed in " + folder);
    }
    return output;
}

// Takes a copy, so sorting leaves the caller's run order alone. Needs at least one value; three
// runs give index 1 and five give index 2, while an even count would give the upper of the two
// middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

struct Read {
    std::string name;
    std::string repository;
    std::vector<std::string> arguments;
    // Parses the output and keeps the value alive until `release` is called.
    std::function<void(std::string_view)> parse;
    std::function<void()> release;
};

template <class Value>
Read makeRead(std::string name, std::string repository, std::vector<std::string> arguments,
              Value (*parser)(std::string_view)) {
    // Both closures share this one value, which lets `Read` stay a plain type whatever the parser
    // returns. Assigning a fresh `Value` on release drops the parsed contents while the closures
    // remain usable for the next run.
    auto held = std::make_shared<Value>();
    return Read{std::move(name), std::move(repository), std::move(arguments),
                [held, parser](std::string_view output) { *held = parser(output); },
                [held] { *held = Value(); }};
}

} // namespace

int main(int argc, char** argv) {
    // The command-line argument wins over the environment variable.
    const char* configured = argc > 1 ? argv[1] : std::getenv("VANDREL_LARGE_REPOS");
    if (configured == nullptr) {
        std::fprintf(stderr, "usage: %s LARGE-REPOSITORY-FOLDER (made by scripts/make-large-repo)\n",
                     argv[0]);
        return 2;
    }
    const std::string root = configured;
    // Both variables must be set before the first `runGit`, which passes this process's
    // environment on. The C locale keeps Git's messages untranslated, and without optional locks
    // `status` does not write a refreshed index back, so one run does not ease the next.
    setenv("LC_ALL", "C", 1);
    setenv("GIT_OPTIONAL_LOCKS", "0", 1);

    std::vector<Read> reads;
    reads.push_back(
        makeRead<vandrel::RepositoryStatus>("status (100k files, 15k changes)", root + "/status",
                                            {"-c", "core.fsmonitor=false", "status", "--porcelain=v2",
                                             "--branch", "--ahead-behind", "-z", "--untracked-files=all"},
                                            &vandrel::GitStatusParser::parse));
    // The format argument comes from the parser's own class, so what Git prints and what the
    // parser expects change together.
    reads.push_back(makeRead<std::vector<vandrel::CommitSummary>>(
        "history page (1,000 of 1M commits)", root + "/history",
        {"log", "--date-order", "--decorate=full", "--no-show-signature", "-n", "1000", "--skip=0",
         std::string(vandrel::GitHistoryParser::formatArgument), "--branches", "--remotes", "--tags",
         "--ignore-missing", "HEAD"},
        &vandrel::GitHistoryParser::parse));
    reads.push_back(
        makeRead<vandrel::DiffDocument>("diff (1M lines)", root + "/diff",
                                        {"--literal-pathspecs", "diff", "--no-ext-diff", "--no-textconv",
                                         "--no-color", "--find-renames", "--unified=3", "before", "after"},
                                        &vandrel::UnifiedDiffParser::parse));

    bool withinBounds = true;
    std::printf("%-36s %12s %10s %10s %8s %8s\n", "read", "output B", "git ms", "parse ms", "time", "memory");
    for (Read& read : reads) {
        std::string output;
        std::vector<double> gitTimes;
        for (int run = 0; run < gitRuns; ++run) {
            // The time covers starting Git, reading its whole output and waiting for its exit.
            // Each run replaces `output`, so the parser works on the last one.
            gitTimes.push_back(secondsOf([&] { output = runGit(read.repository, read.arguments); }));
        }
        std::vector<double> parseTimes;
        for (int run = 0; run < parseRuns; ++run) {
            parseTimes.push_back(secondsOf([&] { read.parse(output); }));
            // Released outside the timed call, so freeing the old value does not count as parsing
            // and the next run assigns over an empty one.
            read.release();
        }
        // Read while the shared value is empty and `output` already has its final size, so neither
        // earlier parses nor Git's text enter the difference.
        const std::size_t before = heapInUse();
        read.parse(output);
        const std::size_t held = heapInUse() - before;
        read.release();

        // With medians of 30 ms for parsing and 400 ms for Git, the share is 0.075 and passes; 50
        // ms would give 0.125 and fail.
        const double timeShare = median(parseTimes) / median(gitTimes);
        // The divisor is at least 1, so empty output does not divide by zero. Holding 25 MB for 10
        // MB of output gives 2.5, over the bound.
        const double memoryShare =
            static_cast<double>(held) / static_cast<double>(std::max<std::size_t>(output.size(), 1));
        const bool ok = timeShare <= maximumTimeShare && memoryShare <= maximumMemoryShare;
        withinBounds = withinBounds && ok;
        std::printf("%-36s %12zu %10.1f %10.1f %7.3fx %7.2fx%s\n", read.name.c_str(), output.size(),
                    median(gitTimes) * 1000, median(parseTimes) * 1000, timeShare, memoryShare,
                    ok ? "" : "  OVER THE BOUND");
    }
    std::printf("bounds: parse time <= %.2fx git time, held memory <= %.1fx output size\n", maximumTimeShare,
                maximumMemoryShare);
    // Exit status 1 means a missed bound, distinct from the 2 returned when no folder was given.
    return withinBounds ? 0 : 1;
}
