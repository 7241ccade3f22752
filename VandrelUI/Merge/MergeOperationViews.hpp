#pragma once

// The code generator for Qt objects cannot read some of these headers; it needs none of them.
#ifndef Q_MOC_RUN
#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Commands/MergePushPlan.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#endif

#include <QAbstractListModel>
#include <QDialog>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vandrel {

class MergeAbortSheet;
class NativeInteractiveRowView;
class RepositoryMergeStore;
class RepositoryStore;

namespace MergeViewText {
inline constexpr std::string_view sheetTitle = "Merge into Current Branch";
inline constexpr std::string_view searchPlaceholder = "Search branches and tags";
inline constexpr std::string_view noMatchingSources = "No matching branches or tags";
inline constexpr std::string_view sourcesLabel = "Merge sources";
inline constexpr std::string_view impactLabel = "Merge preview";
inline constexpr std::string_view mergeFrom = "Merge from";
inline constexpr std::string_view into = "Into";
inline constexpr std::string_view chooseSource = "Choose a source";
inline constexpr std::string_view checkedOut = "Checked Out";
inline constexpr std::string_view noCheckedOutBranch = "No checked-out branch";
inline constexpr std::string_view staleNote =
    "The source or destination changed. Refresh this preview before merging.";
inline constexpr std::string_view retry = "Retry";
inline constexpr std::string_view refreshPreview = "Refresh Preview";
inline constexpr std::string_view chooseExplanation =
    "Choose the branch or tag to merge from. The checked-out branch receives its commits.";
inline constexpr std::string_view remoteNote =
    "Uses the local remote-tracking version. No Fetch runs automatically.";
inline constexpr std::string_view tagNote =
    "Merge Commit at Tag: only the commit is merged. The tag message and signature are not included.";
inline constexpr std::string_view method = "Method";
inline constexpr std::string_view fastForwardWhenPossible = "Fast-forward when possible";
inline constexpr std::string_view alwaysCreateCommit = "Always create a merge commit";
inline constexpr std::string_view alreadyIncluded =
    "Already included. The destination already contains these commits; no merge is needed.";
inline constexpr std::string_view fastForwards =
    "Fast-forward moves the destination to the incoming commit. No new commit is created.";
inline constexpr std::string_view forcedCommit =
    "A merge commit will be created, even though fast-forward is possible.";
inline constexpr std::string_view diverged =
    "The branches have diverged. A merge commit will join their histories.";
inline constexpr std::string_view unrelated =
    "These histories have no common ancestor. This merge is unsupported.";
inline constexpr std::string_view conflictsNote =
    "Conflicts may require manual resolution. This preview does not predict conflicts.";
inline constexpr std::string_view messageTitle = "Merge commit message";
inline constexpr std::string_view messageNote =
    "Confirming creates the merge commit automatically if the merge succeeds.";
inline constexpr std::string_view pushAfterMerge = "Push after merge";
inline constexpr std::string_view checkingPush = "Checking push destination\u2026";
inline constexpr std::string_view checkAgain = "Check Again";
inline constexpr std::string_view pushNote =
    "Push runs only after a successful merge. If conflicts occur, resolve and "
    "push separately. No force push or automatic publication.";
inline constexpr std::string_view exactRefs = "Exact Refs and Object IDs";
inline constexpr std::string_view incomingRef = "Incoming ref";
inline constexpr std::string_view refObject = "Ref object";
inline constexpr std::string_view incomingCommit = "Incoming commit";
inline constexpr std::string_view destinationRef = "Destination ref";
inline constexpr std::string_view currentHEAD = "Current HEAD";
inline constexpr std::string_view mergeBase = "Merge base";
inline constexpr std::string_view noCommonAncestor = "No common ancestor";
inline constexpr std::string_view incomingCommits = "Incoming Commits \u00B7 ";
inline constexpr std::string_view loadMore = "Load More";

inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view done = "Done";
inline constexpr std::string_view checkAndRetryPush = "Check & Retry Push";
inline constexpr std::string_view mergeCommitAndPush = "Merge, Commit & Push";
inline constexpr std::string_view fastForwardAndPush = "Fast-Forward & Push";
inline constexpr std::string_view fastForward = "Fast-Forward";
inline constexpr std::string_view mergeAndCommit = "Merge & Commit";
inline constexpr std::string_view pushingStatus = "Pushing the merged commit\u2026";
inline constexpr std::string_view readingStatus = "Reading local merge preview\u2026";
inline constexpr std::string_view checkOutBranchHelp = "Check out a branch before merging";
inline constexpr std::string_view currentBranch = "current branch";

inline constexpr std::string_view completedLocally = "Merge completed locally";
inline constexpr std::string_view pushingExact = "Pushing the exact merged commit\u2026";
inline constexpr std::string_view pushConfirmed = "Push confirmed";
// The confirmed push has also moved the remote-tracking branch to the commit, so the counts are current.
inline constexpr std::string_view pushConfirmedNote =
    "This commit is on the confirmed remote, and its remote-tracking branch now points to it.";
inline constexpr std::string_view pushNeedsAttention =
    "The merge is retained locally. Push still needs attention.";
inline constexpr std::string_view retryNote =
    "Check & Retry Push first checks this remote, then sends only the same "
    "merged commit if needed. It never merges again, forces a push or "
    "changes upstream settings.";

inline constexpr std::string_view fastForwardCompleted = "Fast-forward completed";
inline constexpr std::string_view mergeCommitted = "Merge committed";
inline constexpr std::string_view mergeAborted = "Merge aborted \u00B7 Original HEAD restored";
inline constexpr std::string_view incomingUnavailable = "Incoming commit unavailable";
inline constexpr std::string_view unavailable = "Unavailable";
inline constexpr std::string_view showInHistory = "Show in History";
inline constexpr std::string_view copyDetails = "Copy Details";
inline constexpr std::string_view dismiss = "Dismiss";
} // namespace MergeViewText

