/*
 * Builds throwaway Git repositories for tests and drives them, mixing real git processes with
 * direct file writes where starting a process would be slow. A new repository is a temporary
 * folder, a sandbox rooted in it and a copy of a cached `git init` result. From then on staging,
 * committing, branching and tagging go through the member `git`, which runs in that sandbox at
 * `path_`. `commit` and `commitEmpty` first move the sandbox's clock, so dates follow from the
 * steps taken. Reading HEAD and publishing to a bare remote try plain files first and turn to git
 * when the layout is not the simple one.
 */
#include "TestSupport/TemporaryRepository.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vandrel::testing {

namespace {

// Added to the sandbox's clock before `commit` and `commitEmpty` run git, so successive commits
// get distinct, increasing dates: a clock at 1700000000 gives 1700000060, then 1700000120.
constexpr std::int64_t secondsBetweenCommits = 60;

// `mode` decides what becomes of existing content: std::ios::trunc replaces it, std::ios::app adds
// to its end. The parent folder must exist already, or opening the file fails.
void writeBytes(const std::filesystem::path& file, std::string_view bytes, std::ios::openmode mode) {
    std::ofstream stream(file, std::ios::binary | mode);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in a failed state and the flush pushes out what is
    // still buffered, so this one check covers all three. Without it, an error at closing time
    // would go unnoticed in the stream's destructor.
    if (!stream.flush()) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// The file's bytes; nothing when it cannot be read.
std::optional<std::string> readBytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    // An empty file gives an empty string, which stays distinct from the nullopt of a file that
    // could not be opened.
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// What `git init` makes, read once per test program and written out for each new repository: starting
// git costs more than writing its few files. Kept in memory, since a test may remove the temporary
// folder it was made in.
class InitializedGitDirectory {
public:
    explicit InitializedGitDirectory(bool bare) {
        TemporaryFolder folder("vandrel-init");
        const GitSandbox sandbox{folder.path()};
        prepareGitSandbox(sandbox);
        const std::filesystem::path workTree = folder.path() / "repository";
        std::filesystem::create_directory(workTree);
        testing::git(sandbox, workTree,
                     bare ? std::vector<std::string>{"init", "--quiet", "--bare", "-b", "main"}
                          : std::vector<std::string>{"init", "--quiet", "-b", "main"});
        const std::filesystem::path gitDirectory = bare ? workTree : workTree / ".git";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(gitDirectory)) {
            // Kept relative to the git directory, so `writeTo` can lay the same tree under another
            // one.
            Entry copy{std::filesystem::relative(entry.path(), gitDirectory),
                       entry.is_directory(),
                       {},
                       entry.status().permissions()};
            if (!copy.isDirectory) {
                copy.bytes = readBytes(entry.path()).value_or("");
            }
            entries_.push_back(std::move(copy));
        }
    }

    void writeTo(const std::filesystem::path& gitDirectory) const {
        std::filesystem::create_directories(gitDirectory);
        for (const Entry& entry : entries_) {
            const std::filesystem::path target = gitDirectory / entry.path;
            if (entry.isDirectory) {
                std::filesystem::create_directories(target);
            } else {
                // Makes writing a file independent of whether its folder's own entry came earlier;
                // folders that exist already are accepted.
                std::filesystem::create_directories(target.parent_path());
                writeBytes(target, entry.bytes, std::ios::trunc);
                // Set after the bytes are written, because the recorded permissions may forbid
                // writing. This also carries over executable bits, which a newly created file
                // would lack.
                std::filesystem::permissions(target, entry.permissions);
            }
        }
    }

private:
    struct Entry {
        std::filesystem::path path;
        bool isDirectory = false;
        std::string bytes;
        std::filesystem::perms permissions{};
    };
    std::vector<Entry> entries_;
};

void writeInitializedGitDirectory(const std::filesystem::path& gitDirectory, bool bare) {
    // Function-local statics are built once, on the first call, even when threads race for it.
    // Both kinds are built then whatever `bare` says, so the first repository costs two runs of
    // `git init` and later ones cost none.
    static const InitializedGitDirectory workTreeGitDirectory(false);
    static const InitializedGitDirectory bareGitDirectory(true);
    (bare ? bareGitDirectory : workTreeGitDirectory).writeTo(gitDirectory);
}

} // namespace

// `folder_` is declared before `sandbox_`, so it is initialized first and `sandbox_` can take its
// path. The parameter `folder` has been moved from by then, so the initializers after it must read
// the member instead.
TemporaryRepository::TemporaryRepository(TemporaryFolder folder, std::filesystem::path path, bool bare)
    : folder_(std::move(folder)), sandbox_{folder_.path()}, path_(std::move(path)), bare_(bare) {
    prepareGitSandbox(sandbox_);
}

