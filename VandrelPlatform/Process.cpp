#include "VandrelPlatform/Process.hpp"

#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/OutputLineSplitter.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vandrel {

ProcessError ProcessError::outputOverLimit(std::size_t limit) {
    return ProcessError(ProcessErrorKind::outputOverLimit,
                        "The process's output exceeded the limit of " + std::to_string(limit) + " bytes.");
}

std::optional<int> ProcessTermination::exitStatus() const {
    if (const auto* exited = std::get_if<Exited>(&value)) {
        return exited->status;
    }
    return std::nullopt;
}

std::optional<int> ProcessTermination::signal() const {
    if (const auto* signalled = std::get_if<Signalled>(&value)) {
        return signalled->signal;
    }
    return std::nullopt;
}

// Named, not anonymous: StreamingProcess::State has linkage, and so must the types of its members.
namespace process_run {

// Without a pidfd (kernels before 5.3) the loop wakes this often to ask whether the child has ended.
constexpr std::chrono::milliseconds exitPollingInterval{5};
constexpr std::size_t readChunkBytes = 65'536;
// The standard-output pipe of a streamed process: as much as Linux grants without privileges.
constexpr int streamedPipeBytes = 1 << 20;

std::string describeSystemError(int error) {
    return std::generic_category().message(error);
}

// Why a spawn in `folder` failed, when the folder is what is wrong: the spawn reports a missing working
// folder with the same ENOENT as a missing program, and "No such file or directory" after the program's
// name reads as if the program were missing.
std::optional<std::string> workingFolderProblem(const std::filesystem::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return errno == ENOENT || errno == ENOTDIR
                   ? std::optional("the folder " + folder.native() + " does not exist")
                   : std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) {
        return folder.native() + " is not a folder";
    }
    return std::nullopt;
}

[[noreturn]] void throwRunFailed(const char* operation, int error) {
    throw ProcessError(ProcessErrorKind::runFailed, std::string("Could not follow the process (") +
                                                        operation + "): " + describeSystemError(error));
}

// A process that writes into a pipe whose reader has gone gets SIGPIPE, which ends it by default; our
// programs take EPIPE from write instead. Children get every signal's default back at spawn.
void ignoreBrokenPipeSignal() {
    static const bool ignored = [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGPIPE, &action, nullptr) == 0;
    }();
    static_cast<void>(ignored);
}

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
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }
    bool isOpen() const { return descriptor_ >= 0; }
    void close() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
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

// A descriptor below 3 would be overwritten by the child's own dup2 onto 0, 1 or 2 before it is
// duplicated (or, as its own target, keep close-on-exec), so pipes live above them even when this
// program was started with a standard stream closed.
FileDescriptor aboveStandardStreams(FileDescriptor descriptor) {
    if (descriptor.get() > STDERR_FILENO) {
        return descriptor;
    }
    const int moved = ::fcntl(descriptor.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        throw ProcessError(ProcessErrorKind::couldNotStart,
                           "Could not create a pipe for the process: " + describeSystemError(errno));
    }
    return FileDescriptor(moved);
}

// Close-on-exec: a child that another thread starts at the same moment must not inherit our ends, or
// it would hold the pipe open and we would never see end of file.
Pipe makePipe() {
    std::array<int, 2> descriptors{};
    if (::pipe2(descriptors.data(), O_CLOEXEC) != 0) {
        throw ProcessError(ProcessErrorKind::couldNotStart,
                           "Could not create a pipe for the process: " + describeSystemError(errno));
    }
    Pipe pipe{.readEnd = FileDescriptor(descriptors[0]), .writeEnd = FileDescriptor(descriptors[1])};
    pipe.readEnd = aboveStandardStreams(std::move(pipe.readEnd));
    pipe.writeEnd = aboveStandardStreams(std::move(pipe.writeEnd));
    return pipe;
}

