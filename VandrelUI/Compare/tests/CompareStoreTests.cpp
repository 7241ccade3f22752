#include "VandrelUI/Compare/tests/CompareTestSupport.hpp"

#include <QBuffer>
#include <QImage>
#include <future>
#include <gtest/gtest.h>

namespace vandrel {
namespace compare_store_tests {

using compare_testing::CompareFixture;
using testing::eventually;

class CompareStoreTests : public CompareFixture {};

std::vector<std::string> names(const std::vector<GitReference>& references) {
    std::vector<std::string> result;
    for (const GitReference& reference : references) {
        result.push_back(reference.fullName);
    }
    return result;
}

TEST_F(CompareStoreTests, OffersBranchesRemoteBranchesAndTagsInNumericOrderAndDefaultsToTheCurrentBranch) {
    opened();
    RepositoryCompareStore& store = compare();
    // The remote's symbolic HEAD is left out; release-2 sorts before release-10.
    EXPECT_EQ(names(store.references().copied()),
              (std::vector<std::string>{"refs/heads/main", "refs/heads/topic", "refs/remotes/origin/main",
                                        "refs/tags/release-2", "refs/tags/release-10"}));
    EXPECT_FALSE(store.endpointA());
    store_->selectSection(RepositorySection::compare);
    EXPECT_EQ(store.endpointA(), branch("main"));
    // A set endpoint A stays; Compare opened for a reference sets B.
    store.setEndpointA(branch("topic"));
    store_->showCompare(commitEndpoint(base_));
    EXPECT_EQ(store.endpointA(), branch("topic"));
    EXPECT_EQ(store.endpointB(), commitEndpoint(base_));
}

TEST_F(CompareStoreTests, ADetachedHeadDefaultsToItsCommit) {
    repository_.checkout(topicFirst_);
    opened();
    compare().present(std::nullopt);
    EXPECT_EQ(compare().endpointA(), commitEndpoint(topicFirst_));
}

TEST_F(CompareStoreTests, CompareFreezesTheResultSelectsTheFirstFileAndNotesTheReferences) {
    opened();
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("main"));
    store.setEndpointB(branch("topic"));
    EXPECT_FALSE(store.draftDiffersFromResult());
    compared(store);
    ASSERT_TRUE(store.comparison());
    EXPECT_EQ(store.comparison()->uniqueToACount, 1);
    EXPECT_EQ(store.comparison()->uniqueToBCount, 2);
    EXPECT_EQ(store.commitsUniqueTo(CompareSide::b).size(), 2U);
    ASSERT_TRUE(store.selectedFile());
    EXPECT_EQ(*store.selectedFile(), store.comparison()->overview.files.front().path());
    EXPECT_TRUE(eventually([&] { return store.diffReview().document() != nullptr; }));
    EXPECT_FALSE(store.draftDiffersFromResult());

    // Editing the draft leaves the result; setting it back removes the difference.
    store.setMode(CompareMode::commonAncestor);
    EXPECT_TRUE(store.draftDiffersFromResult());
    store.setMode(CompareMode::endpoints);
    EXPECT_FALSE(store.draftDiffersFromResult());
    store.setEndpointB(std::nullopt);
    EXPECT_TRUE(store.draftDiffersFromResult());
    ASSERT_TRUE(store.comparison());

