/*
 * Checks how RepositoryWatchRoots::refreshImpact turns one changed path, with a flag for folders,
 * into the refresh it calls for. Tests list rows of path and expected result and hand them, with a
 * set of roots, to one shared loop that compares whole results. An expected nullopt means the
 * change calls for no refresh, while an impact with an empty path set still refreshes its
 * components. The roots vary between a main repository with its Git directory inside the working
 * tree, a working tree whose Git directory is unknown, and a linked worktree whose own folder lies
 * inside the common directory.
 */
#include "RepositoryEngine/Session/RepositoryWatchRoots.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace repository_path_classifier_tests {

using enum RepositoryRefreshComponent;
using Paths = std::optional<std::unordered_set<RepositoryPath>>;

// value() throws when the text yields no URL. For repositoryRoots that would happen during static
// initialization, which ends the program before a single test runs.
FileURL url(std::string_view path) {
    return FileURL::fromPath(path).value();
}

// Both lists become sets, so the order in which a row names its components has no effect on the
// comparison.
RepositoryRefreshImpact impact(std::initializer_list<RepositoryRefreshComponent> components, Paths paths,
                               bool indexChanged, bool headChanged) {
    // Designated initializers must follow the order in which RepositoryRefreshImpact declares its
    // fields; reordering them there breaks this line.
    return {.components = std::unordered_set<RepositoryRefreshComponent>(components),
            .worktreePaths = std::move(paths),
            .indexChanged = indexChanged,
            .headChanged = headChanged};
}

// A missing set stands for the whole working tree, so this is the widest value although it holds
// nothing. It must not be confused with none, which is a present but empty set and says that no
// working-tree file changed.
const Paths all = std::nullopt;
const Paths none = std::unordered_set<RepositoryPath>{};
// Expected paths are relative to the working tree: a change to /work/repo/src/main.c is reported
// as src/main.c.
Paths only(std::string_view path) {
    return std::unordered_set<RepositoryPath>{RepositoryPath::fromBytes(path)};
}

// One row of a table. The name serves failure messages only, and its M or W number ties the row to
// the rule it exercises.
struct ClassifierCase {
    std::string name;
    std::string path;
    // Told to the classifier along with the path, because the same kind of name can be treated
    // differently: modules/lib/index.lock as a file is ignored, while modules/lib/x.lock as a
    // folder calls for a submodule refresh.
    bool isDirectory;
    std::optional<RepositoryRefreshImpact> expected;
};

// EXPECT_EQ does not stop the loop, so one run reports each failing row with its name and path.
void expectCases(const RepositoryWatchRoots& roots, const std::vector<ClassifierCase>& cases) {
    for (const auto& testCase : cases) {
        EXPECT_EQ(roots.refreshImpact(testCase.path, testCase.isDirectory), testCase.expected)
            << testCase.name << ": " << testCase.path;
    }
}

// The Git directory and the common directory are the same here, as in a repository that is not a
// linked worktree. Both lie inside the working tree, so they have to be matched before it;
// otherwise .git/index would count as an ordinary changed file.
const RepositoryWatchRoots repositoryRoots{.worktreeURL = url("/work/repo"),
                                           .gitDirectoryURL = url("/work/repo/.git"),
                                           .commonDirectoryURL = url("/work/repo/.git")};

