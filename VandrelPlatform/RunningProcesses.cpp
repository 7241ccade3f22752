#include "VandrelPlatform/RunningProcesses.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace {

// The target of a link below /proc, or the error that refused it.
struct LinkRead {
    std::optional<std::string> target;
    int error = 0;
};

LinkRead procLinkTarget(const std::string& path) {
    std::string target(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return LinkRead{.target = std::nullopt, .error = errno};
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return LinkRead{.target = std::move(target)};
        }
        target.resize(target.size() * 2);
    }
}

// The first bytes of a file below /proc (which the kernel writes whole on the first read); nothing
// when it cannot be read.
std::optional<std::string> procFileStart(const std::string& path, std::size_t limit) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::string text(limit, '\0');
    const ssize_t length = ::read(descriptor, text.data(), text.size());
    ::close(descriptor);
    if (length < 0) {
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The short command name the kernel keeps for every process, readable for other users' too unless
// /proc hides them.
std::string procCommandName(const std::string& processFolder) {
    std::string name = procFileStart(processFolder + "/comm", 64).value_or("");
    if (name.ends_with('\n')) {
        name.pop_back();
    }
    return name;
}

struct ProcessState {
    char state = '?';
    int parentID = 0;
};

// The state and the parent's process ID from the status line: they follow the name in parentheses
// (which may itself hold spaces and parentheses).
std::optional<ProcessState> procState(const std::string& processFolder) {
    const std::optional<std::string> line = procFileStart(processFolder + "/stat", 1024);
    if (!line) {
        return std::nullopt;
    }
    const std::string_view text = *line;
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string_view::npos || text.size() < nameEnd + 5) {
        return std::nullopt;
    }
    ProcessState found{.state = text[nameEnd + 2]};
    for (const char digit : text.substr(nameEnd + 4)) {
        if (digit < '0' || digit > '9') {
            break;
        }
        found.parentID = found.parentID * 10 + (digit - '0');
    }
    return found;
}

// The numbers of a line of a status file, in order: "\t1000\t1000\t1000\t1000" gives four.
std::vector<std::uint64_t> numbersIn(std::string_view line) {
    std::vector<std::uint64_t> numbers;
    bool inNumber = false;
    for (const char character : line) {
        if (character < '0' || character > '9') {
            inNumber = false;
            continue;
        }
        if (!inNumber) {
            numbers.push_back(0);
            inNumber = true;
        }
        // Far above any user number; the number only has to stay wrong rather than wrap.
        numbers.back() = std::min<std::uint64_t>(
            numbers.back() * 10 + static_cast<std::uint64_t>(character - '0'), UINT64_MAX / 16);
    }
    return numbers;
}

// The effective user from the "Uid:" line of the status file, which holds the real, effective, saved
// and file-system user.
std::optional<std::uint32_t> procEffectiveUser(const std::string& processFolder) {
    const std::optional<std::string> status = procFileStart(processFolder + "/status", 4096);
    constexpr std::string_view label = "\nUid:";
    const std::size_t start = status ? status->find(label) : std::string::npos;
    if (start == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view rest = std::string_view(*status).substr(start + label.size());
    const std::vector<std::uint64_t> users = numbersIn(rest.substr(0, rest.find('\n')));
    if (users.size() < 2 || users[1] > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(users[1]);
}

bool liesIn(const std::filesystem::path& directory, const std::filesystem::path& folder) {
    const std::string& inner = directory.native();
    const std::string& outer = folder.native();
    if (!inner.starts_with(outer)) {
        return false;
    }
    return inner.size() == outer.size() || outer.ends_with('/') || inner[outer.size()] == '/';
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

} // namespace

ProcessSurvey surveyProcesses(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> resolved;
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
        if (!error && canonical.is_absolute()) {
            resolved.push_back(std::move(canonical));
        }
    }
    ProcessSurvey survey;
    const std::unique_ptr<DIR, DirectoryCloser> table(::opendir("/proc"));
    // The first process of this process's namespace runs as long as the namespace does; a /proc that
    // hides it from this program hides other users' processes.
    struct stat first {};
    if (!table || ::stat("/proc/1", &first) != 0) {
        survey.processesHidden = true;
    }
    if (!table) {
        return survey;
    }
    while (const dirent* entry = ::readdir(table.get())) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        const std::string processFolder = "/proc/" + std::string(name);
        const int processID = std::stoi(std::string(name));
        const LinkRead workingDirectory = procLinkTarget(processFolder + "/cwd");
        if (!workingDirectory.target) {
            // Another user's process refuses the read; an unreaped one and one that has just ended
            // have no working directory left. An unreaped process of another user refuses it too, but
            // its state tells it apart.
            if (workingDirectory.error != EACCES && workingDirectory.error != EPERM) {
                continue;
            }
            const std::optional<ProcessState> state = procState(processFolder);
            if (state && (state->state == 'Z' || state->state == 'X')) {
                continue;
            }
            UninspectableProcess uninspectable{.processID = processID,
                                               .commandName = procCommandName(processFolder),
                                               .userID = procEffectiveUser(processFolder)};
            // One that ended while it was looked at is gone by now.
            if (::access(processFolder.c_str(), F_OK) == 0) {
                survey.uninspectable.push_back(std::move(uninspectable));
            }
            continue;
        }
        if (!workingDirectory.target->starts_with('/')) {
            continue;
        }
        const std::filesystem::path directory(*workingDirectory.target);
        bool inside = false;
        for (const std::filesystem::path& folder : resolved) {
            inside = inside || liesIn(directory, folder);
        }
        if (!inside) {
            continue;
        }
        std::optional<std::string> program = procLinkTarget(processFolder + "/exe").target;
        // A program replaced on disk since it started, as an upgrade of Git does, keeps its name.
        constexpr std::string_view replaced = " (deleted)";
        if (program && program->ends_with(replaced)) {
            program->resize(program->size() - replaced.size());
        }
        const std::optional<ProcessState> state = procState(processFolder);
        survey.workingIn.push_back(RunningProcess{
            .processID = processID,
            .programName = program && program->starts_with('/')
                               ? std::filesystem::path(*program).filename().string()
                               : procCommandName(processFolder),
            .workingDirectory = directory,
            .startedByThisProgram = state && state->parentID == static_cast<int>(::getpid()),
        });
    }
    return survey;
}

std::vector<RunningProcess> processesWorkingIn(const std::vector<std::filesystem::path>& folders) {
    return surveyProcesses(folders).workingIn;
}

std::string userNameOf(std::uint32_t userID) {
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    if (::getpwuid_r(static_cast<uid_t>(userID), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr && *found->pw_name != '\0') {
        return found->pw_name;
    }
    return "user " + std::to_string(userID);
}

} // namespace vandrel
