/*
 * Shows a pending file action in a modal sheet, lets the user confirm or cancel it, and then
 * reports what happened to each file. The facts about the action are read from the store: the
 * buttons and shortcuts only call into it, and its changed signal runs refresh(), which brings the
 * title, footer and body in line with it. The body is a single widget in a scroll area, replaced
 * as a whole when a key built from the store's state differs from the last one shown. Closing is a
 * request too: every way out ends in the store's dismiss().
 */
#include "VandrelUI/WorkingCopy/WorkingCopyFileActionSheet.hpp"

#include "VandrelPlatform/Text.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/StatusMarks.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/RepositoryFileOperationStore.hpp"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vandrel {
namespace {

// Used for file names, paths and messages that must appear exactly as given. Plain text is forced
// because a QLabel otherwise guesses the format, and a file called "<b>x</b>" would show as a bold
// x. The text can be selected with the mouse so that a path or a message can be copied.
QLabel* verbatim(const QString& text, QWidget* parent, bool monospaced, bool small = false) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (monospaced) {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (small) {
            font.setPointSizeF(font.pointSizeF() * 0.85);
        }
        label->setFont(font);
    }
    return label;
}

QLabel* semiboldWrapped(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A palette role instead of a fixed color, so the label follows the palette when it changes.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Picks the singular text for exactly 1 and otherwise puts the number in place of "%lld": 3 gives
// "Stage 3 Files" and 0 gives "Stage 0 Files". The plural text must contain "%lld", since
// replace() throws std::out_of_range when find() returns npos.
std::string countedText(std::string_view one, std::string_view many, std::size_t count) {
    if (count == 1) {
        return std::string(one);
    }
    std::string text(many);
    text.replace(text.find("%lld"), 4, std::to_string(count));
    return text;
}

} // namespace

namespace FileActionSheetText {

// The retained case is tested before the action and wins over it. explanation() tests in the same
// order, so that heading and body text describe the same operation; keep the two in step.
std::string title(WorkingCopyFileAction action, bool retainsUntracked) {
    if (retainsUntracked) {
        return "Discard Tracked Unstaged Changes";
    }
    switch (action) {
    case WorkingCopyFileAction::stage:
        return "Stage Files";
    case WorkingCopyFileAction::unstage:
        return "Unstage Files";
    case WorkingCopyFileAction::discard:
        return "Discard Changes";
    case WorkingCopyFileAction::moveToTrash:
        return "Move Files to Trash";
    }
    // Reached only by a value outside the four enumerators. The switch has no default, which lets
    // a compiler warn here when an enumerator is added.
    return {};
}

std::string explanation(WorkingCopyFileAction action, bool retainsUntracked) {
    if (retainsUntracked) {
        return "Discard unstaged edits in the tracked files listed below, restoring their index versions. "
               "Staged "
               "changes, commits and branches stay unchanged. Untracked files are kept on disk.";
    }
    switch (action) {
    case WorkingCopyFileAction::stage:
        return "Stage the selected files. Their changes will be included in the next commit.";
    case WorkingCopyFileAction::unstage:
        return "Remove the selected changes from the index. Working files stay on disk.";
    case WorkingCopyFileAction::discard:
        return "Restore these working files to their index versions. Unstaged changes will be removed; "
               "staged "
               "changes are kept.";
    case WorkingCopyFileAction::moveToTrash:
        return "Move these working files to the Trash. Tracked files will appear as unstaged deletions. "
               "Staged "
               "content stays unchanged; nothing is staged or committed.";
    }
    return {};
}

// The count is the number of paths the action covers. Untracked files that are kept on disk are
// listed separately by refresh() and are not added to it.
std::string confirmTitle(WorkingCopyFileAction action, std::size_t count) {
    switch (action) {
    case WorkingCopyFileAction::stage:
        return countedText("Stage 1 File", "Stage %lld Files", count);
    case WorkingCopyFileAction::unstage:
        return countedText("Unstage 1 File", "Unstage %lld Files", count);
    case WorkingCopyFileAction::discard:
        return countedText("Discard Changes in 1 File", "Discard Changes in %lld Files", count);
    case WorkingCopyFileAction::moveToTrash:
        return countedText("Move 1 File to Trash", "Move %lld Files to Trash", count);
    }
    return {};
}

// Writes each byte as two uppercase digits with a space between bytes: the bytes of "a" followed
// by 0xFF become "61 FF". Empty input gives an empty string.
std::string hexadecimalBytes(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0xC3 is negative, and shifting it would give a
        // negative index into digits. As unsigned, 0xC3 yields 0xC and 0x3, hence "C3".
        const auto value = static_cast<unsigned char>(byte);
        if (!text.empty()) {
            text += ' ';
        }
        text += digits[value >> 4U];
        text += digits[value & 0x0FU];
    }
    return text;
}

} // namespace FileActionSheetText

