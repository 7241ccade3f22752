/*
 * Runs repository commands through a real GitCLIExecutor against throwaway repositories and judges
 * them by what they leave in the index, the refs, the history and the files. A test first builds
 * its starting state with direct Git calls on a TemporaryRepository, then hands a command to
 * Pipeline::run, then reads the state back with further direct calls. Pipeline ties the executor
 * to one repository's folder and environment, so the repository has to be created first and
 * outlive it. Commands within a test build on each other's results, while separate tests share no
 * repository. A failing command arrives as a thrown GitCommandFailure, which is why the response
 * is usually left unread.
 */
#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "GitCLI/Parsers/UnifiedDiffParser.hpp"
#include "GitCLI/Requests/GitArgumentSafety.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Diff/PatchBuilder.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

// The command tables name only the fields a row is about and leave the others at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vandrel {
namespace pipeline_mutations_tests {

using namespace std::chrono_literals;
using testing::TemporaryRepository;
using C = RepositoryCommand;

FileURL url(const std::filesystem::path& path) {
    return FileURL::fromPath(path.string()).value();
}

// The repository's isolated configuration, identity and clock, applied over this process's environment.
ProcessEnvironment environmentOf(const TemporaryRepository& repository) {
    // Starts from the whole process environment, so names the repository does not set, such as
    // PATH, keep their values. Entries set below replace inherited ones.
    ProcessEnvironment environment = ProcessEnvironment::capture();
    for (const std::string& entry : repository.gitEnvironment()) {
        // Splits at the first equals sign, so a value may contain more of them: "A=b=c" sets A to
        // "b=c". An entry is expected to contain at least one.
        const std::size_t equals = entry.find('=');
        environment.set(entry.substr(0, equals), entry.substr(equals + 1));
    }
    // Identity variables would outrank the identity a commit command names; the sandbox's configuration
    // still gives every other commit the test identity.
    for (const char* name :
         {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL"}) {
        // Has to come after the loop above, so that these names go whether they came from the
        // process or from the repository's own entries.
        environment.remove(name);
    }
    return environment;
}

// One executor bound to one repository. It keeps a reference to the repository, and the tests
// declare the repository first so that the pipeline is destroyed before it.
class Pipeline {
public:
    // The environment is built once, here. Variables changed in the process afterwards do not
    // alter what was handed to the executor.
    explicit Pipeline(const TemporaryRepository& repository)
        : repository_(repository),
          executor_(GitCLIConfiguration{.gitEditorExecutableURL = auxiliaryExecutableURL("VandrelGitEditor"),
                                        .maximumCollectedOutputBytes = 134'217'728,
                                        .automaticFetchTimeout = 120s},
                    {}, environmentOf(repository)) {}

    // Takes the command by value and moves it into the request, so a caller can pass a temporary.
    // It always runs in the repository's root with /usr/bin/git, which must exist on the machine.
    // Exceptions pass through, and one that a test does not catch fails that test, so a bare call
    // still checks that the command succeeded.
    GitResponse run(RepositoryCommand::Value command) {
        return executor_.execute(
            GitRequest::command(RepositoryCommand(std::move(command))), url(repository_.path()),
            GitBackendDescriptor::makeSystem(url("/usr/bin/git"), {2, 39, 0}, false), {});
    }

private:
    const TemporaryRepository& repository_;
    GitCLIExecutor executor_;
};

// Wraps the text as it is, with no check that it looks like an object ID.
GitObjectID id(std::string text) {
    return GitObjectID{.rawValue = std::move(text)};
}

TEST(PipelineMutations, WorkingTreeIndexAndCommitsTakeEffect) {
    TemporaryRepository repository = TemporaryRepository::create();
    // Kept as the start point for the topic branch below, which must leave main before the second
    // commit.
    const std::string first = repository.commitFile("a.txt", "one\n", "first");
    Pipeline pipeline(repository);
    const auto path = RepositoryPath::fromBytes("a.txt");

    repository.writeFile("a.txt", "one\ntwo\n");
    EXPECT_EQ(pipeline.run(C::Stage{{path}}), GitResponse::completed());
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}), "a.txt\n");
    // Takes the change out of the index only. The added line is still in the file, which gives the
    // discard that follows something to remove.
    pipeline.run(C::Unstage{{path}});
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}), "");
    pipeline.run(C::Discard{{path}});
    EXPECT_EQ(repository.readFile("a.txt"), "one\n");

    const std::string patch = "--- a/a.txt\n+++ b/a.txt\n@@ -1 +1,2 @@\n one\n+patched\n";
    // With cached set, the patch goes to the index alone. The index then reads "one\npatched\n"
    // while the file still reads "one\n", and the two checks below tell these apart.
    pipeline.run(C::ApplyPatch{.selection = {.patch = patch}, .cached = true});
    EXPECT_EQ(repository.git({"show", ":a.txt"}), "one\npatched\n");
    EXPECT_EQ(repository.readFile("a.txt"), "one\n");

    // Commits the patched index, not the file. The named identity can show in the log because
    // environmentOf removed the variables that would override it.
    pipeline.run(
        C::Commit{.message = "second",
                  .identity = GitIdentity{.name = "Other Person", .email = "other@example.invalid"}});
    EXPECT_EQ(repository.git({"log", "-1", "--format=%an <%ae> %s"}),
              "Other Person <other@example.invalid> second\n");
    // Amending replaces the commit, so the log has two subjects and not three.
    pipeline.run(C::Commit{.message = "second, amended", .amend = true});
    EXPECT_EQ(repository.git({"log", "--format=%s"}), "second, amended\nfirst\n");
    // The file still lacks the "patched" line that is now committed. Copying it from the index
    // leaves a clean working tree, so the branch switches below meet no local change.
    repository.git({"checkout", "--", "a.txt"});

    // Starts at the first commit instead of the current HEAD, so the amended commit stays on main
    // alone and the two branches can diverge.
    pipeline.run(C::CreateBranch{.name = "topic", .startPoint = first, .checkout = true});
    EXPECT_EQ(repository.git({"branch", "--show-current"}), "topic\n");
    EXPECT_EQ(repository.headObjectID(), first);
    pipeline.run(C::Checkout{.reference = "main"});
    EXPECT_EQ(repository.git({"branch", "--show-current"}), "main\n");
    // A message makes an annotated tag, which is an object of its own. For a lightweight tag the
    // type query below would print "commit".
    pipeline.run(C::CreateTag{.name = "v1", .message = "release"});
    EXPECT_EQ(repository.git({"cat-file", "-t", "v1"}), "tag\n");

    // Topic adds b.txt while main has changed a.txt since their common commit, so the merge is a
    // true one but has no conflict.
    repository.checkout("topic");
    const std::string topic = repository.commitFile("b.txt", "b\n", "topic work");
    repository.checkout("main");
    // Read before the merge moves main: it serves both as the HEAD the command expects and as the
    // first parent checked afterwards.
    const std::string mainHead = repository.headObjectID();
    pipeline.run(C::StartMerge{.target = {.destinationReference = reference("refs/heads/main"),
                                          .expectedHEADObjectID = id(mainHead),
                                          .incomingReference = reference("refs/heads/topic"),
                                          .incomingReferenceObjectID = id(topic),
                                          .incomingCommitObjectID = id(topic)},
                               .mode = MergeMode::alwaysCreateCommit,
                               .message = "Merge topic exactly"});
    // %P prints the parents in order: the branch merged into comes first, then the merged one.
    EXPECT_EQ(repository.git({"log", "-1", "--format=%s%n%P"}),
              "Merge topic exactly\n" + mainHead + " " + topic + "\n");
}

