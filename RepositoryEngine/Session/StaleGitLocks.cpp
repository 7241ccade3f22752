#include "RepositoryEngine/Session/StaleGitLocks.hpp"

#include "RepositoryEngine/Readers/WorkingFileAccess.hpp"
#include "VandrelPlatform/RunningProcesses.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <iterator>
#include <sys/stat.h>
#include <system_error>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace vandrel {
namespace {

constexpr std::string_view lockFileSuffix = ".lock";
constexpr std::string_view referencesFolder = "refs";
constexpr std::string_view packedReferencesLock = "packed-refs.lock";
// Far deeper than any reference name Git accepts; a deeper tree is not Git's.
constexpr int deepestReferenceFolder = 64;

bool namesLockFile(std::string_view name) {
    return name.size() > lockFileSuffix.size() && name.ends_with(lockFileSuffix);
}

// A directory entry's status, not followed through a link, with the user it belongs to.
struct EntryStatus {
    WorkingFileStatus status;
    std::uint32_t ownerID = 0;
};

std::optional<EntryStatus> entryStatusAt(int directory, const std::string& name) {
    struct stat status {};
    if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return EntryStatus{.status = WorkingFileStatus::of(status), .ownerID = status.st_uid};
}

StaleGitLock staleLockOf(bool inCommonDirectory, std::string path, const EntryStatus& entry) {
    return StaleGitLock{.inCommonDirectory = inCommonDirectory,
                        .path = std::move(path),
                        .device = static_cast<std::uint64_t>(entry.status.device),
                        .inode = entry.status.inode,
                        .size = entry.status.size,
                        .modificationSeconds = entry.status.modificationSeconds,
                        .modificationNanoseconds = entry.status.modificationNanoseconds,
                        .ownerID = entry.ownerID};
}

bool isSameLockFile(const EntryStatus& entry, const StaleGitLock& lock) {
    return entry.status.isRegularFile() && staleLockOf(lock.inCommonDirectory, lock.path, entry) == lock;
}

// The names in an open directory, "." and ".." left out; none when it cannot be listed.
std::vector<std::string> namesIn(int directory) {
    return WorkingFileAccess::entryNames(directory).value_or(std::vector<std::string>{});
}

// The lock files in `directory`, and with `descends` those in the folders below it, none followed
// through a link.
void collectLocks(int directory, const std::string& prefix, bool descends, int depth, bool inCommonDirectory,
                  std::vector<StaleGitLock>& found) {
    for (const std::string& name : namesIn(directory)) {
        const std::optional<EntryStatus> entry = entryStatusAt(directory, name);
        if (!entry) {
            continue;
        }
        if (entry->status.isRegularFile() && namesLockFile(name)) {
            found.push_back(staleLockOf(inCommonDirectory, prefix + name, *entry));
        } else if (descends && S_ISDIR(entry->status.mode) && depth < deepestReferenceFolder) {
            const WorkingFileDescriptor inner = WorkingFileAccess::openDirectoryAt(directory, name);
            if (inner.isOpen()) {
                collectLocks(inner.get(), prefix + name + "/", true, depth + 1, inCommonDirectory, found);
            }
        }
    }
}

void collectReferenceLocks(int directory, bool inCommonDirectory, std::vector<StaleGitLock>& found) {
    const WorkingFileDescriptor references =
        WorkingFileAccess::openDirectoryAt(directory, std::string(referencesFolder));
    if (references.isOpen()) {
        collectLocks(references.get(), std::string(referencesFolder) + "/", true, 1, inCommonDirectory,
                     found);
    }
}

bool sameDirectory(const std::filesystem::path& first, const std::filesystem::path& second) {
    struct stat firstStatus {};
    struct stat secondStatus {};
    return ::stat(first.c_str(), &firstStatus) == 0 && ::stat(second.c_str(), &secondStatus) == 0 &&
           firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino;
}

// The components of an offered path when it is one findGitLocks reports: a lock file at the top of the
// Git directory or below "refs", or the common directory's packed-refs lock.
std::optional<std::vector<std::string>> offeredLockComponents(const StaleGitLock& lock) {
    const std::optional<std::vector<std::string>> components = WorkingFileAccess::safeComponents(lock.path);
    if (!components || components->empty() || !namesLockFile(components->back())) {
        return std::nullopt;
    }
    if (components->size() == 1) {
        if (lock.inCommonDirectory && components->front() != packedReferencesLock) {
            return std::nullopt;
        }
        return components;
    }
    if (components->front() != referencesFolder ||
        components->size() > static_cast<std::size_t>(deepestReferenceFolder)) {
        return std::nullopt;
    }
    return components;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index > 0) {
            text += index + 1 == names.size() ? " and " : ", ";
        }
        text += names[index];
    }
    return text;
}