// The sheet's size under automated runs: VANDREL_UI_TEST_MERGE_SIZE ("900x700") when VANDREL_UI_TEST_MODE
// is exactly "1", each side raised to at least 680 by 480.
std::optional<QSize> mergeSheetTestSize(const std::map<std::string, std::string>& environment);
std::optional<QSize> mergeSheetTestSize();

// The primary action's title for the store's preview, mode and push choice.
std::string mergePrimaryActionTitle(const RepositoryMergeStore& merge);

// The merge sources as list rows: the short name shown, the full name as tooltip and accessible value,
// the kind's symbol, and the row's identifier ("vandrel.merge.source." and the full name) under
// `identifierRole`.
class MergeSourceModel final : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int identifierRole = Qt::UserRole + 1;
    static constexpr int fullNameRole = Qt::UserRole + 2;

    explicit MergeSourceModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // Resets the rows only when they differ; answers whether it did.
    bool setSources(const std::vector<GitReference>& sources);
    const std::vector<GitReference>& sources() const noexcept { return sources_; }
    // The kind's word: "Tag", "Remote branch" or "Local branch".
    static std::string_view kindLabel(GitReferenceKind kind);
    static std::string_view kindSymbol(GitReferenceKind kind);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Resets the rows, counted for tests.
    int resetCount() const noexcept { return resetCount_; }

private:
    std::vector<GitReference> sources_;
    int resetCount_ = 0;
};

// The list of merge sources: Return and keypad Enter without modifiers confirm the selected row; a row
// to reveal waits until the viewport is taller than one pixel.
class MergeSourceList final : public QListView {
    Q_OBJECT

public:
    explicit MergeSourceList(QWidget* parent = nullptr);
    void revealRow(int row);
    std::optional<int> pendingRevealRow() const noexcept { return pendingRevealRow_; }

signals:
    void confirmSelection();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void revealPending();

    std::optional<int> pendingRevealRow_;
};

// The search field over the merge sources and their list; the selection belongs to the store.
class MergeSourcesPane final : public QWidget {
    Q_OBJECT

public:
    MergeSourcesPane(RepositoryMergeStore& merge, VandrelDensity density, QWidget* parent = nullptr);

    QLineEdit* search() const noexcept { return search_; }
    MergeSourceList* list() const noexcept { return list_; }
    MergeSourceModel* model() const noexcept { return model_; }
    VandrelDensity density() const noexcept { return density_; }
    void render();

private:
    void chooseRow(int row);

    RepositoryMergeStore& merge_;
    VandrelDensity density_;
    QLineEdit* search_;
    MergeSourceList* list_;
    MergeSourceModel* model_;
    NativeInteractiveRowView* rows_;
    QLabel* empty_;
    std::optional<GitReferenceName> appliedSelection_;
    bool hoverEnabled_ = true;
    bool applying_ = false;
};