class SpawnFileActions {
public:
    SpawnFileActions() { check(posix_spawn_file_actions_init(&actions_)); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    void duplicate(int from, int to) { check(posix_spawn_file_actions_adddup2(&actions_, from, to)); }
    void openReading(int to, const char* path) {
        check(posix_spawn_file_actions_addopen(&actions_, to, path, O_RDONLY, 0));
    }
    void closeFrom(int lowest) { check(posix_spawn_file_actions_addclosefrom_np(&actions_, lowest)); }
    void changeDirectory(const char* path) { check(posix_spawn_file_actions_addchdir_np(&actions_, path)); }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    static void check(int error) {
        if (error != 0) {
            throw ProcessError(ProcessErrorKind::couldNotStart,
                               "Could not prepare the process: " + describeSystemError(error));
        }
    }
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
public:
    explicit SpawnAttributes(bool startsNewSession) {
        check(posix_spawnattr_init(&attributes_));
        // Nothing blocked and every signal at its default, whatever this program did to its own signal
        // state (SIGPIPE is ignored here, and an ignored signal stays ignored across exec).
        sigset_t empty;
        sigemptyset(&empty);
        sigset_t all;
        sigfillset(&all);
        check(posix_spawnattr_setsigmask(&attributes_, &empty));
        check(posix_spawnattr_setsigdefault(&attributes_, &all));
        // Its own process group in either case, so that teardown reaches what it starts (ssh,
        // credential helpers, hooks) and not us.
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (startsNewSession) {
            flags |= POSIX_SPAWN_SETSID;
        } else {
            flags |= POSIX_SPAWN_SETPGROUP;
            check(posix_spawnattr_setpgroup(&attributes_, 0));
        }
        check(posix_spawnattr_setflags(&attributes_, flags));
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    static void check(int error) {
        if (error != 0) {
            throw ProcessError(ProcessErrorKind::couldNotStart,
                               "Could not prepare the process: " + describeSystemError(error));
        }
    }
    posix_spawnattr_t attributes_{};
};

bool holdsNul(std::string_view bytes) {
    return bytes.find('\0') != std::string_view::npos;
}

void refuse(const std::string& message) {
    throw ProcessError(ProcessErrorKind::refusedLaunch, message);
}

// execve would cut each string at its first NUL and run something other than what was described.
void validate(const ProcessLaunch& launch) {
    const std::string& executable = launch.executable.native();
    if (holdsNul(executable)) {
        refuse("The program path holds a NUL byte.");
    }
    if (!launch.executable.is_absolute()) {
        refuse("The program path must be absolute: \"" + executable + "\".");
    }
    for (std::size_t index = 0; index < launch.arguments.size(); ++index) {
        if (holdsNul(launch.arguments[index])) {
            refuse("Argument " + std::to_string(index + 1) + " of " + executable + " holds a NUL byte.");
        }
    }
    if (holdsNul(launch.workingDirectory.native())) {
        refuse("The working directory of " + executable + " holds a NUL byte.");
    }
}

ProcessError deadlinePassed(const ProcessLaunch& launch) {
    return ProcessError(ProcessErrorKind::deadlinePassed,
                        "The process " + launch.executable.native() + " did not end before its deadline.");
}

ProcessTermination terminationFromStatus(int status) {
    if (WIFSIGNALED(status)) {
        return {.value = ProcessTermination::Signalled{.signal = WTERMSIG(status)}};
    }
    return {.value = ProcessTermination::Exited{.status = WEXITSTATUS(status)}};
}

// What serving does with standard output: keep it for the result, hand it to the caller piece by
// piece, or drop it (the rest of a streamed run whose reader wants only its end).
enum class OutputUse { collect, deliver, discard };

// Signals the stop event; runs on whichever thread stops the token, so it only writes.
struct StopEventSignal {
    int descriptor;
    void operator()() const noexcept {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
    }
};

// One started child from spawn to reaping. Its process group id is its pid, and a group id stays
// reserved while the child is unreaped (even as a zombie), so signals to the group never reach a
// group that reused the id. That is why the child is reaped last, after every signal.
//
// Served either to its end in one go (run), or piece by piece (readSome, then finish) for a caller
// that reads standard output as it comes; each step takes its own stop token.
class ProcessRun {
public:
    explicit ProcessRun(const ProcessLaunch& launch) : launch_(launch) {}
    ProcessRun(const ProcessRun&) = delete;
    ProcessRun& operator=(const ProcessRun&) = delete;

    ~ProcessRun() {
        if (pid_ > 0 && !reaped_) {
            tearDown();
        }
    }

    // `watchesStops`: the steps will be handed stop tokens that can be stopped. `streams`: standard
    // output is read piece by piece.
    void start(bool watchesStops, bool streams = false);

    ProcessResult run(std::stop_token stopToken, const std::function<void()>* whileRunning = nullptr) {
        start(stopToken.stop_possible());
        if (whileRunning != nullptr && *whileRunning) {
            try {
                (*whileRunning)();
            } catch (...) {
                tearDown();
                throw;
            }
        }
        return finish(stopToken, OutputUse::collect);
    }

    // The next standard-output bytes as soon as there are any; empty once standard output has ended.
    std::string readSome(std::stop_token stopToken) {
        std::string chunk;
        if (output_.isOpen()) {
            serveGuarded(stopToken, OutputUse::deliver, &chunk);
        }
        return chunk;
    }

    // Serves the process until it has ended and its output pipes are at end of file, then reaps it.
    ProcessResult finish(std::stop_token stopToken, OutputUse use) {
        serveGuarded(stopToken, use, nullptr);
        const ProcessTermination termination = reap();
        if (auto* lines = std::get_if<ReadStandardErrorLines>(&launch_.standardError)) {
            splitter_.finish(lines->onLine);
        }
        return {.termination = termination,
                .standardOutput = std::move(standardOutput_),
                .standardError = std::move(standardError_)};
    }

    bool hasEnded() const { return reaped_; }

private:
    // Any failure while serving tears the process down before it leaves.
    void serveGuarded(std::stop_token stopToken, OutputUse use, std::string* chunk) {
        try {
            serve(stopToken, use, chunk);
        } catch (...) {
            tearDown();
            throw;
        }
    }
    void serve(std::stop_token stopToken, OutputUse use, std::string* chunk);
    void writeInput();
    // Reads what is there; false at end of file.
    bool readInto(FileDescriptor& descriptor, std::array<char, readChunkBytes>& buffer, std::size_t& count);
    void takeOutput(std::string_view bytes);
    void takeError(std::string_view bytes);
    bool outputEnded() const { return exited_ && !output_.isOpen() && !error_.isOpen(); }
    void clearStopEvent();
    void noteExitWithoutPidDescriptor();
    void tearDown() noexcept;
    ProcessTermination reap();

    const ProcessLaunch& launch_;
    pid_t pid_ = -1;
    bool exited_ = false;
    bool reaped_ = false;
    FileDescriptor input_;
    FileDescriptor output_;
    FileDescriptor error_;
    FileDescriptor exitWatch_;
    FileDescriptor stopEvent_;
    std::size_t inputWritten_ = 0;
    std::string standardOutput_;
    std::string standardError_;
    OutputLineSplitter splitter_{maximumStandardErrorLineBytes};
};

void ProcessRun::start(bool watchesStops, bool streams) {
    std::optional<Pipe> inputPipe;
    if (launch_.standardInput) {
        inputPipe = makePipe();
    }
    Pipe outputPipe = makePipe();
    Pipe errorPipe = makePipe();
    if (streams) {
        // A reader that takes its output in pieces (a page of history, then the next) pauses between
        // them: a larger pipe lets the child write on meanwhile instead of waiting on a full one. The
        // default size stands where the system refuses.
        (void)::fcntl(outputPipe.readEnd.get(), F_SETPIPE_SZ, streamedPipeBytes);
    }

    SpawnFileActions actions;
    if (inputPipe) {
        actions.duplicate(inputPipe->readEnd.get(), STDIN_FILENO);
    } else {
        actions.openReading(STDIN_FILENO, "/dev/null");
    }
    actions.duplicate(outputPipe.writeEnd.get(), STDOUT_FILENO);
    actions.duplicate(errorPipe.writeEnd.get(), STDERR_FILENO);
    // Our own descriptors are close-on-exec; this keeps out those that a library opened without it.
    actions.closeFrom(STDERR_FILENO + 1);
    if (!launch_.workingDirectory.empty()) {
        actions.changeDirectory(launch_.workingDirectory.c_str());
    }
    const SpawnAttributes attributes(launch_.startsNewSession);

    const std::string& executable = launch_.executable.native();
    std::vector<char*> argv;
    argv.reserve(launch_.arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : launch_.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const std::vector<std::string>& entries = launch_.environment.entries();
    std::vector<char*> envp;
    envp.reserve(entries.size() + 1);
    for (const std::string& entry : entries) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    if (watchesStops) {
        stopEvent_ = FileDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!stopEvent_.isOpen()) {
            throw ProcessError(ProcessErrorKind::couldNotStart,
                               "Could not prepare the process: " + describeSystemError(errno));
        }
    }

    // posix_spawn (not posix_spawnp): the path is used as given, never searched for.
    pid_t pid = -1;
    if (const int error =
            posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
        error != 0) {
        std::string place;
        if (!launch_.workingDirectory.empty()) {
            if (const std::optional<std::string> problem = workingFolderProblem(launch_.workingDirectory)) {
                throw ProcessError(ProcessErrorKind::couldNotStart,
                                   "Could not start " + executable + ": " + *problem + ".");
            }
            place = " in " + launch_.workingDirectory.native();
        }
        throw ProcessError(ProcessErrorKind::couldNotStart,
                           "Could not start " + executable + place + ": " + describeSystemError(error));
    }
    pid_ = pid;

    // Only the child may hold its ends, or end of file would never come.
    if (inputPipe) {
        input_ = std::move(inputPipe->writeEnd);
        inputPipe->readEnd.close();
    }
    output_ = std::move(outputPipe.readEnd);
    error_ = std::move(errorPipe.readEnd);
    outputPipe.writeEnd.close();
    errorPipe.writeEnd.close();

    if (input_.isOpen()) {
        if (launch_.standardInput->empty()) {
            input_.close();
        } else if (::fcntl(input_.get(), F_SETFL, O_NONBLOCK) != 0) {
            throwRunFailed("fcntl", errno);
        }
    }
    // A pidfd turns the child's end into a readable descriptor in the same poll as the pipes. Kernels
    // without it get the polling wait instead.
    exitWatch_ = FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
}

// A stop of an earlier step's token may have signalled the event after that step had left.
void ProcessRun::clearStopEvent() {
    std::uint64_t count = 0;
    while (::read(stopEvent_.get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool ProcessRun::readInto(FileDescriptor& descriptor, std::array<char, readChunkBytes>& buffer,
                          std::size_t& count) {
    while (true) {
        const ssize_t read = ::read(descriptor.get(), buffer.data(), buffer.size());
        if (read > 0) {
            count = static_cast<std::size_t>(read);
            return true;
        }
        if (read == 0) {
            descriptor.close();
            return false;
        }
        if (errno == EAGAIN) {
            count = 0;
            return true;
        }
        if (errno != EINTR) {
            throwRunFailed("read", errno);
        }
    }
}

void ProcessRun::takeOutput(std::string_view bytes) {
    if (bytes.size() >
        launch_.standardOutputLimit - std::min(standardOutput_.size(), launch_.standardOutputLimit)) {
        throw ProcessError::outputOverLimit(launch_.standardOutputLimit);
    }
    standardOutput_.append(bytes);
}

void ProcessRun::takeError(std::string_view bytes) {
    if (const auto* lines = std::get_if<ReadStandardErrorLines>(&launch_.standardError)) {
        splitter_.feed(bytes, lines->onLine);
        return;
    }
    const std::size_t limit = std::get<CollectStandardError>(launch_.standardError).limit;
    if (bytes.size() > limit - std::min(standardError_.size(), limit)) {
        throw ProcessError::outputOverLimit(limit);
    }
    standardError_.append(bytes);
}

void ProcessRun::writeInput() {
    const std::string_view rest = std::string_view(*launch_.standardInput).substr(inputWritten_);
    const ssize_t written = ::write(input_.get(), rest.data(), rest.size());
    if (written >= 0) {
        inputWritten_ += static_cast<std::size_t>(written);
    } else if (errno == EPIPE) {
        // The child stopped reading; what it left unread is its own business.
        input_.close();
        return;
    } else if (errno != EAGAIN && errno != EINTR) {
        throwRunFailed("write", errno);
    }
    if (inputWritten_ == launch_.standardInput->size()) {
        input_.close();
    }
}

void ProcessRun::noteExitWithoutPidDescriptor() {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, keeping its process group id reserved until teardown is done.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
        exited_ = true;
    }
}

void ProcessRun::serve(std::stop_token stopToken, OutputUse use, std::string* chunk) {
    std::array<char, readChunkBytes> buffer;
    const SystemClock& clock = SystemClock::shared();
    // Lives only while this step serves; the event is read in the same poll as the pipes.
    std::optional<std::stop_callback<StopEventSignal>> stopLink;
    if (stopEvent_.isOpen()) {
        clearStopEvent();
        if (stopToken.stop_possible()) {
            stopLink.emplace(stopToken, StopEventSignal{stopEvent_.get()});
        }
    }
    // A delivering step ends with the first bytes read, or at end of standard output: what remains of
    // the process is served by the next step.
    const auto stepDone = [&] {
        return chunk != nullptr ? !output_.isOpen() || !chunk->empty() : outputEnded();
    };
    while (!stepDone()) {
        std::array<pollfd, 5> watched{};
        nfds_t count = 0;
        const auto watch = [&](const FileDescriptor& descriptor, short events) -> pollfd* {
            if (!descriptor.isOpen()) {
                return nullptr;
            }
            watched[count] = pollfd{.fd = descriptor.get(), .events = events, .revents = 0};
            return &watched[count++];
        };
        const pollfd* stop = watch(stopEvent_, POLLIN);
        const pollfd* output = watch(output_, POLLIN);
        const pollfd* error = watch(error_, POLLIN);
        const pollfd* input = watch(input_, POLLOUT);
        const pollfd* exit = exited_ ? nullptr : watch(exitWatch_, POLLIN);

        std::optional<std::chrono::nanoseconds> timeout;
        if (launch_.deadline) {
            const std::chrono::nanoseconds remaining = *launch_.deadline - clock.monotonicNow();
            if (remaining <= std::chrono::nanoseconds::zero()) {
                throw deadlinePassed(launch_);
            }
            timeout = remaining;
        }
        if (!exited_ && !exitWatch_.isOpen()) {
            timeout = std::min<std::chrono::nanoseconds>(timeout.value_or(exitPollingInterval),
                                                         exitPollingInterval);
        }
        timespec wait{};
        if (timeout) {
            wait.tv_sec =
                static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(*timeout).count());
            wait.tv_nsec = static_cast<long>((*timeout % std::chrono::seconds(1)).count());
        }
        if (::ppoll(watched.data(), count, timeout ? &wait : nullptr, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwRunFailed("poll", errno);
        }

        if (stop != nullptr && stop->revents != 0) {
            throw CancellationError();
        }
        std::size_t read = 0;
        if (output != nullptr && output->revents != 0 && readInto(output_, buffer, read)) {
            if (use == OutputUse::collect) {
                takeOutput(std::string_view(buffer.data(), read));
            } else if (use == OutputUse::deliver) {
                chunk->append(buffer.data(), read);
            }
        }
        if (error != nullptr && error->revents != 0 && readInto(error_, buffer, read)) {
            takeError(std::string_view(buffer.data(), read));
        }
        if (input != nullptr && input->revents != 0) {
            writeInput();
        }
        if (exit != nullptr && exit->revents != 0) {
            exited_ = true;
        }
        if (!exited_ && !exitWatch_.isOpen()) {
            noteExitWithoutPidDescriptor();
        }
    }
}

// SIGTERM to the whole group, up to the grace period for it to end while its output is drained (a
// child blocked on a full pipe could not act on the signal), then SIGKILL to the group. After the kill
// nothing waits for end of file: a descendant that left the group may hold the pipes for ever.
void ProcessRun::tearDown() noexcept {
    input_.close();
    ::kill(-pid_, SIGTERM);
    const SystemClock& clock = SystemClock::shared();
    const MonotonicTime graceEnd = clock.monotonicNow() + launch_.terminationGracePeriod;
    std::array<char, readChunkBytes> buffer;
    while (!outputEnded()) {
        const std::chrono::nanoseconds remaining = graceEnd - clock.monotonicNow();
        if (remaining <= std::chrono::nanoseconds::zero()) {
            break;
        }
        std::array<pollfd, 3> watched{};
        nfds_t count = 0;
        for (const FileDescriptor* descriptor : {&output_, &error_, &exitWatch_}) {
            if (descriptor->isOpen() && !(descriptor == &exitWatch_ && exited_)) {
                watched[count++] = pollfd{.fd = descriptor->get(), .events = POLLIN, .revents = 0};
            }
        }
        std::chrono::nanoseconds timeout = remaining;
        if (!exitWatch_.isOpen()) {
            timeout = std::min<std::chrono::nanoseconds>(timeout, exitPollingInterval);
        }
        timespec wait{
            .tv_sec = static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()),
            .tv_nsec = static_cast<long>((timeout % std::chrono::seconds(1)).count())};
        if (::ppoll(watched.data(), count, &wait, nullptr) < 0 && errno != EINTR) {
            break;
        }
        for (nfds_t index = 0; index < count; ++index) {
            if (watched[index].revents == 0) {
                continue;
            }
            if (watched[index].fd == exitWatch_.get()) {
                exited_ = true;
                continue;
            }
            FileDescriptor& descriptor = watched[index].fd == output_.get() ? output_ : error_;
            const ssize_t read = ::read(descriptor.get(), buffer.data(), buffer.size());
            if (read == 0 || (read < 0 && errno != EINTR && errno != EAGAIN)) {
                descriptor.close();
            }
        }
        if (!exited_ && !exitWatch_.isOpen()) {
            noteExitWithoutPidDescriptor();
        }
    }
    ::kill(-pid_, SIGKILL);
    output_.close();
    error_.close();
    try {
        reap();
    } catch (...) {
        reaped_ = true;
    }
}

ProcessTermination ProcessRun::reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            reaped_ = true;
            throwRunFailed("waitpid", errno);
        }
    }
    reaped_ = true;
    return terminationFromStatus(status);
}