struct Placeholder {
    std::string_view name;
    std::string_view value;
};

// The sentence with each of its placeholders replaced by its value, in one pass over the sentence: a
// value is never searched again, so names that hold "{}" or "{owners}" stay as they are.
std::string filledIn(std::string_view sentence, std::initializer_list<Placeholder> placeholders) {
    std::string text;
    std::size_t at = 0;
    while (at < sentence.size()) {
        const auto found = std::ranges::find_if(placeholders, [&](const Placeholder& placeholder) {
            return sentence.substr(at).starts_with(placeholder.name);
        });
        if (found != placeholders.end()) {
            text += found->value;
            at += found->name.size();
        } else {
            text += sentence[at++];
        }
    }
    return text;
}

std::string lockNames(const std::vector<StaleGitLock>& locks) {
    std::vector<std::string> names;
    for (const StaleGitLock& lock : locks) {
        names.push_back(lock.path);
    }
    return listed(names);
}

// "the user root", "the users root and alice", each named once.
std::string usersNamed(std::vector<std::uint32_t> users) {
    std::ranges::sort(users);
    users.erase(std::unique(users.begin(), users.end()), users.end());
    std::vector<std::string> names;
    for (const std::uint32_t user : users) {
        names.push_back(userNameOf(user));
    }
    return filledIn(names.size() == 1 ? StaleGitLockText::userNamed : StaleGitLockText::usersNamed,
                    {{"{}", listed(names)}});
}

bool namesGit(std::string_view program) {
    return program == "git" || program.starts_with("git-");
}

// A process that runs Git by its program, or by its command's name when the program may not be read,
// or one of which neither may be read.
bool mayRunGit(const ProcessNames& names) {
    if (names.programName) {
        return namesGit(*names.programName);
    }
    return names.commandName.empty() || namesGit(names.commandName);
}

// Git itself, not a "git-…" tool nor anything else.
bool isGitItself(const ProcessNames& names) {
    return names.programName.value_or(names.commandName) == "git";
}

// The environment variables that point a Git at a repository other than the one it finds from its
// working directory.
constexpr std::array<std::string_view, 3> repositoryVariables{"GIT_DIR", "GIT_COMMON_DIR", "GIT_INDEX_FILE"};

// The repository's folders and files by their identities: a Git reaching them under another path (a
// bind mount, a mount of another namespace, a root it changed into) reaches the same ones.
struct RepositoryPlaces {
    // Where a Git that works on the repository may work: its worktrees and Git directories.
    std::vector<FileIdentity> workFolders;
    // What an environment variable may name, or something below it: the Git directories.
    std::vector<FileIdentity> gitFolders;
    // The ".git" of each worktree, which GIT_DIR may name instead of the folder it leads to.
    std::vector<FileIdentity> gitFiles;
};

void addIdentityOf(const std::filesystem::path& path, std::vector<FileIdentity>& identities) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        identities.push_back(FileIdentity::of(status));
    }
}

RepositoryPlaces placesOf(const GitRepositoryFolders& repository) {
    RepositoryPlaces places;
    for (const std::filesystem::path& folder :
         {repository.directories.gitDirectory, repository.directories.commonDirectory}) {
        addIdentityOf(folder, places.gitFolders);
    }
    for (const std::filesystem::path& workTree : repository.workTrees) {
        addIdentityOf(workTree, places.workFolders);
        addIdentityOf(workTree / ".git", places.gitFiles);
    }
    places.workFolders.insert(places.workFolders.end(), places.gitFolders.begin(), places.gitFolders.end());
    return places;
}

