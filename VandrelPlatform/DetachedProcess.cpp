/*
 * Starts a program in a process group of its own, with its standard streams on the null device,
 * and returns its process ID without waiting for it to end. The launch is checked first, then the
 * file actions, attributes and argument array are prepared, and one posix_spawn call uses them
 * all. A detached thread then waits for the child. Refused launches and errors from the spawn
 * functions are thrown as ProcessError.
 */
#include "VandrelPlatform/DetachedProcess.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. The child is started with this environment.
extern char** environ;

namespace vandrel {

namespace {

std::string systemErrorText(int error) {
    return std::strerror(error);
}

// The posix_spawn functions return their error number instead of setting errno, so their result is
// passed straight in.
void checkPreparation(int error) {
    if (error != 0) {
        throw ProcessError(ProcessErrorKind::couldNotStart,
                           "Could not prepare the process: " + systemErrorText(error));
    }
}

// The system reads these strings up to the first NUL, so one holding a NUL would arrive cut short.
bool holdsNul(std::string_view bytes) {
    return bytes.find('\0') != std::string_view::npos;
}

// Releases the actions when a later preparation step throws. If the initialisation itself fails,
// the constructor throws and nothing is destroyed. Not copyable, since a copy would be destroyed a
// second time.
class FileActions {
public:
    FileActions() { checkPreparation(posix_spawn_file_actions_init(&actions_)); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// Owns the spawn attributes in the same way.
class Attributes {
public:
    Attributes() { checkPreparation(posix_spawnattr_init(&attributes_)); }
    ~Attributes() { posix_spawnattr_destroy(&attributes_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

} // namespace

pid_t startDetachedProcess(const DetachedLaunch& launch) {
    // An empty path is not absolute, so it is refused here too. The working directory may be empty
    // or relative; only a NUL is refused in it.
    if (!launch.executable.is_absolute() || holdsNul(launch.executable.native()) ||
        holdsNul(launch.workingDirectory.native())) {
        throw ProcessError(ProcessErrorKind::refusedLaunch,
                           "Refused to start a program that is not named by an absolute path.");
    }
    for (const std::string& argument : launch.arguments) {
        if (holdsNul(argument)) {
            throw ProcessError(ProcessErrorKind::refusedLaunch, "Refused an argument holding a NUL byte.");
        }
    }

    FileActions actions;
    // The child carries out the file actions in the order they are added: the streams are opened,
    // the higher descriptors closed, then the folder changed.
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        checkPreparation(posix_spawn_file_actions_addopen(actions.get(), stream, "/dev/null",
                                                          stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0));
    }
    // Nothing of ours beyond the three streams reaches the tool.
    checkPreparation(posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1));
    // With no folder given, the child starts in the current folder of this process.
    if (!launch.workingDirectory.empty()) {
        checkPreparation(
            posix_spawn_file_actions_addchdir_np(actions.get(), launch.workingDirectory.c_str()));
    }

    Attributes attributes;
    // Every signal at its default and none blocked, whatever this program did to its own signal state
    // (an ignored SIGPIPE would otherwise stay ignored across exec). A group of its own keeps a
    // terminal's signals to us away from the tool.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    checkPreparation(posix_spawnattr_setsigmask(attributes.get(), &none));
    checkPreparation(posix_spawnattr_setsigdefault(attributes.get(), &all));
    // Group 0 means a new group whose ID is the child's own process ID.
    checkPreparation(posix_spawnattr_setpgroup(attributes.get(), 0));
    // The values set above take effect only through their flags here.
    checkPreparation(posix_spawnattr_setflags(
        attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP));

    const std::string& executable = launch.executable.native();
    std::vector<char*> argv;
    // Two more than the arguments: the program's path as argv[0] and the closing null pointer.
    argv.reserve(launch.arguments.size() + 2);
    // The interface wants char* but does not write to the strings. The pointers borrow from
    // `launch`, which outlives the spawn call.
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& argument : launch.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    if (const int error =
            posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv.data(), environ);
        error != 0) {
        throw ProcessError(ProcessErrorKind::couldNotStart,
                           "Could not start " + executable + ": " + systemErrorText(error));
    }
    // The reaper only collects the exit status; it holds nothing of ours and may outlive every caller.
    std::thread([pid] {
        int status = 0;
        // Retries only when a signal interrupted the wait; another error ends the thread. Without
        // this wait an ended child would remain as a zombie while this process runs.
        while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    // The ID is sure to name this child only until the thread has collected its status; after that
    // the system may give the number to another process.
    return pid;
}

} // namespace vandrel
