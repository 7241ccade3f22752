/*
 * Runs FilePreviewReader on temporary repositories with a real Git and checks the bytes, captions,
 * modes, identities and refusals that come back for unstaged, staged, untracked and commit
 * comparisons. ReaderFixture puts a RecordingExecutor between the reader and the command-line
 * runner, so a test can count requests, answer the Raw comparison or change the repository in the
 * middle of a read. A test arranges its repository first, builds the fixture, calls read and
 * compares the snapshot. The executor's public fields are the state shared between test and
 * reader, so they have to be set before the read they are meant to affect.
 */
#include "GitCLI/Environment/AuxiliaryExecutables.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Readers/FilePreviewReader.hpp"
#include "RepositoryEngine/Readers/FileReadError.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vandrel {
namespace file_preview_reader_tests {

using namespace std::chrono_literals;
using testing::TemporaryRepository;

// Takes the first executable "git" in PATH order, as a shell would, and falls back to /usr/bin and
// /bin when PATH is not set. Throwing when nothing is found stops the test while its fixture is
// being built, before a reader exists.
std::filesystem::path gitOnPath() {
    std::stringstream folders{
        std::string(ProcessEnvironment::capture().value("PATH").value_or("/usr/bin:/bin"))};
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / "git";
        // An empty entry, as in "/usr/local/bin::/usr/bin", would turn the candidate into the
        // relative path "git" and pick up a file from the current directory, so it is passed over.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    throw std::runtime_error("no git on PATH");
}

FileURL url(const std::filesystem::path& path) {
    return FileURL::fromPath(path.string()).value();
}

// Passes requests on to the real runner, except the Raw comparison, which it records and answers
// itself: the runner answers that request with `completed` and runs no Git for it.
class RecordingExecutor final : public GitCommandExecuting {
public:
    // This is the whole text of the canned answer. A test that finds it in a document knows that
    // the Raw request came through here and that its answer was handed on unchanged.
    static constexpr std::string_view rawAnswer = "raw comparison";

    explicit RecordingExecutor(std::shared_ptr<GitCommandExecuting> inner) : inner_(std::move(inner)) {}

    // The hook runs first, so it also sees Raw requests that are answered here, and a change it
    // makes to the repository is on disk before Git starts.
    GitResponse execute(const GitRequest& request, const std::optional<FileURL>& repositoryURL,
                        const GitBackendDescriptor& backend, std::stop_token stop) override {
        // Calling an empty std::function throws std::bad_function_call, so tests without a hook
        // depend on this check.
        if (beforeRequest) {
            beforeRequest(request);
        }
        if (const auto* raw = std::get_if<GitRequest::FilePreviewRaw>(&request.value())) {
            // Recording comes before the look at answersRaw, so the list counts forwarded Raw
            // requests as well as answered ones.
            rawRequests.push_back(raw->request);
            if (answersRaw) {
                return GitResponse::diff(DiffDocument::make(std::string(rawAnswer), {}));
            }
        }
        return inner_->execute(request, repositoryURL, backend, stop);
    }
    // Streams go straight to the runner: a request made this way neither calls the hook nor shows
    // up in rawRequests.
    EventStream<GitExecutionEvent> events(const GitRequest& request,
                                          const std::optional<FileURL>& repositoryURL,
                                          const GitBackendDescriptor& backend) override {
        return inner_->events(request, repositoryURL, backend);
    }

    // In order of arrival. Nothing clears the list, so its size is the number of Raw comparisons
    // asked for through execute since the fixture was built.
    std::vector<FilePreviewRawRequest> rawRequests;
    // Whether the Raw comparison is answered here; otherwise the runner makes it with Git.
    bool answersRaw = true;
    // Called before each request is passed on: lets a test change the repository mid-read.
    std::function<void(const GitRequest&)> beforeRequest;

private:
    // Must not be null, because requests are forwarded to it without a check.
    std::shared_ptr<GitCommandExecuting> inner_;
};

// Keeps the executor beside the reader that uses it, so a test can still reach the hook and the
// recordings once the reader is built. The repository reference is used only during construction;
// afterwards the reader works from the path.
struct ReaderFixture {
    explicit ReaderFixture(TemporaryRepository& repository) {
        ProcessEnvironment environment;
        for (const std::string& entry : repository.gitEnvironment()) {
            // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c". An entry
            // has to contain one: without it, npos + 1 wraps to 0 and the whole entry would become
            // both name and value.
            const std::size_t equals = entry.find('=');
            environment.set(entry.substr(0, equals), entry.substr(equals + 1));
        }
        // The output limit is 128 * 1024 * 1024 bytes, which leaves ample room for the diff of the
        // 2 MiB SVG file used further down.
        executor = std::make_shared<RecordingExecutor>(std::make_shared<GitCLIExecutor>(
            GitCLIConfiguration{.gitEditorExecutableURL = auxiliaryExecutableURL("VandrelGitEditor"),
                                .maximumCollectedOutputBytes = 134'217'728,
                                .automaticFetchTimeout = 120s},
            GitCLIExecutor::ConfigurationWriteAccess{}, environment));
        // The reader gets the same executor object that the fixture keeps, so a hook set after
        // construction still takes effect on the next read.
        reader = std::make_unique<FilePreviewReader>(
            url(repository.path()), GitBackendDescriptor::makeSystem(url(gitOnPath()), {2, 45, 0}, false),
            executor);
    }