// Whether a folder chain (a file or folder and the folders it lies in) reaches one of `identities`.
bool reachesAny(const std::vector<FileIdentity>& chain, const std::vector<FileIdentity>& identities) {
    return std::ranges::any_of(chain, [&](const FileIdentity& identity) {
        return std::ranges::find(identities, identity) != identities.end();
    });
}

// What the options before a Git's command say of where it works. Git reads them in order before it
// runs its command: each -C changes its working directory there and then, and --git-dir and
// --work-tree are read later, from the folder the -C options led to.
struct GitCommandLineFolders {
    // The folder the -C options lead to when one of them is absolute: the last absolute one with the
    // relative ones after it. Relative ones alone lead from the folder Git was started in, which this
    // program cannot see; its working directory shows where they led.
    std::optional<std::filesystem::path> changedFolder;
    // The last of each, as given.
    std::optional<std::string> gitDirectory;
    std::optional<std::string> workTree;
};

// Git's options before the command that take the next argument as their value.
constexpr std::array<std::string_view, 9> gitOptionsWithValue{"-C",
                                                              "-c",
                                                              "--git-dir",
                                                              "--work-tree",
                                                              "--namespace",
                                                              "--config-env",
                                                              "--attr-source",
                                                              "--shallow-file",
                                                              "--super-prefix"};

GitCommandLineFolders gitCommandLineFolders(const std::vector<std::string>& arguments) {
    GitCommandLineFolders folders;
    for (std::size_t index = 1; index < arguments.size() && arguments[index].starts_with('-'); ++index) {
        const std::string_view option = arguments[index];
        std::optional<std::string_view> value;
        std::string_view name = option;
        if (const std::size_t equals = option.find('=');
            option.starts_with("--") && equals != std::string_view::npos) {
            name = option.substr(0, equals);
            value = option.substr(equals + 1);
        } else if (std::ranges::find(gitOptionsWithValue, option) != gitOptionsWithValue.end()) {
            if (index + 1 == arguments.size()) {
                break;
            }
            value = arguments[++index];
        }
        if (!value) {
            continue;
        }
        if (name == "-C" && !value->empty()) {
            const std::filesystem::path folder(*value);
            if (folder.is_absolute()) {
                folders.changedFolder = folder;
            } else if (folders.changedFolder) {
                *folders.changedFolder /= folder;
            }
        } else if (name == "--git-dir") {
            folders.gitDirectory = std::string(*value);
        } else if (name == "--work-tree") {
            folders.workTree = std::string(*value);
        }
    }
    return folders;
}

// What the look at one Git process tells.
struct Look {
    // It shows working on the repository.
    bool worksHere = false;
    // Something that could show it may not be read.
    bool untold = false;
};

