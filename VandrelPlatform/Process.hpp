#pragma once

#include "VandrelPlatform/Clock.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel {

// The longest standard-error line handed to a line handler; the rest of a longer line is dropped.
inline constexpr std::size_t maximumStandardErrorLineBytes = 131'072;

enum class ProcessErrorKind {
    // The launch description was refused before anything ran: a relative executable, or a NUL byte
    // in a path, an argument or an environment entry.
    refusedLaunch,
    // The process could not be started: missing executable or working directory, no permission, no
    // resources.
    couldNotStart,
    // Standard output or collected standard error grew past its limit; the process was ended.
    outputOverLimit,
    // The deadline passed before the process ended; the process was ended.
    deadlinePassed,
    // Reading from or waiting for the running process failed; the process was ended.
    runFailed,
};

// A failure of the process layer itself, as opposed to a process that ran and failed.
class ProcessError : public std::runtime_error {
public:
    ProcessError(ProcessErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    ProcessErrorKind kind() const { return kind_; }

    static ProcessError outputOverLimit(std::size_t limit);

private:
    ProcessErrorKind kind_;
};

// The environment a child starts with: a copy of a snapshot of this program's environment, with
// variables set or removed on top. The program never changes its own environment (setenv is not
// thread-safe), so the snapshot is taken once at start-up and copied for each child.
//
// Every entry is valid for execve: a name given to set() is non-empty and holds neither "=" nor NUL,
// a value holds no NUL; set() refuses anything else with ProcessErrorKind::refusedLaunch.
class ProcessEnvironment {
public:
    // An environment with no variables.
    ProcessEnvironment() = default;
    // The variables of this program, from environ, in their order.
    static ProcessEnvironment capture();
    // Whether `entries` are the variables of this program now, in their order.
    static bool isProgramEnvironment(const std::vector<std::string>& entries);
    // Sets `name` in this program's own environment, or removes it when no value is given. The two
    // reads above wait for it and it for them: adding a variable may move environ's list while another
    // thread copies it. The program itself never does this; tests do, while work begun by the tests
    // before them may still be reading.
    static void changeProgramVariable(std::string_view name, std::optional<std::string_view> value);

    // Replaces the variable's value (every earlier entry of that name goes), or adds it at the end.
    void set(std::string_view name, std::string_view value);
    // Removes every entry of that name; a name that is not there is fine.
    void remove(std::string_view name);
    // One of the changes apply() makes: a value sets the name, none removes it.
    struct Change {
        std::string_view name;
        std::optional<std::string_view> value;
    };
    // What set() and remove() make of the changes one after another (their names all differ), in one
    // pass over the entries. A change that set() would refuse is refused before any is made.
    void apply(std::span<const Change> changes);
    std::optional<std::string_view> value(std::string_view name) const;

    // "NAME=value" entries, as the child receives them.
    const std::vector<std::string>& entries() const;

    friend bool operator==(const ProcessEnvironment& lhs, const ProcessEnvironment& rhs) {
        return lhs.entries_ == rhs.entries_ || lhs.entries() == rhs.entries();
    }

private:
    // The entries this copy may change in place: its own, copied from those it shared first.
    std::vector<std::string>& ownEntries();
    // Whether this copy holds entries no other copy shares.
    bool holdsEntriesAlone() const;

