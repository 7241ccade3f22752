#include "VandrelPlatform/RunningProcesses.hpp"

#include "VandrelPlatform/OwnedDescriptor.hpp"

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
#include <utility>
#include <vector>

namespace vandrel {

FileIdentity FileIdentity::of(const struct stat& status) noexcept {
    return FileIdentity{.device = static_cast<std::uint64_t>(status.st_dev),
                        .inode = static_cast<std::uint64_t>(status.st_ino)};
}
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

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

bool refusesReading(int error) {
    return error == EACCES || error == EPERM;
}

// How a part of a process read: as it is, refused, or gone with the process.
enum class PartRead { read, refused, gone };

PartRead partReadAfter(int error) {
    return refusesReading(error) ? PartRead::refused : PartRead::gone;
}

// The file name of the program a process runs; nothing when its path may not be read.
std::optional<std::string> procProgramName(const std::string& processFolder) {
    std::optional<std::string> program = procLinkTarget(processFolder + "/exe").target;
    // A program replaced on disk since it started, as an upgrade of Git does, keeps its name.
    constexpr std::string_view replaced = " (deleted)";
    if (program && program->ends_with(replaced)) {
        program->resize(program->size() - replaced.size());
    }
    if (!program || !program->starts_with('/')) {
        return std::nullopt;
    }
    return std::filesystem::path(*program).filename().string();
}

// The whole of a file below /proc that the kernel writes as it is read.
std::optional<std::string> procFileWhole(const std::string& path, int& error) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string text;
    std::string buffer(65536, '\0');
    for (;;) {
        const ssize_t length = ::read(descriptor, buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length < 0) {
            error = errno;
            ::close(descriptor);
            return std::nullopt;
        }
        if (length == 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(length));
    }
    ::close(descriptor);
    return text;
}

// The asked variables of the environment the process was started with: "NAME=value" entries, each
// ended by NUL. The first entry of a name is the one its programs see.
PartRead procEnvironment(const std::string& processFolder, const std::vector<std::string>& names,
                         std::optional<std::vector<EnvironmentValue>>& values) {
    values.emplace();
    if (names.empty()) {
        return PartRead::read;
    }
    int error = 0;
    const std::optional<std::string> block = procFileWhole(processFolder + "/environ", error);
    if (!block) {
        values.reset();
        return partReadAfter(error);
    }
    std::vector<std::optional<std::string>> found(names.size());
    std::string_view rest = *block;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        const std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        for (std::size_t index = 0; index < names.size(); ++index) {
            if (!found[index] && entry.substr(0, equals) == names[index]) {
                found[index] = std::string(entry.substr(equals + 1));
            }
        }
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (found[index]) {
            values->push_back(EnvironmentValue{.name = names[index], .value = std::move(*found[index])});
        }
    }
    return PartRead::read;
}

// The arguments the process was started with: each ended by NUL.
PartRead procArguments(const std::string& processFolder, bool asked,
                       std::optional<std::vector<std::string>>& arguments) {
    arguments.emplace();
    if (!asked) {
        return PartRead::read;
    }
    int error = 0;
    const std::optional<std::string> block = procFileWhole(processFolder + "/cmdline", error);
    if (!block) {
        arguments.reset();
        return partReadAfter(error);
    }
    std::string_view rest = *block;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        arguments->emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return PartRead::read;
}

// Whether the process is in the mount namespace this program is in, which the kernel names as a link
// ("mnt:[4026531841]"); with no namespace of this program's to compare with (a kernel without
// namespaces), every process sees the one file system.
PartRead procSharesMountNamespace(const std::string& processFolder,
                                  const std::optional<std::string>& ownMountNamespace,
                                  std::optional<bool>& shares) {
    if (!ownMountNamespace) {
        shares = true;
        return PartRead::read;
    }
    const LinkRead namespaceLink = procLinkTarget(processFolder + "/ns/mnt");
    if (!namespaceLink.target) {
        shares.reset();
        return partReadAfter(namespaceLink.error);
    }
    shares = *namespaceLink.target == *ownMountNamespace;
    return PartRead::read;
}