// Builds the fixed frame of the sheet: title, scrolling body and footer. Texts, visibility and the
// body's content are left to refresh(). The store is held by reference and must outlive the sheet.
WorkingCopyFileActionSheet::WorkingCopyFileActionSheet(RepositoryFileOperationStore& store, QWidget* parent)
    : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("vandrel.fileAction.sheet"));
    // Blocks input to the parent window and its ancestors, not to other windows of the
    // application.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(560, 440);
    resize(680, 500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("vandrel.fileAction.title"));
    title_->setContentsMargins(20, 0, 20, 0);
    title_->setFixedHeight(44);
    QFont heading = title_->font();
    heading.setWeight(QFont::DemiBold);
    title_->setFont(heading);
    layout->addWidget(title_);
    auto* topDivider = new QFrame(this);
    topDivider->setFrameShape(QFrame::HLine);
    layout->addWidget(topDivider);
    body_ = new QScrollArea(this);
    body_->setObjectName(QStringLiteral("vandrel.fileAction.body"));
    // Makes the content follow the viewport's width; the word-wrapped labels need this to break
    // long names at the visible edge.
    body_->setWidgetResizable(true);
    body_->setFrameShape(QFrame::NoFrame);
    // The body is the only row with a stretch factor, so extra height goes to it while title and
    // footer keep their fixed heights.
    layout->addWidget(body_, 1);
    auto* bottomDivider = new QFrame(this);
    bottomDivider->setFrameShape(QFrame::HLine);
    layout->addWidget(bottomDivider);
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("vandrel.fileAction.footer"));
    footer->setFixedHeight(56);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(8);
    activity_ = new QLabel(StatusMarks::busy(), footer);
    // The fixed size keeps the footer from shifting when refresh() empties the mark.
    activity_->setFixedSize(16, 16);
    setHiddenFromAccessibility(*activity_, true, QAccessible::ProgressBar);
    status_ = secondaryLabel({}, footer);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), footer);
    confirm_ = new QPushButton(footer);
    confirm_->setObjectName(QStringLiteral("vandrel.fileAction.confirm"));
    done_ = new QPushButton(QStringLiteral("Done"), footer);
    done_->setObjectName(QStringLiteral("vandrel.fileAction.done"));
    // The action is the store's for as long as the sheet is up: it was set before the sheet opened.
    // Discard and Move to Trash lose work and are drawn in red; only Ctrl+Return confirms, never Return.
    const WorkingCopyFileAction action = store_.action();
    VandrelTheme* theme = VandrelTheme::of(parent);
    primaryActionButtonFill(confirm_, theme,
                            action == WorkingCopyFileAction::discard ||
                                action == WorkingCopyFileAction::moveToTrash);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // click one of them. Cancel needs the same setting, or Return would dismiss the sheet.
    confirm_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    primaryActionButtonStyle(done_, theme);
    row->addWidget(activity_);
    row->addWidget(status_);
    row->addStretch(1);
    row->addWidget(cancel_);
    row->addWidget(confirm_);
    row->addWidget(done_);
    layout->addWidget(footer);
    connect(cancel_, &QPushButton::clicked, this, [this] { store_.dismiss(); });
    connect(done_, &QPushButton::clicked, this, [this] { store_.dismiss(); });
    connect(confirm_, &QPushButton::clicked, this, [this] {
        // Asked again at the click, so the decision rests on the store's present state and not on
        // the enabled state last drawn.
        if (store_.canConfirm()) {
            store_.execute();
        }
    });
    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, confirm_, [this] {
            // The shortcuts belong to the sheet and stay active when the button is hidden. The
            // visibility test stops them from running the action again once a result has replaced
            // Confirm with Done.
            if (confirm_->isVisible() && store_.canConfirm()) {
                store_.execute();
            }
        });
    }
    connect(&store_, &RepositoryFileOperationStore::changed, this, &WorkingCopyFileActionSheet::refresh);
    // Must come last: refresh() uses the widgets created above. shownKey_ is still empty here, so
    // this call also builds the first body.
    refresh();
}