    // Puts the same comparison and path into the preview request and the optional diff request, so
    // both describe one file. Without withDiff the reader gets no diff request and makes no Raw
    // comparison; with it, the diff asks for three lines of context.
    FileReviewSnapshot read(DiffComparison comparison, std::string_view path, bool withDiff = false) const {
        const FilePreviewRequest request{.comparison = comparison, .path = RepositoryPath::fromText(path)};
        const std::optional<DiffRequest> diff =
            withDiff ? std::optional(DiffRequest{.comparison = comparison,
                                                 .path = RepositoryPath::fromText(path),
                                                 .context = {DiffContext::Lines{3}}})
                     : std::nullopt;
        return reader->read(request, diff, {});
    }

    std::shared_ptr<RecordingExecutor> executor;
    std::unique_ptr<FilePreviewReader> reader;
};

// Copies by the view's length, so embedded NULs survive, and stores unsigned bytes: '\x89' becomes
// 137.
ByteBuffer bytesOf(std::string_view text) {
    return ByteBuffer{std::vector<std::uint8_t>(text.begin(), text.end())};
}

// Builds the Data alternative, so one comparison with it checks both that a side is shown at all
// and that its bytes match.
FilePreviewContent data(std::string_view text) {
    return {FilePreviewContent::Data{bytesOf(text)}};
}

// These comparisons carry no object IDs and can be shared. Commit comparisons are built inside the
// tests, since their IDs exist only after the repository has commits.
const DiffComparison unstaged{DiffComparison::WorktreeToIndex{}};
const DiffComparison staged{DiffComparison::IndexToHEAD{}};
const DiffComparison untracked{DiffComparison::UntrackedFile{}};

// The index holds the committed "one\n" while the working file has a second line, so swapped sides
// or a side read from the wrong place would show up in the contents.
TEST(FilePreviewReaderTests, UnstagedReviewShowsTheIndexAndTheWorkingFile) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("notes.txt", "one\n", "first");
    repository.writeFile("notes.txt", "one\ntwo\n");
    const ReaderFixture fixture(repository);

    const FileReviewSnapshot review = fixture.read(unstaged, "notes.txt");
    // In Git's revision syntax ":notes.txt" names the blob in the index. The identity expected of
    // an object side is its mode and this ID joined by a colon.
    const std::string blob = repository.revParse(":notes.txt");
    EXPECT_EQ(review.preview.before, (FilePreviewSide{.label = "Index",
                                                      .path = RepositoryPath::fromText("notes.txt"),
                                                      .content = data("one\n"),
                                                      .identity = "100644:" + blob,
                                                      .mode = "100644"}));
    EXPECT_EQ(review.preview.after.label, "Worktree");
    EXPECT_EQ(review.preview.after.content, data("one\ntwo\n"));
    EXPECT_EQ(review.preview.after.mode, "100644");
    EXPECT_TRUE(review.preview.allowsPartialStaging);
    EXPECT_EQ(review.preview.identity.size(), 64u);
    // Without a diff request the document is empty.
    EXPECT_EQ(review.document.rawText(), "");
    EXPECT_TRUE(review.document.files.empty());

    // An unchanged file gives the same identity; a rewritten one another.
    EXPECT_EQ(fixture.read(unstaged, "notes.txt").preview.identity, review.preview.identity);
    // The new text is 10 bytes long against 8 before, so the change is visible in the size even if
    // both writes fall within one timestamp step.
    repository.writeFile("notes.txt", "one\nthree\n");
    EXPECT_NE(fixture.read(unstaged, "notes.txt").preview.identity, review.preview.identity);
}

