/*
 * Shows a stopped merge and lets the user finish or abandon it: a row that unfolds into the commit
 * message editor, a footer with the status and its buttons, a popover that explains what stands in
 * the way, and a sheet that confirms an abort. The state lives in RepositoryMergeStore; the row,
 * the footer and the sheet listen to it and to its presentation, and answer with a queued render
 * that rereads what they show. User input travels the other way, as calls on the store. Aborting
 * takes two steps: the footer asks, and the sheet's primary action aborts. The popover knows no
 * store: the footer fills and places it, and learns from its closed signal that it has gone.
 */
#include "VandrelUI/Merge/MergeWorkspaceViews.hpp"

#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/ScaledFonts.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/VandrelQuietButton.hpp"
#include "VandrelUI/Merge/MergeOperationViews.hpp"
#include "VandrelUI/Merge/RepositoryMergeStore.hpp"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vandrel {

namespace {

namespace WorkspaceTexts = MergeWorkspaceText;
using WorkspaceColorRole = VandrelDesign::ColorRole;

// A theme found for the widget decides the colour. Without one, the appearance is derived from the
// widget's own palette, so a colour can be had in either case.
QColor mergeWorkspaceColour(const QWidget* widget, WorkspaceColorRole role) {
    if (const VandrelTheme* theme = VandrelTheme::of(widget)) {
        return theme->color(role);
    }
    return VandrelDesign::color(role, VandrelAppearance::fromPalette(widget->palette()));
}

// Sets three palette roles because widgets differ in the one they draw text with: labels use
// WindowText, editors Text and push buttons ButtonText. One call therefore suits all the kinds
// tinted here.
void mergeWorkspaceTint(QWidget* widget, WorkspaceColorRole role) {
    QPalette palette = widget->palette();
    const QColor colour = mergeWorkspaceColour(widget, role);
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

// Plain text format is set explicitly, as a QLabel otherwise guesses: a message or reference name
// that looks like markup would be rendered instead of shown as it is. The object name is optional
// and left unset when empty.
QLabel* mergeWorkspaceLabel(std::string_view text, QWidget* parent, const QString& objectName = {}) {
    auto* label = new QLabel(qtText(text), parent);
    label->setTextFormat(Qt::PlainText);
    if (!objectName.isEmpty()) {
        label->setObjectName(objectName);
    }
    return label;
}

// The disclosure's chevron, pointing right while closed and down while open.
QPixmap mergeWorkspaceChevron(bool open, const QColor& colour, qreal ratio) {
    constexpr int side = 10;
    // The pixmap is sized in device pixels but drawn in logical ones: at a ratio of 2 it holds 20
    // by 20 pixels, while the points below still lie in a 10 by 10 square. The ratio must be set
    // before the painter is opened.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (open) {
        painter.drawPolyline(QPolygonF{QPointF(2, 3.5), QPointF(5, 6.5), QPointF(8, 3.5)});
    } else {
        painter.drawPolyline(QPolygonF{QPointF(3.5, 2), QPointF(6.5, 5), QPointF(3.5, 8)});
    }
    return pixmap;
}

// Every render that a turn's announcements ask for runs once, after them.
template <class View>
void mergeWorkspaceQueue(View* view, bool& queued) {
    // The flag is raised and its former value read in one step: the first request of a turn goes
    // on to queue a call, and later ones return here until that call has run.
    if (std::exchange(queued, true)) {
        return;
    }
    // The view is also the context object, so Qt drops the queued call if the view is destroyed
    // first. That matters because the lambda holds a bare pointer to the view and a reference to
    // its flag, which must be a member of the view.
    QMetaObject::invokeMethod(
        view,
        [view, &queued] {
            // Lowered before rendering, so that a change announced during the render queues
            // another one instead of being lost.
            queued = false;
            view->render();
        },
        Qt::QueuedConnection);
}

// The range 0x0A to 0x0D covers LF, vertical tab, form feed and CR; the others are Unicode's next
// line, line separator and paragraph separator.
bool isMergeLineBreak(QChar c) {
    const char16_t unit = c.unicode();
    return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

} // namespace

// Finds the first non-empty line, or returns the "message required" text when there is none. For
// CR LF "Fix" LF "Body", the breaks at 0 and 1 only move start to 2, and the break at 5 returns
// the three characters from 2, "Fix". The loop runs one step past the last character so that a
// final line without a break is closed as well. A line of spaces counts as text.
QString mergeMessageSummary(const QString& message) {
    qsizetype start = 0;
    for (qsizetype index = 0; index <= message.size(); ++index) {
        if (index < message.size() && !isMergeLineBreak(message.at(index))) {
            continue;
        }
        // CR LF is one break, so the empty piece between them is dropped like any other empty one.
        if (index > start) {
            return message.mid(start, index - start);
        }
        start = index + 1;
    }
    return qtText(WorkspaceTexts::messageRequired);
}

// Looks in the message that came with the operation context, not in the store's text or the
// editor. The answer therefore stays the same while the user edits the notes away, until a new
// context arrives.
bool mergeMessageHasConflictNotes(const RepositoryOperationContext& context) {
    return context.merge && context.merge->message &&
           context.merge->message->find("# Conflicts:") != std::string::npos;
}

// ---- details ----

MergeWorkspaceDetails::MergeWorkspaceDetails(RepositoryMergeStore& merge, RepositoryOperationContext context,
                                             QWidget* parent)
    : QWidget(parent), merge_(&merge), context_(std::move(context)) {
    setObjectName(QStringLiteral("vandrel.merge.workspaceDetails"));
    setAutoFillBackground(true);
    QPalette surface = palette();
    surface.setColor(QPalette::Window, mergeWorkspaceColour(this, WorkspaceColorRole::surface));
    setPalette(surface);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The whole row is the button; what it shows lies over it and leaves every click to it.
    header_ = new VandrelQuietButton(QString(), this);
    header_->setObjectName(QStringLiteral("vandrel.merge.editMessage"));
    header_->setFixedHeight(headerHeight);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header_->setAccessibleName(qtText(WorkspaceTexts::editMessage));
    header_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(7);
    chevron_ = new QLabel(header_);
    chevron_->setFixedWidth(10);
    chevron_->setAlignment(Qt::AlignCenter);
    // The button says whether the message is open; its chevron says nothing more.
    setHiddenFromAccessibility(*chevron_, true);
    row->addWidget(chevron_);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(2);
    titles->addStretch(1);
    QLabel* title = mergeWorkspaceLabel(WorkspaceTexts::commitMessage, header_);
    title->setFont(scaledWidgetFont(this, 0.9, QFont::DemiBold));
    title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titles->addWidget(title);
    summary_ = mergeWorkspaceLabel({}, header_, QStringLiteral("vandrel.merge.messageSummary"));
    summary_->setFont(scaledWidgetFont(this, 0.9));
    // An ignored width keeps a long summary from widening the row: the label takes what the layout
    // leaves it, and refreshSummary() cuts the text to fit.
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    mergeWorkspaceTint(summary_, WorkspaceColorRole::textSecondary);
    titles->addWidget(summary_);
    titles->addStretch(1);
    row->addLayout(titles, 1);
    edit_ =
        mergeWorkspaceLabel(WorkspaceTexts::edit, header_, QStringLiteral("vandrel.merge.editMessage.edit"));
    edit_->setFont(scaledWidgetFont(this, 0.9));
    mergeWorkspaceTint(edit_, WorkspaceColorRole::accent);
    row->addWidget(edit_);
    for (QWidget* shown : {static_cast<QWidget*>(chevron_), static_cast<QWidget*>(title),
                           static_cast<QWidget*>(summary_), static_cast<QWidget*>(edit_)}) {
        shown->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    column->addWidget(header_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("vandrel.merge.messageArea"));
    scroll->setFixedHeight(editorAreaHeight);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    editorArea_ = scroll;
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 0, 12, 10);
    stack->setSpacing(6);
    editor_ = new QPlainTextEdit(content);
    editor_->setObjectName(QStringLiteral("vandrel.merge.completionMessage"));
    editor_->setAccessibleName(qtText(WorkspaceTexts::messageEditor));
    editor_->setFixedHeight(editorHeight);
    // Tab leaves the editor for the next control, so keyboard users are not caught in it; the tabs
    // in the text come from Git or from pasting.
    editor_->setTabChangesFocus(true);
    // Git indents the paths of its conflict notes with a tab.
    editor_->setTabStopDistance(editor_->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
    editor_->setFrameShape(QFrame::NoFrame);
    // The colour is written with its alpha, which the default name() would drop, turning a
    // translucent divider opaque.
    editor_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 4px; }")
            .arg(mergeWorkspaceColour(this, WorkspaceColorRole::divider).name(QColor::HexArgb)));
    stack->addWidget(editor_);
    notes_ = mergeWorkspaceLabel(WorkspaceTexts::conflictNotes, content,
                                 QStringLiteral("vandrel.merge.conflictNotes"));
    notes_->setWordWrap(true);
    notes_->setFont(scaledWidgetFont(this, 0.9));
    mergeWorkspaceTint(notes_, WorkspaceColorRole::textSecondary);
    stack->addWidget(notes_);
    stack->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll);

    connect(header_, &QAbstractButton::clicked, this, [this] { setShowsMessage(!showsMessage_); });
    // Typed text goes straight to the store on each change. The filling_ test stops the signal
    // that setPlainText() emits inside render() from sending the store's own text back to it.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (filling_ || !merge_) {
            return;
        }
        std::string text = editorText();
        // Noted before the store is told, so that the render which follows the store's
        // announcement finds its text equal to filledFrom_ and leaves the editor, its cursor and
        // its undo history alone.
        filledFrom_ = text;
        merge_->setCompletionMessage(std::move(text));
    });
    // The store and its presentation announce separately. Both lead to the same queue, so
    // announcements from the two in one turn cost a single render.
    connect(&merge, &RepositoryMergeStore::changed, this, &MergeWorkspaceDetails::queueRender);
    connect(&merge.presentation(), &RepositoryOperationPresentation::changed, this,
            &MergeWorkspaceDetails::queueRender);
    // Called directly rather than queued, so that the texts, the visibility of the parts and the
    // fixed height are right before the widget is first laid out.
    render();
}