// Replaces QDialog's own handling without calling it: this method does not itself hide the dialog
// or emit rejected(), it only asks the store to dismiss the action.
void WorkingCopyFileActionSheet::reject() {
    // Escape: nothing closes the sheet while the action is applied.
    if (!store_.isExecuting()) {
        store_.dismiss();
    }
}

// The event is refused in every case and turned into the same request as Escape. A close() called
// from code takes this path as well, so it does not close the window directly.
void WorkingCopyFileActionSheet::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

// Adds the readable name and, when the bytes are not valid UTF-8, the exact bytes in hexadecimal
// below it, since text alone cannot represent such a name exactly. The row is created without a
// parent and gets one from addWidget(), so the layout passed in must already be installed on a
// widget.
void WorkingCopyFileActionSheet::addExactFileName(QVBoxLayout* layout, const RepositoryPath& path) {
    auto* name = new QWidget;
    auto* lines = new QVBoxLayout(name);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    lines->addWidget(verbatim(visibleName(path.text()), name, true));
    if (!isValidUTF8(path.bytes)) {
        lines->addWidget(
            secondaryLabel(QStringLiteral("This filename is not valid UTF-8. Exact filename bytes:"), name));
        auto* hex = verbatim(qtText(FileActionSheetText::hexadecimalBytes(path.bytes)), name, true, true);
        hex->setObjectName(QStringLiteral("vandrel.fileAction.hexName"));
        lines->addWidget(hex);
    }
    layout->addWidget(name);
}

