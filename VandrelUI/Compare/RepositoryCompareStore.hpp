#pragma once

#include "VandrelDomain/Diff/CompareModel.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Foundation/TurnChangeNotice.hpp"
#include "VandrelUI/Repository/RepositoryReviewLayoutStore.hpp"
#include "VandrelUI/Repository/RepositorySubStores.hpp"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace vandrel {

class RepositorySession;
class WorkerPool;

// The read-only comparison of two endpoints of one repository window: the endpoints and mode being
// edited (the draft), the frozen result on display with the commits unique to each side, the file
// search and selection, and a nested diff review that shows the selected file. A result changes only
// when Compare or Recompare runs; repository snapshots only refresh the references offered and the
// list of the result's references that moved since it was read. Nothing here changes the repository.
//
// Main thread only. Reads run on the worker pool; a comparison is applied only while `revision` is
// the one its load began with, a page only while `snapshotRevision` is. Observers hear `changed`
// once per event-loop turn in which an observed field really changed.
class RepositoryCompareStore final : public QObject, public RepositoryCompareStoreInterface {
    Q_OBJECT

public:
    static constexpr std::int64_t pageLimit = 100;

    // Both run on the worker pool and throw what the session throws; the token stops a superseded read.
    using ReadComparison = std::function<CompareSnapshot(const CompareRequest&, std::stop_token)>;
    using ReadCommitPage = std::function<CompareCommitPage(
        const CompareSnapshot&, CompareSide, std::int64_t skip, std::int64_t limit, std::stop_token)>;

    struct Configuration {
        std::shared_ptr<RepositorySession> session;
        RepositorySnapshot snapshot;
        std::shared_ptr<DiffPreferences> preferences{};
        std::optional<RepositoryWindowState> windowState{};
        RepositoryDiffStore::PersistPresentation persistPresentation{};
        // The window's own layout store, which must outlive this store; a store of its own when null.
        RepositoryReviewLayoutStore* reviewLayout = nullptr;
        // The session's reads when empty.
        ReadComparison readComparison{};
        ReadCommitPage readCommitPage{};
        PerformanceProbe probe = PerformanceProbe::shared();
        // Must outlive the store's reads; the shared pool when null.
        WorkerPool* pool = nullptr;
    };

    explicit RepositoryCompareStore(Configuration configuration);
    ~RepositoryCompareStore() override;
    RepositoryCompareStore(const RepositoryCompareStore&) = delete;
    RepositoryCompareStore& operator=(const RepositoryCompareStore&) = delete;

    // The diff that shows a result's files: from its diff base to B; none when it cannot show one.
    static std::optional<DiffComparison> reviewComparison(const std::optional<CompareSnapshot>& snapshot);
    // The two sides of a file preview as the comparison names its endpoints: the base's label (endpoint
    // A, or the common ancestor) and endpoint B's, each with the short ID of the commit compared.
    static RepositoryDiffStore::SideCaptions previewCaptions(const CompareSnapshot& snapshot);

    // ---- the draft ----

    const std::optional<CompareEndpoint>& endpointA() const noexcept { return endpointA_; }
    const std::optional<CompareEndpoint>& endpointB() const noexcept { return endpointB_; }
    CompareMode mode() const noexcept { return mode_; }
    // A changed value abandons a running comparison and clears the error; an equal one does nothing.
    void setEndpointA(const std::optional<CompareEndpoint>& endpoint);
    void setEndpointB(const std::optional<CompareEndpoint>& endpoint);
    void setMode(CompareMode mode);
    void swapEndpoints();
    bool canCompare() const;
    std::optional<CompareRequest> draftRequest() const;
    bool draftDiffersFromResult() const;

    // ---- loading ----

    void compare();
    void recompare();
    void load(const CompareRequest& request);
    void loadMoreCommits(CompareSide side);
    void cancelLoading() override;

    // ---- the result ----