// Apart from the full refresh, a changed index is expected just for the index files, HEAD,
// ORIG_HEAD and the configuration files, and a moved HEAD just for HEAD and ORIG_HEAD.
TEST(RepositoryPathClassifierTests, ClassifiesGitDirectoryPathsByTheMetadataTable) {
    const auto full = RepositoryRefreshImpact::full();
    const auto statusOperation = impact({status, operation}, none, false, false);
    const auto referencesChange = impact({status, references, history}, none, false, false);
    // Adds stashes to the reference change. Git keeps the stash as refs/stash, so a change to
    // packed-refs or to a folder such as refs or logs/refs may involve it, whereas refs/heads/main
    // cannot.
    const auto stashChange = impact({status, references, history, stashes}, none, false, false);
    const auto submoduleChange = impact({status, submodules, operation}, all, false, false);
    const auto configurationChange = impact({status, references, remotes, configuration}, all, true, false);
    const std::string g = "/work/repo/.git/";
    // Git object names have 40 hex digits with SHA-1 and 64 with SHA-256. Pack names here use the
    // full length, while a loose object spends two digits on its folder: ab plus 38 or 62
    // characters gives 40 or 64.
    const std::string pack40 = "pack-" + std::string(40, 'a');
    const std::string pack64 = "pack-" + std::string(64, '0');
    // Several rows fix which rule wins. A lock file is ignored at the top and inside modules, yet
    // refs/heads/main.lock still counts as a reference change. An object file below
    // modules/lib/objects is ignored, but the same name in upper case, with a .tmp ending or below
    // modules/refs is not, and neither is a folder.
    expectCases(
        repositoryRoots,
        {
            {"M1 the Git directory itself", "/work/repo/.git", true, full},
            {"M1 with a trailing slash", g, true, full},
            {"M2 index", g + "index", false, impact({status, operation}, none, true, false)},
            {"M2 split index", g + "sharedindex.0123", false, impact({status, operation}, none, true, false)},
            {"M3 HEAD", g + "HEAD", false,
             impact({status, references, history, operation}, none, true, true)},
            {"M3 ORIG_HEAD", g + "ORIG_HEAD", false,
             impact({status, references, history, operation}, none, true, true)},
            {"M4 config", g + "config", false, configurationChange},
            {"M4 config.worktree", g + "config.worktree", false, configurationChange},
            {"M4 commondir", g + "commondir", false, configurationChange},
            {"M5 info/exclude", g + "info/exclude", false,
             impact({status, configuration}, all, false, false)},
            {"M5 info/attributes", g + "info/attributes", false,
             impact({status, configuration}, all, false, false)},
            {"M6 packed-refs", g + "packed-refs", false, stashChange},
            {"M6 refs", g + "refs", true, stashChange},
            {"M6 logs", g + "logs", true, stashChange},
            {"M6 logs/refs", g + "logs/refs", true, stashChange},
            {"M6 logs/HEAD", g + "logs/HEAD", false, referencesChange},
            {"M6 a branch", g + "refs/heads/main", false, referencesChange},
            {"M6 a branch lock", g + "refs/heads/main.lock", false, referencesChange},
            {"M6 refs/stash", g + "refs/stash", false, stashChange},
            {"M6 below refs/stash", g + "refs/stash/x", false, stashChange},
            {"M6 refs/stashes is no stash", g + "refs/stashes", false, referencesChange},
            {"M6 logs/refs/stash", g + "logs/refs/stash", false, stashChange},
            {"M6 a branch log", g + "logs/refs/heads/main", false, referencesChange},
            {"M7 modules", g + "modules", true, submoduleChange},
            {"M7 a submodule HEAD", g + "modules/lib/HEAD", false, submoduleChange},
            {"M7 a submodule lock", g + "modules/lib/index.lock", false, std::nullopt},
            {"M7 a loose object", g + "modules/lib/objects/ab/" + std::string(38, 'c'), false, std::nullopt},
            {"M7 a SHA-256 loose object", g + "modules/lib/objects/ab/" + std::string(62, 'c'), false,
             std::nullopt},
            {"M7 a loose object name in upper case", g + "modules/lib/objects/AB/" + std::string(38, 'c'),
             false, submoduleChange},
            {"M7 a pack index", g + "modules/lib/objects/pack/" + pack40 + ".idx", false, std::nullopt},
            {"M7 a SHA-256 pack", g + "modules/lib/objects/pack/" + pack64 + ".pack", false, std::nullopt},
            {"M7 a temporary pack", g + "modules/lib/objects/pack/" + pack40 + ".tmp", false,
             submoduleChange},
            {"M7 an object store below refs", g + "modules/refs/objects/ab/" + std::string(38, 'c'), false,
             submoduleChange},
            {"M7 a folder is never ignored", g + "modules/lib/objects/ab", true, submoduleChange},
            {"M7 a lock folder is never ignored", g + "modules/lib/x.lock", true, submoduleChange},
            {"M8 worktrees", g + "worktrees", true,
             impact({status, references, history, operation}, none, false, false)},
            {"M8 another worktree's HEAD", g + "worktrees/other/HEAD", false,
             impact({status, references, history, operation}, none, false, false)},
            {"M9 rebase-merge/done", g + "rebase-merge/done", false, statusOperation},
            {"M9 MERGE_HEAD", g + "MERGE_HEAD", false, statusOperation},
            {"M9 BISECT_START", g + "BISECT_START", false, statusOperation},
            {"M9 sequencer folder", g + "sequencer", true, statusOperation},
            {"M10 index.lock", g + "index.lock", false, std::nullopt},
            {"M10 HEAD.lock", g + "HEAD.lock", false, std::nullopt},
            {"M10 config.lock", g + "config.lock", false, std::nullopt},
            {"M10 a loose object", g + "objects/ab/" + std::string(38, 'c'), false, std::nullopt},
            {"M10 FETCH_HEAD", g + "FETCH_HEAD", false, std::nullopt},
            {"M10 COMMIT_EDITMSG", g + "COMMIT_EDITMSG", false, std::nullopt},
            {"M10 a hook", g + "hooks/pre-commit", false, std::nullopt},
        });
}