// Runs on every change of the store. The title and footer are updated each time, which is cheap;
// the body goes through the key comparison first.
void WorkingCopyFileActionSheet::refresh() {
    // Tests that the list exists, not that it has entries: an empty list still selects the
    // "tracked" wording, and only the expandable section further down is left out.
    const bool retains = store_.retainedUntrackedPaths().has_value();
    const WorkingCopyFileAction action = store_.action();
    title_->setText(qtText(FileActionSheetText::title(action, retains)));
    setWindowTitle(title_->text());
    const bool busy = store_.isLoading() || store_.isExecuting();
    // The label stays visible and only its text is cleared when idle, so it keeps its place in the
    // row. Being visible but empty, it is hidden from accessibility separately.
    activity_->setVisible(true);
    activity_->setText(busy ? StatusMarks::busy() : QString());
    setHiddenFromAccessibility(*activity_, !busy, QAccessible::ProgressBar);
    // Executing is tested first, so it decides the text if both states hold.
    status_->setText(store_.isExecuting() ? QStringLiteral("Applying changes\u2026")
                     : store_.isLoading() ? QStringLiteral("Checking files\u2026")
                                          : QString());
    const auto& result = store_.result();
    // A result swaps the footer's buttons: Cancel and Confirm are shown before there is one, Done
    // after.
    cancel_->setVisible(!result);
    cancel_->setEnabled(!store_.isExecuting());
    confirm_->setVisible(!result);
    confirm_->setText(qtText(FileActionSheetText::confirmTitle(action, store_.paths().size())));
    // The style's own margin leaves a long title against the border.
    confirm_->setMinimumWidth(confirm_->fontMetrics().horizontalAdvance(confirm_->text()) + 2 * 12);
    confirm_->setEnabled(store_.canConfirm());
    done_->setVisible(result.has_value());
    // Return presses Done once there is a result; before that the sheet gives Return no default
    // button.
    done_->setDefault(result.has_value());

    // The body is rebuilt only when what it lists changes.
    std::string key = std::to_string(static_cast<int>(action)) + "|" + std::to_string(store_.paths().size()) +
                      "|" + (result ? "r" : "") + "|" + store_.errorMessage().value_or("") + "|" +
                      (store_.preview() ? store_.preview()->canonicalRepositoryPath : std::string("-")) +
                      "|" + (store_.isFileScopeExpired() ? "x" : "") + (busy ? "b" : "");
    // The zero byte ends each path, which no file path can contain, so "ab", "c" and "a", "bc"
    // give different keys. Whatever the body newly comes to depend on must also enter the key, or
    // a change in it will not be drawn.
    for (const RepositoryPath& path : store_.paths()) {
        key += path.bytes;
        key += '\0';
    }
    if (key == shownKey_) {
        // Besides saving work, returning here keeps what a rebuild would lose: the open untracked
        // section and any selected text. It also keeps the outcome from being announced again.
        return;
    }
    // Must be computed before shownKey_ is overwritten, because an empty key marks the first
    // build. A later rebuild with neither result nor error, such as the end of loading, does not
    // ask for a jump to the top.
    const bool outcomeChanged =
        shownKey_.empty() || (result.has_value() || store_.errorMessage().has_value());
    shownKey_ = key;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);
    if (result) {
        auto* report = new QWidget(content);
        report->setObjectName(QStringLiteral("vandrel.fileAction.outcome"));
        auto* rows = new QVBoxLayout(report);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(16);
        // Counts only rows whose outcome is Completed; any other outcome lowers the first number
        // of the headline and brings up the note about reviewing the results.
        const auto completed = std::count_if(result->rows.begin(), result->rows.end(), [](const auto& row) {
            return std::holds_alternative<WorkingCopyFileOutcome::Completed>(row.outcome.value);
        });
        // The plural follows the total, not the completed count: "1 of 1 file completed", but "1
        // of 3 files completed".
        const QString headline =
            qtText(std::to_string(completed) + " of " + std::to_string(result->rows.size()) +
                   (result->rows.size() == 1 ? " file completed" : " files completed"));
        QLabel* headlineLabel = semiboldWrapped(headline, report);
        rows->addWidget(headlineLabel);
        body_->setAccessibleName(headline);
        // The outcome is told, and the keyboard, whose button went away with the review, goes to Done.
        tellReceipt(headlineLabel, false);
        done_->setFocus(Qt::OtherFocusReason);
        if (store_.preview()) {
            rows->addWidget(semiboldWrapped(QStringLiteral("Repository"), report));
            rows->addWidget(verbatim(qtText(store_.preview()->canonicalRepositoryPath), report, true));
        }
        if (static_cast<std::size_t>(completed) != result->rows.size()) {
            rows->addWidget(
                secondaryLabel(QStringLiteral("Review the results below. Nothing will be retried "
                                              "automatically. Close this review and select files again to "
                                              "prepare a new action."),
                               report));
        }
        for (const WorkingCopyFileResult& entry : result->rows) {
            auto* row = new QWidget(report);
            auto* lines = new QVBoxLayout(row);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(6);
            addExactFileName(lines, entry.path);
            lines->addWidget(semiboldWrapped(qtText(entry.outcome.label(action)), row));
            if (const auto message = entry.outcome.message()) {
                lines->addWidget(verbatim(qtText(*message), row, false));
            }
            // Shown whenever a location is recorded, whatever the row's outcome label says.
            if (entry.trashURL) {
                lines->addWidget(secondaryLabel(QStringLiteral("Trash location"), row));
                lines->addWidget(verbatim(visibleName(entry.trashURL->path()), row, true));
            }
            rows->addWidget(row);
        }
        column->addWidget(report);
    } else {
        // The error panel is placed above the explanation and the file list and does not replace
        // them, so the user still sees what the action covers.
        if (const auto& message = store_.errorMessage()) {
            auto* panel = new QWidget(content);
            panel->setObjectName(QStringLiteral("vandrel.fileAction.error"));
            auto* lines = new QVBoxLayout(panel);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(8);
            lines->addWidget(semiboldWrapped(QStringLiteral("\u26A0 File review needs attention"), panel));
            lines->addWidget(verbatim(qtText(*message), panel, false));
            // Once the file scope has expired no refresh is offered, and the message stands alone.
            if (!store_.isFileScopeExpired()) {
                auto* refreshButton = new QPushButton(QStringLiteral("Refresh Preview"), panel);
                refreshButton->setObjectName(QStringLiteral("vandrel.fileAction.refreshPreview"));
                // The busy state is part of the key, so its end rebuilds the body and this button
                // comes back enabled.
                refreshButton->setEnabled(!busy);
                connect(refreshButton, &QPushButton::clicked, this, [this] { store_.loadPreviewIfNeeded(); });
                lines->addWidget(refreshButton, 0, Qt::AlignLeft);
            }
            column->addWidget(panel);
        }
        column->addWidget(
            verbatim(qtText(FileActionSheetText::explanation(action, retains)), content, false));
        if (retains && !store_.retainedUntrackedPaths()->empty()) {
            // A reference into the store, used only while this body is built; the handler below
            // captures the two widgets and not the list.
            const auto& retained = *store_.retainedUntrackedPaths();
            auto* toggle = new QToolButton(content);
            toggle->setObjectName(QStringLiteral("vandrel.fileAction.retainedUntracked"));
            toggle->setCheckable(true);
            toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            toggle->setArrowType(Qt::RightArrow);
            toggle->setAutoRaise(true);
            toggle->setText(qtText("Untracked files kept on disk (" + std::to_string(retained.size()) + ")"));
            auto* group = new QWidget(content);
            auto* lines = new QVBoxLayout(group);
            lines->setContentsMargins(16, 8, 0, 0);
            lines->setSpacing(10);
            lines->addWidget(verbatim(QStringLiteral("These new files are not discarded. Use Move to Trash "
                                                     "separately if you want to remove them."),
                                      group, false));
            for (const RepositoryPath& path : retained) {
                addExactFileName(lines, path);
            }
            // Starts collapsed, in agreement with the right arrow and the unchecked toggle set
            // above.
            group->setVisible(false);
            // Toggle and group are both children of the content widget and go away together with
            // it, so the captured pointers are not used beyond one body.
            connect(toggle, &QToolButton::toggled, group, [toggle, group](bool open) {
                toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
                group->setVisible(open);
            });
            column->addWidget(toggle);
            column->addWidget(group);
        }
        if (store_.preview()) {
            auto* block = new QWidget(content);
            auto* lines = new QVBoxLayout(block);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(6);
            lines->addWidget(semiboldWrapped(QStringLiteral("Repository"), block));
            lines->addWidget(verbatim(qtText(store_.preview()->canonicalRepositoryPath), block, true));
            column->addWidget(block);
        }
        auto* list = new QWidget(content);
        auto* lines = new QVBoxLayout(list);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(10);
        const std::string header = retains ? "Files with unstaged changes (" : "Selected files (";
        const QString heading = qtText(header + std::to_string(store_.paths().size()) + ")");
        QLabel* headingLabel = semiboldWrapped(heading, list);
        lines->addWidget(headingLabel);
        QStringList names;
        // Rows and names are filled in one pass, so the names passed on with the heading have the
        // order seen on screen.
        for (const RepositoryPath& path : store_.paths()) {
            addExactFileName(lines, path);
            names << visibleName(path.text());
        }
        nameSheetSubject(*headingLabel, heading, names, body_);
        column->addWidget(list);
    }
    // Takes up spare height so that a short body stays at the top instead of spreading over the
    // viewport.
    column->addStretch(1);
    // The scroll area takes ownership of the new widget and deletes the previous one with all its
    // labels and buttons. Keep no pointer to anything inside the body beyond this point.
    body_->setWidget(content);
    if (outcomeChanged) {
        // The report or the failure is what the user reads first.
        QTimer::singleShot(0, body_, [body = body_] { body->verticalScrollBar()->setValue(0); });
    }
}

} // namespace vandrel

#include "moc_WorkingCopyFileActionSheet.cpp"