// Covers the captions of object sides: "HEAD" and "Index" for staged changes, "Parent" or "Commit"
// with the first eight characters of the ID for commits, and "Empty tree" for a root commit.
TEST(FilePreviewReaderTests, StagedAndCommitReviewsCaptionAndReadTheirSides) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string root = repository.commitFile("a.txt", "first\n", "root");
    const std::string second = repository.commitFile("a.txt", "second\n", "second");
    repository.writeFile("added.txt", "new\n");
    repository.stage({"added.txt"});
    const ReaderFixture fixture(repository);

    const FileReviewSnapshot added = fixture.read(staged, "added.txt");
    // A side without a file keeps its caption but has neither path nor mode, and its identity is
    // the word "absent" in place of a mode and an object ID.
    EXPECT_EQ(added.preview.before, (FilePreviewSide{.label = "HEAD",
                                                     .path = std::nullopt,
                                                     .content = {FilePreviewContent::Absent{}},
                                                     .identity = "absent",
                                                     .mode = std::nullopt}));
    EXPECT_EQ(added.preview.after.label, "Index");
    EXPECT_EQ(added.preview.after.content, data("new\n"));
    EXPECT_TRUE(added.preview.allowsPartialStaging);

    const GitObjectID rootID{root};
    const GitObjectID secondID{second};
    const FileReviewSnapshot changed =
        fixture.read({DiffComparison::Commit{.parent = rootID, .commit = secondID}}, "a.txt");
    EXPECT_EQ(changed.preview.before.label, "Parent " + root.substr(0, 8));
    EXPECT_EQ(changed.preview.before.content, data("first\n"));
    EXPECT_EQ(changed.preview.after.label, "Commit " + second.substr(0, 8));
    EXPECT_EQ(changed.preview.after.content, data("second\n"));
    // Both sides are ordinary text that is shown in full, so it is the kind of comparison that
    // rules out partial staging here, not the contents.
    EXPECT_FALSE(changed.preview.allowsPartialStaging);

    // A commit without a parent is compared with nothing, so a.txt counts as added and its old
    // side has the same identity as the missing side of a newly staged file.
    const FileReviewSnapshot created =
        fixture.read({DiffComparison::Commit{.parent = std::nullopt, .commit = rootID}}, "a.txt");
    EXPECT_EQ(created.preview.before.label, "Empty tree");
    EXPECT_EQ(created.preview.before.identity, "absent");
    EXPECT_EQ(created.preview.after.content, data("first\n"));
}

// Makes a comparable edit to a text file and to an SVG file and asks for a diff of both. The
// extension is in capitals, so a check for lower-case ".svg" alone would turn the second file
// away.
TEST(FilePreviewReaderTests, RawDocumentIsATextDiffOnlyForSVGFiles) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("plain.txt", "a\n", "text");
    repository.commitFile("icon.SVG", "<svg/>\n", "picture");
    repository.writeFile("plain.txt", "b\n");
    repository.writeFile("icon.SVG", "<svg></svg>\n");
    const ReaderFixture fixture(repository);

    const FileReviewSnapshot text = fixture.read(unstaged, "plain.txt", true);
    // The sentence speaks of an image although plain.txt is text: here it stands for a file that
    // gets no Raw comparison. It is expected twice, as the raw text and as the single header line
    // of the one file entry.
    const std::string placeholder = "Binary image contents. Use Preview to compare the captured versions.";
    EXPECT_EQ(text.document.rawText(), placeholder);
    ASSERT_EQ(text.document.files.size(), 1u);
    EXPECT_TRUE(text.document.files[0].isBinary);
    EXPECT_EQ(text.document.files[0].headerLines, std::vector<std::string>{placeholder});
    // Shows that the placeholder was made without asking for a Raw comparison at all.
    EXPECT_TRUE(fixture.executor->rawRequests.empty());

    const FileReviewSnapshot svg = fixture.read(unstaged, "icon.SVG", true);
    EXPECT_EQ(svg.document.rawText(), RecordingExecutor::rawAnswer);
    ASSERT_EQ(fixture.executor->rawRequests.size(), 1u);
    const FilePreviewRawRequest& raw = fixture.executor->rawRequests[0];
    // The Raw request carries the bytes themselves, the old ones from the index and the new ones
    // from the working file, rather than paths or object IDs to be read again.
    EXPECT_EQ(raw.before, bytesOf("<svg/>\n"));
    EXPECT_EQ(raw.after, bytesOf("<svg></svg>\n"));
    EXPECT_EQ(raw.oldPath, RepositoryPath::fromText("icon.SVG"));
    EXPECT_EQ(raw.newMode, "100644");
    // The three context lines set in ReaderFixture::read have to travel through the reader into
    // the Raw request.
    EXPECT_EQ(raw.context, (DiffContext{DiffContext::Lines{3}}));
}

