#pragma once

#ifndef Q_MOC_RUN
#include "VandrelDomain/Records/RepositorySnapshot.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelUI/Foundation/ElidingLabel.hpp"
#include "VandrelUI/Merge/MergeWorkspaceViews.hpp"
#include "VandrelUI/Operation/OperationFileList.hpp"
#endif

#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QListView;

class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vandrel {

class RepositoryStore;
struct RepositoryWorkspaceViews;

// ---- texts ----

// The reference without the first of "refs/heads/", "refs/remotes/" or "refs/tags/" that it starts with;
// any other name whole.
std::string shortReferenceName(std::string_view fullName);

// "Merge into " and the receiving branch: its short name, else the HEAD name, else "Current branch".
// The tooltip is the full branch reference or "Current branch", never the HEAD name.
std::string mergeIntoTitle(const RepositoryOperationContext& context, const RepositorySnapshot& snapshot);
std::string mergeIntoToolTip(const RepositoryOperationContext& context);
// "From " and the incoming reference's short name, else the short incoming commit, else "Incoming commit".
std::string mergeFromTitle(const RepositoryOperationContext& context);
std::string mergeFromToolTip(const RepositoryOperationContext& context);

// The branch side, " \u2192 " and the target side of a stopped rebase, cherry-pick or revert.
std::string operationBranchLine(const RepositoryOperationContext& context,
                                const RepositorySnapshot& snapshot);
// "3 of 7"; none unless both numbers are known.
std::optional<std::string> operationStepText(const RepositoryOperationContext& context);

// The six lines "Operation: ", "Branch: ", "Target: ", "Target OID: ", "Original HEAD: " and
// "Current HEAD: ", each with its full value or "Unavailable", joined by line feeds. The current HEAD
// is the snapshot's.
std::string exactOperationContext(const RepositoryOperationContext& context,
                                  const RepositorySnapshot& snapshot);

// What stands between the operation and Continue, in the order the status line tells it.
std::string operationStatusText(RepositoryOperationKind kind, bool isPerforming, std::size_t conflictCount,
                                const std::optional<std::string>& diagnostic);

// ---- pieces ----

// The pull-down of the unsaved conflict results: one item per result to open it, then a submenu that
// asks to discard one.
class UnsavedResultsButton final : public QToolButton {
    Q_OBJECT
public:
    explicit UnsavedResultsButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    void setResults(const std::vector<RepositoryPath>& paths, bool isResolving);

signals:
    void openRequested(const vandrel::RepositoryPath& path);
    void discardRequested(const vandrel::RepositoryPath& path);

private:
    std::vector<RepositoryPath> paths_;
    bool isResolving_ = false;
    bool built_ = false;
    QPointer<QMenu> discardMenu_;
};

// The ID items of the context strip, with the copy button at the trailing edge. When the three items do
// not fit at their natural width, only "Current" stays.
class OperationContextStrip final : public QWidget {
    Q_OBJECT
public:
    explicit OperationContextStrip(QWidget* parent = nullptr);
    void setIDs(const std::optional<GitObjectID>& current, const std::optional<GitObjectID>& onto,
                const std::optional<GitObjectID>& originalHEAD);
    // Names the target ID for the operation: what a rebase goes onto, the commit a cherry-pick or revert
    // applies.
    void setKind(RepositoryOperationKind kind);
    static std::string_view targetLabel(RepositoryOperationKind kind);
    bool showsAllItems() const noexcept { return showsAll_; }

signals:
    void copyRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QWidget* current_;
    QWidget* onto_;
    QWidget* original_;
    QToolButton* copy_;
    bool showsAll_ = true;
};

// The Merge Details popover: the five facts of a stopped merge in full and the copy button.
class MergeDetailsPopover final : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 440;

    explicit MergeDetailsPopover(QWidget* parent);
    void setFacts(const RepositoryOperationContext& context, const RepositorySnapshot& snapshot);
    // Puts the keyboard focus on the first fact's value, so that a screen reader reads it as it opens.
    void focusFirstValue();

signals:
    void copyRequested();
    void dismissed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    std::vector<QLabel*> values_;
};

// The view of a window's operation section: a stopped merge, rebase, cherry-pick or revert with its
// files and controls; the moment a merge is handed over or a rebase starts; the unsaved conflict results
// an ended operation left; or nothing in progress. It reads everything from the window's store on each
// of its changes and keeps only whether the Merge Details are open and which result awaits its discard.
class ActiveOperationWorkspace final : public QStackedWidget {
    Q_OBJECT
public:
    enum class State { workspace, mergeHandoff, rebaseStarting, retainedResults, noOperation };

