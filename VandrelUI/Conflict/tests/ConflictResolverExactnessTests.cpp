#include "VandrelUI/Conflict/ConflictResolverView.hpp"
#include "VandrelUI/Conflict/tests/ConflictResolverTestSupport.hpp"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vandrel {
namespace conflict_resolver_exactness_tests {

using conflict_resolver_test_support::pathNamed;
using testing::eventually;
namespace fs = std::filesystem;

// The UTF-16LE form of an ASCII text, as Git writes it for working-tree-encoding=UTF-16LE.
std::string utf16LittleEndian(std::string_view ascii) {
    std::string bytes;
    for (const char unit : ascii) {
        bytes += unit;
        bytes += '\0';
    }
    return bytes;
}

// What the resolver is asked to do with the conflicted file.
enum class Choice { saveWholeOurs, saveWholeTheirs, useWholeOursThenSave, useWholeTheirsThenSave };

class ConflictResolverExactnessTests : public conflict_resolver_test_support::ConflictResolverTests {
protected:
    // Stage number to object ID of the path's index entries, as `git ls-files -s` lists them.
    std::map<int, std::string> indexEntries(const std::string& path) const {
        return entriesOf(repository_.git({"ls-files", "-s", "--", path}));
    }
    // The repository's loose objects, as `git count-objects -v` counts them: a save stages objects
    // that are there already, and its check whether Git can stage the bytes leaves none behind.
    std::string looseObjectCount() const {
        const std::string counts = repository_.git({"count-objects", "-v"});
        return counts.substr(0, counts.find('\n'));
    }
    static std::map<int, std::string> entriesOf(const std::string& listing) {
        std::map<int, std::string> entries;
        std::size_t start = 0;
        while (start < listing.size()) {
            const std::size_t end = listing.find('\n', start);
            const std::string line = listing.substr(start, end - start);
            // "<mode> <object> <stage>\t<path>"
            const std::size_t first = line.find(' ');
            const std::size_t second = line.find(' ', first + 1);
            entries[std::stoi(line.substr(second + 1, 1))] = line.substr(first + 1, second - first - 1);
            start = end == std::string::npos ? listing.size() : end + 1;
        }
        return entries;
    }

    // Commits `attributes` and each file's base version, then makes `ours` on main and `theirs` on
    // "topic"; bytes are written into the repository as they stand, without Git's conversions.
    void divergeUnconverted(const std::string& attributes, const std::string& path, const std::string& base,
                            const std::string& ours, const std::string& theirs) {
        repository_.writeFile(".gitattributes", attributes);
        repository_.stage({".gitattributes"});
        const auto commitRaw = [&](const std::string& bytes, std::string_view message) {
            const std::string objectID =
                repository_.git({"hash-object", "-w", "--no-filters", "--stdin"}, bytes);
            repository_.git({"update-index", "--add", "--cacheinfo",
                             "100644," + objectID.substr(0, objectID.size() - 1) + "," + path});
            repository_.git({"commit", "-q", "-m", std::string(message)});
            // Git says so when it cannot convert a version for the working file, and writes its bytes.
            (void)repository_.tryGit({"reset", "-q", "--hard"});
        };
        commitRaw(base, "base");
        repository_.createBranch("topic");
        commitRaw(ours, "ours");
        repository_.git({"checkout", "-q", "-f", "topic"});
        commitRaw(theirs, "theirs");
        repository_.git({"checkout", "-q", "-f", "main"});
        (void)repository_.tryGit({"reset", "-q", "--hard"});
    }

    void choose(Choice choice) {
        const auto click = [&](const char* name) {
            auto* button = child<QPushButton>(name);
            ASSERT_NE(button, nullptr) << name;
            // The Result's rescan waits for the window's clock.
            ASSERT_TRUE(eventually([&] {
                scheduler_->advance(ConflictMarkerNavigation::editDebounce);
                return button->isVisible() && button->isEnabled();
            })) << name;
            QTest::mouseClick(button, Qt::LeftButton);
        };
        switch (choice) {
        case Choice::saveWholeOurs:
            click("vandrel.conflict.binary.ours");
            return;
        case Choice::saveWholeTheirs:
            click("vandrel.conflict.binary.theirs");
            return;
        case Choice::useWholeOursThenSave:
        case Choice::useWholeTheirsThenSave:
            click(choice == Choice::useWholeOursThenSave ? "vandrel.conflict.oursPane.useWhole"
                                                         : "vandrel.conflict.theirsPane.useWhole");
            resultBeforeSave_ = store_->conflictResult();
            click("vandrel.conflict.saveAndStage");
            return;
        }
    }

