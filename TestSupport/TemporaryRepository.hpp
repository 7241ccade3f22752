#pragma once

#include "TestSupport/RunGit.hpp"
#include "TestSupport/TemporaryFolder.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::testing {

/// A real Git repository in its own temporary folder, driven by the real `git` with an isolated
/// configuration, a fixed identity and a clock that advances one minute per commit, so the same
/// steps give the same commit IDs on every run. Paths of files are bytes, relative to the work tree.
class TemporaryRepository {
public:
    /// A repository with a work tree on branch `main` and the test identity in its configuration. Its
    /// temporary folder is made in `parent` when one is given, otherwise in the temporary folder.
    static TemporaryRepository create(const std::filesystem::path& parent = {});
    /// A bare repository whose HEAD names `main`.
    static TemporaryRepository createBare();

    TemporaryRepository(TemporaryRepository&&) noexcept = default;
    TemporaryRepository& operator=(TemporaryRepository&&) noexcept = default;

    /// The work tree; for a bare repository, the repository folder itself.
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path gitDirectory() const;
    bool isBare() const { return bare_; }
    /// The temporary folder holding the repository, its worktrees and git's home; removed with this object.
    const std::filesystem::path& temporaryFolder() const { return folder_.path(); }
    /// What git runs with here: pass it to code under test that starts git itself.
    std::vector<std::string> gitEnvironment() const { return isolatedGitEnvironment(sandbox_); }

    void writeFile(std::string_view relativePath, std::string_view bytes) const;
    std::string readFile(std::string_view relativePath) const;
    void removeFile(std::string_view relativePath) const;

    void stage(const std::vector<std::string>& relativePaths) const;
    void stageAll() const;
    /// Commits what is staged and returns the new commit's full object ID.
    std::string commit(std::string_view message);
    /// Commits with nothing changed, for history that only needs commits.
    std::string commitEmpty(std::string_view message);
    std::string commitFile(std::string_view relativePath, std::string_view bytes, std::string_view message);
    /// Author and committer date (seconds since 1970, UTC) of the next git command.
    std::int64_t commitTime() const { return sandbox_.time; }
    void advanceClock(std::int64_t seconds) { sandbox_.time += seconds; }

    void createBranch(std::string_view name, std::string_view startPoint = "HEAD") const;
    void checkout(std::string_view revision) const;
    /// A lightweight tag, or an annotated one when `annotation` is given.
    void createTag(std::string_view name, std::string_view target = "HEAD",
                   const std::optional<std::string>& annotation = std::nullopt) const;
    std::string headObjectID() const;
    /// The full object ID `revision` names; throws GitCommandError when it names none.
    std::string revParse(std::string_view revision) const;

    void addRemote(std::string_view name, std::string_view url) const;
    /// A new bare repository, added here as remote `name`, with the current branch pushed to it and
    /// set as that branch's upstream.
    TemporaryRepository makeBareRemote(std::string_view name = "origin") const;
    /// A linked worktree at `<temporary folder>/worktrees/<name>` with `branch` checked out, creating
    /// the branch at HEAD when it does not exist. Returns the worktree's path.
    std::filesystem::path addWorktree(std::string_view name, std::string_view branch) const;

    /// Runs git here and returns its stdout; throws GitCommandError when it fails.
    std::string git(const std::vector<std::string>& arguments, std::string_view standardInput = {}) const;
    /// Runs git here and returns how it ended, without throwing on failure.
    ProcessResult tryGit(const std::vector<std::string>& arguments,
                         std::string_view standardInput = {}) const;

private:
    TemporaryRepository(TemporaryFolder folder, std::filesystem::path path, bool bare);
    std::filesystem::path absolute(std::string_view relativePath) const;
    bool publishAsFiles(const TemporaryRepository& remote, std::string_view name) const;

    TemporaryFolder folder_;
    GitSandbox sandbox_;
    std::filesystem::path path_;
    bool bare_ = false;
};

} // namespace vandrel::testing
