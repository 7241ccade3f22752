/*
 * Starts a program with posix_spawnp, feeds its stdin and collects its stdout and stderr through
 * three pipes, then reaps it and reports its exit code or signal. Small owning types close the
 * descriptors, release the spawn settings, restore the signal mask and reap the child, also when
 * an exception is thrown. The order matters: the child's pipe ends are closed here right after the
 * spawn, and the child is waited for only once our own ends are closed too. A separate search
 * reads /proc to find a running process by its command line.
 */
#include "TestSupport/RunProcess.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vandrel::testing {

namespace {

[[noreturn]] void throwSystemError(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Owns one descriptor, with -1 for none. Declaring the moves rules out copies, so two objects
// never close the same number.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }
    ~FileDescriptor() { close(); }

    int get() const { return descriptor_; }
    bool isOpen() const { return descriptor_ >= 0; }
    void close() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            // Without this reset a second close, at the latest in the destructor, could hit a
            // number the system has since given to another file.
            descriptor_ = -1;
        }
    }

private:
    int descriptor_ = -1;
};

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

Pipe makePipe() {
    // Close-on-exec so that a child spawned concurrently by another thread does not inherit our ends
    // and keep the pipe open after our child has exited.
    std::array<int, 2> descriptors{};
    if (::pipe2(descriptors.data(), O_CLOEXEC) != 0) {
        throwSystemError(errno, "pipe2");
    }
    return Pipe{FileDescriptor(descriptors[0]), FileDescriptor(descriptors[1])};
}

class SpawnFileActions {
public:
    SpawnFileActions() {
        // The posix_spawn family returns its error number instead of setting errno, so the result
        // itself is what gets thrown.
        if (const int error = posix_spawn_file_actions_init(&actions_); error != 0) {
            throwSystemError(error, "posix_spawn_file_actions_init");
        }
    }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    // The copy made by dup2 does not inherit close-on-exec: the child keeps its standard streams,
    // while the pipe ends they came from disappear at exec.
    void duplicate(int from, int to) { check(posix_spawn_file_actions_adddup2(&actions_, from, to)); }
    void changeDirectory(const std::filesystem::path& folder) {
        // Takes effect in the child only. Changing folder in this process would move all of its
        // threads.
        check(posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str()));
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    static void check(int error) {
        if (error != 0) {
            throwSystemError(error, "posix_spawn_file_actions");
        }
    }
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        if (const int error = posix_spawnattr_init(&attributes_); error != 0) {
            throwSystemError(error, "posix_spawnattr_init");
        }
        // The child starts with default signal handling and nothing blocked, whatever the test
        // process (or gtest) did to its own signal state.
        sigset_t defaults;
        sigfillset(&defaults);
        sigset_t empty;
        sigemptyset(&empty);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        posix_spawnattr_setsigmask(&attributes_, &empty);
        // The two signal sets count only when their flags are set here.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

/// Blocks SIGPIPE on this thread while we write to the child's stdin: a child that exits without
/// reading must produce EPIPE for us, not kill the test process.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipeSignal_);
        sigaddset(&pipeSignal_, SIGPIPE);
        // The mask belongs to the thread, so the object must be destroyed on the thread that
        // created it to put the old mask back.
        pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
    }
    ~SigpipeBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    /// Discards the SIGPIPE our failed write left pending, so unblocking does not deliver it.
    void consumePending() {
        const timespec noWait{};
        // With a zero timeout the call returns at once, and the loop ends when no SIGPIPE is
        // pending. The signal must still be blocked here, or it would already have been delivered.
        while (sigtimedwait(&pipeSignal_, nullptr, &noWait) == SIGPIPE) {
        }
    }

private:
    sigset_t pipeSignal_{};
    sigset_t previous_{};
};

/// Reads what is available; returns false at end of file.
bool readAvailable(const FileDescriptor& descriptor, std::string& into) {
    // A call returns after one successful read of at most 65536 bytes, so one busy stream cannot
    // hold up the others. Whatever is left makes the next poll report the pipe again.
    std::array<char, 65536> buffer{};
    while (true) {
        const ssize_t count = ::read(descriptor.get(), buffer.data(), buffer.size());
        if (count > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(count));
            return true;
        }
        if (count == 0) {
            return false;
        }
        if (errno != EINTR) {
            throwSystemError(errno, "read from child");
        }
    }
}