// Position decides some rows: .gitmodules matters to submodules just at the top of the working
// tree and is a plain file in lib, while .gitignore counts inside docs too and .gitattributes even
// as a folder in the path.
TEST(RepositoryPathClassifierTests, ClassifiesWorkingTreePathsByTheWorkingTreeTable) {
    const auto full = RepositoryRefreshImpact::full();
    const std::string w = "/work/repo/";
    // Roots match whole path components. /work/repository/file begins with the text /work/repo but
    // lies outside it, and .gitx is an ordinary file beside .git. The U+FFFD row lies outside the
    // roots and still expects a full refresh: that character replaces bytes that could not be
    // decoded, so the real path is unknown and the check has to come before the roots are
    // compared.
    expectCases(repositoryRoots,
                {
                    {"W1 the working tree itself", "/work/repo", true, full},
                    {"W3 a nested repository's .git", w + "vendor/sub/.git", true,
                     impact({status, submodules, operation}, all, false, false)},
                    {"W3 below it", w + "vendor/sub/.git/HEAD", false,
                     impact({status, submodules, operation}, all, false, false)},
                    {"W4 .gitmodules", w + ".gitmodules", false,
                     impact({status, submodules}, only(".gitmodules"), false, false)},
                    {"W5 .gitignore", w + "docs/.gitignore", false,
                     impact({status, configuration}, all, false, false)},
                    {"W5 .gitattributes folder part", w + ".gitattributes/x", false,
                     impact({status, configuration}, all, false, false)},
                    {"W6 a folder", w + "src", true, impact({status, operation}, all, false, false)},
                    {"W7 a file", w + "src/main.c", false,
                     impact({status, operation}, only("src/main.c"), false, false)},
                    {"W7 .gitmodules below the top", w + "lib/.gitmodules", false,
                     impact({status, operation}, only("lib/.gitmodules"), false, false)},
                    {"outside every root", "/work/other/file", false, std::nullopt},
                    {"a sibling sharing the root's text", "/work/repository/file", false, std::nullopt},
                    {"a sibling of the Git directory", "/work/repo/.gitx", false,
                     impact({status, operation}, only(".gitx"), false, false)},
                    {"U+FFFD anywhere", "/elsewhere/bad\xEF\xBF\xBDname", false, full},
                });

    // Without a known Git directory, its files are working-tree paths that change everything.
    const auto fallback = RepositoryWatchRoots{.worktreeURL = url("/work/repo"),
                                               .gitDirectoryURL = std::nullopt,
                                               .commonDirectoryURL = std::nullopt};
    // The lock rule belongs to a known Git directory. Here .git/index.lock gives a full refresh,
    // although the same path is ignored with repositoryRoots.
    expectCases(fallback, {{"W2 .git", w + ".git", true, full},
                           {"W2 below .git", w + ".git/index.lock", false, full},
                           {"W2 .git file of a linked worktree", w + ".git", false, full}});
}

TEST(RepositoryPathClassifierTests, MatchesALinkedWorktreesOwnFolderBeforeTheCommonDirectory) {
    // The worktree's own folder is nested in the common directory, so both roots match its files.
    // Trying the common directory first would treat its HEAD like that of another worktree and
    // lose the index and HEAD flags.
    const RepositoryWatchRoots linked{.worktreeURL = url("/work/linked"),
                                      .gitDirectoryURL = url("/work/repo/.git/worktrees/linked"),
                                      .commonDirectoryURL = url("/work/repo/.git")};
    // The two HEAD rows expect equal components and differ in those flags alone. /work/linked/.git
    // lies under neither Git root, so it falls to the working-tree rules and gives a full refresh,
    // and /work/repo/file lies under none of the three roots.
    expectCases(linked,
                {
                    {"own HEAD", "/work/repo/.git/worktrees/linked/HEAD", false,
                     impact({status, references, history, operation}, none, true, true)},
                    {"another worktree's HEAD", "/work/repo/.git/worktrees/other/HEAD", false,
                     impact({status, references, history, operation}, none, false, false)},
                    {"shared branch", "/work/repo/.git/refs/heads/main", false,
                     impact({status, references, history}, none, false, false)},
                    {"the linked working tree's .git file", "/work/linked/.git", false,
                     RepositoryRefreshImpact::full()},
                    {"the main working tree is not watched here", "/work/repo/file", false, std::nullopt},
                });
}

} // namespace repository_path_classifier_tests
} // namespace vandrel