    static constexpr int mergeHeaderHeight = 60;
    static constexpr int headerHeight = 52;
    static constexpr int stripHeight = 32;
    static constexpr int controlsHeight = 108;

    explicit ActiveOperationWorkspace(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    ~ActiveOperationWorkspace() override;

    // The state the store's values choose, by the first rule that holds.
    static State chooseState(const RepositoryStore& store);
    State state() const noexcept { return state_; }

    OperationFileList* fileList() const noexcept { return fileList_; }
    bool showsExactContext() const noexcept { return showsExactContext_; }
    const std::optional<RepositoryPath>& draftToDiscard() const noexcept { return draftToDiscard_; }
    QMessageBox* discardConfirmation() const { return discardConfirmation_.data(); }
    MergeDetailsPopover* mergeDetails() const { return mergeDetails_.data(); }

    void showMergeDetails();
    void copyExactContext();
    void openUnsavedResult(const RepositoryPath& path);
    void requestDiscard(const RepositoryPath& path);
    void confirmDiscard(const std::optional<RepositoryPath>& path);

    // Renders now what the store holds (the store's changes render one turn later).
    void render();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildContentPage();
    // Gives the keyboard to the conflicted file the selection moved to, or to the footer's action once
    // no conflict is left.
    void focusAfterSavedResolution(bool isMerge);
    void focusFooterWhenReady(bool isMerge);
    QWidget* buildPlaceholder(const char* name, const QString& title, const QString& caption);
    QWidget* buildRetainedPage();
    QWidget* buildEmptyPage();
    void scheduleRender();
    void renderWorkspace(const RepositoryOperationContext& context);
    void renderControls(const RepositoryOperationContext& context, std::size_t conflictCount);
    void renderRetained();
    void updateFileList();
    void presentDiscardConfirmation();

    std::shared_ptr<RepositoryStore> store_;
    State state_ = State::noOperation;
    bool showsExactContext_ = false;
    std::optional<RepositoryPath> draftToDiscard_;
    bool renderQueued_ = false;
    QPointer<VandrelTheme> theme_;

    QWidget* contentPage_ = nullptr;
    QWidget* handoffPage_ = nullptr;
    QWidget* startingPage_ = nullptr;
    QWidget* retainedPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;

    // The merge variant.
    QWidget* mergeHeader_ = nullptr;
    ElidingLabel* mergeInto_ = nullptr;
    ElidingLabel* mergeFrom_ = nullptr;
    QPushButton* detailsButton_ = nullptr;
    UnsavedResultsButton* mergeUnsaved_ = nullptr;
    QWidget* mergeDetailsDivider_ = nullptr;
    QPointer<MergeWorkspaceDetails> mergeWorkspaceDetails_;
    QPointer<MergeOperationFooter> mergeFooter_;
    QPointer<MergeDetailsPopover> mergeDetails_;

    // Every other kind.
    QWidget* header_ = nullptr;
    QLabel* title_ = nullptr;
    UnsavedResultsButton* unsaved_ = nullptr;
    ElidingLabel* branchLine_ = nullptr;
    QLabel* step_ = nullptr;
    QWidget* headerDivider_ = nullptr;
    OperationContextStrip* strip_ = nullptr;
    QWidget* controls_ = nullptr;
    QProgressBar* activity_ = nullptr;
    QLabel* status_ = nullptr;
    // The conflicts the status last counted, to tell it when a resolution was saved and staged.
    std::optional<std::size_t> countedConflicts_;
    QPushButton* abort_ = nullptr;
    QPushButton* skip_ = nullptr;
    QPushButton* continue_ = nullptr;

    OperationFileList* fileList_ = nullptr;
    QListView* retainedList_ = nullptr;
    QPointer<QMessageBox> discardConfirmation_;
    std::uint64_t servedFileFocusRequest_ = 0;
    bool footerFocusPending_ = false;
};

// Where a retained result's "Discard…" button sits in its row.
QRect retainedDiscardButtonRect(const QRect& row);

// Registers the workspace as the view of the operation section.
void registerOperationWorkspaceViews(RepositoryWorkspaceViews& views);

} // namespace vandrel
