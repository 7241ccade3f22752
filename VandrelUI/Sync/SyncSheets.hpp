#pragma once

// The code generator for Qt objects cannot read some of these headers; it needs none of them.
#ifndef Q_MOC_RUN
#include "VandrelUI/Repository/RepositorySubStores.hpp"
#include "VandrelUI/Sync/SyncSheetChrome.hpp"
#endif

#include <QObject>
#include <QPointer>
#include <memory>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QStackedWidget;

namespace vandrel {

class RepositoryStore;
class RepositorySyncStore;
class SyncSheetHeader;
class SyncSheetActionBar;
class SingleLineValueLabel;

namespace SyncSheetText {
inline constexpr std::string_view fetchRemoteTitle = "Fetch Remote";
inline constexpr std::string_view remote = "Remote";
inline constexpr std::string_view chooseRemote = "Choose a remote";
inline constexpr std::string_view fetchExplanation =
    "Fetch downloads refs and prunes remote-tracking branches without changing the working copy.";
inline constexpr std::string_view fetch = "Fetch";

inline constexpr std::string_view chooseUpstream = "Choose Upstream";
inline constexpr std::string_view remoteBranches = "Remote branches";
inline constexpr std::string_view forcePushReview = "Force push review";
inline constexpr std::string_view setUpstreamAndPullWithMerge = "Set Upstream & Pull with Merge";
inline constexpr std::string_view setUpstreamAndPullWithRebase = "Set Upstream & Pull with Rebase";
inline constexpr std::string_view publishBranch = "Publish Branch";
inline constexpr std::string_view republishBranch = "Republish Branch";
inline constexpr std::string_view commitAndPublish = "Commit & Publish";
inline constexpr std::string_view commitAndPush = "Commit & Push";
inline constexpr std::string_view changeUpstream = "Change Upstream";
inline constexpr std::string_view setUpstream = "Set Upstream";
inline constexpr std::string_view localBranch = "Local Branch";
inline constexpr std::string_view remoteBranch = "Remote Branch";
inline constexpr std::string_view setAsUpstream = "Set as upstream";
inline constexpr std::string_view filterRemoteBranches = "Filter remote branches";
inline constexpr std::string_view noMatchingRemoteBranches = "No matching remote branches";
inline constexpr std::string_view destination = "Destination";
inline constexpr std::string_view chooseValidDestination = "Choose a valid remote and branch";
inline constexpr std::string_view chooseARemote = "Choose a remote.";
inline constexpr std::string_view chooseOrEnterBranch = "Choose or enter a branch name.";
inline constexpr std::string_view invalidRemoteOrBranch = "The remote or branch name is not valid.";
inline constexpr std::string_view tracksPrefix = "tracks ";

inline constexpr std::string_view forcePushWithLease = "Force Push with Lease";
inline constexpr std::string_view checkingDestination = "Checking the exact push destination\u2026";
inline constexpr std::string_view nothingSentUntilConfirm = "No commits are sent until you confirm.";
inline constexpr std::string_view local = "Local";
inline constexpr std::string_view leaseObserved = "Lease observed";
inline constexpr std::string_view pushDestination = "Push destination";
inline constexpr std::string_view expectedPrefix = "Expected ";
inline constexpr std::string_view replaceWarning =
    "This can replace commits on the remote branch. Other people may depend on that history.";
inline constexpr std::string_view leaseExplanation =
    "The push succeeds only if the remote branch still points to the observed commit. Vandrel never retries "
    "with an unprotected force push.";
inline constexpr std::string_view couldNotPrepare = "Could not prepare Force Push";
inline constexpr std::string_view resolveAndReview =
    "Cancel, resolve the issue, and review again. Nothing was pushed.";
} // namespace SyncSheetText

// A relative date in words with wide units ("yesterday", "5 minutes ago", "in 2 hours").
std::string relativeDateText(double secondsFromNow);

// The "Fetch Remote" sheet: one remote of the repository to fetch with pruning.
class FetchRemoteChooser final : public SyncSheetDialog {
    Q_OBJECT

public:
    static constexpr QSize sheetSize{440, 230};

    FetchRemoteChooser(std::shared_ptr<RepositoryStore> store, std::shared_ptr<RepositorySyncStore> sync,
                       QWidget* parent);

private:
    void render();

    std::shared_ptr<RepositoryStore> store_;
    std::shared_ptr<RepositorySyncStore> sync_;
    QComboBox* remotes_;
    SyncSheetActionBar* actions_;
};

// Where a local branch is tracked or published: a list of remote branches for the tracking intents, a
// remote and branch entry for the publishing ones. Edits only its own copy of the draft.
class UpstreamEditorView final : public SyncSheetDialog {
    Q_OBJECT

public:
    static constexpr int width = 480;
    static constexpr int publishingHeight = 340;
    static constexpr int trackingHeight = 440;

    UpstreamEditorView(std::shared_ptr<RepositoryStore> store, std::shared_ptr<RepositorySyncStore> sync,
                       UpstreamDraft draft, QWidget* parent);

    const UpstreamDraft& draft() const noexcept { return draft_; }
    bool isPublishing() const;
    // The draft can be carried out as it stands.
    bool canConfirm() const;

private:
    void render();
    void confirm();

    std::shared_ptr<RepositoryStore> store_;
    std::shared_ptr<RepositorySyncStore> sync_;
    UpstreamDraft draft_;
    bool rendering_ = false;
    QComboBox* remotes_ = nullptr;
    QLineEdit* branch_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* emptyList_ = nullptr;
    SingleLineValueLabel* destinationLocal_;
    SingleLineValueLabel* destinationRemote_;
    QLabel* destinationMissing_;
    QLabel* warning_;
    SyncSheetActionBar* actions_;
};

// The review of a force push with lease: checking, ready or failed, as the store says.
class ForcePushPreview final : public SyncSheetDialog {
    Q_OBJECT

public:
    static constexpr QSize sheetSize{680, 460};

    ForcePushPreview(std::shared_ptr<RepositoryStore> store, std::shared_ptr<RepositorySyncStore> sync,
                     QWidget* parent);

    bool canConfirm() const;

private:
    void render();

    std::shared_ptr<RepositoryStore> store_;
    std::shared_ptr<RepositorySyncStore> sync_;
    QStackedWidget* states_;
    QLabel* localReference_;
    QLabel* localObject_;
    QLabel* remoteReference_;
    QLabel* remoteObject_;
    QWidget* leaseRow_;
    QLabel* leaseObserved_;
    QWidget* destinationRow_;
    QLabel* destination_;
    QLabel* failure_;
    SyncSheetActionBar* actions_;
};

// Shows a window's three sync sheets while the stores say they are presented, one upstream editor per
// draft, and hands every close back to the stores. Each sheet holds automatic fetch back while shown.
class RepositorySyncSheets final : public QObject {
    Q_OBJECT

public:
    RepositorySyncSheets(std::shared_ptr<RepositoryStore> store, QWidget* window);

    FetchRemoteChooser* fetchChooser() const { return chooser_; }
    UpstreamEditorView* upstreamEditor() const { return editor_; }
    ForcePushPreview* forcePushPreview() const { return forcePush_; }

private:
    void update();
    void guard(QWidget* sheet);

    std::shared_ptr<RepositoryStore> store_;
    std::shared_ptr<RepositorySyncStore> sync_;
    QPointer<QWidget> window_;
    QPointer<FetchRemoteChooser> chooser_;
    QPointer<UpstreamEditorView> editor_;
    QPointer<ForcePushPreview> forcePush_;
    bool updateQueued_ = false;
};

} // namespace vandrel