    // What the Result held when a whole version taken into it was saved.
    std::optional<std::string> resultBeforeSave_;
};

// How a case's conflict comes about.
enum class Origin {
    utf16Merge,
    crlfRebase,
    lfsMerge,
    // CRLF committed on both sides, under automatic line endings that would normalise it in a file
    // whose index entry holds no CR.
    crlfMergeTextAuto,
    crlfMergeAutoCRLFInput,
    crlfMergeTextAutoSafeCRLF,
    // Ours committed with CRLF, theirs with LF, written with CRLF.
    crlfOursLFTheirsEolCRLF,
};

struct WholeVersionCase {
    std::string name;
    Origin origin;
    std::string path;
    Choice choice;
    int stage;
    std::string workingFile;
    // Whether Git's own take of that side ("checkout --ours|--theirs", then "add") stages the stage's
    // object too. It does not where ours holds CR and theirs does not: the CR in ours keeps Git's
    // automatic conversion from normalising the CRLF it has just written.
    bool gitTakeStagesTheSameObject = true;
};

void PrintTo(const WholeVersionCase& test, std::ostream* out) {
    *out << test.name;
}

class WholeVersionTests : public ConflictResolverExactnessTests,
                          public ::testing::WithParamInterface<WholeVersionCase> {
protected:
    void makeConflict(Origin origin) {
        switch (origin) {
        case Origin::utf16Merge:
            divergeUnconverted("*.txt working-tree-encoding=UTF-16LE\n", "notes.txt", "base\n", "ours!\n",
                               "theirs, longer\n");
            ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
            return;
        case Origin::crlfRebase:
            repository_.writeFile(".gitattributes", "*.bat text eol=crlf\n");
            divergeFiles({{"run.bat", "echo base\r\nexit\r\n"}}, {{"run.bat", "echo ours\r\nexit\r\n"}},
                         {{"run.bat", "echo theirs\r\nexit\r\n"}});
            repository_.checkout("topic");
            ASSERT_FALSE(repository_.tryGit({"rebase", "main"}).succeeded());
            return;
        case Origin::lfsMerge:
            repository_.git({"lfs", "install", "--local"});
            repository_.writeFile(".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
            divergeFiles({{"asset.bin", "base content\n"}}, {{"asset.bin", "ours content\n"}},
                         {{"asset.bin", "theirs content\n"}});
            ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
            return;
        case Origin::crlfMergeTextAuto:
            divergeUnconverted("* text=auto\n", "notes.txt", "base\r\n", "ours\r\n", "theirs\r\n");
            ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
            return;
        case Origin::crlfMergeAutoCRLFInput:
            repository_.git({"config", "core.autocrlf", "input"});
            divergeUnconverted("", "notes.txt", "base\r\n", "ours\r\n", "theirs\r\n");
            ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
            return;
        case Origin::crlfMergeTextAutoSafeCRLF:
            repository_.git({"config", "core.safecrlf", "true"});
            divergeUnconverted("* text=auto\n", "notes.txt", "base\r\n", "ours\r\n", "theirs\r\n");
            ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
            return;
        case Origin::crlfOursLFTheirsEolCRLF:
            divergeUnconverted("* text=auto eol=crlf\n", "notes.txt", "base\r\n", "ours\r\n", "theirs\n");
            ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
            return;
        }
    }

    // What Git itself writes and stages when it takes the side of `stage` ("checkout --ours|--theirs",
    // then "add"), run in a copy of the repository as it stands.
    struct GitTake {
        std::string workingFile;
        std::map<int, std::string> entries;
    };
    GitTake takeSideInACopy(const std::string& path, int stage) const {
        const fs::path copy = repository_.temporaryFolder() / "copy";
        fs::copy(repository_.path(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const auto inCopy = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"-C", copy.string()});
            return repository_.git(arguments);
        };
        inCopy({"checkout", stage == 2 ? "--ours" : "--theirs", "--", path});
        GitTake take;
        std::ifstream file(copy / path, std::ios::binary);
        take.workingFile.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        inCopy({"add", "--", path});
        take.entries = entriesOf(inCopy({"ls-files", "-s", "--", path}));
        return take;
    }
};

// Each whole version reaches the working file as Git checks it out and the index as exactly the
// chosen stage's object, whatever the path's filters, encoding and line endings do on the way.
TEST_P(WholeVersionTests, IsWrittenAsGitWritesItAndStagedAsItsObject) {
    const WholeVersionCase& test = GetParam();
    makeConflict(test.origin);
    const std::string chosen = indexEntries(test.path).at(test.stage);
    const GitTake gitTake = takeSideInACopy(test.path, test.stage);
    showResolver();
    open(test.path);
    const std::string objectsBefore = looseObjectCount();
    choose(test.choice);
    ASSERT_TRUE(eventually([&] {
        return !store_->isResolvingConflict() && indexEntries(test.path).contains(0);
    })) << store_->errorMessage().value_or("");
    EXPECT_EQ(indexEntries(test.path), (std::map<int, std::string>{{0, chosen}}));
    EXPECT_EQ(looseObjectCount(), objectsBefore);
    EXPECT_EQ(repository_.readFile(test.path), test.workingFile);
    EXPECT_EQ(gitTake.workingFile, test.workingFile) << "Git writes the version so";
    EXPECT_EQ(gitTake.entries == indexEntries(test.path), test.gitTakeStagesTheSameObject);
    EXPECT_EQ(repository_.git({"diff", "--name-only", "--", test.path}), "")
        << "the working file reads back as what was staged";
    EXPECT_EQ(store_->errorMessage(), std::nullopt);
    if (resultBeforeSave_) {
        // The Result showed the version as it is written, not as the repository stores it.
        EXPECT_EQ(*resultBeforeSave_, test.workingFile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Conflicts, WholeVersionTests,
    ::testing::Values(WholeVersionCase{"Utf16WholeCurrent", Origin::utf16Merge, "notes.txt",
                                       Choice::saveWholeOurs, 2, utf16LittleEndian("ours!\n")},
                      WholeVersionCase{"Utf16WholeIncoming", Origin::utf16Merge, "notes.txt",
                                       Choice::saveWholeTheirs, 3, utf16LittleEndian("theirs, longer\n")},
                      WholeVersionCase{"CrlfInARebase", Origin::crlfRebase, "run.bat",
                                       Choice::useWholeTheirsThenSave, 3, "echo theirs\r\nexit\r\n"},
                      WholeVersionCase{"LfsContent", Origin::lfsMerge, "asset.bin",
                                       Choice::useWholeTheirsThenSave, 3, "theirs content\n"},
                      WholeVersionCase{"CrlfOnBothSidesUnderTextAuto", Origin::crlfMergeTextAuto, "notes.txt",
                                       Choice::useWholeTheirsThenSave, 3, "theirs\r\n"},
                      WholeVersionCase{"CrlfOnBothSidesUnderAutoCrlfInput", Origin::crlfMergeAutoCRLFInput,
                                       "notes.txt", Choice::useWholeTheirsThenSave, 3, "theirs\r\n"},
                      WholeVersionCase{"CrlfOnBothSidesUnderSafeCrlf", Origin::crlfMergeTextAutoSafeCRLF,
                                       "notes.txt", Choice::useWholeTheirsThenSave, 3, "theirs\r\n"},
                      WholeVersionCase{"LfTheirsWrittenAsCrlfBesideCrlfOurs", Origin::crlfOursLFTheirsEolCRLF,
                                       "notes.txt", Choice::useWholeTheirsThenSave, 3, "theirs\r\n", false}),
    [](const ::testing::TestParamInfo<WholeVersionCase>& info) { return info.param.name; });

// A version Git cannot convert for the working file (bytes that are not UTF-8 under a UTF-16
// working-tree encoding, of odd length) would not stage as itself: refused before anything is written.
TEST_F(ConflictResolverExactnessTests, RefusesAWholeVersionThatWouldNotStageAsItself) {
    divergeUnconverted("*.txt working-tree-encoding=UTF-16LE\n", "odd.txt", "base\n",
                       "\xFF"
                       "AB",
                       "theirs\n");
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    const std::string before = repository_.readFile("odd.txt");
    const std::map<int, std::string> unmerged = indexEntries("odd.txt");
    ASSERT_EQ(unmerged.size(), 3U);
    showResolver();
    open("odd.txt");
    const std::string objectsBefore = looseObjectCount();
    choose(Choice::saveWholeOurs);
    ASSERT_TRUE(eventually([&] { return !store_->isResolvingConflict() && store_->errorMessage(); }));
    EXPECT_EQ(*store_->errorMessage(), RepositorySession::wholeVersionNotExactMessage);
    EXPECT_EQ(repository_.readFile("odd.txt"), before);
    EXPECT_EQ(indexEntries("odd.txt"), unmerged);
    EXPECT_EQ(looseObjectCount(), objectsBefore);
}

// The markers Git writes are as long as the path's conflict-marker-size: shorter ones still block the
// save, and a resolved line of seven "<" under longer markers is content.
TEST_F(ConflictResolverExactnessTests, MarkersAreAsLongAsThePathsMarkerSize) {
    repository_.writeFile(".gitattributes",
                          "short.txt conflict-marker-size=3\nlong.txt conflict-marker-size=10\n");
    divergeFiles({{"short.txt", "base\n"}, {"long.txt", "base\n"}},
                 {{"short.txt", "ours\n"}, {"long.txt", "ours\n"}},
                 {{"short.txt", "theirs\n"}, {"long.txt", "theirs\n"}});
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    ASSERT_EQ(repository_.readFile("short.txt").substr(0, 4), "<<< ");
    ConflictResolverView& resolver = showResolver();
    auto* save = child<QPushButton>("vandrel.conflict.saveAndStage");
    const auto resultIs = [&](std::string text) {
        store_->setConflictResult(std::move(text));
        scheduler_->advance(ConflictMarkerNavigation::editDebounce);
        return eventually([&] {
            scheduler_->advance(ConflictMarkerNavigation::editDebounce);
            return !resolver.markerNavigation().isScanning() &&
                   resolver.resultEditor()->text().toStdString() == store_->conflictResult();
        });
    };

    open("short.txt");
    EXPECT_EQ(labelText("vandrel.conflict.markerCount"), "3 markers");
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(resultIs("ours\n>>> topic\n"));
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(resultIs("ours\ntheirs\n"));
    EXPECT_TRUE(eventually([&] { return save->isEnabled(); }));

    const std::string resolved = "ours\n<<<<<<<\ntheirs\n";
    open("long.txt");
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(resultIs(resolved));
    ASSERT_TRUE(eventually([&] { return save->isEnabled(); }));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        return !store_->isResolvingConflict() && indexEntries("long.txt").contains(0);
    })) << store_->errorMessage().value_or("");
    EXPECT_EQ(repository_.git({"show", ":long.txt"}), resolved);
}