// An equal context is ignored. A different one renders at once, though only the conflict notes
// line depends on it.
void MergeWorkspaceDetails::setContext(RepositoryOperationContext context) {
    if (context == context_) {
        return;
    }
    context_ = std::move(context);
    render();
}

// Opens or closes the message. The render happens at once, as this answers a click, and swaps the
// summary and the Edit label for the editor area or back.
void MergeWorkspaceDetails::setShowsMessage(bool value) {
    if (value == showsMessage_) {
        return;
    }
    showsMessage_ = value;
    render();
}

void MergeWorkspaceDetails::queueRender() {
    mergeWorkspaceQueue(this, renderQueued_);
}

// The one conversion used both for what is sent to the store and for what render() compares with
// the store's text. Using another in either place could make equal texts look different and refill
// the editor under the user.
std::string MergeWorkspaceDetails::editorText() const {
    return typedPlainText(*editor_).toStdString();
}

// The summary is cut to a width in pixels, so each new width needs a new cut from the full text.
void MergeWorkspaceDetails::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshSummary();
}

// Does nothing while the message is open, since the summary is hidden then; render() calls it
// again on closing. The text is taken anew from the store, because the label itself may hold only
// a shortened one.
void MergeWorkspaceDetails::refreshSummary() {
    if (!merge_ || showsMessage_) {
        return;
    }
    const QString summary = mergeMessageSummary(QString::fromStdString(merge_->completionMessage()));
    // The room the header leaves it, as the layout will give it once shown.
    const int room = std::max(summary_->width(), width() - 12 - 12 - 10 - 7 - 7 - edit_->sizeHint().width());
    // The sum above takes off the row's two margins, the chevron, two gaps and the Edit label: 600
    // pixels with a 30-pixel label leave 522. The floor of 40 keeps a readable start of the text
    // before a real width is known. The tooltip and the accessible name carry the whole line.
    summary_->setText(summary_->fontMetrics().elidedText(summary, Qt::ElideRight, std::max(room, 40)));
    summary_->setToolTip(plainToolTip(summary));
    summary_->setAccessibleName(summary);
}