// Where the process works and the folders it names are told by the identities they lead to as the
// process sees them, so that the repository is recognised under any path and in any mount namespace.
Look lookAt(const ProcessReport& process, const RepositoryPlaces& places, const ProcessFolderChains& chains) {
    Look look;
    const std::optional<GitCommandLineFolders> commandLine =
        process.arguments ? std::optional(gitCommandLineFolders(*process.arguments)) : std::nullopt;
    // Where Git takes a relative path from: the folder its -C options led to when one of them is
    // absolute, its working directory otherwise.
    const std::optional<std::filesystem::path> pathsFrom =
        commandLine ? commandLine->changedFolder : std::nullopt;
    const auto chainOf = [&](const std::filesystem::path& path,
                             const std::optional<std::filesystem::path>& from) {
        const std::optional<std::vector<FileIdentity>> chain = chains(process, path, from);
        look.untold = look.untold || !chain;
        return chain.value_or(std::vector<FileIdentity>{});
    };
    const auto namesGitDirectory = [&](const std::string& value) {
        if (value.empty()) {
            return false;
        }
        const std::vector<FileIdentity> chain = chainOf(value, pathsFrom);
        return reachesAny(chain, places.gitFolders) ||
               (!chain.empty() && std::ranges::find(places.gitFiles, chain.front()) != places.gitFiles.end());
    };
    look.worksHere = reachesAny(chainOf(".", std::nullopt), places.workFolders);
    if (process.environment) {
        for (const EnvironmentValue& variable : *process.environment) {
            look.worksHere = namesGitDirectory(variable.value) || look.worksHere;
        }
    } else {
        look.untold = true;
    }
    if (commandLine) {
        if (commandLine->changedFolder) {
            look.worksHere =
                reachesAny(chainOf(*commandLine->changedFolder, std::nullopt), places.workFolders) ||
                look.worksHere;
        }
        if (commandLine->gitDirectory) {
            look.worksHere = namesGitDirectory(*commandLine->gitDirectory) || look.worksHere;
        }
        if (commandLine->workTree && !commandLine->workTree->empty()) {
            look.worksHere =
                reachesAny(chainOf(*commandLine->workTree, pathsFrom), places.workFolders) || look.worksHere;
        }
    } else {
        look.untold = true;
    }
    if (process.openFiles) {
        look.worksHere = look.worksHere || !process.openFiles->empty();
    } else {
        look.untold = true;
    }
    return look;
}

} // namespace

std::vector<StaleGitLock> findGitLocks(const GitLockDirectories& directories) {
    std::vector<StaleGitLock> found;
    if (const WorkingFileDescriptor gitDirectory =
            WorkingFileAccess::openDirectory(directories.gitDirectory.string());
        gitDirectory.isOpen()) {
        collectLocks(gitDirectory.get(), "", false, 0, false, found);
        collectReferenceLocks(gitDirectory.get(), false, found);
    }
    if (!sameDirectory(directories.gitDirectory, directories.commonDirectory)) {
        if (const WorkingFileDescriptor common =
                WorkingFileAccess::openDirectory(directories.commonDirectory.string());
            common.isOpen()) {
            if (const std::optional<EntryStatus> packed =
                    entryStatusAt(common.get(), std::string(packedReferencesLock));
                packed && packed->status.isRegularFile()) {
                found.push_back(staleLockOf(true, std::string(packedReferencesLock), *packed));
            }
            collectReferenceLocks(common.get(), true, found);
        }
    }
    std::ranges::sort(found, [](const StaleGitLock& first, const StaleGitLock& second) {
        return std::tie(first.inCommonDirectory, first.path) <
               std::tie(second.inCommonDirectory, second.path);
    });
    return found;
}

bool isOwnLock(const StaleGitLock& lock) {
    return lock.ownerID == static_cast<std::uint32_t>(::geteuid());
}

std::vector<StaleGitLock> locksOfOtherUsers(const std::vector<StaleGitLock>& locks) {
    std::vector<StaleGitLock> others;
    std::ranges::copy_if(locks, std::back_inserter(others),
                         [](const StaleGitLock& lock) { return !isOwnLock(lock); });
    return others;
}

std::vector<StaleGitLock> locksStillInPlace(const GitLockDirectories& directories,
                                            const std::vector<StaleGitLock>& offered) {
    const std::vector<StaleGitLock> present = findGitLocks(directories);
    std::vector<StaleGitLock> inPlace;
    std::ranges::copy_if(offered, std::back_inserter(inPlace), [&](const StaleGitLock& lock) {
        return std::ranges::any_of(present, [&](const StaleGitLock& found) {
            return found.device == lock.device && found.inode == lock.inode &&
                   found.inCommonDirectory == lock.inCommonDirectory && found.path == lock.path;
        });
    });
    return inPlace;
}

GitProcessPresence gitProcessPresenceIn(const GitRepositoryFolders& repository,
                                        const std::vector<StaleGitLock>& locks) {
    ProcessQuestions questions{
        .looksInto = mayRunGit,
        .environmentVariables = {repositoryVariables.begin(), repositoryVariables.end()},
        .files = {},
        .commandLine = true};
    for (const StaleGitLock& lock : locks) {
        questions.files.push_back(FileIdentity{.device = lock.device, .inode = lock.inode});
    }
    return gitProcessPresenceAmong(surveyProcesses(questions), repository,
                                   [](const ProcessReport& process, const std::filesystem::path& path,
                                      const std::optional<std::filesystem::path>& from) {
                                       return folderChainSeenBy(process.processID, path, from);
                                   });
}

