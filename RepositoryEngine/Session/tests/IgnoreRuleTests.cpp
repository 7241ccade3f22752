/*
 * Drives the preview-then-apply flow for ignore rules in temporary repositories, then checks the
 * ignore file, the activity journal and the recovery folder against each other. A preview carries
 * a token describing the destination as it stood, so each test previews first, may change the
 * disk, and then applies. IgnoreFixture gives every test its own repository, journal and session,
 * which is why journal counts can be compared with zero or one. Refusals arrive as exceptions and
 * are compared by their message.
 */
#include "RepositoryEngine/Coordination/InMemoryOperationJournal.hpp"
#include "RepositoryEngine/Readers/FileAccessError.hpp"
#include "RepositoryEngine/Session/tests/SessionTestSupport.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"
#include "VandrelDomain/WorkingTree/IgnoreRule.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace vandrel {
namespace ignore_rule_tests {

using namespace session_testing;
using testing::TemporaryRepository;
namespace fs = std::filesystem;

// Uses lstat, so a symbolic link reports its own mode and not that of its target. The mask drops
// the file type bits: a regular file with st_mode 0100644 gives 0644. If lstat fails, the zeroed
// status makes the result 0 and the test goes on with a recorded failure.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Reads in binary so that "\r\n" is compared byte for byte. A missing file gives an empty string,
// not an error.
std::string contentOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Turns an expected exception into its message. Any other exception type leaves this function and
// fails the test.
template <class Call>
std::string refusalOf(Call&& call) {
    try {
        call();
    } catch (const GitCommandFailure& failure) {
        // A refusal by the session names the status request and has no exit code, as opposed to a
        // git process that ran and failed.
        EXPECT_EQ(failure.request, GitRequest::status(false));
        EXPECT_FALSE(failure.exitCode.has_value());
        return failure.message;
    } catch (const FileAccessError& error) {
        return error.message;
    }
    // Reached only when the call returned normally. The failure is non-fatal, so the caller's
    // message comparison still runs against the empty string.
    ADD_FAILURE() << "no refusal";
    return {};
}

// A repository with one commit, an untracked "build/x.log", a journal and a recovery folder of the
// test's own.
struct IgnoreFixture {
    // The log file is written after the commit and never staged, which leaves it untracked, as a
    // preview requires.
    IgnoreFixture() {
        repository.commitFile("README", "first\n", "First");
        repository.writeFile("build/x.log", "log\n");
        session =
            openSessionOn(repository, executor,
                          {.journal = journal, .recoveryFolder = repository.temporaryFolder() / "Recovery"});
    }