TEST(PipelineMutations, AppliesAZeroContextPatchWhereItsLineBelongs) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("f", "one\ntwo\nthree\n", "first");
    repository.writeFile("f", "one\nnew\ntwo\nthree\nlast\n");
    // Yields two pure insertions, "@@ -1,0 +2 @@" for "new" and "@@ -3,0 +5 @@" for "last". With
    // no context lines, only these numbers say where the text belongs.
    const std::string patch = repository.git({"diff", "--unified=0"});
    // Puts back the content the patch was made from, so that its line numbers hold.
    repository.git({"checkout", "--", "f"});
    Pipeline pipeline(repository);

    pipeline.run(C::ApplyPatch{.selection = {.patch = patch}, .cached = false});
    EXPECT_EQ(repository.readFile("f"), "one\nnew\ntwo\nthree\nlast\n");
    // The same patch text, applied backwards, must remove exactly the two lines it added.
    pipeline.run(C::ApplyPatch{.selection = {.patch = patch, .reverse = true}, .cached = false});
    EXPECT_EQ(repository.readFile("f"), "one\ntwo\nthree\n");
}

// Whole sections of 100,000 new files: their paths, 2.7 MB together, are more than the kernel lets a
// command line hold (2 MiB with the environment), and Git matching each as a pathspec against every
// file would take minutes.
TEST(PipelineMutations, StageAllAndUnstageAllOfAHundredThousandFiles) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("README", "r\n", "first");
    constexpr int folderCount = 100;
    constexpr int filesPerFolder = 1'000;
    std::vector<RepositoryPath> paths;
    std::size_t pathBytes = 0;
    for (int folder = 0; folder < folderCount; ++folder) {
        const std::string folderName = "folder-" + std::to_string(folder);
        std::filesystem::create_directory(repository.path() / folderName);
        for (int file = 0; file < filesPerFolder; ++file) {
            paths.push_back(RepositoryPath::fromBytes(folderName + "/new-file-" + std::to_string(file)));
            // The extra byte stands for the separator or terminator each path needs when many are
            // passed together.
            pathBytes += paths.back().bytes.size() + 1;
            // Empty files, written directly: no process per file.
            std::ofstream(repository.path() / paths.back().bytes);
        }
    }
    // Guards the premise of the test. The names add up to 2,279,000 bytes with their separators,
    // against a limit of 2,097,152, so a modest cut in the folder or file count would stop the
    // test here.
    ASSERT_GT(pathBytes, 2u * 1024u * 1024u);
    Pipeline pipeline(repository);
    // Asks Git afresh on each call and counts line ends, one for each staged path.
    const auto stagedCount = [&] {
        const std::string names = repository.git({"diff", "--cached", "--name-only"});
        return std::count(names.begin(), names.end(), '\n');
    };

    pipeline.run(C::Stage{paths});
    EXPECT_EQ(stagedCount(), folderCount * filesPerFolder);
    pipeline.run(C::Unstage{paths});
    EXPECT_EQ(stagedCount(), 0);
    // Unstaging must drop the index entry and leave the new file on disk; the last path stands in
    // for the rest.
    EXPECT_TRUE(std::filesystem::exists(repository.path() / paths.back().bytes));
}

