#pragma once

// The code generator for Qt objects cannot read some of these headers; it needs none of them.
#ifndef Q_MOC_RUN
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#endif

#include "VandrelUI/Merge/RebaseOperationViews.hpp"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace vandrel {

class MergeActivityIndicator;
class RepositoryMergeStore;
class VandrelQuietButton;

namespace MergeWorkspaceText {
inline constexpr std::string_view editMessage = "Edit merge commit message";
inline constexpr std::string_view commitMessage = "Commit message";
inline constexpr std::string_view edit = "Edit\u2026";
inline constexpr std::string_view messageRequired = "A message is required to complete the merge";
inline constexpr std::string_view messageEditor = "Merge commit message";
inline constexpr std::string_view conflictNotes =
    "Git\u2019s conflict notes are included. Review the message before completing.";
inline constexpr std::string_view expanded = "Expanded";
inline constexpr std::string_view collapsed = "Collapsed";
inline constexpr std::string_view details = "Details\u2026";
inline constexpr std::string_view abortMerge = "Abort Merge\u2026";
inline constexpr std::string_view completeMerge = "Complete Merge";
inline constexpr std::string_view mergeStatus = "Merge Status";

inline constexpr std::string_view abortTitle = "Abort Merge";
inline constexpr std::string_view unavailableDestination = "Unavailable destination";
inline constexpr std::string_view unavailable = "Unavailable";
inline constexpr std::string_view originalHEAD = "Original HEAD";
inline constexpr std::string_view abortExplanation =
    "Git will try to restore the original branch state. Current conflict-resolution edits will be discarded. "
    "Pre-existing changes from an externally started merge may not be recoverable. Vandrel will not use reset if "
    "abort fails.";
inline constexpr std::string_view exactToken = "Exact Operation Token";
inline constexpr std::string_view currentHEADPrefix = "Current HEAD: ";
inline constexpr std::string_view incomingPrefix = "Incoming MERGE_HEAD: ";
inline constexpr std::string_view operationChanged =
    "The operation changed. Close this confirmation and refresh before trying again.";
} // namespace MergeWorkspaceText

// The collapsed panel's one line: the first non-empty line of the message, untrimmed, where LF, VT, FF,
// CR, CR LF, NEL, U+2028 and U+2029 end lines; the fixed request for a message when there is none.
QString mergeMessageSummary(const QString& message);
// Git prepared the stopped merge's message with its conflict notes ("# Conflicts:", case as written).
// Only Git's message counts, never the text as edited.
bool mergeMessageHasConflictNotes(const RepositoryOperationContext& context);

// The stopped merge's commit message panel, placed by the operation workspace between its file list
// and its footer: a header that opens and closes it, with the message's first line while closed, and the
// editor of the message that completing the merge will use. Everything it shows and edits lives in the
// merge store; it keeps only whether it is open, which starts closed.
class MergeWorkspaceDetails : public QWidget {
    Q_OBJECT
public:
    static constexpr int headerHeight = 44;
    static constexpr int editorAreaHeight = 140;
    static constexpr int editorHeight = 96;

    MergeWorkspaceDetails(RepositoryMergeStore& merge, RepositoryOperationContext context,
                          QWidget* parent = nullptr);
    void setContext(RepositoryOperationContext context);

    bool showsMessage() const noexcept { return showsMessage_; }
    void setShowsMessage(bool value);
    void render();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void queueRender();
    void refreshSummary();
    // The editor's text with its block breaks as LF.
    std::string editorText() const;

    QPointer<RepositoryMergeStore> merge_;
    RepositoryOperationContext context_;
    bool showsMessage_ = false;
    VandrelQuietButton* header_;
    QLabel* chevron_;
    QLabel* summary_;
    QLabel* edit_;
    QWidget* editorArea_;
    QPlainTextEdit* editor_;
    QLabel* notes_;
    // What the store held when the editor was last filled from it.
    std::string filledFrom_;
    bool filling_ = false;
    bool renderQueued_ = false;
};

// "Merge Status": what blocks completing the merge and what the last attempt reported, under the
// footer's "Details…".
class MergeStatusPopover final : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 360;
    static constexpr int maximumListHeight = 240;

    explicit MergeStatusPopover(QWidget* parent);
    void setTexts(const std::optional<std::string>& blocker, const std::optional<std::string>& diagnostic);
    // Puts the keyboard focus on the first text shown, or on the popover when none is, so that a screen
    // reader reads it as it opens.
    void focusFirstText();

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QScrollArea* scroll_;
    QWidget* content_;
    QLabel* blocker_;
    QLabel* diagnostic_;
};

// The bar at the bottom of a stopped merge's workspace: its completion status, what still blocks it, and
// the abort and complete buttons.
class MergeOperationFooter : public QWidget {
    Q_OBJECT
public:
    static constexpr int footerHeight = 76;

    explicit MergeOperationFooter(RepositoryMergeStore& merge, QWidget* parent = nullptr);

    bool showsRequirements() const noexcept { return showsRequirements_; }
    void setShowsRequirements(bool value);
    MergeStatusPopover* popover() const noexcept { return popover_; }
    void render();

private:
    void queueRender();

    QPointer<RepositoryMergeStore> merge_;
    bool showsRequirements_ = false;
    MergeActivityIndicator* activity_;
    QLabel* status_;
    QPushButton* details_;
    QPushButton* abort_;
    QPushButton* complete_;
    QPointer<MergeStatusPopover> popover_;
    bool renderQueued_ = false;
};

// The confirmation of aborting a stopped merge: the exact token the abort is bound to (every object ID
// in full), what the abort does, and a refusal while the repository no longer holds that merge.
// 560 x 320, window-modal; "Abort Merge" is never the default button, Escape cancels.
class MergeAbortSheet final : public OperationConfirmationShell {
    Q_OBJECT
public:
    static constexpr QSize sheetSize{560, 320};

    explicit MergeAbortSheet(RepositoryMergeStore& merge, QWidget* parent);
    void render();
    bool detailsExpanded() const noexcept { return detailsExpanded_; }

private:
    QPointer<RepositoryMergeStore> merge_;
    bool detailsExpanded_ = false;
    QLabel* destination_;
    QLabel* originalHEAD_;
    QToolButton* tokenToggle_;
    QWidget* token_;
    QLabel* currentHEAD_;
    QLabel* incoming_;
    QLabel* warning_;
    bool renderQueued_ = false;
};

} // namespace vandrel