void MergeWorkspaceDetails::render() {
    if (!merge_) {
        return;
    }
    const std::string& message = merge_->completionMessage();
    chevron_->setPixmap(mergeWorkspaceChevron(
        showsMessage_, mergeWorkspaceColour(this, WorkspaceColorRole::textSecondary), devicePixelRatioF()));
    header_->setAccessibleDescription(
        qtText(showsMessage_ ? WorkspaceTexts::expanded : WorkspaceTexts::collapsed));
    summary_->setVisible(!showsMessage_);
    edit_->setVisible(!showsMessage_);
    refreshSummary();
    editorArea_->setVisible(showsMessage_);
    // The editor is filled only from a change of the store's text, so that what the user is typing, and
    // its undo history, stay as they are.
    if (message != filledFrom_ && message != editorText()) {
        // The flag encloses only setPlainText(), which emits textChanged before it returns, so the
        // handler sees it raised for this change and for no typing.
        filling_ = true;
        editor_->setPlainText(QString::fromStdString(message));
        filling_ = false;
    }
    // Recorded even when the editor was not refilled, so that the next render compares with the
    // latest text seen in the store and not with an older one.
    filledFrom_ = message;
    // The message cannot be edited while an operation is running; the render that follows its end
    // enables the editor again.
    editor_->setEnabled(!merge_->presentation().isPerforming());
    notes_->setVisible(mergeMessageHasConflictNotes(context_));
    // The height is fixed from the two constants rather than left to the layout, so a closed row
    // takes the header's height alone and an open one adds the whole editor area.
    setFixedHeight(headerHeight + (showsMessage_ ? editorAreaHeight : 0));
}