// Stage and Unstage give each kind of change what "git add" and "git restore --staged" would: the
// index entry of the file as it is, or of HEAD, and nothing else.
TEST(PipelineMutations, StageAndUnstageEachKindOfChange) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.writeFile("modified", "old\n");
    repository.writeFile("deleted", "d\n");
    repository.writeFile("mode", "m\n");
    repository.writeFile("folder/inside", "i\n");
    repository.writeFile("untouched", "u\n");
    repository.git({"add", "."});
    repository.git({"commit", "-q", "-m", "first"});
    // The listing holds mode, object ID, stage number and path of each entry, so comparing it
    // later covers content, permissions and stray entries at once.
    const std::string cleanIndex = repository.git({"ls-files", "-s"});
    repository.writeFile("modified", "new\n");
    std::filesystem::remove(repository.path() / "deleted");
    // Changes the mode and not the content, so only the executable bit can make this path show up
    // as modified.
    std::filesystem::permissions(repository.path() / "mode", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    // The folder must go before a file can take its name. The index cannot hold both "folder" and
    // "folder/inside", so staging the file also has to drop the old entry below it.
    std::filesystem::remove_all(repository.path() / "folder");
    repository.writeFile("folder", "now a file\n");
    repository.writeFile("new file", "n\n");
    std::filesystem::create_directory(repository.path() / "nested");
    repository.git({"-C", "nested", "init", "-q"});
    // The nested repository needs a commit, because the outer index records a nested repository by
    // the commit its HEAD points to.
    repository.git({"-C", "nested", "commit", "-q", "--allow-empty", "-m", "nested"});
    Pipeline pipeline(repository);
    // "untouched" is left out on purpose and must not appear in the status. "nested/" carries a
    // trailing slash, yet its index entry is named "nested".
    const std::vector<RepositoryPath> changed{
        RepositoryPath::fromBytes("modified"), RepositoryPath::fromBytes("deleted"),
        RepositoryPath::fromBytes("mode"),     RepositoryPath::fromBytes("folder"),
        RepositoryPath::fromBytes("new file"), RepositoryPath::fromBytes("nested/")};

    pipeline.run(C::Stage{changed});
    // The blank second column means that the working tree matches the index, so each change is
    // staged in full. Git quotes "new file" because of the space.
    EXPECT_EQ(repository.git({"status", "--porcelain"}),
              "D  deleted\nA  folder\nD  folder/inside\nM  mode\nM  modified\nA  nested\nA  \"new file\"\n");
    EXPECT_EQ(repository.git({"show", ":modified"}), "new\n");

    // "folder" names the new file and, as a folder, what HEAD had below it.
    pipeline.run(C::Unstage{changed});
    EXPECT_EQ(repository.git({"ls-files", "-s"}), cleanIndex);
    EXPECT_EQ(repository.readFile("modified"), "new\n");
    EXPECT_EQ(repository.readFile("new file"), "n\n");

    // Before the first commit everything staged leaves the index.
    TemporaryRepository unborn = TemporaryRepository::create();
    unborn.writeFile("a", "a\n");
    unborn.writeFile("b", "b\n");
    Pipeline unbornPipeline(unborn);
    unbornPipeline.run(C::Stage{{RepositoryPath::fromBytes("a"), RepositoryPath::fromBytes("b")}});
    // Only "a" is unstaged, so "b" shows that the other entry survives even with no HEAD to
    // restore from.
    unbornPipeline.run(C::Unstage{{RepositoryPath::fromBytes("a")}});
    EXPECT_EQ(unborn.git({"ls-files"}), "b\n");
}