GitProcessPresence gitProcessPresenceAmong(const ProcessSurvey& survey,
                                           const GitRepositoryFolders& repository,
                                           const ProcessFolderChains& chains) {
    const RepositoryPlaces places = placesOf(repository);
    GitProcessPresence presence{
        .gitRuns = false, .unseenGitUsers = {}, .processesHidden = survey.processesHidden};
    // Whether the command this program ran as the process `processID` is Git working on the repository.
    std::unordered_map<int, bool> commandsHere;
    const auto commandWorksHere = [&](int processID) {
        if (const auto known = commandsHere.find(processID); known != commandsHere.end()) {
            return known->second;
        }
        const auto command = std::ranges::find(survey.processes, processID, &ProcessReport::processID);
        const bool here = command != survey.processes.end() && isGitItself(command->names) &&
                          lookAt(*command, places, chains).worksHere;
        commandsHere.emplace(processID, here);
        return here;
    };
    // A Git this program ran for the repository, or one such a Git ran, each process between them Git
    // itself: as "git stash list" runs "git log" in the repository. Anything else is another program's:
    // a Git a hook, a "git-…" tool or a terminal this program opened runs, and a Git that a command in
    // another repository leads to (a hook of its that ends by running Git here, exec git -C …).
    const auto isOwnGit = [&](const ProcessReport& process) {
        return process.startedThrough && process.startedByCommand && isGitItself(process.names) &&
               std::ranges::all_of(*process.startedThrough, isGitItself) &&
               commandWorksHere(*process.startedByCommand);
    };
    for (const ProcessReport& process : survey.processes) {
        // This program's own Git processes are left out: the repository lease held while this is asked
        // keeps its changes out, and its reads take no lock.
        if (!mayRunGit(process.names) || isOwnGit(process)) {
            continue;
        }
        // What it runs cannot be read: by the kernel's short name, which keeps "git-" of every Git
        // helper, nor by its program.
        if (!process.names.programName && process.names.commandName.empty()) {
            presence.processesHidden = true;
            continue;
        }
        const Look look = lookAt(process, places, chains);
        if (look.worksHere) {
            presence.gitRuns = true;
        } else if (look.untold && process.userID) {
            presence.unseenGitUsers.push_back(*process.userID);
        } else if (look.untold) {
            presence.processesHidden = true;
        }
    }
    std::vector<std::uint32_t>& users = presence.unseenGitUsers;
    std::ranges::sort(users);
    users.erase(std::unique(users.begin(), users.end()), users.end());
    return presence;
}

void removeGitLocks(const GitLockDirectories& directories, const std::vector<StaleGitLock>& offered) {
    using Refused = StaleGitLockRemovalRefused;
    struct Removal {
        WorkingFileDescriptor folder;
        std::string name;
        const StaleGitLock* lock = nullptr;
    };
    if (const std::vector<StaleGitLock> others = locksOfOtherUsers(offered); !others.empty()) {
        throw Refused(Refused::Reason::anotherUsersLock, anotherUsersLockMessage(others));
    }
    std::vector<Removal> removals;
    for (const StaleGitLock& lock : offered) {
        const std::optional<std::vector<std::string>> components = offeredLockComponents(lock);
        if (!components) {
            throw Refused(Refused::Reason::notALockFile, std::string(StaleGitLockText::notALockFileRefusal));
        }
        const std::filesystem::path& base =
            lock.inCommonDirectory ? directories.commonDirectory : directories.gitDirectory;
        WorkingFileAccess::ParentWalk walk =
            WorkingFileAccess::walkParents(WorkingFileAccess::openDirectory(base.string()), *components);
        // A folder on the way that is gone (or is a link) holds no offered file any more.
        if (walk.failedComponent || !walk.directory.isOpen()) {
            continue;
        }
        const std::optional<EntryStatus> status = entryStatusAt(walk.directory.get(), components->back());
        if (!status) {
            continue;
        }
        if (!isSameLockFile(*status, lock)) {
            throw Refused(Refused::Reason::lockChanged, std::string(StaleGitLockText::lockChangedRefusal));
        }
        removals.push_back(
            Removal{.folder = std::move(walk.directory), .name = components->back(), .lock = &lock});
    }
    for (const Removal& removal : removals) {
        // Looked at once more right before: a Git that removed the file meanwhile may have made it again.
        const std::optional<EntryStatus> status = entryStatusAt(removal.folder.get(), removal.name);
        if (!status) {
            continue;
        }
        if (!isSameLockFile(*status, *removal.lock)) {
            throw Refused(Refused::Reason::lockChanged, std::string(StaleGitLockText::lockChangedRefusal));
        }
        if (::unlinkat(removal.folder.get(), removal.name.c_str(), 0) != 0 && errno != ENOENT) {
            throw std::filesystem::filesystem_error("Could not remove the lock file",
                                                    std::filesystem::path(removal.lock->path),
                                                    std::error_code(errno, std::generic_category()));
        }
    }
}

