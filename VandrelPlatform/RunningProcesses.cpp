#include "VandrelPlatform/RunningProcesses.hpp"

#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace vandrel {
namespace {

// The target of a link below /proc; nothing when it cannot be read.
std::optional<std::string> procLinkTarget(const std::string& path) {
    std::string target(4096, '\0');
    for (;;) {
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The short command name the kernel keeps for every process, readable for other users' too.
std::string procCommandName(const std::string& processFolder) {
    const int descriptor = ::open((processFolder + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return {};
    }
    char name[64] = {};
    const ssize_t length = ::read(descriptor, name, sizeof name - 1);
    ::close(descriptor);
    std::string_view text(name, length > 0 ? static_cast<std::size_t>(length) : 0);
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// The parent's process ID from the status line: it follows the state, after the name in parentheses
// (which may itself hold spaces and parentheses).
int procParentID(const std::string& processFolder) {
    const int descriptor = ::open((processFolder + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return 0;
    }
    char line[1024] = {};
    const ssize_t length = ::read(descriptor, line, sizeof line - 1);
    ::close(descriptor);
    const std::string_view text(line, length > 0 ? static_cast<std::size_t>(length) : 0);
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string_view::npos || text.size() < nameEnd + 5) {
        return 0;
    }
    int parent = 0;
    for (const char digit : text.substr(nameEnd + 4)) {
        if (digit < '0' || digit > '9') {
            break;
        }
        parent = parent * 10 + (digit - '0');
    }
    return parent;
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

std::vector<RunningProcess> processesWorkingIn(const std::vector<std::filesystem::path>& folders) {
    std::vector<std::filesystem::path> resolved;
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
        if (!error && canonical.is_absolute()) {
            resolved.push_back(std::move(canonical));
        }
    }
    std::vector<RunningProcess> found;
    if (resolved.empty()) {
        return found;
    }
    const std::unique_ptr<DIR, DirectoryCloser> table(::opendir("/proc"));
    if (!table) {
        return found;
    }
    while (const dirent* entry = ::readdir(table.get())) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        const std::string processFolder = "/proc/" + std::string(name);
        // Another user's process, an unreaped one and one that has just ended all refuse this read.
        const std::optional<std::string> workingDirectory = procLinkTarget(processFolder + "/cwd");
        if (!workingDirectory || !workingDirectory->starts_with('/')) {
            continue;
        }
        const std::filesystem::path directory(*workingDirectory);
        bool inside = false;
        for (const std::filesystem::path& folder : resolved) {
            inside = inside || liesIn(directory, folder);
        }
        if (!inside) {
            continue;
        }
        std::optional<std::string> program = procLinkTarget(processFolder + "/exe");
        // A program replaced on disk since it started, as an upgrade of Git does, keeps its name.
        constexpr std::string_view replaced = " (deleted)";
        if (program && program->ends_with(replaced)) {
            program->resize(program->size() - replaced.size());
        }
        found.push_back(RunningProcess{
            .processID = std::stoi(std::string(name)),
            .programName = program && program->starts_with('/')
                               ? std::filesystem::path(*program).filename().string()
                               : procCommandName(processFolder),
            .workingDirectory = directory,
            .startedByThisProgram = procParentID(processFolder) == static_cast<int>(::getpid()),
        });
    }
    return found;
}

} // namespace vandrel