// A conflicted path unstaged goes back to HEAD's entry with its other stages gone, and staged it takes
// the resolved file.
TEST(PipelineMutations, StageAndUnstageAConflictedPath) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("f", "base\n", "base");
    repository.git({"switch", "-q", "-c", "other"});
    repository.commitFile("f", "theirs\n", "theirs");
    repository.git({"switch", "-q", "-"});
    // Both branches now change the same line of the base in different ways, which forces the merge
    // below to stop in a conflict.
    repository.commitFile("f", "ours\n", "ours");
    ASSERT_FALSE(repository.tryGit({"merge", "-q", "other"}).succeeded());
    Pipeline pipeline(repository);

    pipeline.run(C::Unstage{{RepositoryPath::fromBytes("f")}});
    // A conflicted path has separate entries for base, ours and theirs. A single line with stage 0
    // and HEAD's object shows that they have collapsed into one.
    EXPECT_EQ(repository.git({"ls-files", "-s", "f"}), "100644 " + repository.revParse("HEAD:f") + " 0\tf\n");
    repository.writeFile("f", "resolved\n");
    pipeline.run(C::Stage{{RepositoryPath::fromBytes("f")}});
    // The first 40 characters are the object ID; cutting there drops the line end that hash-object
    // prints.
    EXPECT_EQ(repository.git({"ls-files", "-s", "f"}),
              "100644 " + repository.git({"hash-object", "f"}).substr(0, 40) + " 0\tf\n");
}