    fs::path recoveryFolder() const { return repository.temporaryFolder() / "Recovery"; }
    std::vector<RepositoryActivityRecord> activities() const {
        return journal->activityPage({}, std::nullopt, 100).records;
    }
    // The files of the artifact an activity kept, by name.
    std::vector<std::string> artifactFiles(const UUID& id) const {
        // The artifact folder is named after the activity's id. Directory iteration has no fixed
        // order, so the names are sorted before tests compare them with a list.
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(recoveryFolder() / id.text())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    IgnorePreview preview(IgnoreDestination destination, IgnoreRule rule = IgnoreRule::file(),
                          std::string_view path = "build/x.log") {
        return session->previewIgnoreRule(RepositoryPath::fromText(path), rule, destination);
    }

    // Declaration order matters: the executor is built from the repository, so the repository must
    // come first. The session comes last, so the fixture's hold on it is the first to be dropped.
    TemporaryRepository repository = TemporaryRepository::create();
    std::shared_ptr<GatedExecutor> executor = std::make_shared<GatedExecutor>(realExecutorFor(repository));
    std::shared_ptr<InMemoryOperationJournal> journal = std::make_shared<InMemoryOperationJournal>(100);
    std::shared_ptr<RepositorySession> session;
};

TEST(IgnoreRuleTests, AddsTheLineToTheSharedFileInItsOwnLineEndingsAfterKeepingTheOriginal) {
    IgnoreFixture f;
    // CRLF line ends together with an unfinished last line test two things at once: the new rule
    // must first close that line, and must use "\r\n" for it and for itself.
    f.repository.writeFile(".gitignore", "*.tmp\r\n# no final line end");
    const IgnorePreview preview = f.preview(IgnoreDestination::shared);
    // The leading slash anchors the pattern at the repository root, so an x.log in another build
    // folder is not matched.
    EXPECT_EQ(preview.pattern, "/build/x.log");
    EXPECT_FALSE(preview.alreadyPresent);
    EXPECT_EQ(preview.destinationURL.path(), (fs::canonical(f.repository.path()) / ".gitignore").native());
    EXPECT_EQ(preview.token.canonicalRepositoryPath, fs::canonical(f.repository.path()).native());
    // The destination exists, so the token has a version of it to compare when applying.
    ASSERT_TRUE(preview.token.destinationVersion);

    const IgnoreResult result = f.session->applyIgnoreRule(preview);

    EXPECT_EQ(result, IgnoreResult::make(true, true));
    EXPECT_EQ(f.repository.readFile(".gitignore"), "*.tmp\r\n# no final line end\r\n/build/x.log\r\n");
    const std::vector<RepositoryActivityRecord> activities = f.activities();
    ASSERT_EQ(activities.size(), 1u);
    const RepositoryActivityRecord& record = activities[0];
    EXPECT_EQ(record.kind, RepositoryActivityKind::workingCopy);
    EXPECT_EQ(record.source, RepositoryActivitySource::user);
    EXPECT_EQ(record.subject.title, "Add Ignore Rule");
    EXPECT_EQ(record.subject.detail, "Shared .gitignore");
    EXPECT_EQ(record.outcome, RepositoryActivityOutcome::completed);
    // Diagnostics stay empty because the rule was saved and also took effect.
    EXPECT_FALSE(record.diagnostics.has_value());
    ASSERT_TRUE(record.recovery);
    EXPECT_EQ(record.recovery->kind, RecoveryArtifactKind::ignoreRules);
    EXPECT_EQ(record.recovery->id, record.id);
    EXPECT_EQ(f.artifactFiles(record.id),
              (std::vector<std::string>{"ignore-metadata.json", "manifest.json", "original-ignore-file"}));
    // The kept copy must be the bytes from before the change, still without a final line end.
    EXPECT_EQ(contentOf(f.recoveryFolder() / record.id.text() / "original-ignore-file"),
              "*.tmp\r\n# no final line end");
    const std::string metadata = contentOf(f.recoveryFolder() / record.id.text() / "ignore-metadata.json");
    EXPECT_NE(metadata.find(R"("destination":"shared")"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find(R"("wasMissing":false)"), std::string::npos) << metadata;
    EXPECT_NE(metadata.find(R"("checksum":")"), std::string::npos) << metadata;
    EXPECT_FALSE(f.session->inspect().isMutationExecuting);
}

TEST(IgnoreRuleTests, CreatesTheLocalExcludeFolderWhenMissingAndReportsARuleThatGitOverrides) {
    IgnoreFixture f;
    // With the folder gone, both "info" and "exclude" have to be created when the rule is applied.
    fs::remove_all(f.repository.gitDirectory() / "info");
    // A re-including rule of the shared file wins over the local exclude file.
    f.repository.writeFile(".gitignore", "!/build/x.log\n");
    const IgnorePreview preview = f.preview(IgnoreDestination::local);
    EXPECT_FALSE(preview.token.destinationVersion.has_value());
    EXPECT_EQ(preview.destinationURL.path(),
              (fs::canonical(f.repository.gitDirectory()) / "info" / "exclude").native());

    // Under this mask ordinary creation would give at most 0700 and 0600, so the modes 0755 and
    // 0644 checked below show that the process mask does not decide them. The mask belongs to the
    // whole process and is put back right after the call.
    const mode_t previousMask = ::umask(077);
    const IgnoreResult result = f.session->applyIgnoreRule(preview);
    ::umask(previousMask);

    EXPECT_EQ(result.isIgnored, false);
    EXPECT_TRUE(result.didAppend);
    EXPECT_EQ(result.warning, IgnoreResult::stillNotIgnoredWarning);
    const fs::path info = f.repository.gitDirectory() / "info";
    EXPECT_EQ(modeOf(info), 0755);
    EXPECT_EQ(modeOf(info / "exclude"), 0644);
    EXPECT_EQ(contentOf(info / "exclude"), "/build/x.log\n");
    const std::vector<RepositoryActivityRecord> activities = f.activities();
    ASSERT_EQ(activities.size(), 1u);
    EXPECT_EQ(activities[0].subject.detail, "Local exclude file");
    // Saving the rule counts as completed even though Git still does not ignore the file; only the
    // diagnostics and the warning tell the difference.
    EXPECT_EQ(activities[0].outcome, RepositoryActivityOutcome::completed);
    EXPECT_EQ(activities[0].diagnostics, "The ignore rule was saved; its effect requires review.");
    // There was no file before, so the artifact has no "original-ignore-file", and the metadata
    // says wasMissing without any version.
    EXPECT_EQ(f.artifactFiles(activities[0].id),
              (std::vector<std::string>{"ignore-metadata.json", "manifest.json"}));
    const std::string metadata =
        contentOf(f.recoveryFolder() / activities[0].id.text() / "ignore-metadata.json");
    EXPECT_NE(metadata.find(R"("wasMissing":true)"), std::string::npos) << metadata;
    EXPECT_EQ(metadata.find(R"("version")"), std::string::npos) << metadata;
}

// The limit applies to the file after the append. The added line is 13 bytes, so 1,048,563 bytes
// grow to exactly 1,048,576 and are accepted, while 1,048,564 would grow to 1,048,577 and are
// refused, although that original is itself below the limit.
TEST(IgnoreRuleTests, AcceptsAFileOfExactlyTheLimitAndRefusesOneByteMoreLeavingItUnchanged) {
    const std::string line = "/build/x.log\n";
    // Fills the file with "#" comment lines of 100 bytes, which ignore nothing and so leave
    // build/x.log untracked. The size must not be zero, because the last byte is overwritten.
    const auto fileOfSize = [](std::size_t size) {
        std::string text(size, '#');
        for (std::size_t index = 99; index < size; index += 100) {
            text[index] = '\n';
        }
        // A finished last line means the append adds the 13 bytes alone; otherwise a further line
        // end would upset the sum.
        text.back() = '\n';
        return text;
    };
    {
        IgnoreFixture f;
        const std::string original = fileOfSize(1'048'576 - line.size());
        f.repository.writeFile(".gitignore", original);
        EXPECT_TRUE(f.session->applyIgnoreRule(f.preview(IgnoreDestination::shared)).didAppend);
        EXPECT_EQ(fs::file_size(f.repository.path() / ".gitignore"), 1'048'576u);
    }
    IgnoreFixture f;
    const std::string original = fileOfSize(1'048'576 - line.size() + 1);
    f.repository.writeFile(".gitignore", original);
    const IgnorePreview preview = f.preview(IgnoreDestination::shared);
    // The preview of this file succeeds; the size is refused only on applying.
    EXPECT_EQ(refusalOf([&] { (void)f.session->applyIgnoreRule(preview); }),
              "The ignore file exceeds the 1 MB safety limit.");
    EXPECT_EQ(f.repository.readFile(".gitignore"), original);
    const std::vector<RepositoryActivityRecord> activities = f.activities();
    // Unlike a stale preview, which leaves no record, this refusal is journaled as failed.
    ASSERT_EQ(activities.size(), 1u);
    EXPECT_EQ(activities[0].outcome, RepositoryActivityOutcome::failed);
    EXPECT_EQ(activities[0].diagnostics,
              "No ignore rule was installed. Refresh its preview before retrying.");
    EXPECT_FALSE(f.session->inspect().isMutationExecuting);
}

TEST(IgnoreRuleTests, RefusesALinkedExcludeFolderAtPreviewAndWhenSwappedInAfterIt) {
    IgnoreFixture f;
    const fs::path info = f.repository.gitDirectory() / "info";
    const fs::path elsewhere = f.repository.temporaryFolder() / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "exclude") << "# not the repository's\n";

    // Taken while "info" is still a plain folder, so its later refusal can come only from a check
    // made again on applying.
    const IgnorePreview preview = f.preview(IgnoreDestination::local);
    fs::remove_all(info);
    fs::create_directory_symlink(elsewhere, info);

    EXPECT_EQ(refusalOf([&] { (void)f.preview(IgnoreDestination::local); }),
              "The local exclude directory is unreadable or a symlink.");
    EXPECT_EQ(refusalOf([&] { (void)f.session->applyIgnoreRule(preview); }),
              "The local exclude directory is unreadable or a symlink.");
    // The file behind the link must not have been written through it.
    EXPECT_EQ(contentOf(elsewhere / "exclude"), "# not the repository's\n");
    EXPECT_TRUE(f.activities().empty());
    // The recovery folder may be absent or empty. exists() comes first because is_empty() throws
    // for a missing path.
    EXPECT_FALSE(fs::exists(f.recoveryFolder()) && !fs::is_empty(f.recoveryFolder()));
}

TEST(IgnoreRuleTests, PreviewOnlyTakesAPlainUntrackedFileAndASupportedRule) {
    IgnoreFixture f;
    f.repository.writeFile("staged.txt", "new\n");
    f.repository.stage({"staged.txt"});
    f.repository.writeFile(".gitignore", "");
    // The same file name in a subfolder is accepted below, so it is not the name alone that makes
    // the root .gitignore unsupported.
    f.repository.writeFile("sub/.gitignore", "");
    const std::string notUntracked =
        "This file is no longer untracked. Refresh the working copy. Ignoring never stops tracking a file.";
    const std::string unsupported = std::string(IgnorePreview::unsupportedRuleMessage);
    struct Case {
        std::string path;
        IgnoreRule rule;
        std::string expected;
    };
    // The folder rule fails because "other" does not contain build/x.log. The last three paths are
    // committed, staged and absent, and all get the same message.
    for (const Case& test : std::vector<Case>{
             {".gitignore", IgnoreRule::file(), unsupported},
             {"build/x.log", IgnoreRule::folder(RepositoryPath::fromText("other")), unsupported},
             {"README", IgnoreRule::file(), notUntracked},
             {"staged.txt", IgnoreRule::file(), notUntracked},
             {"absent.txt", IgnoreRule::file(), notUntracked},
         }) {
        EXPECT_EQ(refusalOf([&] { (void)f.preview(IgnoreDestination::shared, test.rule, test.path); }),
                  test.expected)
            << test.path;
    }
    EXPECT_EQ(f.preview(IgnoreDestination::shared, IgnoreRule::file(), "sub/.gitignore").pattern,
              "/sub/.gitignore");
    // Without a slash the pattern matches at every depth, unlike the anchored file rule.
    EXPECT_EQ(f.preview(IgnoreDestination::shared, IgnoreRule::fileExtension()).pattern, "*.log");
}

TEST(IgnoreRuleTests, PresentRuleWritesNothingAndAnEditAfterThePreviewIsRefused) {
    IgnoreFixture f;
    // The line is in the local exclude file already, and the shared file re-includes the file, so that
    // it is still untracked.
    f.repository.writeFile(".gitignore", "!/build/x.log\n");
    const fs::path exclude = f.repository.gitDirectory() / "info" / "exclude";
    // The rule ends in "\r\n" here, yet it must be recognised as present, so the line end takes no
    // part in the comparison.
    std::ofstream(exclude, std::ios::trunc) << "/build/x.log\r\n";
    const IgnorePreview present = f.preview(IgnoreDestination::local);
    EXPECT_TRUE(present.alreadyPresent);
    EXPECT_EQ(f.session->applyIgnoreRule(present), IgnoreResult::make(false, false));
    EXPECT_EQ(contentOf(exclude), "/build/x.log\r\n");
    EXPECT_TRUE(f.activities().empty());
    EXPECT_FALSE(fs::exists(f.recoveryFolder()) && !fs::is_empty(f.recoveryFolder()));

    // Both files are emptied together: with the re-including rule gone, a remaining exclude line
    // would make Git ignore the file, and it would no longer be listed as untracked.
    std::ofstream(exclude, std::ios::trunc).close();
    f.repository.writeFile(".gitignore", "");
    const IgnorePreview preview = f.preview(IgnoreDestination::shared);
    // Changes the destination between preview and apply, so the token no longer describes it.
    f.repository.writeFile(".gitignore", "# edited by another program\n");
    EXPECT_EQ(refusalOf([&] { (void)f.session->applyIgnoreRule(preview); }),
              "The ignore destination or rule changed. Refresh the preview before adding it.");
    EXPECT_EQ(f.repository.readFile(".gitignore"), "# edited by another program\n");
    EXPECT_TRUE(f.activities().empty());
}

} // namespace ignore_rule_tests
} // namespace vandrel
