// A stand-in for `git` that records every run and runs the real Git: the benchmarks put it where the
// program under measurement looks for its Git, then replay exactly the command lines it recorded.
//
// Each run appends two records to "git-calls.log" in the folder of this executable (the folder of the
// file itself, not of a link to it): when it started, with its working folder, arguments and whole
// environment, and when the real Git ended, with its wait status. Times are CLOCK_MONOTONIC nanoseconds,
// the clock of std::chrono::steady_clock. The layout is read by bench/GitCallLog.hpp.
//
// The real Git inherits the standard input, output and error; a termination signal sent to this
// process alone is passed on to it, and its exit status or signal is this process's own.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#ifndef VANDREL_BENCH_REAL_GIT
#define VANDREL_BENCH_REAL_GIT "/usr/bin/git"
#endif

namespace {

volatile sig_atomic_t runningGit = 0;

void passSignalOn(int signal) {
    if (runningGit > 0) {
        ::kill(runningGit, signal);
    }
}

std::string monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::to_string(static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
}

// Fields end with a NUL byte each; one write per record, appended, so that records of Git runs at the
// same time never interleave.
void appendField(std::string& record, const std::string& field) {
    record += field;
    record += '\0';
}

void appendRecord(const std::string& log, const std::string& record) {
    const int file = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) {
        return;
    }
    std::size_t written = 0;
    while (written < record.size()) {
        const ssize_t count = ::write(file, record.data() + written, record.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    ::close(file);
}

std::string logPath() {
    char executable[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0) {
        return {};
    }
    std::string folder(executable, static_cast<std::size_t>(length));
    folder.erase(folder.rfind('/') + 1);
    return folder + "git-calls.log";
}

} // namespace

int main(int argc, char** argv) {
    const std::string log = logPath();
    const std::string pid = std::to_string(::getpid());
    std::string start;
    appendField(start, "start");
    appendField(start, monotonicNanoseconds());
    appendField(start, pid);
    char folder[PATH_MAX];
    appendField(start, ::getcwd(folder, sizeof folder) != nullptr ? folder : "");
    appendField(start, std::to_string(argc - 1));
    for (int index = 1; index < argc; ++index) {
        appendField(start, argv[index]);
    }
    int environmentCount = 0;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        ++environmentCount;
    }
    appendField(start, std::to_string(environmentCount));
    for (char** entry = environ; *entry != nullptr; ++entry) {
        appendField(start, *entry);
    }
    appendRecord(log, start);

    struct sigaction forward {};
    forward.sa_handler = passSignalOn;
    ::sigemptyset(&forward.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        ::sigaction(signal, &forward, nullptr);
    }
    std::string realGit = VANDREL_BENCH_REAL_GIT;
    argv[0] = realGit.data();
    pid_t child = 0;
    if (::posix_spawn(&child, realGit.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "recording git: cannot start %s\n", realGit.c_str());
        return 127;
    }
    runningGit = child;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    runningGit = 0;

    std::string end;
    appendField(end, "end");
    appendField(end, monotonicNanoseconds());
    appendField(end, pid);
    appendField(end, std::to_string(status));
    appendRecord(log, end);

    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::kill(::getpid(), WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