TemporaryRepository TemporaryRepository::create(const std::filesystem::path& parent) {
    TemporaryFolder folder("vandrel-repository", parent);
    // Worked out before `folder` is moved into the repository on the next line; afterwards its
    // path can no longer be relied on.
    std::filesystem::path workTree = folder.path() / "repository";
    TemporaryRepository repository(std::move(folder), workTree, false);
    std::filesystem::create_directory(workTree);
    // Has to come before the identity is appended, since `writeTo` truncates the files it writes,
    // the configuration among them.
    writeInitializedGitDirectory(repository.gitDirectory(), false);
    // Identity in the repository itself, for code under test that runs git with its own environment.
    // Written straight into the new configuration file: starting git costs more than most tests.
    writeBytes(repository.gitDirectory() / "config",
               "[user]\n\tname = " + std::string(testUserName) + "\n\temail = " + std::string(testUserEmail) +
                   "\n",
               std::ios::app);
    return repository;
}

TemporaryRepository TemporaryRepository::createBare() {
    TemporaryFolder folder("vandrel-bare");
    std::filesystem::path gitDirectory = folder.path() / "repository.git";
    TemporaryRepository repository(std::move(folder), gitDirectory, true);
    writeInitializedGitDirectory(gitDirectory, true);
    return repository;
}

std::filesystem::path TemporaryRepository::gitDirectory() const {
    return bare_ ? path_ : path_ / ".git";
}

std::filesystem::path TemporaryRepository::absolute(std::string_view relativePath) const {
    // std::filesystem::path keeps a std::string's bytes as they are on POSIX, so names that are not
    // UTF-8 reach the file system unchanged.
    const std::filesystem::path relative{std::string(relativePath)};
    // Joining `path_` with an absolute path would yield that absolute path alone, so "/etc/x"
    // would name the real file. An empty path would name the work tree itself.
    if (relative.empty() || relative.is_absolute()) {
        throw std::invalid_argument("expected a path relative to the work tree: " +
                                    std::string(relativePath));
    }
    return path_ / relative;
}

// Makes missing parent folders and replaces a file that exists. The index is left as it was, so a
// commit sees the new bytes after `stage` or `stageAll`.
void TemporaryRepository::writeFile(std::string_view relativePath, std::string_view bytes) const {
    const std::filesystem::path file = absolute(relativePath);
    std::filesystem::create_directories(file.parent_path());
    writeBytes(file, bytes, std::ios::trunc);
}

std::string TemporaryRepository::readFile(std::string_view relativePath) const {
    const std::filesystem::path file = absolute(relativePath);
    std::optional<std::string> bytes = readBytes(file);
    if (!bytes) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return std::move(*bytes);
}

// A name that does not exist is no error: std::filesystem::remove then returns false, which is
// ignored here. A tracked file stays in the index until the deletion is staged.
void TemporaryRepository::removeFile(std::string_view relativePath) const {
    std::filesystem::remove(absolute(relativePath));
}

void TemporaryRepository::stage(const std::vector<std::string>& relativePaths) const {
    // After "--" git reads the arguments as paths, even those that start with a dash.
    std::vector<std::string> arguments{"add", "--"};
    arguments.insert(arguments.end(), relativePaths.begin(), relativePaths.end());
    git(arguments);
}

void TemporaryRepository::stageAll() const {
    git({"add", "--all"});
}

// The clock moves before git starts, so the commit carries the new time. When git refuses, for
// instance because nothing is staged, the exception leaves the clock advanced.
std::string TemporaryRepository::commit(std::string_view message) {
    advanceClock(secondsBetweenCommits);
    git({"commit", "--quiet", "-m", std::string(message)});
    return headObjectID();
}

std::string TemporaryRepository::commitEmpty(std::string_view message) {
    advanceClock(secondsBetweenCommits);
    git({"commit", "--quiet", "--allow-empty", "-m", std::string(message)});
    return headObjectID();
}

// Whatever was staged earlier goes into the same commit, since `commit` records the whole index
// and not just this file.
std::string TemporaryRepository::commitFile(std::string_view relativePath, std::string_view bytes,
                                            std::string_view message) {
    writeFile(relativePath, bytes);
    stage({std::string(relativePath)});
    return commit(message);
}

// HEAD stays on its current branch; call `checkout` to move to the new one.
void TemporaryRepository::createBranch(std::string_view name, std::string_view startPoint) const {
    git({"branch", "--quiet", std::string(name), std::string(startPoint)});
}

void TemporaryRepository::checkout(std::string_view revision) const {
    // The trailing "--" makes git read the name as a revision even when a file has the same name.
    git({"checkout", "--quiet", std::string(revision), "--"});
}