// Looks at two objects whose bytes are not shown, a symbolic link and a Git LFS pointer. Each
// still has a mode and an identity, and gives a sentence saying why there is no preview.
TEST(FilePreviewReaderTests, ObjectSidesThatAreNotShownCarryTheirReason) {
    TemporaryRepository repository = TemporaryRepository::create();
    // The first line ends in CRLF and the others in LF. The text must still count as a pointer,
    // and it must reach the Raw request with these mixed endings untouched.
    const std::string pointer = "version https://git-lfs.github.com/spec/v1\r\noid sha256:00\nsize 3\n";
    repository.writeFile("target.txt", "t\n");
    // Git stores a link as a blob holding its target, here the text "target.txt". The reader has
    // to judge by the mode, as those bytes alone look like an ordinary small file.
    std::filesystem::create_symlink("target.txt", repository.path() / "link");
    repository.writeFile("big.png", pointer);
    repository.stage({"target.txt", "link", "big.png"});
    const std::string commit = repository.commit("objects");
    ReaderFixture fixture(repository);
    // Without a parent, every file of the commit counts as added and can be selected.
    const DiffComparison created{
        DiffComparison::Commit{.parent = std::nullopt, .commit = GitObjectID{commit}}};
    std::vector<GitRequest::Case> requests;
    // Set before the first read, so the list holds the requests that this read sends through
    // execute, in order.
    fixture.executor->beforeRequest = [&](const GitRequest& request) {
        requests.push_back(request.requestCase());
    };

    const FilePreviewSide link = fixture.read(created, "link").preview.after;
    EXPECT_EQ(link.content,
              (FilePreviewContent{FilePreviewContent::Unavailable{
                  "Only regular files can be previewed. Symbolic links and submodules are not opened."}}));
    EXPECT_EQ(link.mode, "120000");
    // The identity is complete even though the blob is not fetched.
    EXPECT_EQ(link.identity, "120000:" + repository.revParse(commit + ":link"));
    // Neither reading of the sources asks for the link's blob.
    EXPECT_EQ(requests,
              (std::vector{GitRequest::Case::filePreviewChanges, GitRequest::Case::filePreviewChanges}));

    const FileReviewSnapshot lfs = fixture.read(created, "big.png", true);
    EXPECT_EQ(
        lfs.preview.after.content,
        (FilePreviewContent{FilePreviewContent::Unavailable{
            "This version is a Git LFS pointer. Its image is not available in the Git object; automatic "
            "downloads are disabled."}}));
    // The pointer's bytes are kept for the Raw comparison, which diffs the pointer files as text.
    ASSERT_EQ(fixture.executor->rawRequests.size(), 1u);
    EXPECT_EQ(fixture.executor->rawRequests[0].after, bytesOf(pointer));
    // The missing old side is passed as no value, which is distinct from an existing but empty
    // file.
    EXPECT_EQ(fixture.executor->rawRequests[0].before, std::nullopt);
}

// Each case selects a file that plays no part in the chosen comparison, as happens when the
// repository moves on after a file was selected. The reader has to refuse with a message that fits
// the comparison instead of returning two equal or two absent sides.
TEST(FilePreviewReaderTests, RefusesReviewsWhoseFileLeftTheComparison) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::string head = repository.commitFile("tracked.txt", "t\n", "first");
    repository.writeFile("staged-now.txt", "s\n");
    repository.stage({"staged-now.txt"});
    repository.writeFile("loose.txt", "l\n");
    const ReaderFixture fixture(repository);

    struct Case {
        DiffComparison comparison;
        std::string path;
        std::string message;
    };
    // staged-now.txt has an index entry and so is not untracked; loose.txt has none and so has no
    // old side; tracked.txt is the same in HEAD and index; and loose.txt was never part of the
    // commit.
    const std::vector<Case> cases = {
        {untracked, "staged-now.txt",
         "This image is now tracked. Select its current working-copy occurrence."},
        {unstaged, "loose.txt",
         "The image no longer has an index version. Select its current working-copy occurrence."},
        {staged, "tracked.txt", "The selected image no longer belongs to this comparison."},
        {{DiffComparison::Commit{.parent = std::nullopt, .commit = GitObjectID{head}}},
         "loose.txt",
         "The selected image no longer belongs to this comparison."},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.path);
        // ADD_FAILURE records the missing exception and lets the loop go on to the other cases. An
        // exception of another type is not caught here and ends the test as a failure.
        try {
            (void)fixture.read(item.comparison, item.path);
            ADD_FAILURE() << "read succeeded";
        } catch (const FileReadError& error) {
            EXPECT_EQ(error.message, item.message);
        }
    }
}