// The incoming commits as one read-only, selectable text: a row per commit, its short ID and then its
// subject, which wraps under itself. Pages are appended to the text, so a page costs what its own rows
// cost, however many rows are above it; the text is as tall as its rows and scrolls with the pane.
class MergeCommitList final : public QTextEdit {
    Q_OBJECT

public:
    explicit MergeCommitList(QWidget* parent);

    // Appends what follows the rows shown, or starts over when the rows shown are not the start of
    // `commits`.
    void setCommits(const std::vector<MergeCommit>& commits);
    int rowCount() const noexcept { return static_cast<int>(shown_.size()); }
    int rebuildCount() const noexcept { return rebuilds_; }
    // The full object ID of the row at the point of the viewport, when the point is on its short ID.
    std::optional<std::string> objectIDAt(const QPoint& point) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void appendRows(std::size_t from, const std::vector<MergeCommit>& commits);
    void writeRows(QTextDocument& target, std::size_t from, const std::vector<MergeCommit>& commits);
    void refreshHeight();

    std::vector<GitObjectID> shown_;
    // The rows again, kept beside the shown ones and measured at a width other than the one they are
    // shown at (see heightForWidth).
    std::unique_ptr<QTextDocument> probe_;
    int rebuilds_ = 0;
    int idColumn_ = 0;
};

// A note with a symbol: the text selectable and wrapping, both in one colour.
class MergeNote final : public QWidget {
    Q_OBJECT

public:
    MergeNote(std::string_view symbol, VandrelDesign::ColorRole colour, QWidget* parent);
    void setText(const QString& text);
    QString text() const;
    void setColour(VandrelDesign::ColorRole colour);
    void refreshColour();

private:
    std::string symbol_;
    VandrelDesign::ColorRole colour_;
    QLabel* icon_;
    QLabel* text_;
};

// "Push to <remote> · <branch on the remote>" and the remote's address without credentials.
class MergePushDestinationView final : public QWidget {
    Q_OBJECT

public:
    explicit MergePushDestinationView(QWidget* parent);
    void setPlan(const MergePushPlan& plan);
    QString firstLine() const;
    QString secondLine() const;

private:
    QLabel* remote_;
    QLabel* address_;
};

// What merging the chosen source would do: the header, the notes, the preview's details with the
// merge settings, the exact references and the incoming commits page by page.
class MergeImpactPane final : public QScrollArea {
    Q_OBJECT

public:
    MergeImpactPane(RepositoryMergeStore& merge, QWidget* parent = nullptr);
    void render();

    // Rows of incoming commits shown, and how often the list was built from its start.
    int commitRowCount() const;
    int commitListRebuildCount() const;
    MergeCommitList* commitList() const noexcept { return commitList_; }

private:
    QLabel* addCaption(QVBoxLayout* layout, std::string_view text, const QString& objectName);
    void renderCommits();

    RepositoryMergeStore& merge_;
    bool rendering_ = false;
    QLabel* source_;
    QLabel* destination_;
    QWidget* checkedOut_;
    MergeNote* blocker_;
    MergeNote* error_;
    QPushButton* retry_;
    MergeNote* stale_;
    QPushButton* refresh_;
    QLabel* choose_;
    QWidget* details_;
    QLabel* count_;
    QLabel* remoteNote_;
    QLabel* tagNote_;
    QComboBox* mode_;
    QLabel* disposition_;
    QLabel* conflicts_;
    QWidget* messageSection_;
    QPlainTextEdit* message_;
    QWidget* pushSection_;
    QCheckBox* push_;
    QWidget* checking_;
    MergePushDestinationView* destinationLines_;
    MergeNote* pushError_;
    QPushButton* checkAgain_;
    QLabel* pushNote_;
    QToolButton* exactToggle_;
    QWidget* exact_;
    QVBoxLayout* exactRows_;
    QLabel* commitsTitle_;
    MergeCommitList* commitList_;
    QWidget* loadMoreRow_;
    QPushButton* loadMore_;
    QLabel* loadingMore_;
    std::optional<MergeTarget> exactShownFor_;
};

// The body of the sheet after a merge with a push to follow: the merge, the destination and how the
// push stands.
class MergePushCompletion final : public QScrollArea {
    Q_OBJECT

public:
    MergePushCompletion(RepositoryMergeStore& merge, QWidget* parent = nullptr);
    void render();

private:
    RepositoryMergeStore& merge_;
    QLabel* branch_;
    QLabel* commit_;
    MergePushDestinationView* destination_;
    QWidget* pushing_;
    QWidget* confirmed_;
    MergeNote* attention_;
    QLabel* retryNote_;
};