// The asked files among those the process holds open, told by the file each descriptor's link leads
// to (not by its path, which a rename or another mount would change).
PartRead procOpenFiles(const std::string& processFolder, const std::vector<FileIdentity>& files,
                       std::optional<std::vector<FileIdentity>>& held) {
    held.emplace();
    if (files.empty()) {
        return PartRead::read;
    }
    const int descriptors = ::open((processFolder + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptors < 0) {
        held.reset();
        return partReadAfter(errno);
    }
    const std::unique_ptr<DIR, DirectoryCloser> listing(::fdopendir(descriptors));
    if (!listing) {
        ::close(descriptors);
        held.reset();
        return PartRead::gone;
    }
    std::vector<bool> holds(files.size(), false);
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        struct stat status {};
        if (::fstatat(descriptors, entry->d_name, &status, 0) != 0) {
            // A descriptor closed since the listing is no longer held.
            if (refusesReading(errno)) {
                held.reset();
                return PartRead::refused;
            }
            continue;
        }
        for (std::size_t index = 0; index < files.size(); ++index) {
            holds[index] = holds[index] || FileIdentity::of(status) == files[index];
        }
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (holds[index]) {
            held->push_back(files[index]);
        }
    }
    return PartRead::read;
}

// Far more processes than lie between any Git and the first process of its namespace.
constexpr int mostAncestorsClimbed = 256;

// What runs in each process between a process and this program, and the process this program started
// on the way.
struct Lineage {
    std::vector<ProcessNames> between;
    int command = 0;
};

// The lineage of the process `processID` whose parent is `parentID`, when this program is among its
// ancestors; nothing when the climb reaches the first process, or a process that has ended, without
// meeting it.
std::optional<Lineage> lineageFrom(const std::string& processTable, int processID, int parentID) {
    const int self = static_cast<int>(::getpid());
    Lineage lineage{.between = {}, .command = processID};
    std::vector<ProcessNames>& between = lineage.between;
    for (int parent = parentID; parent > 1 && static_cast<int>(between.size()) < mostAncestorsClimbed;) {
        if (parent == self) {
            return lineage;
        }
        lineage.command = parent;
        const std::string folder = processTable + "/" + std::to_string(parent);
        const std::optional<ProcessState> state = procState(folder);
        if (!state) {
            return std::nullopt;
        }
        between.push_back(
            ProcessNames{.programName = procProgramName(folder), .commandName = procCommandName(folder)});
        parent = state->parentID;
    }
    return std::nullopt;
}

// What the questions ask of one process; nothing when they do not choose it or it is no longer
// running.
std::optional<ProcessReport> reportOn(const std::string& processTable, const std::string& processFolder,
                                      int processID, const ProcessQuestions& questions,
                                      const std::optional<std::string>& ownMountNamespace) {
    ProcessNames names{.programName = procProgramName(processFolder),
                       .commandName = procCommandName(processFolder)};
    if (questions.looksInto && !questions.looksInto(names)) {
        return std::nullopt;
    }
    const std::optional<ProcessState> state = procState(processFolder);
    if (state && (state->state == 'Z' || state->state == 'X')) {
        return std::nullopt;
    }
    std::optional<Lineage> lineage =
        state ? lineageFrom(processTable, processID, state->parentID) : std::nullopt;
    ProcessReport report{.processID = processID,
                         .names = std::move(names),
                         .userID = procEffectiveUser(processFolder),
                         .startedByThisProgram = state && state->parentID == static_cast<int>(::getpid()),
                         .startedThrough =
                             lineage ? std::optional(std::move(lineage->between)) : std::nullopt,
                         .startedByCommand = lineage ? std::optional(lineage->command) : std::nullopt,
                         .workingDirectory = std::nullopt,
                         .environment = std::nullopt,
                         .openFiles = std::nullopt,
                         .arguments = std::nullopt,
                         .sharesMountNamespace = std::nullopt};
    std::vector<PartRead> parts;
    const LinkRead workingDirectory = procLinkTarget(processFolder + "/cwd");
    if (workingDirectory.target) {
        report.workingDirectory = std::filesystem::path(*workingDirectory.target);
        parts.push_back(PartRead::read);
    } else {
        // An unreaped process of another user refuses the read too, but its state told it apart.
        parts.push_back(partReadAfter(workingDirectory.error));
    }
    parts.push_back(procEnvironment(processFolder, questions.environmentVariables, report.environment));
    parts.push_back(procOpenFiles(processFolder, questions.files, report.openFiles));
    parts.push_back(procArguments(processFolder, questions.commandLine, report.arguments));
    parts.push_back(procSharesMountNamespace(processFolder, ownMountNamespace, report.sharesMountNamespace));
    // A process that has just ended has no working directory, environment or descriptors left; one
    // that refused a read may have ended meanwhile too.
    if (std::ranges::find(parts, PartRead::gone) != parts.end()) {
        return std::nullopt;
    }
    if (std::ranges::find(parts, PartRead::refused) != parts.end() &&
        ::access(processFolder.c_str(), F_OK) != 0) {
        return std::nullopt;
    }
    return report;
}