// The file was never staged, so its old side is absent but still captioned "Index".
TEST(FilePreviewReaderTests, UntrackedReviewHasAnAbsentIndexSideAndNoPartialStaging) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("base.txt", "b\n", "first");
    repository.writeFile("fresh.txt", "f\n");
    const ReaderFixture fixture(repository);

    const FileReviewSnapshot review = fixture.read(untracked, "fresh.txt");
    EXPECT_EQ(review.preview.before.label, "Index");
    EXPECT_EQ(review.preview.before.content, FilePreviewContent{FilePreviewContent::Absent{}});
    EXPECT_EQ(review.preview.after.content, data("f\n"));
    // An absent old side is not enough to explain this: the newly staged file in the staged review
    // above has one too and does allow partial staging. The difference lies in the file being
    // untracked.
    EXPECT_FALSE(review.preview.allowsPartialStaging);
}

// The reader goes over its sources twice, and a difference between the passes must fail the read,
// since otherwise a preview could combine versions that never existed together.
TEST(FilePreviewReaderTests, WorkingFileRewrittenDuringTheReadFailsTheReview) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("notes.txt", "one\n", "first");
    repository.writeFile("notes.txt", "two\n");
    ReaderFixture fixture(repository);
    int headReads = 0;
    // The && raises the counter only for HEAD requests: the first makes it 1 and changes nothing,
    // other kinds leave it alone, and the second makes it 2 and rewrites the file. Testing for
    // exactly 2 keeps later requests from writing again.
    fixture.executor->beforeRequest = [&](const GitRequest& request) {
        // The second HEAD read begins the second pass over the sources.
        if (request.requestCase() == GitRequest::Case::filePreviewHEAD && ++headReads == 2) {
            // The file grows from 4 to 18 bytes, so the change does not depend on the resolution
            // of file times.
            repository.writeFile("notes.txt", "three, and longer\n");
        }
    };
    try {
        (void)fixture.read(unstaged, "notes.txt");
        ADD_FAILURE() << "read succeeded";
    } catch (const FileReadError& error) {
        EXPECT_EQ(error.message,
                  "The image comparison changed while loading. Refresh to review the current versions.");
    }
}

// With core.filemode off, Git does not trust the executable bit on disk, so the mode of the
// working side has to come from elsewhere: from the index for a tracked file, and as 100644 for an
// untracked one.
TEST(FilePreviewReaderTests, WorkingSideTakesTheIndexModeWhenGitIgnoresTheExecutableBit) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("run.sh", "echo\n", "first");
    repository.writeFile("run.sh", "echo hi\n");
    repository.writeFile("new.sh", "echo new\n");
    // The bit is added after the commit, so the index still says 100644 and the two sources of the
    // mode give different answers.
    std::filesystem::permissions(repository.path() / "run.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions(repository.path() / "new.sh", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    const ReaderFixture fixture(repository);
    EXPECT_EQ(fixture.read(unstaged, "run.sh").preview.after.mode, "100755");

    // The fixture is already built and has served one read. The next read must follow the new
    // setting, so the reader cannot keep the value from its construction.
    repository.git({"config", "core.filemode", "false"});
    EXPECT_EQ(fixture.read(unstaged, "run.sh").preview.after.mode, "100644");
    EXPECT_EQ(fixture.read(untracked, "new.sh").preview.after.mode, "100644");
}

const std::string binaryPlaceholder = "Binary image contents. Use Preview to compare the captured versions.";
const std::string lfsPointerSentence =
    "This version is a Git LFS pointer. Its image is not available in the Git object; automatic downloads "
    "are disabled.";

// A valid SVG document of exactly `size` bytes.
std::string svgOfSize(std::size_t size, std::string_view marker) {
    // The marker comes directly after the opening tag and spaces fill the rest. For 20 bytes and
    // the marker "x", the parts take 6 and 7 bytes and 7 spaces are added. The size must be at
    // least 12 plus the marker's length, or the unsigned subtraction wraps and append throws. The
    // only newline is the last byte, so the document is one long line.
    std::string text = "<svg>" + std::string(marker);
    const std::string end = "</svg>\n";
    text.append(size - text.size() - end.size(), ' ');
    return text + end;
}