// The sources pane and the impact pane, side by side from 800 pixels wide (a 224-pixel column, a
// one-pixel rule) and stacked below that (a 152-pixel strip on top). A density change rebuilds only the
// sources pane.
class MergeBody final : public QWidget {
    Q_OBJECT

public:
    static constexpr int sideBySideWidth = 800;
    static constexpr int sourcesWidth = 224;
    static constexpr int sourcesHeight = 152;

    MergeBody(RepositoryMergeStore& merge, VandrelDensity density, QWidget* parent = nullptr);
    void updateDensity(VandrelDensity density);
    MergeSourcesPane* sources() const noexcept { return sources_; }
    MergeImpactPane* impact() const noexcept { return impact_; }
    QWidget* separator() const noexcept { return separator_; }
    void render();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPanes();

    RepositoryMergeStore& merge_;
    VandrelDensity density_;
    MergeSourcesPane* sources_;
    QWidget* separator_;
    MergeImpactPane* impact_;
};

// A small spinning activity mark that keeps its place while idle.
class MergeActivityIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit MergeActivityIndicator(QWidget* parent);
    void setActive(bool active);
    bool isActive() const noexcept { return active_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    bool active_ = false;
    int timer_ = 0;
    int angle_ = 0;
};

// The merge sheet: window-modal, resizable between 680 x 480 and 1200 x 900 within the screen; its
// footer says what runs and offers Cancel or Done, the primary action and "Check & Retry Push".
class MergePreviewSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize minimumSheetSize{680, 480};
    static constexpr QSize idealSheetSize{920, 560};
    static constexpr QSize maximumSheetSize{1200, 900};

    MergePreviewSheet(std::shared_ptr<RepositoryStore> store, RepositoryMergeStore& merge, QWidget* parent);
    ~MergePreviewSheet() override;

    void reject() override;
    // Closes without asking the store.
    void closeQuietly();
    void render();

    MergeBody* body() const noexcept { return body_; }
    MergePushCompletion* completion() const noexcept { return completion_; }
    QLabel* status() const noexcept { return status_; }

private:
    std::shared_ptr<RepositoryStore> store_;
    RepositoryMergeStore& merge_;
    MergeBody* body_;
    MergePushCompletion* completion_;
    MergeActivityIndicator* activity_;
    QLabel* status_;
    QPushButton* close_;
    QPushButton* start_;
    QPushButton* retryPush_;
    bool closing_ = false;
    bool renderQueued_ = false;
};

// The banner of a finished merge: where it came from and went, the resulting HEAD, Show in History,
// Copy Details and Dismiss. A merge whose push after it did not publish the merged commit says so
// under its title, with a warning in place of the success mark: the merge stands, the push does not.
class MergeReceiptView final : public QWidget {
    Q_OBJECT

public:
    MergeReceiptView(const MergeReceipt& receipt, const std::optional<std::string>& pushFailure,
                     std::function<void()> showInHistory, std::function<void()> dismiss,
                     QWidget* parent = nullptr);

    const MergeReceipt& receipt() const noexcept { return receipt_; }
    static std::string title(MergeReceiptOutcome outcome);
    static std::string sourceLabel(const MergeReceipt& receipt);
    static std::string destinationLabel(const MergeReceipt& receipt);
    // Six lines, joined by LF, nothing shortened.
    static std::string detailsText(const MergeReceipt& receipt);
    void copyDetails() const;

private:
    MergeReceipt receipt_;
};

// Shows the window's merge sheet and the abort confirmation of a stopped merge while its merge store
// says they are presented, hands every close back to the store, and holds the window's automatic fetch
// while either is up.
class MergeFlowSheets final : public QObject {
    Q_OBJECT

public:
    MergeFlowSheets(std::shared_ptr<RepositoryStore> store, QWidget* window);
    MergePreviewSheet* sheet() const { return sheet_; }
    MergeAbortSheet* abortConfirmation() const;

private:
    void update();

    std::shared_ptr<RepositoryStore> store_;
    QPointer<QWidget> window_;
    QPointer<MergePreviewSheet> sheet_;
    QPointer<MergeAbortSheet> abort_;
    bool updateQueued_ = false;
};

} // namespace vandrel