    // Shared by the copies until one of them changes: each run of a child takes a copy of one of a few
    // environments, and a copy of every entry would cost the run more than the rest of its own work.
    std::shared_ptr<std::vector<std::string>> entries_;
};

// Standard error collected as bytes; more than `limit` bytes fails the run.
struct CollectStandardError {
    std::size_t limit = 0;
};

// Standard error handed over line by line while the process runs, split at LF, CR and CRLF, without
// the line end, each at most maximumStandardErrorLineBytes long. Called on the thread that runs the
// process; an exception thrown by the handler ends the process and leaves runProcess.
struct ReadStandardErrorLines {
    std::function<void(std::string_view line)> onLine{};
};

// One program to run: never through a shell, never looked up on a search path.
struct ProcessLaunch {
    // An absolute path.
    std::filesystem::path executable{};
    // The arguments after the program's name; the child's argv[0] is the executable's path.
    std::vector<std::string> arguments{};
    ProcessEnvironment environment{};
    // The child's working directory; this program's when empty.
    std::filesystem::path workingDirectory{};
    // Written to the child's standard input, which is then closed; without it the child reads
    // /dev/null.
    std::optional<std::string> standardInput{};
    // More standard output than this fails the run with ProcessErrorKind::outputOverLimit. A streamed
    // run hands its output over as it comes and has no limit.
    std::size_t standardOutputLimit = 0;
    std::variant<CollectStandardError, ReadStandardErrorLines> standardError = CollectStandardError{};
    // The child leads a session of its own, without a controlling terminal. Either way it leads a
    // process group of its own, and teardown signals that whole group.
    bool startsNewSession = false;
    // Past this point on the monotonic clock (SystemClock) the process is torn down and the run fails
    // with ProcessErrorKind::deadlinePassed.
    std::optional<MonotonicTime> deadline{};
    // How long teardown waits after SIGTERM before SIGKILL.
    std::chrono::nanoseconds terminationGracePeriod = std::chrono::seconds(2);
};

// How a process ended: its exit status, or the signal that ended it.
struct ProcessTermination {
    struct Exited {
        int status = 0;
        friend bool operator==(const Exited&, const Exited&) = default;
    };
    struct Signalled {
        int signal = 0;
        friend bool operator==(const Signalled&, const Signalled&) = default;
    };
    std::variant<Exited, Signalled> value;

    std::optional<int> exitStatus() const;
    std::optional<int> signal() const;
    bool succeeded() const { return exitStatus() == 0; }

    friend bool operator==(const ProcessTermination&, const ProcessTermination&) = default;
};

struct ProcessResult {
    ProcessTermination termination;
    std::string standardOutput{};
    // Empty when standard error was read as lines.
    std::string standardError{};
};

// Runs the launch to its end and returns how it ended, once the process has ended and its output
// pipes are at end of file.
//
// A stop of `stopToken` or the deadline tears the process down: SIGTERM to its process group, up to
// terminationGracePeriod to end, then SIGKILL to the group; after the kill nothing waits for the
// pipes any more (a descendant that left the group may hold them). A stop ends the call with
// CancellationError, the deadline and the output limits with ProcessError.
ProcessResult runProcess(const ProcessLaunch& launch, std::stop_token stopToken = {});

// As above, with `whileRunning` called once on this thread as soon as the process has started, before
// the wait for it: work of the caller's that runs beside the child without another thread. Not called
// when the process does not start. Should it throw, the process is torn down and its error leaves.
ProcessResult runProcess(const ProcessLaunch& launch, std::stop_token stopToken,
                         const std::function<void()>& whileRunning);

// A running process whose standard output the caller reads as it comes. Nothing reads the output
// between the caller's reads, so a child that writes more than the pipe holds waits until the caller
// reads on: a reader that stops early costs only what was read.
//
// Standard error and standard input are served during every step. Each step takes its own stop
// token; a stop, the deadline or a failure while serving tears the process down as runProcess does
// and leaves with the same errors, after which the process has ended and further steps throw
// ProcessError (runFailed). Dropping a process that has not finished tears it down the same way:
// SIGTERM to its group, up to the grace period, SIGKILL, and only our child is reaped.
class [[nodiscard]] StreamingProcess {
public:
    // Refuses and fails to start exactly as runProcess does.
    static StreamingProcess start(ProcessLaunch launch, std::stop_token stopToken = {});

    StreamingProcess(StreamingProcess&&) noexcept;
    StreamingProcess& operator=(StreamingProcess&&) noexcept;
    ~StreamingProcess();

    // The next bytes of standard output, waiting for some; empty once standard output has ended.
    std::string readSome(std::stop_token stopToken = {});

    // Waits for the process to end, dropping the standard output not yet read, and returns how it
    // ended with the collected standard error (standardOutput is empty).
    ProcessResult finish(std::stop_token stopToken = {});

    // True once finished or torn down.
    bool hasEnded() const noexcept;

private:
    struct State;
    explicit StreamingProcess(std::unique_ptr<State> state);
    State& runningState() const;

    std::unique_ptr<State> state_;
};

} // namespace vandrel