// Ends each line with a newline, the last one included, so the files never lack a final line end.
// An empty list gives an empty text.
std::string textOf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + '\n';
    }
    return text;
}

// Every single changed line of a diff read without context, staged alone into a clean index and
// unstaged alone from a fully staged one: the index then differs by exactly that line, in its place.
TEST(PipelineMutations, EachLineOfADiffWithoutContextStagesAndUnstagesAlone) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::vector<std::string> before{"a1", "}",  "a3", "a4",  "}",   "a6",
                                          "a7", "a8", "}",  "a10", "a11", "}"};
    // Added first and last lines, a replacement of two lines by three, a removed "}" among equal ones,
    // lines added in the middle, two lines replaced by one.
    const std::vector<std::string> after{"n0", "a1", "}",  "r1", "r2", "r3", "a6", "a7",
                                         "x1", "x2", "a8", "}",  "y",  "}",  "z"};
    repository.commitFile("f", textOf(before), "first");
    repository.writeFile("f", textOf(after));
    // Makes the plain diff calls below print hunks without context lines.
    repository.git({"config", "diff.context", "0"});
    Pipeline pipeline(repository);

    for (const bool reverse : {false, true}) {
        if (reverse) {
            // Replaces whatever the last patch of the staging pass left in the index, so the
            // second pass starts with everything staged.
            repository.git({"add", "f"});
        }
        const std::string diffText = repository.git(reverse ? std::vector<std::string>{"diff", "--cached"}
                                                            : std::vector<std::string>{"diff"});
        const DiffDocument document = UnifiedDiffParser::parse(diffText);
        ASSERT_EQ(document.files.size(), 1u);
        const FileDiff& file = document.files.front();
        // The hunks are -0,0 +1 for "n0", -3,3 +4,3 for "r1" to "r3", -7,0 +9,2 for "x1" and "x2",
        // -10,2 +13 for "y", and -12,0 +15 for "z".
        ASSERT_EQ(file.hunks.size(), 5u) << diffText;
        std::size_t changes = 0;
        for (const DiffHunk& hunk : file.hunks) {
            std::size_t deletionsBefore = 0;
            std::size_t additionsBefore = 0;
            for (std::size_t index = 0; index < hunk.lines.size(); ++index) {
                const DiffLine& line = hunk.lines[index];
                const bool isDeletion = line.kind() == DiffLineKind::deletion;
                ASSERT_TRUE(isDeletion || line.kind() == DiffLineKind::addition) << diffText;
                // Drops the leading plus or minus sign.
                const std::string text(hunk.text(line).substr(1));
                // Git lists a hunk's removed lines before its added ones.
                const auto oldStart = static_cast<std::size_t>(hunk.oldRange.lowerBound);
                const auto newStart = static_cast<std::size_t>(hunk.newRange.lowerBound);
                // Counts the old lines ahead of the hunk. An empty range names the line before it,
                // so -7,0 gives 7, while a filled one names its own first line, so -3,3 gives 2.
                // The next line does the same for the new side.
                const std::size_t oldEnd = hunk.oldRange.count() == 0 ? oldStart : oldStart - 1;
                const std::size_t newEnd = hunk.newRange.count() == 0 ? newStart : newStart - 1;
                // Begins with what the index holds before the patch: the old text when staging,
                // the new text when unstaging.
                std::vector<std::string> expected = reverse ? after : before;
                if (!reverse) {
                    if (isDeletion) {
                        // Staging one removal deletes that old line alone. For "a4", the second
                        // removal of -3,3, the index is 3 - 1 + 1 = 3.
                        expected.erase(expected.begin() +
                                       static_cast<std::ptrdiff_t>(oldStart - 1 + deletionsBefore));
                    } else {
                        // The hunk's removed lines stay when one addition is staged alone, so the
                        // addition goes after all of them. "r2" lands at 2 + 3 = 5, between the
                        // "}" and "a6".
                        const std::size_t position = oldEnd + static_cast<std::size_t>(hunk.oldRange.count());
                        expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(position), text);
                    }
                } else if (isDeletion) {
                    // Unstaging one removal brings the old line back ahead of the hunk's added
                    // lines, which stay. "a4" returns at index 3, just before "r1".
                    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(newEnd), text);
                } else {
                    // Unstaging one addition deletes that new line alone. For "r2", the second
                    // addition of +4,3, the index is 4 - 1 + 1 = 4.
                    expected.erase(expected.begin() +
                                   static_cast<std::ptrdiff_t>(newStart - 1 + additionsBefore));
                }
                (isDeletion ? deletionsBefore : additionsBefore) += 1;
                // The counters advance only after the expected text has used them, and before the
                // patch runs, so a line whose patch fails is still counted.
                ++changes;

                // Resets the index to the starting state for each line; otherwise the patches
                // would pile up and the line numbers would no longer fit.
                repository.git(reverse ? std::vector<std::string>{"add", "f"}
                                       : std::vector<std::string>{"reset", "-q"});
                const std::optional<PatchSelection> patch =
                    PatchBuilder::linePatch(file, hunk, {hunk.lineID(index)}, reverse);
                ASSERT_TRUE(patch.has_value());
                const std::string name =
                    std::string(reverse ? "unstage " : "stage ") + (isDeletion ? "-" : "+") + text;
                // Catching the failure here reports the line together with its patch and lets the
                // remaining lines still be tried.
                try {
                    pipeline.run(C::ApplyPatch{.selection = *patch, .cached = true});
                } catch (const GitCommandFailure& failure) {
                    ADD_FAILURE() << name << ": " << failure.message << "\n" << patch->patch;
                    continue;
                }
                EXPECT_EQ(repository.git({"show", ":f"}), textOf(expected)) << name << "\n" << patch->patch;
                EXPECT_EQ(repository.readFile("f"), textOf(after)) << name;
            }
        }
        // One, six, two, three and one changed lines in the five hunks. The total shows that the
        // loops above visited them all.
        EXPECT_EQ(changes, 13u);

        if (!reverse) {
            // A whole hunk alone lands where its lines belong too, whatever the hunks before it add.
            for (const DiffHunk& hunk : file.hunks) {
                std::vector<std::string> expected = before;
                // Zero-based place of the hunk in the old text: 7 for -7,0 and 9 for -10,2. In the
                // latter case "a10" and "a11" are erased and "y" goes in at 9; an empty range
                // erases nothing.
                const auto start = static_cast<std::ptrdiff_t>(
                    hunk.oldRange.count() == 0 ? hunk.oldRange.lowerBound : hunk.oldRange.lowerBound - 1);
                expected.erase(expected.begin() + start, expected.begin() + start + hunk.oldRange.count());
                std::vector<std::string> added;
                for (const DiffLine& line : hunk.lines) {
                    if (line.kind() == DiffLineKind::addition) {
                        added.emplace_back(hunk.text(line).substr(1));
                    }
                }
                expected.insert(expected.begin() + start, added.begin(), added.end());
                repository.git({"reset", "-q"});
                const std::optional<PatchSelection> patch = PatchBuilder::hunkPatch(file, hunk, false);
                ASSERT_TRUE(patch.has_value());
                pipeline.run(C::ApplyPatch{.selection = *patch, .cached = true});
                EXPECT_EQ(repository.git({"show", ":f"}), textOf(expected)) << patch->patch;
            }
        }
    }
}