    // Recompare with nothing moved keeps the file and reads its diff no more.
    const int reads = store.diffReview().loadCount();
    const std::optional<RepositoryPath> selected = store.selectedFile();
    const std::uint64_t before = store.snapshotRevision();
    store.recompare();
    EXPECT_TRUE(eventually([&] { return store.snapshotRevision() != before && !store.isLoading(); }));
    EXPECT_EQ(store.selectedFile(), selected);
    EXPECT_EQ(store.diffReview().loadCount(), reads);
}

// A picture changed between the endpoints is previewed with its sides named as the comparison names
// its endpoints, not as a commit's parent and commit.
TEST_F(CompareStoreTests, APicturesPreviewNamesItsSidesByTheComparedEndpoints) {
    const auto png = [](QColor colour) {
        QImage image(12, 12, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    };
    const std::string mainPicture = repository_.commitFile("logo.png", png(Qt::red), "Red logo");
    repository_.checkout("topic");
    const std::string topicPicture = repository_.commitFile("logo.png", png(Qt::blue), "Blue logo");
    repository_.checkout("main");
    opened();
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("main"));
    store.setEndpointB(branch("topic"));
    compared(store);
    const RepositoryPath picture = RepositoryPath::fromText("logo.png");
    store.selectFile(picture);
    const auto captions = [&]() -> std::optional<std::pair<std::string, std::string>> {
        const std::optional<FilePreviewSnapshot>& snapshot = store.diffReview().imagePreview().snapshot();
        if (!snapshot || store.diffReview().selectedPath() != picture) {
            return std::nullopt;
        }
        return std::pair(snapshot->before.label, snapshot->after.label);
    };
    const auto shortID = [](const std::string& id) { return GitObjectID{id}.abbreviated(); };
    ASSERT_TRUE(eventually([&] { return captions().has_value(); }));
    EXPECT_EQ(captions()->first, "refs/heads/main \u00B7 " + shortID(mainPicture));
    EXPECT_EQ(captions()->second, "refs/heads/topic \u00B7 " + shortID(topicPicture));

    // A side chosen by its hash is named by that commit's short ID alone.
    store.setEndpointB(commitEndpoint(topicPicture));
    compared(store);
    store.selectFile(picture);
    ASSERT_TRUE(eventually([&] { return captions() && captions()->second == shortID(topicPicture); }))
        << (captions() ? captions()->second : std::string("no preview"));
    EXPECT_EQ(captions()->first, "refs/heads/main \u00B7 " + shortID(mainPicture));
    store.setEndpointB(branch("topic"));

    // From the common ancestor, the base side is named so, with the ancestor's short ID.
    store.setMode(CompareMode::commonAncestor);
    compared(store);
    store.selectFile(picture);
    ASSERT_TRUE(eventually(
        [&] { return captions() && captions()->first != "refs/heads/main \u00B7 " + shortID(mainPicture); }));
    EXPECT_EQ(captions()->first, "Common ancestor of A and B \u00B7 " + shortID(base_));
    EXPECT_EQ(captions()->second, "refs/heads/topic \u00B7 " + shortID(topicPicture));
}

TEST_F(CompareStoreTests, SwapExchangesTheDraftAndEqualValuesChangeNothing) {
    opened();
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("main"));
    store.swapEndpoints();
    EXPECT_FALSE(store.endpointA());
    EXPECT_EQ(store.endpointB(), branch("main"));
    const std::uint64_t revision = store.revision();
    store.setEndpointB(branch("main"));
    store.setMode(CompareMode::endpoints);
    EXPECT_EQ(store.revision(), revision);
    store.setEndpointA(branch("main"));
    const std::uint64_t swapped = store.revision();
    store.swapEndpoints();
    EXPECT_EQ(store.revision(), swapped);
}

TEST_F(CompareStoreTests, OnlyTheLastLoadAppliesAndADraftEditStopsARunningLoad) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    opened();
    auto session = session_;
    RepositoryCompareStore store(RepositoryCompareStore::Configuration{
        .session = session,
        .snapshot = store_->snapshot(),
        .readComparison =
            [session, released](const CompareRequest& request, std::stop_token stop) {
                if (request.mode == CompareMode::commonAncestor) {
                    released.wait();
                }
                return session->readComparison(request, TaskContext{}.withStop(std::move(stop)));
            },
    });
    store.setEndpointA(branch("main"));
    store.setEndpointB(branch("topic"));
    store.setMode(CompareMode::commonAncestor);
    store.compare();
    EXPECT_TRUE(store.isLoading());
    // A draft edit abandons the slow load; the next one applies.
    store.setMode(CompareMode::endpoints);
    EXPECT_FALSE(store.isLoading());
    store.compare();
    release.set_value();
    EXPECT_TRUE(eventually([&] { return store.comparison() && !store.isLoading(); }));
    // The abandoned read may end late; it never replaces the result.
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(store.comparison()->request.mode, CompareMode::endpoints);
    EXPECT_EQ(store.snapshotRevision(), 1U);
}