// A paste that brings more markers than the scan holds leaves the index incomplete, so the save stays
// off however few markers the Result held before.
TEST_F(ConflictResolverExactnessTests, APastePastTheMarkerLimitKeepsTheSaveDisabled) {
    mergeThreeFiles();
    ConflictResolverView& resolver = showResolver();
    open("a.txt");
    auto* save = child<QPushButton>("vandrel.conflict.saveAndStage");
    store_->setConflictResult("resolved\n");
    ASSERT_TRUE(eventually([&] {
        scheduler_->advance(ConflictMarkerNavigation::editDebounce);
        return !resolver.markerNavigation().isScanning() && save->isEnabled();
    }));

    std::string markers;
    for (int block = 0; block < 2'500; ++block) {
        markers += "<<<<<<< ours\n>>>>>>> theirs\n";
    }
    QApplication::clipboard()->setText(QString::fromStdString(markers));
    ConflictTextView* result = resolver.resultEditor();
    result->setFocus();
    result->moveCursor(QTextCursor::End);
    result->paste();
    ASSERT_TRUE(eventually([&] { return store_->conflictResult() == "resolved\n" + markers; }));
    ASSERT_TRUE(eventually([&] {
        scheduler_->advance(ConflictMarkerNavigation::editDebounce);
        return !resolver.markerNavigation().isScanning() && resolver.markerNavigation().index().isTruncated;
    }));
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(resolver.resolutionStatus(),
              "Marker scan is limited. Resolve and stage with external tools, then Refresh.");
}

} // namespace conflict_resolver_exactness_tests
} // namespace vandrel