// Tests the limit from both sides, at exactly 2 MiB and at one byte more, and then the contents
// that are treated as binary whatever their size.
TEST(FilePreviewReaderTests, RawDocumentFollowsTheTwoMebibyteSVGLimitAndTheBinaryPlaceholder) {
    TemporaryRepository repository = TemporaryRepository::create();
    const std::size_t limit = 2 * 1024 * 1024;
    // The length 16 is given because the literal contains NULs: built from a plain C string, the
    // text would end after 8 bytes.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string(32, '\x01');
    repository.writeFile("small.svg", "<svg/>\n");
    repository.writeFile("picture.png", png);
    repository.writeFile("nul.svg", "<svg/>\n");
    repository.stageAll();
    (void)repository.commit("pictures");
    repository.writeFile("small.svg", svgOfSize(limit, "exact"));
    repository.writeFile("picture.png", png + "more");
    // 13 counts the 5 characters of the opening tag, the NUL and the 7 of the closing tag with its
    // newline. Without the length the text would stop at "<svg>".
    repository.writeFile("nul.svg", std::string("<svg>\0</svg>\n", 13));
    ReaderFixture fixture(repository);
    // Requests are recorded even when they are not answered here, so the size of rawRequests still
    // tells how many Raw comparisons were asked for.
    fixture.executor->answersRaw = false;

    // Exactly 2 MiB on a side still gets Git's text diff, made by the runner.
    const FileReviewSnapshot exact = fixture.read(unstaged, "small.svg", true);
    ASSERT_EQ(fixture.executor->rawRequests.size(), 1u);
    ASSERT_EQ(exact.document.files.size(), 1u);
    EXPECT_FALSE(exact.document.files[0].isBinary);
    // A single added line starting with the marker shows that the diff was made from the large
    // working file.
    EXPECT_NE(exact.document.rawText().find("+<svg>exact"), std::string::npos);

    // One byte more, a PNG and an SVG holding a NUL get a placeholder and run no Raw comparison.
    repository.writeFile("small.svg", svgOfSize(limit + 1, "over"));
    struct Case {
        std::string path;
        std::string message;
    };
    // The index versions of small.svg and nul.svg are short and free of NULs, so one unsuitable
    // side is enough to bring the placeholder. Only the oversized file names the limit as its
    // reason.
    for (const Case& item :
         {Case{"small.svg",
               "Raw SVG comparison is limited to 2 MiB per side. The image preview remains available."},
          Case{"picture.png", binaryPlaceholder}, Case{"nul.svg", binaryPlaceholder}}) {
        SCOPED_TRACE(item.path);
        const FileReviewSnapshot review = fixture.read(unstaged, item.path, true);
        EXPECT_EQ(review.document.rawText(), item.message);
        ASSERT_EQ(review.document.files.size(), 1u);
        EXPECT_TRUE(review.document.files[0].isBinary);
        EXPECT_EQ(review.document.files[0].headerLines, std::vector<std::string>{item.message});
        EXPECT_EQ(review.document.files[0].newPath, RepositoryPath::fromText(item.path));
        // The preview itself still shows the bytes.
        EXPECT_TRUE(std::holds_alternative<FilePreviewContent::Data>(review.preview.after.content.value));
    }
    // The one request is that of the file at exactly 2 MiB; the three reads in the loop added
    // none.
    EXPECT_EQ(fixture.executor->rawRequests.size(), 1u);
}