// The pointers borrow the characters of `texts`, which must stay alive and unchanged until the
// spawn has returned. The closing null marks the end of the array for exec.
std::vector<char*> nullTerminated(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (const std::string& text : texts) {
        pointers.push_back(const_cast<char*>(text.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Returns the raw wait status, which has to be decoded with the WIFSIGNALED family of macros. An
// interrupted wait is retried.
int waitForStatus(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            throwSystemError(errno, "waitpid");
        }
    }
    return status;
}

/// Kills and reaps the child if we leave early through an exception, so no zombie outlives the test.
class ChildGuard {
public:
    explicit ChildGuard(pid_t child) : child_(child) {}
    ~ChildGuard() {
        // The -1 left by `waitForExit` must not reach kill, where it means every process we may
        // signal.
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            int status = 0;
            while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    int waitForExit() {
        const int status = waitForStatus(child_);
        // Once reaped, the process ID may be reused. Forgetting it keeps the destructor from
        // killing an unrelated process.
        child_ = -1;
        return status;
    }

private:
    pid_t child_;
};

} // namespace

std::string ProcessResult::describeStatus() const {
    return signal != 0 ? "signal " + std::to_string(signal) : "exit status " + std::to_string(exitCode);
}

std::string describeCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) {
            line += ' ';
        }
        // An empty argument is quoted as well, since it would otherwise vanish from the line.
        const bool plain = !argument.empty() &&
                           argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                      "0123456789-_=./:@^~+,") == std::string::npos;
        if (plain) {
            line += argument;
            continue;
        }
        line += '\'';
        for (const char character : argument) {
            if (character == '\'') {
                // A quote cannot be escaped inside single quotes, so the text is closed, an
                // escaped quote added and the text reopened: it's becomes 'it'\''s'.
                line += "'\\''";
            } else {
                line += character;
            }
        }
        line += '\'';
    }
    return line;
}