TEST(PipelineMutations, RefusedCommandsNeverReachGit) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "one\n", "first");
    repository.commitFile("a.txt", "two\n", "second");
    // Serves as the tell-tale: if Git took "--hard" as an option, this text would be overwritten
    // with the committed "two".
    repository.writeFile("a.txt", "uncommitted\n");
    Pipeline pipeline(repository);
    try {
        pipeline.run(C::Reset{.reference = "--hard", .mode = ResetMode::soft});
        ADD_FAILURE() << "the reset ran";
    } catch (const GitCommandFailure& failure) {
        // Matching the message shows that the refusal came from the argument check and not from an
        // error that Git itself reported.
        EXPECT_EQ(failure.message, unsafeGitArgumentMessage);
    }
    EXPECT_EQ(repository.readFile("a.txt"), "uncommitted\n");
}

TEST(PipelineMutations, FetchPullAndPushAgainstALocalBareRemote) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("a.txt", "one\n", "first");
    TemporaryRepository origin = repository.makeBareRemote("origin");
    Pipeline pipeline(repository);

    // Committed after the remote was made, so the push has something new to deliver.
    const std::string local = repository.commitFile("a.txt", "two\n", "second");
    pipeline.run(
        C::PushTarget{.target = {.localReference = reference("refs/heads/main"),
                                 .remoteBranch = {.remote = remote("origin"), .branch = branch("main")}},
                      .mode = PushMode::normal()});
    EXPECT_EQ(origin.revParse("refs/heads/main"), local);

    // Another clone moves the remote on; fetch sees it, pull brings it in.
    const std::filesystem::path other = repository.temporaryFolder() / "other";
    repository.git({"clone", "-q", origin.path().string(), other.string()});
    // An empty commit is enough to move the remote's main ahead of the first repository.
    repository.git({"-C", other.string(), "commit", "-q", "--allow-empty", "-m", "remote work"});
    repository.git({"-C", other.string(), "push", "-q", "origin", "main"});
    const std::string remoteTip = origin.revParse("refs/heads/main");

    // The name FetchTarget belongs to two types here: the command inside C and the target it
    // carries, which is spelled with its namespace.
    pipeline.run(C::FetchTarget{.target = vandrel::FetchTarget::remote(remote("origin")), .prune = true});
    EXPECT_EQ(repository.revParse("refs/remotes/origin/main"), remoteTip);
    // Local main has no commit that the remote lacks, so the merge strategy can fast-forward, and
    // HEAD becomes the remote tip itself rather than a merge commit.
    pipeline.run(
        C::PullTarget{.target = {.remoteBranch = {.remote = remote("origin"), .branch = branch("main")},
                                 .strategy = PullStrategy::merge}});
    EXPECT_EQ(repository.headObjectID(), remoteTip);

    repository.commitEmpty("plain push");
    pipeline.run(C::Push{.remote = "origin", .branch = "main"});
    EXPECT_EQ(origin.revParse("refs/heads/main"), repository.headObjectID());
    // Both sides already agree after the push, so these two calls only have to finish without
    // throwing.
    pipeline.run(C::Fetch{.remote = "origin"});
    pipeline.run(C::Pull{.remote = "origin", .branch = "main"});
}