// A pointer is recognised by its complete first line, so the line ending right after the version
// decides. The first two cases differ only in LF and CRLF, and the last two come close but are
// plain data.
TEST(FilePreviewReaderTests, LFSPointersWithEitherLineEndingAreShownAsUnavailable) {
    const std::string firstLine = "version https://git-lfs.github.com/spec/v1";
    struct Case {
        std::string name;
        std::string bytes;
        bool isPointer;
    };
    // The object IDs are far too short for SHA-256, so the lines after the first cannot be checked
    // strictly. Adding "1" to the first line makes the version "v11", which a mere prefix
    // comparison would accept.
    const std::vector<Case> cases{
        {"LF", firstLine + "\noid sha256:4d7a\nsize 12345\n", true},
        {"CRLF", firstLine + "\r\noid sha256:4d7a\r\nsize 12345\r\n", true},
        {"first line alone, no line end", firstLine, false},
        {"another version", firstLine + "1\n", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        // A new repository for each case starts with an index and a history that hold nothing of
        // the case before.
        TemporaryRepository repository = TemporaryRepository::create();
        repository.commitFile("base.txt", "b\n", "base");
        repository.writeFile("image.png", item.bytes);
        repository.stage({"image.png"});
        ReaderFixture fixture(repository);

        const FileReviewSnapshot review = fixture.read(staged, "image.png", true);
        // The name ends in .png, so an ordinary file would get the binary placeholder. A pointer
        // is sent to the Raw comparison all the same, while its preview is unavailable and partial
        // staging is off.
        if (item.isPointer) {
            EXPECT_EQ(review.preview.after.content,
                      FilePreviewContent{FilePreviewContent::Unavailable{lfsPointerSentence}});
            EXPECT_FALSE(review.preview.allowsPartialStaging);
            // The pointer's bytes are compared as text.
            ASSERT_EQ(fixture.executor->rawRequests.size(), 1u);
            EXPECT_EQ(fixture.executor->rawRequests[0].after, bytesOf(item.bytes));
        } else {
            EXPECT_EQ(review.preview.after.content, data(std::string_view(item.bytes)));
            EXPECT_TRUE(review.preview.allowsPartialStaging);
            EXPECT_TRUE(fixture.executor->rawRequests.empty());
        }

        // The same bytes in the working copy.
        repository.writeFile("image.png", item.bytes + (item.bytes.ends_with("\r\n") ? "x\r\n" : "x\n"));
        const FilePreviewSide worktree = fixture.read(unstaged, "image.png").preview.after;
        EXPECT_EQ(std::holds_alternative<FilePreviewContent::Unavailable>(worktree.content.value),
                  item.isPointer);
    }
}

// One commit holds a rename, a deletion and a submodule entry, so the reader has to pick the right
// change from the list by its new path, or by its old path when the file is gone.
TEST(FilePreviewReaderTests, CommitReviewFindsRenamesAndDeletionsAndNeverOpensSubmodules) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.writeFile("old-name.txt", "same contents\nfor a rename\n");
    repository.writeFile("gone.txt", "g\n");
    repository.stageAll();
    const std::string first = repository.commit("first");
    repository.git({"mv", "old-name.txt", "new-name.txt"});
    repository.git({"rm", "-q", "gone.txt"});
    // Writes the submodule entry straight into the index. No nested repository is needed, and the
    // ID of the first commit serves as the commit it points to.
    repository.git({"update-index", "--add", "--cacheinfo", "160000," + first + ",module"});
    const std::string second = repository.commit("rename, delete, submodule");
    ReaderFixture fixture(repository);
    const DiffComparison comparison{
        DiffComparison::Commit{.parent = GitObjectID{first}, .commit = GitObjectID{second}}};
    std::vector<GitRequest::Case> requests;
    fixture.executor->beforeRequest = [&](const GitRequest& request) {
        requests.push_back(request.requestCase());
    };

    const FilePreviewSnapshot renamed = fixture.read(comparison, "new-name.txt").preview;
    EXPECT_EQ(renamed.before.label, "Parent " + first.substr(0, 8));
    EXPECT_EQ(renamed.before.path, RepositoryPath::fromText("old-name.txt"));
    EXPECT_EQ(renamed.after.label, "Commit " + second.substr(0, 8));
    EXPECT_EQ(renamed.after.path, RepositoryPath::fromText("new-name.txt"));
    EXPECT_EQ(renamed.before.content, data("same contents\nfor a rename\n"));
    // The rename left mode and blob alone, so the identities are equal: neither path nor caption
    // goes into them.
    EXPECT_EQ(renamed.before.identity, renamed.after.identity);
    // The old name of a rename is not a change of its own.
    EXPECT_THROW((void)fixture.read(comparison, "old-name.txt"), FileReadError);

    const FilePreviewSnapshot deleted = fixture.read(comparison, "gone.txt").preview;
    EXPECT_EQ(deleted.before.content, data("g\n"));
    EXPECT_EQ(deleted.after.content, FilePreviewContent{FilePreviewContent::Absent{}});
    EXPECT_EQ(deleted.after.identity, "absent");

    // Drops the requests of the earlier reads, so that the list below belongs to the submodule
    // alone.
    requests.clear();
    const FilePreviewSnapshot submodule = fixture.read(comparison, "module").preview;
    EXPECT_EQ(submodule.after.content,
              (FilePreviewContent{FilePreviewContent::Unavailable{
                  "Only regular files can be previewed. Symbolic links and submodules are not opened."}}));
    EXPECT_EQ(submodule.after.mode, "160000");
    // For a submodule, the part after the colon is the ID of a commit, not of a blob.
    EXPECT_EQ(submodule.after.identity, "160000:" + first);
    EXPECT_EQ(requests,
              (std::vector{GitRequest::Case::filePreviewChanges, GitRequest::Case::filePreviewChanges}));
}