TEST_F(CompareStoreTests, AFailedComparisonKeepsTheResultAndShowsARedactedMessage) {
    opened();
    bool fails = false;
    auto session = session_;
    RepositoryCompareStore store(RepositoryCompareStore::Configuration{
        .session = session,
        .snapshot = store_->snapshot(),
        .readComparison =
            [session, &fails](const CompareRequest& request, std::stop_token stop) {
                if (fails) {
                    throw std::runtime_error("fatal: unable to access 'https://user:hunter2@example.com/r.git'");
                }
                return session->readComparison(request, TaskContext{}.withStop(std::move(stop)));
            },
    });
    store.setEndpointA(branch("main"));
    store.setEndpointB(branch("topic"));
    compared(store);
    ASSERT_TRUE(store.comparison());
    fails = true;
    store.compare();
    EXPECT_TRUE(eventually([&] { return store.errorMessage().has_value(); }));
    EXPECT_EQ(store.errorMessage()->find("hunter2"), std::string::npos) << *store.errorMessage();
    EXPECT_NE(store.errorMessage()->find("unable to access"), std::string::npos);
    EXPECT_TRUE(store.comparison());
    EXPECT_FALSE(store.isLoading());
    // Any draft change clears the message.
    store.setMode(CompareMode::commonAncestor);
    EXPECT_FALSE(store.errorMessage());
}

TEST_F(CompareStoreTests, MovedAndDeletedReferencesAreOutdatedAndCommitEndpointsNever) {
    repository_.createBranch("moving", mainTip_);
    opened();
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("moving"));
    store.setEndpointB(commitEndpoint(topicTip_));
    compared(store);
    EXPECT_TRUE(store.outdatedReferences().empty());
    git({"branch", "-f", "moving", base_});
    refreshed(*store_);
    EXPECT_EQ(store.outdatedReferences(), std::vector<std::string>{"refs/heads/moving"});
    // Back where the result found it: no longer outdated.
    git({"branch", "-f", "moving", mainTip_});
    refreshed(*store_);
    EXPECT_TRUE(store.outdatedReferences().empty());
    git({"branch", "-D", "moving"});
    refreshed(*store_);
    EXPECT_EQ(store.outdatedReferences(), std::vector<std::string>{"refs/heads/moving"});

    // Two commit endpoints are never outdated; an annotated tag is tested by its tag object.
    store.setEndpointA(commitEndpoint(mainTip_));
    compared(store);
    EXPECT_TRUE(store.outdatedReferences().empty());
    store.setEndpointA(CompareEndpoint::reference(GitReferenceName::make("refs/tags/release-2").value()));
    compared(store);
    EXPECT_NE(store.comparison()->endpointA.rawObjectID, store.comparison()->endpointA.commitObjectID);
    EXPECT_TRUE(store.outdatedReferences().empty());
}