std::optional<FileIdentity> identityOf(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity::of(status);
}

OwnedDescriptor openFolderAt(int folder, const char* name) {
    return OwnedDescriptor(::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Far more links than the kernel follows in one path (40) and folders than any path of a Git holds.
constexpr int mostLinksFollowed = 40;
constexpr int mostFoldersClimbed = 4'096;

// How far a path leads from a folder, within a root directory.
struct PathWalk {
    OwnedDescriptor folder;
    // The file the path ends at when that is no folder.
    std::optional<FileIdentity> file;
    // Something on the way may not be looked at.
    bool refused = false;
};

// Walks `path` from `start` (from `root` where it is absolute), one component at a time, as the kernel
// would for a process whose root directory `root` is: a link is read and followed (an absolute one from
// `root`), and ".." at `root` stays there. Stops at the first component that does not exist.
PathWalk walkPath(const OwnedDescriptor& root, OwnedDescriptor start, const std::filesystem::path& path) {
    const std::optional<FileIdentity> rootIdentity = identityOf(root.get());
    PathWalk walk{.folder = path.is_absolute() ? openFolderAt(root.get(), ".") : std::move(start)};
    std::vector<std::string> components;
    for (const std::filesystem::path& component : path.relative_path()) {
        components.push_back(component.string());
    }
    std::reverse(components.begin(), components.end());
    int links = 0;
    while (!components.empty() && walk.folder.isOpen()) {
        const std::string component = std::move(components.back());
        components.pop_back();
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            if (identityOf(walk.folder.get()) != rootIdentity) {
                walk.folder = openFolderAt(walk.folder.get(), "..");
                walk.refused = !walk.folder.isOpen() && refusesReading(errno);
            }
            continue;
        }
        struct stat status {};
        if (::fstatat(walk.folder.get(), component.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            walk.refused = refusesReading(errno);
            return walk;
        }
        if (S_ISLNK(status.st_mode)) {
            std::string target(4096, '\0');
            const ssize_t length =
                ::readlinkat(walk.folder.get(), component.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size() ||
                ++links > mostLinksFollowed) {
                walk.refused = length < 0 && refusesReading(errno);
                return walk;
            }
            target.resize(static_cast<std::size_t>(length));
            const std::filesystem::path followed(target);
            if (followed.is_absolute()) {
                walk.folder = openFolderAt(root.get(), ".");
            }
            std::vector<std::string> inner;
            for (const std::filesystem::path& part : followed.relative_path()) {
                inner.push_back(part.string());
            }
            components.insert(components.end(), inner.rbegin(), inner.rend());
            continue;
        }
        if (!S_ISDIR(status.st_mode)) {
            // A file ends the path; a path that goes on below one leads nowhere.
            if (components.empty()) {
                walk.file = FileIdentity::of(status);
            }
            return walk;
        }
        OwnedDescriptor inner = openFolderAt(walk.folder.get(), component.c_str());
        if (!inner.isOpen()) {
            walk.refused = refusesReading(errno);
            return walk;
        }
        walk.folder = std::move(inner);
    }
    return walk;
}

} // namespace

std::optional<std::vector<FileIdentity>> folderChainSeenBy(int processID, const std::filesystem::path& path,
                                                           const std::optional<std::filesystem::path>& from,
                                                           const std::filesystem::path& processTable) {
    const std::string processFolder = (processTable / std::to_string(processID)).string();
    // The process's own links lead into its mounts and its root directory, for a process of another
    // mount namespace too; this program may follow them only where it may look into the process.
    const OwnedDescriptor root(::open((processFolder + "/root").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.isOpen()) {
        if (refusesReading(errno)) {
            return std::nullopt;
        }
        return std::vector<FileIdentity>{};
    }
    OwnedDescriptor start;
    if (path.is_relative()) {
        if (from) {
            PathWalk base = walkPath(root, OwnedDescriptor(), *from);
            if (base.refused) {
                return std::nullopt;
            }
            start = std::move(base.folder);
        } else {
            start =
                OwnedDescriptor(::open((processFolder + "/cwd").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!start.isOpen()) {
                if (refusesReading(errno)) {
                    return std::nullopt;
                }
                return std::vector<FileIdentity>{};
            }
        }
    }
    PathWalk walk = walkPath(root, std::move(start), path);
    if (walk.refused) {
        return std::nullopt;
    }
    std::vector<FileIdentity> chain;
    if (walk.file) {
        chain.push_back(*walk.file);
    }
    const std::optional<FileIdentity> rootIdentity = identityOf(root.get());
    OwnedDescriptor folder = std::move(walk.folder);
    for (int climbed = 0; folder.isOpen() && climbed < mostFoldersClimbed; ++climbed) {
        const std::optional<FileIdentity> identity = identityOf(folder.get());
        if (!identity || (!chain.empty() && chain.back() == *identity)) {
            break;
        }
        chain.push_back(*identity);
        if (identity == rootIdentity) {
            break;
        }
        folder = openFolderAt(folder.get(), "..");
    }
    return chain;
}

ProcessSurvey surveyProcesses(const ProcessQuestions& questions, const std::filesystem::path& processTable) {
    ProcessSurvey survey;
    const std::string root = processTable.string();
    const std::unique_ptr<DIR, DirectoryCloser> table(::opendir(root.c_str()));
    // The first process of this process's namespace runs as long as the namespace does; a /proc that
    // hides it from this program hides other users' processes.
    struct stat first {};
    if (!table || ::stat((root + "/1").c_str(), &first) != 0) {
        survey.processesHidden = true;
    }
    if (!table) {
        return survey;
    }
    const std::optional<std::string> ownMountNamespace = procLinkTarget(root + "/self/ns/mnt").target;
    while (const dirent* entry = ::readdir(table.get())) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        if (std::optional<ProcessReport> report =
                reportOn(root, root + "/" + std::string(name), std::stoi(std::string(name)), questions,
                         ownMountNamespace)) {
            survey.processes.push_back(std::move(*report));
        }
    }
    return survey;
}

bool liesIn(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::string& inner = path.native();
    const std::string& outer = folder.native();
    if (outer.empty() || !inner.starts_with(outer)) {
        return false;
    }
    return inner.size() == outer.size() || outer.ends_with('/') || inner[outer.size()] == '/';
}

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
    for (ProcessReport& process : surveyProcesses({}).processes) {
        if (!process.workingDirectory || !process.workingDirectory->is_absolute() ||
            std::ranges::none_of(resolved, [&](const std::filesystem::path& folder) {
                return liesIn(*process.workingDirectory, folder);
            })) {
            continue;
        }
        found.push_back(RunningProcess{
            .processID = process.processID,
            .programName = process.names.programName.value_or(process.names.commandName),
            .workingDirectory = std::move(*process.workingDirectory),
            .startedByThisProgram = process.startedByThisProgram,
        });
    }
    return found;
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