// With an annotation git makes a separate tag object, so `revParse` of the tag gives that object's
// ID and not the target's. Without one, the tag holds the target's ID directly.
void TemporaryRepository::createTag(std::string_view name, std::string_view target,
                                    const std::optional<std::string>& annotation) const {
    if (annotation) {
        git({"tag", "--annotate", "-m", *annotation, std::string(name), std::string(target)});
    } else {
        git({"tag", std::string(name), std::string(target)});
    }
}

std::string TemporaryRepository::headObjectID() const {
    // HEAD and the branch it names are plain files right after a commit or checkout; anything else
    // (a packed branch, an unborn one, a linked worktree's .git file) is asked of git.
    const auto readLine = [](const std::filesystem::path& file) -> std::optional<std::string> {
        std::ifstream stream(file, std::ios::binary);
        std::string line;
        if (!stream || !std::getline(stream, line)) {
            return std::nullopt;
        }
        return line;
    };
    // 40 hexadecimal digits are a SHA-1 ID and 64 a SHA-256 one; git writes both in lower case.
    const auto isObjectID = [](const std::string& text) {
        return (text.size() == 40 || text.size() == 64) &&
               text.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
    std::optional<std::string> head = readLine(gitDirectory() / "HEAD");
    constexpr std::string_view symbolicPrefix = "ref: refs/heads/";
    if (head && head->starts_with(symbolicPrefix)) {
        // Strips just the 5 characters of "ref: ", so "ref: refs/heads/main" leads to the file
        // refs/heads/main in the git directory. If that file is missing, `head` becomes empty and
        // the question goes to git below.
        head = readLine(gitDirectory() / head->substr(std::string_view("ref: ").size()));
    }
    if (head && isObjectID(*head)) {
        return *head;
    }
    // On a branch without commits git finds no object either, so this throws.
    return revParse("HEAD");
}

// `--verify` makes git fail unless the argument turns into exactly one object ID.
std::string TemporaryRepository::revParse(std::string_view revision) const {
    return trimmedLine(git({"rev-parse", "--verify", std::string(revision)}));
}

void TemporaryRepository::addRemote(std::string_view name, std::string_view url) const {
    git({"remote", "add", std::string(name), std::string(url)});
}

// Both routes leave the remote configured here, the branch in the remote, and a tracking reference
// and upstream for it. The returned object owns the remote's folder, so keep it for as long as the
// remote is used.
TemporaryRepository TemporaryRepository::makeBareRemote(std::string_view name) const {
    TemporaryRepository remote = createBare();
    if (publishAsFiles(remote, name)) {
        return remote;
    }
    addRemote(name, remote.path().string());
    // Gives the full name, such as refs/heads/feature. A detached HEAD has none, so git fails and
    // this throws before anything is pushed.
    const std::string branch = trimmedLine(git({"symbolic-ref", "HEAD"}));
    git({"push", "--quiet", "--set-upstream", std::string(name), "HEAD"});
    // A clone of the remote then checks out the branch that was pushed. Written as git writes it:
    // starting git costs more than most tests.
    writeBytes(remote.gitDirectory() / "HEAD", "ref: " + branch + "\n", std::ios::trunc);
    return remote;
}

// What `remote add` and `push --set-upstream` would leave, written as files: starting those git
// processes (and the ones a push starts in turn) costs more than most tests. Only for the plain case,
// where every object lies here and is reachable from the one branch there is; anything else is left to
// git, and nothing has been written then.
bool TemporaryRepository::publishAsFiles(const TemporaryRepository& remote, std::string_view name) const {
    const std::filesystem::path gitDirectory = this->gitDirectory();
    const auto readFile = [](const std::filesystem::path& file) { return readBytes(file).value_or(""); };
    // Accepts names that can be used as they are in a path and in a quoted configuration section:
    // "feature/a-1" passes, while "/a", "a//b" and "../x" do not.
    const auto isPlainName = [](std::string_view text) {
        return !text.empty() &&
               text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                      "0123456789._-/") == std::string_view::npos &&
               !text.starts_with('/') && !text.ends_with('/') && text.find("//") == std::string_view::npos &&
               text.find("..") == std::string_view::npos;
    };
    const std::string head = readFile(gitDirectory / "HEAD");
    constexpr std::string_view branchPrefix = "ref: refs/heads/";
    if (bare_ || !head.starts_with(branchPrefix) || !head.ends_with('\n')) {
        return false;
    }
    // Cuts the 16 characters of the prefix and the final newline: "ref: refs/heads/main\n" has 21
    // characters, which leaves the 4 of "main".
    const std::string branch = head.substr(branchPrefix.size(), head.size() - branchPrefix.size() - 1);
    const std::string remoteURL = remote.path().string();
    const std::string configuration = readFile(gitDirectory / "config");
    // A section for this remote or branch would clash with the one appended below, packed
    // references are missed by the count of files, and a shallow or alternates file means that
    // some objects are not here. A slash is fine in a branch's name but not in the remote's.
    if (!isPlainName(branch) || name.find('/') != std::string_view::npos || !isPlainName(name) ||
        remoteURL.find_first_of("\"\\\n") != std::string::npos ||
        configuration.find("[remote \"" + std::string(name) + "\"]") != std::string::npos ||
        configuration.find("[branch \"" + branch + "\"]") != std::string::npos ||
        std::filesystem::exists(gitDirectory / "packed-refs") ||
        std::filesystem::exists(gitDirectory / "shallow") ||
        std::filesystem::exists(gitDirectory / "objects" / "info" / "alternates")) {
        return false;
    }
    // The branch is the only reference, so every committed object is one the push would send.
    std::size_t references = 0;
    // Tags and tracking references count too, so one branch and one tag give 2 and git does the
    // work. A single tag on its own gives 1, but then the branch's file reads as empty and fails
    // the size check.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(gitDirectory / "refs")) {
        references += entry.is_regular_file() ? 1 : 0;
    }
    const std::string objectID = readFile(gitDirectory / "refs" / "heads" / branch);
    // 41 and 65 are the 40 or 64 digits of an ID plus the newline.
    if (references != 1 || (objectID.size() != 41 && objectID.size() != 65) || !objectID.ends_with('\n')) {
        return false;
    }

    // Files change from here on, so a new condition for refusing belongs above this point. The
    // objects go first, so that the reference written next names a commit the remote already has.
    std::filesystem::copy(gitDirectory / "objects", remote.gitDirectory() / "objects",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::skip_existing);
    const std::filesystem::path remoteBranch = remote.gitDirectory() / "refs" / "heads" / branch;
    std::filesystem::create_directories(remoteBranch.parent_path());
    writeBytes(remoteBranch, objectID, std::ios::trunc);
    writeBytes(remote.gitDirectory() / "HEAD", "ref: refs/heads/" + branch + "\n", std::ios::trunc);

    const std::string trackingName = "refs/remotes/" + std::string(name) + "/" + branch;
    std::filesystem::create_directories((gitDirectory / trackingName).parent_path());
    writeBytes(gitDirectory / trackingName, objectID, std::ios::trunc);
    const std::filesystem::path reflog = gitDirectory / "logs" / trackingName;
    std::filesystem::create_directories(reflog.parent_path());
    // One reflog line: old ID, new ID, identity, time, zone, a tab and the message. The reference
    // is new, so its old ID is all zeros and as long as the new one: a size of 41 gives 40 zeros.
    writeBytes(reflog,
               std::string(objectID.size() - 1, '0') + " " + objectID.substr(0, objectID.size() - 1) + " " +
                   std::string(testUserName) + " <" + std::string(testUserEmail) + "> " +
                   std::to_string(sandbox_.time) + " +0000\tupdate by push\n",
               std::ios::trunc);
    // Appended, so the settings and identity already in the file are kept. The fetch line maps
    // refs/heads/main in the remote to refs/remotes/origin/main here, and the branch section is
    // what git resolves `@{u}` from.
    writeBytes(gitDirectory / "config",
               "[remote \"" + std::string(name) + "\"]\n\turl = " + remoteURL +
                   "\n\tfetch = +refs/heads/*:refs/remotes/" + std::string(name) + "/*\n[branch \"" + branch +
                   "\"]\n\tremote = " + std::string(name) + "\n\tmerge = refs/heads/" + branch + "\n",
               std::ios::app);
    return true;
}

