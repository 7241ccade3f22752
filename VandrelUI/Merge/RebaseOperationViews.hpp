#pragma once

#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelDomain/Records/OperationReceipt.hpp"
#include "VandrelDomain/Remotes/GitRemote.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QAbstractListModel>
#include <QDialog>
#include <QListView>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class QVBoxLayout;

namespace vandrel {

class RepositoryRebaseStore;
class RepositoryStore;

namespace RebaseViewText {
inline constexpr std::string_view sheetTitle = "Rebase Current Branch";
inline constexpr std::string_view searchPlaceholder = "Search branches\u2026";
inline constexpr std::string_view targetsLabel = "Rebase target branches";
inline constexpr std::string_view local = "Local";
inline constexpr std::string_view remote = "Remote";
inline constexpr std::string_view rebaseOnto = "Rebase onto ";
inline constexpr std::string_view selected = "Selected";
inline constexpr std::string_view notSelected = "Not selected";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view refreshPreview = "Refresh Preview";
inline constexpr std::string_view chooseTarget = "Choose a target branch";
inline constexpr std::string_view chooseTargetNote =
    "Vandrel will calculate the exact commits before anything changes.";
inline constexpr std::string_view current = "CURRENT";
inline constexpr std::string_view onto = "ONTO";
inline constexpr std::string_view base = "BASE";
inline constexpr std::string_view noCommonAncestor = "No common ancestor";
inline constexpr std::string_view alreadyBasedHeadline = "Branch is already based on this target";
inline constexpr std::string_view fastForwardHeadline = "Branch can move forward without replaying commits";
inline constexpr std::string_view unsupportedHeadline = "Rebase is unsupported";
inline constexpr std::string_view showAll = "Show All";
inline constexpr std::string_view calculating = "Calculating impact\u2026";
inline constexpr std::string_view calculatingLabel = "Calculating rebase impact";
inline constexpr std::string_view noMergeBase = "The branches do not share a merge base.";
inline constexpr std::string_view changesMessage =
    "Commit or discard staged, unstaged, and untracked changes before rebasing.";
inline constexpr std::string_view conflictsMessage =
    "Conflicts cannot be predicted. Original HEAD is recorded for recovery.";
inline constexpr std::string_view rebase = "Rebase";
inline constexpr std::string_view alreadyBased = "Already Based";
inline constexpr std::string_view moveForward = "Move Branch Forward";
inline constexpr std::string_view cannotRebase = "Cannot Rebase";

inline constexpr std::string_view skipTitle = "Skip Replayed Commit";
inline constexpr std::string_view skipCommit = "Skip Commit";
inline constexpr std::string_view stoppedCommit = "Stopped commit";
inline constexpr std::string_view description = "Description";
inline constexpr std::string_view unavailable = "Unavailable";
inline constexpr std::string_view messageUnavailable = "Commit message unavailable";
inline constexpr std::string_view skipExplanation =
    "Changes from this commit will not be applied to the rebased branch.";
inline constexpr std::string_view abortExplanation =
    "Aborting restores the original branch state and discards current conflict-resolution edits.";
inline constexpr std::string_view retryReview = "Retry";
inline constexpr std::string_view branch = "Branch";
inline constexpr std::string_view currentHEAD = "Current HEAD";
inline constexpr std::string_view originalHEAD = "Original HEAD";

inline constexpr std::string_view copyDetails = "Copy Details";
inline constexpr std::string_view copyDetailsHelp = "Copy exact refs and object IDs";
inline constexpr std::string_view dismiss = "Dismiss";
} // namespace RebaseViewText

// The confirmation's sentence that `action` ("Skip", "Abort") discards the uncommitted changes to `paths`
// too, naming the first few: "Skip also discards uncommitted changes to 1 other file: NOTES".
std::string otherChangesSentence(std::string_view action, const std::vector<RepositoryPath>& paths);

// The caption of a target row: "Local" for a local branch; otherwise the longest remote name (the first
// among equals) that the short name starts with followed by "/", or "Remote".
std::string rebaseTargetCaption(const GitReference& reference, const std::vector<GitRemote>& remotes);
// The start button's title for the store's preview.
std::string rebaseStartTitle(const RepositoryRebaseStore& rebase);
// The footer's message for the store and whether the window's working tree has changes.
std::string rebaseFooterMessage(const RepositoryRebaseStore& rebase);
// The impact's headline for the store's preview; empty without one.
std::string rebaseImpactHeadline(const RepositoryRebaseStore& rebase);

// The target rows: the short name shown, the caption beside it, the full name under `fullNameRole`.
class RebaseTargetModel final : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int fullNameRole = Qt::UserRole + 1;
    static constexpr int captionRole = Qt::UserRole + 2;
    static constexpr int selectedRole = Qt::UserRole + 3;
    static constexpr int localRole = Qt::UserRole + 4;

    explicit RebaseTargetModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // Resets the rows only when they differ; a changed selection repaints only. The rows are positions
    // in `targets`, which the model keeps alive.
    void setTargets(std::shared_ptr<const std::vector<GitReference>> targets, std::vector<int> rows,
                    const std::vector<GitRemote>& remotes, const std::optional<GitReferenceName>& selected);
    // The reference of a row.
    const GitReference& target(int row) const;
    // The first row that is the selected target; none when it is not listed.
    std::optional<int> selectedRow() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The list asks for the index of every row each time it lays itself out (twice a row, for 20,000
    // targets on each keystroke of the search): made here without the base class's virtual calls.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    int resetCount() const noexcept { return resetCount_; }

private:
    std::shared_ptr<const std::vector<GitReference>> targets_;
    std::vector<int> rows_;
    std::optional<GitReferenceName> selected_;
    std::vector<GitRemote> remotes_;
    int resetCount_ = 0;
};

// The target list: Up and Down move the selection (the ends choose their row again); Left and Right do
// nothing. Its selection model holds the chosen target.
class RebaseTargetList final : public QListView {
    Q_OBJECT

public:
    explicit RebaseTargetList(QWidget* parent = nullptr);