// Partial staging depends on the working bytes being what Git would store. As soon as an attribute
// or core.autocrlf can convert the file, it has to be off, while the preview itself stays
// available.
TEST(FilePreviewReaderTests, PartialStagingFollowsConversionAttributesAndAutomaticCRLF) {
    struct Case {
        std::string name;
        std::string attributes;
        // No value leaves core.autocrlf unset, which must give the same result as an explicit
        // "false".
        std::optional<std::string> automaticCRLF;
        bool allowsPartialStaging;
    };
    // "-text" switches conversion off and is refused nevertheless, so a listed attribute counts
    // once it is specified, whatever its value. "input" is not a Boolean, so the setting cannot be
    // read as plain true or false.
    const std::vector<Case> cases{
        {"nothing converts", "", std::nullopt, true},
        {"automatic CRLF off", "", "false", true},
        {"unrelated attribute", "*.txt diff\n", std::nullopt, true},
        {"text set", "*.txt text\n", std::nullopt, false},
        {"text unset", "*.txt -text\n", std::nullopt, false},
        {"eol", "*.txt eol=crlf\n", std::nullopt, false},
        {"filter", "*.txt filter=lfs\n", std::nullopt, false},
        {"ident", "*.txt ident\n", std::nullopt, false},
        {"working-tree encoding", "*.txt working-tree-encoding=UTF-16\n", std::nullopt, false},
        {"automatic CRLF on", "", "true", false},
        {"automatic CRLF input, not a Boolean", "", "input", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        TemporaryRepository repository = TemporaryRepository::create();
        repository.commitFile("notes.txt", "one\n", "first");
        // The attributes file is only written to the working tree and never staged, so it has to
        // take effect from there.
        if (!item.attributes.empty()) {
            repository.writeFile(".gitattributes", item.attributes);
        }
        if (item.automaticCRLF) {
            repository.git({"config", "core.autocrlf", *item.automaticCRLF});
        }
        repository.writeFile("notes.txt", "one\ntwo\n");
        const ReaderFixture fixture(repository);

        const FileReviewSnapshot review = fixture.read(unstaged, "notes.txt");
        EXPECT_EQ(review.preview.allowsPartialStaging, item.allowsPartialStaging);
        // Holds for refused cases too: the working file is shown with its own bytes, unconverted.
        EXPECT_EQ(review.preview.after.content, data("one\ntwo\n"));
    }
}

// A leading dash could be taken for an option, a newline breaks output that is split into lines,
// and the bytes \xff\xfe are not valid UTF-8. Each name must work as a commit, staged and unstaged
// path.
TEST(FilePreviewReaderTests, UnusualFileNamesAreReadInEveryComparison) {
    for (const std::string name :
         {"with space.txt", "-leading-dash.txt", "new\nline.txt", "bytes-\xff\xfe.txt"}) {
        SCOPED_TRACE(name);
        TemporaryRepository repository = TemporaryRepository::create();
        // Four versions, one for each place: parent commit, HEAD, index and working file. Every
        // side that is checked below has its own text, so a side read from the wrong place cannot
        // pass unnoticed.
        const std::string first = repository.commitFile(name, "one\n", "first");
        const std::string second = repository.commitFile(name, "two\n", "second");
        repository.writeFile(name, "three\n");
        repository.stage({name});
        repository.writeFile(name, "four\n");
        const ReaderFixture fixture(repository);

        const FileReviewSnapshot commitReview = fixture.read(
            {DiffComparison::Commit{.parent = GitObjectID{first}, .commit = GitObjectID{second}}}, name);
        EXPECT_EQ(commitReview.preview.before.content, data("one\n"));
        EXPECT_EQ(commitReview.preview.after.content, data("two\n"));
        const FileReviewSnapshot stagedReview = fixture.read(staged, name);
        EXPECT_EQ(stagedReview.preview.after.content, data("three\n"));
        const FileReviewSnapshot unstagedReview = fixture.read(unstaged, name);
        EXPECT_EQ(unstagedReview.preview.before.content, data("three\n"));
        EXPECT_EQ(unstagedReview.preview.after.content, data("four\n"));
        // The name has to come back byte for byte, including the bytes that are not text.
        EXPECT_EQ(unstagedReview.preview.after.path, RepositoryPath{name});
        EXPECT_TRUE(unstagedReview.preview.allowsPartialStaging);
    }
}

} // namespace file_preview_reader_tests
} // namespace vandrel