    const std::optional<CompareSnapshot>& comparison() const noexcept { return comparison_; }
    const std::optional<RepositoryPath>& selectedFile() const noexcept { return selectedFile_; }
    bool isLoading() const noexcept { return isLoading_; }
    const std::optional<std::string>& errorMessage() const noexcept { return errorMessage_; }
    const std::vector<std::string>& outdatedReferences() const noexcept { return outdatedReferences_; }
    bool hasOutdatedReferences() const noexcept { return !outdatedReferences_.empty(); }
    const std::vector<CompareCommit>& commitsUniqueTo(CompareSide side) const noexcept {
        return side == CompareSide::a ? commitsUniqueToA_ : commitsUniqueToB_;
    }
    bool isLoadingMore(CompareSide side) const noexcept {
        return side == CompareSide::a ? isLoadingMoreA_ : isLoadingMoreB_;
    }
    const std::string& fileSearchText() const noexcept { return fileSearchText_; }
    void setFileSearchText(const std::string& text);
    std::vector<DiffFileSummary> visibleFiles() const;
    void selectFile(const RepositoryPath& path);

    RepositoryDiffStore& diffReview() const noexcept { return *diffReview_; }
    RepositoryReviewLayoutStore& reviewLayout() const noexcept { return *reviewLayout_; }

    // ---- references and the window ----

    const GitReferenceSelection& references() const noexcept { return references_; }
    const RepositorySnapshot& repositorySnapshot() const noexcept { return repositorySnapshot_; }
    void updateReferences(const GitReferenceList& references);
    std::optional<CompareEndpoint> defaultEndpoint() const;
    void present(const std::optional<CompareEndpoint>& endpointB) override;
    void updateSnapshot(const RepositorySnapshot& snapshot) override;
    void setOnCompared(std::function<void(const CompareRequest&)> onCompared) override {
        onCompared_ = std::move(onCompared);
    }
    void close() override;
    bool isClosed() const noexcept { return isClosed_; }

    std::uint64_t revision() const noexcept { return revision_; }
    std::uint64_t snapshotRevision() const noexcept { return snapshotRevision_; }
    // Comparison and page reads started, counted for tests.
    int comparisonReadCount() const noexcept { return comparisonReadCount_; }
    int pageReadCount() const noexcept { return pageReadCount_; }

signals:
    void changed();

private:
    template <class T>
    void assign(T& field, T value);
    void announce();
    void invalidatePendingLoad();
    void applyComparison(CompareSnapshot snapshot);
    void refreshOutdatedReferences();
    std::optional<std::string> outdatedReferenceName(const CompareResolvedEndpoint& endpoint) const;
    void setLoadingMore(CompareSide side, bool loading);
    static void stop(std::optional<std::stop_source>& task);

    std::optional<CompareEndpoint> endpointA_;
    std::optional<CompareEndpoint> endpointB_;
    CompareMode mode_ = CompareMode::endpoints;
    std::optional<CompareSnapshot> comparison_;
    std::optional<RepositoryPath> selectedFile_;
    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    std::vector<std::string> outdatedReferences_;
    std::vector<CompareCommit> commitsUniqueToA_;
    std::vector<CompareCommit> commitsUniqueToB_;
    bool isLoadingMoreA_ = false;
    bool isLoadingMoreB_ = false;
    std::string fileSearchText_;
    std::unique_ptr<RepositoryDiffStore> diffReview_;
    std::unique_ptr<RepositoryReviewLayoutStore> ownLayout_;
    RepositoryReviewLayoutStore* reviewLayout_ = nullptr;
    RepositorySnapshot repositorySnapshot_;
    GitReferenceSelection references_;

    std::shared_ptr<RepositorySession> session_;
    ReadComparison readComparison_;
    ReadCommitPage readCommitPage_;
    WorkerPool* pool_ = nullptr;
    std::optional<std::stop_source> task_;
    std::optional<std::stop_source> pageTaskA_;
    std::optional<std::stop_source> pageTaskB_;
    std::uint64_t revision_ = 0;
    std::uint64_t snapshotRevision_ = 0;
    bool isClosed_ = false;
    std::function<void(const CompareRequest&)> onCompared_;

    TurnChangeNotice changeNotice_;
    int comparisonReadCount_ = 0;
    int pageReadCount_ = 0;
};

} // namespace vandrel