ProcessResult runProcess(const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingDirectory,
                         const std::vector<std::string>& environment, std::string_view standardInput) {
    if (arguments.empty()) {
        throw std::invalid_argument("runProcess needs at least the program name");
    }
    Pipe input = makePipe();
    Pipe output = makePipe();
    Pipe error = makePipe();

    SpawnFileActions actions;
    actions.duplicate(input.readEnd.get(), STDIN_FILENO);
    actions.duplicate(output.writeEnd.get(), STDOUT_FILENO);
    actions.duplicate(error.writeEnd.get(), STDERR_FILENO);
    if (!workingDirectory.empty()) {
        actions.changeDirectory(workingDirectory);
    }
    const SpawnAttributes attributes;
    const std::vector<char*> argv = nullTerminated(arguments);
    const std::vector<char*> envp = nullTerminated(environment);

    pid_t child = 0;
    if (const int spawnError =
            posix_spawnp(&child, argv[0], actions.get(), attributes.get(), argv.data(), envp.data());
        spawnError != 0) {
        throwSystemError(spawnError, "cannot start " + describeCommandLine(arguments) + " in " +
                                         workingDirectory.string());
    }
    // From here on an exception kills and reaps the child.
    ChildGuard guard(child);
    // Only the child may hold these ends, or we would never see end of file.
    input.readEnd.close();
    output.writeEnd.close();
    error.writeEnd.close();

    ProcessResult result;
    SigpipeBlock sigpipeBlock;
    std::size_t written = 0;
    if (standardInput.empty()) {
        // Closing at once gives the child end of file on its stdin, and the loop below never has
        // to deal with an empty write.
        input.writeEnd.close();
    } else if (::fcntl(input.writeEnd.get(), F_SETFL, O_NONBLOCK) != 0) {
        throwSystemError(errno, "fcntl");
    }

    // Both output pipes and the input pipe are served from one poll loop: a child that fills its
    // stderr pipe while we block writing its stdin (or reading its stdout) would otherwise deadlock.
    while (output.readEnd.isOpen() || error.readEnd.isOpen() || input.writeEnd.isOpen()) {
        // Rebuilt on each turn because closed pipes drop out: when only stderr is still open,
        // `count` is 1 and its entry comes first.
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        const auto watch = [&](const FileDescriptor& descriptor, short events) {
            if (descriptor.isOpen()) {
                watched[count++] = pollfd{descriptor.get(), events, 0};
            }
        };
        watch(output.readEnd, POLLIN);
        watch(error.readEnd, POLLIN);
        watch(input.writeEnd, POLLOUT);
        // There is no time limit. The loop ends when the pipes are closed, not when the child
        // exits, so a process that inherited the child's stdout keeps it going.
        if (::poll(watched.data(), count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwSystemError(errno, "poll");
        }
        for (nfds_t index = 0; index < count; ++index) {
            const pollfd& entry = watched[index];
            // Hang-up and error conditions are reported without being asked for. They lead to the
            // same read or write, which then returns end of file or fails with EPIPE.
            if (entry.revents == 0) {
                continue;
            }
            // Entries are matched by descriptor because their positions shift as pipes close.
            if (entry.fd == output.readEnd.get()) {
                if (!readAvailable(output.readEnd, result.standardOutput)) {
                    output.readEnd.close();
                }
            } else if (entry.fd == error.readEnd.get()) {
                if (!readAvailable(error.readEnd, result.standardError)) {
                    error.readEnd.close();
                }
            } else if (entry.fd == input.writeEnd.get()) {
                const std::string_view rest = standardInput.substr(written);
                // The pipe is non-blocking and may take only part of the rest: if it accepts 65536
                // of 100000 bytes, `written` makes the next turn start at the remaining 34464.
                const ssize_t sent = ::write(input.writeEnd.get(), rest.data(), rest.size());
                if (sent >= 0) {
                    written += static_cast<std::size_t>(sent);
                } else if (errno == EPIPE) {
                    // The child stopped reading; what it did not read is its business.
                    sigpipeBlock.consumePending();
                    // Counting everything as written makes the check below close the pipe, so the
                    // loop can end.
                    written = standardInput.size();
                } else if (errno != EINTR && errno != EAGAIN) {
                    // EINTR and EAGAIN leave `written` as it was, and the next poll leads to
                    // another attempt.
                    throwSystemError(errno, "write to child");
                }
                if (written == standardInput.size()) {
                    input.writeEnd.close();
                }
            }
        }
    }

    // Waiting before the output is drained could hang, with the child blocked on a full pipe.
    const int status = guard.waitForExit();
    if (WIFSIGNALED(status)) {
        // `exitCode` stays 0 for a killed program, which is why `succeeded` also looks at
        // `signal`.
        result.signal = WTERMSIG(status);
    } else {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

std::optional<pid_t> processWhoseCommandLineHolds(std::initializer_list<std::string_view> pieces) {
    std::error_code error;
    // The error_code overloads keep a failing directory read from throwing; it ends the search
    // without a result.
    for (std::filesystem::directory_iterator entries("/proc", error), end; !error && entries != end;
         entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        // Process folders have purely numeric names. This process is passed over because its own
        // arguments may hold the pieces too.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(name) == ::getpid()) {
            continue;
        }
        const int descriptor = ::open((entries->path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        std::string commandLine;
        char buffer[4096];
        // Read until nothing more comes, as files in /proc do not announce their size. A read
        // error ends the loop too, and what was read so far is searched.
        for (ssize_t count = 0; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;) {
            commandLine.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(descriptor);
        bool holdsAll = true;
        for (const std::string_view piece : pieces) {
            // Arguments are separated by NUL bytes, so a piece with a space matches only within a
            // single argument. With no pieces at all, the first readable process matches.
            holdsAll = holdsAll && commandLine.find(piece) != std::string::npos;
        }
        if (holdsAll) {
            return static_cast<pid_t>(std::stoi(name));
        }
    }
    return std::nullopt;
}

} // namespace vandrel::testing