    // Whether the last press was on the row selected already (a click that chooses it again).
    bool pressedSelectedRow() const { return pressedSelectedRow_; }

signals:
    void moveSelection(int delta);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool pressedSelectedRow_ = false;
};

// What rebasing onto the chosen target does: the current, target and base commits, the headline, the
// commits to replay and the notes; a translucent overlay covers it while a preview loads.
class RebaseImpactPane final : public QWidget {
    Q_OBJECT

public:
    RebaseImpactPane(RepositoryRebaseStore& rebase, VandrelDensity density, QWidget* parent = nullptr);
    void render();
    int commitRowCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    RepositoryRebaseStore& rebase_;
    VandrelDensity density_;
    QWidget* placeholder_;
    QWidget* impact_;
    QLabel* source_;
    QLabel* sourceObject_;
    QLabel* target_;
    QLabel* targetObject_;
    QLabel* base_;
    QLabel* headline_;
    QPushButton* showAll_;
    QTableWidget* commits_;
    QLabel* mergeNote_;
    QLabel* unrelatedNote_;
    QWidget* overlay_;
    std::vector<GitObjectID> shownCommits_;
};

// The rebase preview sheet: window-modal, 960 x 560; targets and impact side by side, and a footer with
// the message, Cancel and the start button (Ctrl+Return while it is enabled).
class RebasePreviewSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize sheetSize{960, 560};

    RebasePreviewSheet(std::shared_ptr<RepositoryStore> store, RepositoryRebaseStore& rebase,
                       QWidget* parent);
    void reject() override;
    void closeQuietly();
    void render();

    QLineEdit* search() const noexcept { return search_; }
    RebaseTargetList* list() const noexcept { return list_; }
    RebaseTargetModel* model() const noexcept { return model_; }
    RebaseImpactPane* impact() const noexcept { return impact_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void start();
    void move(int delta);

    std::shared_ptr<RepositoryStore> store_;
    RepositoryRebaseStore& rebase_;
    QLineEdit* search_;
    RebaseTargetList* list_;
    RebaseTargetModel* model_;
    QSplitter* splitter_;
    RebaseImpactPane* impact_;
    QLabel* message_;
    QPushButton* cancel_;
    QPushButton* refresh_;
    QPushButton* start_;
    bool closing_ = false;
    bool renderQueued_ = false;
    bool applying_ = false;
    bool syncingSelection_ = false;
};

// The frame of the skip and abort confirmations: a header with the symbol and title, the body, and a
// bar with Cancel and the destructive button. No button answers Return; Escape cancels.
class OperationConfirmationShell : public QDialog {
    Q_OBJECT

public:
    OperationConfirmationShell(QWidget* parent, const QString& objectName, QSize size);
    void reject() override;
    void closeQuietly();

protected:
    // Sets the texts, the enabled state and the body's rows afresh. An empty symbol shows the title alone.
    void setHeader(std::string_view symbol, const QString& title);
    void setPrimary(const QString& title, bool disabled);
    QVBoxLayout* clearedBody();

    std::function<void()> primaryAction;
    std::function<void()> cancelAction;

private:
    QLabel* symbol_;
    QLabel* title_;
    QWidget* body_;
    QPushButton* cancel_;
    QPushButton* primary_;
    bool closing_ = false;
};

// "Skip Replayed Commit" or "Abort <operation>", built from the window store each time it changes.
class RebaseConfirmationDialog final : public OperationConfirmationShell {
    Q_OBJECT

public:
    enum class Kind { skip, abort };

    RebaseConfirmationDialog(std::shared_ptr<RepositoryStore> store, Kind kind, QWidget* parent);
    void render();

private:
    std::shared_ptr<RepositoryStore> store_;
    Kind kind_;
    bool renderQueued_ = false;
};

// The bar of a finished operation: what happened, Copy Details and Dismiss.
class OperationReceiptView final : public QWidget {
    Q_OBJECT

public:
    OperationReceiptView(const OperationReceipt& receipt, std::function<void()> dismiss,
                         QWidget* parent = nullptr);

    const OperationReceipt& receipt() const noexcept { return receipt_; }
    static std::string headline(const OperationReceipt& receipt);
    // Seven lines, joined by LF, nothing shortened.
    static std::string detailsText(const OperationReceipt& receipt);
    void copyDetails() const;

private:
    OperationReceipt receipt_;
};

// Shows the rebase preview and the skip and abort confirmations while the rebase store's flags say so,
// and hands every close back to them.
class RebaseFlowSheets final : public QObject {
    Q_OBJECT

public:
    RebaseFlowSheets(std::shared_ptr<RepositoryStore> store, QWidget* window);
    RebasePreviewSheet* preview() const { return preview_; }
    RebaseConfirmationDialog* skipConfirmation() const { return skip_; }
    RebaseConfirmationDialog* abortConfirmation() const { return abort_; }

private:
    void update();

    std::shared_ptr<RepositoryStore> store_;
    QPointer<QWidget> window_;
    QPointer<RebasePreviewSheet> preview_;
    QPointer<RebaseConfirmationDialog> skip_;
    QPointer<RebaseConfirmationDialog> abort_;
    bool updateQueued_ = false;
};

} // namespace vandrel