std::filesystem::path TemporaryRepository::addWorktree(std::string_view name, std::string_view branch) const {
    // Lies beside the work tree and not in it, so the repository does not see it as untracked
    // files, and it goes away with the temporary folder.
    const std::filesystem::path worktree = temporaryFolder() / "worktrees" / std::string(name);
    std::filesystem::create_directories(worktree.parent_path());
    const std::string branchName(branch);
    // The full refs/heads/ name limits the question to local branches, so a tag of the same name
    // does not count. A missing branch is an expected answer here, hence `tryGit`.
    if (tryGit({"rev-parse", "--verify", "--quiet", "refs/heads/" + branchName}).succeeded()) {
        // Git refuses a branch that another worktree has checked out, so asking for the
        // repository's current branch throws.
        git({"worktree", "add", "--quiet", worktree.string(), branchName});
    } else {
        git({"worktree", "add", "--quiet", "-b", branchName, worktree.string()});
    }
    return worktree;
}

std::string TemporaryRepository::git(const std::vector<std::string>& arguments,
                                     std::string_view standardInput) const {
    // The qualifier selects the namespace's function; a plain `git` would find this member.
    return testing::git(sandbox_, path_, arguments, standardInput);
}

ProcessResult TemporaryRepository::tryGit(const std::vector<std::string>& arguments,
                                          std::string_view standardInput) const {
    return testing::tryGit(sandbox_, path_, arguments, standardInput);
}

} // namespace vandrel::testing