void checkBeforeStart(const ProcessLaunch& launch, std::stop_token stopToken) {
    throwIfStopRequested(stopToken);
    validate(launch);
    if (launch.deadline && *launch.deadline <= SystemClock::shared().monotonicNow()) {
        throw deadlinePassed(launch);
    }
    ignoreBrokenPipeSignal();
}

} // namespace process_run

ProcessResult runProcess(const ProcessLaunch& launch, std::stop_token stopToken) {
    process_run::checkBeforeStart(launch, stopToken);
    process_run::ProcessRun run(launch);
    return run.run(stopToken);
}

ProcessResult runProcess(const ProcessLaunch& launch, std::stop_token stopToken,
                         const std::function<void()>& whileRunning) {
    process_run::checkBeforeStart(launch, stopToken);
    process_run::ProcessRun run(launch);
    return run.run(stopToken, &whileRunning);
}

// The launch lives beside the run, which refers to it, at an address that moving the handle keeps.
struct StreamingProcess::State {
    explicit State(ProcessLaunch ownLaunch) : launch(std::move(ownLaunch)), run(launch) {}
    ProcessLaunch launch;
    process_run::ProcessRun run;
};

StreamingProcess StreamingProcess::start(ProcessLaunch launch, std::stop_token stopToken) {
    process_run::checkBeforeStart(launch, stopToken);
    auto state = std::make_unique<State>(std::move(launch));
    // Later steps bring stop tokens of their own, so the stop event is always made.
    state->run.start(true, true);
    return StreamingProcess(std::move(state));
}

StreamingProcess::StreamingProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
StreamingProcess::StreamingProcess(StreamingProcess&&) noexcept = default;
StreamingProcess& StreamingProcess::operator=(StreamingProcess&&) noexcept = default;
StreamingProcess::~StreamingProcess() = default;

StreamingProcess::State& StreamingProcess::runningState() const {
    if (!state_ || state_->run.hasEnded()) {
        throw ProcessError(ProcessErrorKind::runFailed, "The process has already ended.");
    }
    return *state_;
}

// A token stopped before the call tears the process down like a stop while waiting.
std::string StreamingProcess::readSome(std::stop_token stopToken) {
    return runningState().run.readSome(stopToken);
}

ProcessResult StreamingProcess::finish(std::stop_token stopToken) {
    return runningState().run.finish(stopToken, process_run::OutputUse::discard);
}

bool StreamingProcess::hasEnded() const noexcept {
    return !state_ || state_->run.hasEnded();
}

} // namespace vandrel