// Continuing a rebase makes Git open an editor on the replayed commit's message; the editor program
// keeps the message, and the run completes without a terminal.
TEST(PipelineMutations, RebaseContinuesThroughTheEditorProgram) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("file", "base\n", "Base");
    repository.git({"checkout", "-q", "-b", "topic"});
    repository.commitFile("file", "topic\n", "Topic change");
    repository.checkout("main");
    repository.commitFile("file", "main\n", "Main change");
    repository.checkout("topic");
    // Both branches rewrote the same line, so the rebase stops at topic's commit and leaves the
    // conflict to be resolved.
    EXPECT_FALSE(repository.tryGit({"rebase", "main"}).succeeded());
    repository.writeFile("file", "resolved\n");
    // Git continues a rebase only once the conflicted path is staged.
    repository.git({"add", "file"});

    Pipeline pipeline(repository);
    pipeline.run(C::Rebase{.action = {RebaseAction::ContinueRebase{}}});
    // Git keeps this folder while a rebase is in progress, so its absence means that the rebase
    // ran to its end.
    EXPECT_FALSE(std::filesystem::exists(repository.path() / ".git" / "rebase-merge"));
    EXPECT_EQ(repository.git({"log", "-2", "--format=%s"}), "Topic change\nMain change\n");
    EXPECT_EQ(repository.readFile("file"), "resolved\n");
}

} // namespace pipeline_mutations_tests
} // namespace vandrel