// ---- status popover ----

MergeStatusPopover::MergeStatusPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("vandrel.merge.statusPopover"));
    // A dialog on the accessibility bus, listed under the footer that opened it while it is shown.
    setAccessibleName(qtText(WorkspaceTexts::mergeStatus));
    setAccessibleRole(this, QAccessible::Dialog);
    listPopupsOnTheBus(parent);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    QLabel* title = mergeWorkspaceLabel(WorkspaceTexts::mergeStatus, this);
    title->setFont(scaledWidgetFont(this, 1.0, QFont::DemiBold));
    column->addWidget(title);
    scroll_ = new QScrollArea(this);
    // A Tab stop of its own, which scrolls the status by the keys: read by the popover's title.
    scroll_->setAccessibleName(title->text());
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget(scroll_);
    QWidget* content = content_;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    blocker_ = mergeWorkspaceLabel({}, content, QStringLiteral("vandrel.merge.statusPopover.blocker"));
    diagnostic_ = mergeWorkspaceLabel({}, content, QStringLiteral("vandrel.merge.statusPopover.diagnostic"));
    mergeWorkspaceTint(diagnostic_, WorkspaceColorRole::warning);
    for (QLabel* label : {blocker_, diagnostic_}) {
        label->setWordWrap(true);
        label->setFont(scaledWidgetFont(this, 0.95));
        makeLabelSelectable(label);
        stack->addWidget(label);
    }
    scroll_->setWidget(content);
    column->addWidget(scroll_);
    column->addStretch(1);
}

// Shows the texts that exist and sizes the popover to them. An empty diagnostic counts as none, so
// it leaves no blank line.
void MergeStatusPopover::setTexts(const std::optional<std::string>& blocker,
                                  const std::optional<std::string>& diagnostic) {
    blocker_->setVisible(blocker.has_value());
    blocker_->setText(blocker ? QString::fromStdString(*blocker) : QString());
    const bool showsDiagnostic = diagnostic && !diagnostic->empty();
    diagnostic_->setVisible(showsDiagnostic);
    diagnostic_->setText(showsDiagnostic ? QString::fromStdString(*diagnostic) : QString());
    // As tall as its texts at the popover's width, and from 240 pixels on it scrolls.
    const int width = popoverWidth - 32;
    // The labels wrap, so their height depends on the width they get: the popover's width less 32,
    // its two side margins of 16.
    const int wanted = content_->layout()->hasHeightForWidth()
                           ? content_->layout()->totalHeightForWidth(width)
                           : content_->sizeHint().height();
    scroll_->setFixedHeight(std::clamp(wanted, 0, maximumListHeight));
    // Resized here and not on showing, because the footer computes the popover's position from its
    // size before it is shown.
    adjustSize();
}