TEST_F(CompareStoreTests, PagesOfAHundredFollowTheFirstTwentyAndOneRunsPerSide) {
    importUnrelatedBranch("long", 250);
    opened();
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("long"));
    store.setEndpointB(branch("main"));
    compared(store);
    ASSERT_TRUE(store.comparison());
    EXPECT_EQ(store.comparison()->uniqueToACount, 250);
    EXPECT_EQ(store.commitsUniqueTo(CompareSide::a).size(), 20U);
    for (const std::size_t expected : {120U, 220U, 250U}) {
        const int reads = store.pageReadCount();
        store.loadMoreCommits(CompareSide::a);
        store.loadMoreCommits(CompareSide::a);
        EXPECT_EQ(store.pageReadCount(), reads + 1);
        EXPECT_TRUE(eventually([&] { return !store.isLoadingMore(CompareSide::a); }));
        EXPECT_EQ(store.commitsUniqueTo(CompareSide::a).size(), expected);
    }
    const int reads = store.pageReadCount();
    store.loadMoreCommits(CompareSide::a);
    EXPECT_EQ(store.pageReadCount(), reads);
    EXPECT_EQ(store.commitsUniqueTo(CompareSide::a).back().subject, "long 1");

    // A page still on its way when a new result arrives is dropped.
    store.setEndpointA(branch("long"));
    compared(store);
    store.loadMoreCommits(CompareSide::a);
    store.cancelLoading();
    for (int turn = 0; turn < 50; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(store.commitsUniqueTo(CompareSide::a).size(), 20U);
    EXPECT_FALSE(store.isLoadingMore(CompareSide::a));
}

TEST_F(CompareStoreTests, CommonAncestorResultsWithoutOneAncestorClearTheSelection) {
    importUnrelatedBranch("unrelated", 3);
    opened();
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("main"));
    store.setEndpointB(branch("topic"));
    compared(store);
    ASSERT_TRUE(store.selectedFile());
    store.setEndpointB(branch("unrelated"));
    store.setMode(CompareMode::commonAncestor);
    compared(store);
    EXPECT_EQ(store.comparison()->unsupportedReason, CompareUnsupportedReason::noCommonAncestor);
    EXPECT_FALSE(store.selectedFile());
    EXPECT_FALSE(store.diffReview().selectedPath());
    EXPECT_EQ(store.commitsUniqueTo(CompareSide::b).size(), 3U);
    // Identical trees: a result without files and without a selection.
    store.setEndpointB(branch("main"));
    store.setMode(CompareMode::endpoints);
    compared(store);
    EXPECT_TRUE(store.comparison()->overview.files.empty());
    EXPECT_FALSE(store.selectedFile());
}

TEST_F(CompareStoreTests, SearchFiltersWithoutChangingTheSelection) {
    opened();
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("main"));
    store.setEndpointB(branch("topic"));
    compared(store);
    const std::size_t all = store.visibleFiles().size();
    ASSERT_GT(all, 1U);
    store.setFileSearchText("   ");
    EXPECT_EQ(store.visibleFiles().size(), all);
    const std::optional<RepositoryPath> selected = store.selectedFile();
    store.setFileSearchText(" C.TXT\n");
    ASSERT_EQ(store.visibleFiles().size(), 1U);
    EXPECT_EQ(store.visibleFiles().front().path().text(), "c.txt");
    EXPECT_EQ(store.selectedFile(), selected);
    // A path not in the result is refused.
    store.selectFile(RepositoryPath::fromBytes("nowhere.txt"));
    EXPECT_EQ(store.selectedFile(), selected);
}

TEST_F(CompareStoreTests, CloseEndsEverythingAndALateResultNeverApplies) {
    opened();
    RepositoryCompareStore& store = compare();
    store.setEndpointA(branch("main"));
    store.setEndpointB(branch("topic"));
    compared(store);
    store.compare();
    store_->close();
    EXPECT_TRUE(store.isClosed());
    EXPECT_FALSE(store.comparison());
    EXPECT_FALSE(store.selectedFile());
    EXPECT_TRUE(store.commitsUniqueTo(CompareSide::a).empty());
    EXPECT_TRUE(store.diffReview().isClosed());
    EXPECT_FALSE(store.canCompare());
    for (int turn = 0; turn < 50; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(store.comparison());
    store.recompare();
    store.present(std::nullopt);
    EXPECT_FALSE(store.isLoading());
}

} // namespace compare_store_tests
} // namespace vandrel