std::vector<std::filesystem::path> existingLocksNamedBy(std::string_view gitMessage) {
    constexpr std::string_view opening = "Unable to create '";
    constexpr std::string_view closing = "': File exists";
    std::vector<std::filesystem::path> named;
    for (std::size_t start = gitMessage.find(opening); start != std::string_view::npos;
         start = gitMessage.find(opening, start)) {
        start += opening.size();
        const std::size_t end = gitMessage.find(closing, start);
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view path = gitMessage.substr(start, end - start);
        if (path.starts_with('/') && namesLockFile(path) && path.find('\n') == std::string_view::npos) {
            named.emplace_back(path);
        }
        start = end + closing.size();
    }
    return named;
}

bool isLockFile(const std::filesystem::path& file, const StaleGitLock& lock) {
    struct stat status {};
    return ::lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           static_cast<std::uint64_t>(status.st_dev) == lock.device &&
           static_cast<std::uint64_t>(status.st_ino) == lock.inode;
}

std::string stoppedGitLockMessage(const std::vector<StaleGitLock>& locks) {
    return filledIn(locks.size() == 1 ? StaleGitLockText::stoppedGitLeftLock
                                      : StaleGitLockText::stoppedGitLeftLocks,
                    {{"{}", lockNames(locks)}});
}

std::string leftOverLockMessage(const std::vector<StaleGitLock>& locks) {
    return filledIn(locks.size() == 1 ? StaleGitLockText::leftOverLock : StaleGitLockText::leftOverLocks,
                    {{"{}", lockNames(locks)}});
}

std::string anotherUsersLockMessage(const std::vector<StaleGitLock>& locks) {
    std::vector<std::uint32_t> owners;
    for (const StaleGitLock& lock : locks) {
        owners.push_back(lock.ownerID);
    }
    const std::string_view sentence =
        locks.size() == 1 ? StaleGitLockText::anotherUsersLock : StaleGitLockText::anotherUsersLocks;
    const std::string users = usersNamed(std::move(owners));
    return filledIn(sentence, {{"{}", lockNames(locks)}, {"{owners}", users}});
}

std::string unseenGitLockMessage(const std::vector<StaleGitLock>& locks, const GitProcessPresence& presence) {
    // Hidden processes leave the users of unseen ones incomplete.
    if (presence.processesHidden || presence.unseenGitUsers.empty()) {
        return filledIn(locks.size() == 1 ? StaleGitLockText::hiddenProcessesLock
                                          : StaleGitLockText::hiddenProcessesLocks,
                        {{"{}", lockNames(locks)}});
    }
    const std::string_view sentence =
        locks.size() == 1 ? StaleGitLockText::unseenGitLock : StaleGitLockText::unseenGitLocks;
    const std::string users = usersNamed(presence.unseenGitUsers);
    return filledIn(sentence, {{"{}", lockNames(locks)}, {"{users}", users}});
}

} // namespace vandrel