// Asks isHidden() and not isVisible(), so the answer depends on setTexts() and not on whether the
// popover itself is on screen yet. With no text to focus, the popover takes the focus, so the keys
// still reach it.
void MergeStatusPopover::focusFirstText() {
    for (QLabel* label : {blocker_, diagnostic_}) {
        if (!label->isHidden()) {
            label->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
    setFocus(Qt::PopupFocusReason);
}

// A popup window is also hidden by Qt itself, on a click outside or on Escape. Reporting from here
// covers those ways as well as the footer's own hide().
void MergeStatusPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

// ---- footer ----

MergeOperationFooter::MergeOperationFooter(RepositoryMergeStore& merge, QWidget* parent)
    : QWidget(parent), merge_(&merge) {
    setObjectName(QStringLiteral("vandrel.merge.footer"));
    setFixedHeight(footerHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    activity_ = new MergeActivityIndicator(this);
    activity_->setObjectName(QStringLiteral("vandrel.merge.completionActivity"));
    activity_->setFixedSize(12, 12);
    statusRow->addWidget(activity_);
    status_ = mergeWorkspaceLabel({}, this, QStringLiteral("vandrel.merge.completionStatus"));
    status_->setWordWrap(true);
    status_->setFont(scaledWidgetFont(this, 0.9));
    mergeWorkspaceTint(status_, WorkspaceColorRole::textSecondary);
    statusRow->addWidget(status_, 1);
    details_ = new QPushButton(qtText(WorkspaceTexts::details), this);
    details_->setObjectName(QStringLiteral("vandrel.merge.completionDetails"));
    details_->setFlat(true);
    details_->setAutoDefault(false);
    details_->setCursor(Qt::PointingHandCursor);
    details_->setFont(scaledWidgetFont(this, 0.9));
    details_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    mergeWorkspaceTint(details_, WorkspaceColorRole::accent);
    statusRow->addWidget(details_);
    column->addLayout(statusRow);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    buttonRow->addStretch(1);
    abort_ = new QPushButton(qtText(WorkspaceTexts::abortMerge), this);
    abort_->setObjectName(QStringLiteral("vandrel.merge.abort"));
    complete_ = new QPushButton(qtText(WorkspaceTexts::completeMerge), this);
    complete_->setObjectName(QStringLiteral("vandrel.merge.complete"));
    // Return typed in the message editor or anywhere in the workspace presses neither.
    for (QPushButton* button : {abort_, complete_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        buttonRow->addWidget(button);
    }
    column->addLayout(buttonRow);

    // The button only opens: the popover reports its own closing, which lowers the flag so that
    // the next click opens it again.
    connect(details_, &QPushButton::clicked, this, [this] { setShowsRequirements(true); });
    // This asks for the abort and changes nothing in the merge; abortMerge() is called from the
    // confirmation sheet.
    connect(abort_, &QPushButton::clicked, this, [this] {
        if (merge_) {
            merge_->requestAbortMerge();
        }
    });
    connect(complete_, &QPushButton::clicked, this, [this] {
        if (merge_) {
            merge_->completeMerge();
        }
    });
    connect(&merge, &RepositoryMergeStore::changed, this, &MergeOperationFooter::queueRender);
    connect(&merge.presentation(), &RepositoryOperationPresentation::changed, this,
            &MergeOperationFooter::queueRender);
    render();
}

void MergeOperationFooter::queueRender() {
    mergeWorkspaceQueue(this, renderQueued_);
}

// Opens or closes the popover. Closing keeps it for the next opening. Opening goes in a fixed
// order: create it if needed, fill and size it, place it, show it, then move the focus in.
void MergeOperationFooter::setShowsRequirements(bool value) {
    if (value == showsRequirements_) {
        return;
    }
    // Stored before hide(), which emits closed and so calls this method with false again; that
    // inner call finds the value unchanged and returns.
    showsRequirements_ = value;
    if (!value) {
        if (popover_) {
            popover_->hide();
        }
        return;
    }
    if (!popover_) {
        popover_ = new MergeStatusPopover(this);
        connect(popover_, &MergeStatusPopover::closed, this, [this] { setShowsRequirements(false); });
    }
    // Fills the popover, which may have been created just now, and gives it the size that the
    // placement below relies on.
    render();
    // Above the button, its right edge at the button's: the footer ends the window, and the Abort and
    // Complete buttons under the status row stay in view. Below the button only when the screen has no
    // room above; on the screen in any case.
    const QPoint top = details_->mapToGlobal(QPoint(details_->width(), 0));
    const QPoint bottom = details_->mapToGlobal(QPoint(details_->width(), details_->height()));
    // With the button's top right corner at (900, 700) and a popover of 360 by 200, the origin is
    // (540, 496), leaving a gap of 4 pixels above the button.
    QPoint origin(top.x() - popover_->width(), top.y() - 4 - popover_->height());
    if (const QScreen* shown = details_->screen()) {
        const QRect room = shown->availableGeometry();
        origin.setX(
            std::clamp(origin.x(), room.left(), std::max(room.left(), room.right() - popover_->width())));
        // A button from 60 to 80 under a screen top of 0 would put a 200-pixel popover at -144, so
        // it goes to 84 instead. The inner max keeps the upper bound from falling under the lower
        // one when the popover is larger than the screen, which std::clamp does not allow.
        if (origin.y() < room.top()) {
            origin.setY(std::clamp(bottom.y() + 4, room.top(),
                                   std::max(room.top(), room.bottom() + 1 - popover_->height())));
        }
    }
    popover_->move(origin);
    popover_->show();
    popover_->focusFirstText();
}

void MergeOperationFooter::render() {
    if (!merge_) {
        return;
    }
    const RepositoryOperationPresentation& presentation = merge_->presentation();
    const bool performing = presentation.isPerforming();
    const std::optional<std::string> blocker = merge_->completionBlocker();
    activity_->setActive(performing);
    activity_->setAccessibleName(performing ? qtText(MergeStoreText::updatingMerge) : QString());
    const QString status = QString::fromStdString(merge_->completionStatus());
    // What a saved resolution (the resolver's Save & Stage) left to do is told as the status then reads.
    const bool statusMoved = !performing && !status_->text().isEmpty() && status != status_->text();
    status_->setText(status);
    if (statusMoved) {
        tellReceipt(status_, false);
    }
    // A failed attempt is told; what Git said as the merge stopped for conflicts is not, the conflicts
    // themselves are.
    const std::optional<std::string> failure =
        presentation.isFailureDiagnostic() ? presentation.diagnostic() : std::nullopt;
    status_->setToolTip(failure ? plainToolTip(*failure) : QString());
    const bool showsDetails = blocker.has_value() || failure.has_value();
    details_->setVisible(showsDetails);
    if (popover_) {
        popover_->setTexts(blocker, failure);
        // Once neither a blocker nor a failure remains, an open popover has nothing to say and its
        // button is gone, so it is closed as well.
        if (!showsDetails && showsRequirements_) {
            setShowsRequirements(false);
        }
    }
    abort_->setEnabled(merge_->canAbortMerge());
    // Only a running operation or a blocker disables completing. A failed attempt alone does not,
    // so the user can try again.
    complete_->setEnabled(!performing && !blocker);
    primaryActionButtonFill(complete_, VandrelTheme::of(complete_));
}

// ---- abort confirmation ----

MergeAbortSheet::MergeAbortSheet(RepositoryMergeStore& merge, QWidget* parent)
    : OperationConfirmationShell(parent, QStringLiteral("vandrel.merge.abortConfirmation"), sheetSize),
      merge_(&merge) {
    setHeader({}, qtText(WorkspaceTexts::abortTitle));
    QVBoxLayout* body = clearedBody();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("vandrel.merge.abortConfirmation.scroll"));
    scroll->setAccessibleName(qtText(WorkspaceTexts::abortTitle));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget(scroll);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    const QString name = objectName();
    destination_ = mergeWorkspaceLabel({}, content, name + QStringLiteral(".destination"));
    destination_->setFont(monospacedWidgetFont(this, 1.0));
    stack->addWidget(destination_);
    auto* originalBlock = new QVBoxLayout;
    originalBlock->setSpacing(2);
    QLabel* originalCaption = mergeWorkspaceLabel(WorkspaceTexts::originalHEAD, content);
    originalCaption->setFont(scaledWidgetFont(this, 0.85));
    mergeWorkspaceTint(originalCaption, WorkspaceColorRole::textSecondary);
    originalBlock->addWidget(originalCaption);
    originalHEAD_ = mergeWorkspaceLabel({}, content, name + QStringLiteral(".originalHEAD"));
    originalHEAD_->setFont(monospacedWidgetFont(this, 0.85));
    originalBlock->addWidget(originalHEAD_);
    stack->addLayout(originalBlock);
    QLabel* explanation =
        mergeWorkspaceLabel(WorkspaceTexts::abortExplanation, content, name + QStringLiteral(".explanation"));
    explanation->setWordWrap(true);
    stack->addWidget(explanation);
    auto* tokenBlock = new QVBoxLayout;
    tokenBlock->setContentsMargins(16, 0, 0, 0);
    tokenBlock->setSpacing(8);
    tokenToggle_ = new QToolButton(content);
    tokenToggle_->setObjectName(name + QStringLiteral(".exactToken"));
    tokenToggle_->setText(qtText(WorkspaceTexts::exactToken));
    tokenToggle_->setAutoRaise(true);
    tokenToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tokenToggle_->setArrowType(Qt::RightArrow);
    tokenBlock->addWidget(tokenToggle_, 0, Qt::AlignLeft);
    token_ = new QWidget(content);
    auto* tokenLines = new QVBoxLayout(token_);
    tokenLines->setContentsMargins(0, 0, 0, 0);
    tokenLines->setSpacing(8);
    currentHEAD_ = mergeWorkspaceLabel({}, token_, name + QStringLiteral(".currentHEAD"));
    incoming_ = mergeWorkspaceLabel({}, token_, name + QStringLiteral(".incomingMergeHead"));
    for (QLabel* line : {currentHEAD_, incoming_}) {
        line->setFont(monospacedWidgetFont(this, 0.85));
        line->setWordWrap(true);
        tokenLines->addWidget(line);
    }
    token_->setVisible(false);
    tokenBlock->addWidget(token_);
    stack->addLayout(tokenBlock);
    warning_ =
        mergeWorkspaceLabel(WorkspaceTexts::operationChanged, content, name + QStringLiteral(".warning"));
    warning_->setWordWrap(true);
    mergeWorkspaceTint(warning_, WorkspaceColorRole::warning);
    stack->addWidget(warning_);
    stack->addStretch(1);
    // Made selectable so that the reference name and the object IDs can be copied from the sheet.
    for (QLabel* selectable : {destination_, originalHEAD_, currentHEAD_, incoming_}) {
        makeLabelSelectable(selectable);
    }
    scroll->setWidget(content);
    body->addWidget(scroll);

    connect(tokenToggle_, &QToolButton::clicked, this, [this] {
        // Whether the exact IDs are open is kept by the sheet alone. render() changes their texts
        // but not this, so a store change does not fold them up while they are being read.
        detailsExpanded_ = !detailsExpanded_;
        tokenToggle_->setArrowType(detailsExpanded_ ? Qt::DownArrow : Qt::RightArrow);
        token_->setVisible(detailsExpanded_);
    });
    primaryAction = [this] {
        if (merge_) {
            merge_->abortMerge();
        }
    };
    // Cancelling only tells the store that the confirmation is no longer presented; this action
    // does not close the sheet itself.
    cancelAction = [this] {
        if (merge_) {
            merge_->setMergeAbortConfirmationPresented(false);
        }
    };
    connect(&merge, &RepositoryMergeStore::changed, this,
            [this] { mergeWorkspaceQueue(this, renderQueued_); });
    connect(&merge.presentation(), &RepositoryOperationPresentation::changed, this,
            [this] { mergeWorkspaceQueue(this, renderQueued_); });
    render();
}

// Rereads the token on each render, so the sheet shows the store's present one. Without a token
// the destination and the IDs say that they are unavailable. The IDs are given in full, since they
// are there to be compared exactly.
void MergeAbortSheet::render() {
    if (!merge_) {
        return;
    }
    const std::optional<MergeOperationToken>& token = merge_->abortToken();
    const QString unavailable = qtText(WorkspaceTexts::unavailable);
    const auto full = [&](const GitObjectID& id) { return QString::fromStdString(id.text().str()); };
    destination_->setText(token ? visibleName(token->destinationReference.text())
                                : qtText(WorkspaceTexts::unavailableDestination));
    originalHEAD_->setText(token ? full(token->originalHEADObjectID) : unavailable);
    currentHEAD_->setText(qtText(WorkspaceTexts::currentHEADPrefix) +
                          (token ? full(token->expectedHEADObjectID) : unavailable));
    incoming_->setText(qtText(WorkspaceTexts::incomingPrefix) +
                       (token ? full(token->incomingCommitObjectID) : unavailable));
    // One answer drives both the warning and the primary action, so the sheet does not warn of a
    // changed operation while still offering to abort it.
    const bool confirmable = merge_->canConfirmAbort();
    warning_->setVisible(!confirmable);
    setPrimary(qtText(WorkspaceTexts::abortTitle), !confirmable);
}

} // namespace vandrel

#include "moc_MergeWorkspaceViews.cpp"
