/*
 * Builds the widgets of a repository's Tags section and two window-modal sheets, one for creating
 * or moving a tag and one for pushing it. The widgets hold no tag state of their own: user input
 * calls RepositoryTagStore, and its `changed` signal runs the update methods, which copy the
 * store's state back into the controls. Flags such as `updating_` and `syncing_` mark those
 * writes, so that they are not mistaken for input. Sheets open and close by following the store's
 * presented flags, and deletion passes through a confirmation box that both the list and the
 * detail pane use.
 */
#include "VandrelUI/Tags/TagViews.hpp"

#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorModel.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Sync/RepositoryReviewFetchGuard.hpp"
#include "VandrelUI/Tags/RepositoryTagStore.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vandrel {

namespace {

QString tagText(std::string_view value) {
    return qtText(value);
}

void scaleFont(QWidget* widget, double factor, std::optional<QFont::Weight> weight = std::nullopt) {
    QFont font = widget->font();
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    }
    if (weight) {
        font.setWeight(*weight);
    }
    widget->setFont(font);
}

// Starts from the system's fixed-width font and carries over nothing but the widget's point size.
// A weight set earlier is lost, so set weight after this call. Scaling may come before or after,
// because the size survives.
void makeMonospaced(QWidget* widget) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(widget->font().pointSizeF() > 0 ? widget->font().pointSizeF() : font.pointSizeF());
    widget->setFont(font);
}

// A label of the system's or a repository's text, wrapping and, when asked, selectable.
QLabel* wrappingLabel(const QString& value, QWidget* parent, bool selectable = false) {
    QLabel* label = plainTextLabel(value, parent, selectable);
    label->setWordWrap(true);
    // Top-aligned: a label the layout gives more height than its lines need keeps them against the
    // title above instead of floating in the middle.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

// Secondary text in the callout (or, when `caption`, the caption) face.
QLabel* tagSecondaryLabel(const QString& value, QWidget* parent, bool caption = false) {
    QLabel* label = wrappingLabel(value, parent);
    scaleFont(label, caption ? 0.85 : 0.92);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* tagDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A push button inside a QDialog is auto-default unless told otherwise, and Return in a line edit
// then presses such a button. Both flags are cleared here, so that Cancel, Retry and the primary
// buttons built on this one all stay untouched by a plain Return.
QPushButton* plainButton(std::string_view title, QWidget* parent, const char* objectName = nullptr) {
    auto* button = new QPushButton(literalTitle(title), parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    if (objectName != nullptr) {
        button->setObjectName(objectName);
    }
    return button;
}

// A primary button of a sheet: filled with the action colour (red for a destructive one), never the
// dialog's default, so Return in a text field presses nothing.
QPushButton* primaryButton(std::string_view title, QWidget* parent, const char* objectName, bool destructive = false) {
    QPushButton* button = plainButton(title, parent, objectName);
    // Filled again once the button's window has its theme.
    const auto apply = [button, destructive] {
        primaryActionButtonFill(button, VandrelTheme::of(button), destructive);
    };
    // The button is the timer's context object, so if it is destroyed before the next event-loop
    // turn the second fill is dropped and the captured pointer is not used. The direct call below
    // gives the button a fill in the meantime.
    QTimer::singleShot(0, button, apply);
    apply();
    return button;
}

// The annotation editor: a few lines high where the sheet has room, never fewer than its least nor more
// than its most.
class AnnotationEditor final : public QPlainTextEdit {
public:
    static constexpr int leastHeight = 72;
    static constexpr int idealHeight = 84;
    static constexpr int mostHeight = 104;

    explicit AnnotationEditor(QWidget* parent) : QPlainTextEdit(parent) {
        setMinimumHeight(leastHeight);
        setMaximumHeight(mostHeight);
    }

    // Keeps the width the base class asks for and replaces the height with 84, which lies between
    // the minimum of 72 and the maximum of 104. A layout may therefore take away 12 pixels or add
    // 20.
    QSize sizeHint() const override { return {QPlainTextEdit::sizeHint().width(), idealHeight}; }
};

// Shows or hides the widget, touching it only when that changes something; a widget never shown or
// hidden on purpose would otherwise appear with its parent.
void setShown(QWidget* widget, bool shown) {
    // Tests isHidden and not isVisible: a child of a sheet that is not open yet is invisible
    // without being hidden, and comparing against visibility would then see a difference on each
    // call. The attribute test catches a widget whose state was never set, for which isHidden
    // alone could seem to match already.
    if (!widget->testAttribute(Qt::WA_WState_ExplicitShowHide) || widget->isHidden() == shown) {
        widget->setVisible(shown);
    }
}

void setLabelText(QLabel* label, const QString& value) {
    // The update methods run for changes that may have nothing to do with this label, so equal
    // text is left alone.
    if (label->text() != value) {
        label->setText(value);
    }
}

// Empties the layout for a rebuild. takeAt passes ownership of the item to the caller, hence the
// delete. The widget is hidden at once because deleteLater acts only after control returns to the
// event loop, and until then the old row would be drawn among the new ones. Widgets inside a
// nested layout are not reached, so the rebuilt sections must add their widgets directly.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QString formattedDate(const Date& date) {
    // Whole seconds are taken with floor, not truncation, so that a time before 1970 also goes to
    // the earlier second: -0.5 becomes -1, where a cast would give 0. The result is shown in the
    // reader's time zone, with a fixed order of date parts and the locale's own short time.
    const QDateTime moment =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(date.unixSeconds()))).toLocalTime();
    const QLocale locale;
    return locale.toString(moment.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
           locale.toString(moment.time(), QLocale::ShortFormat);
}

// Gives the lower-case word that the detail pane puts into its sentence, as in "This tag targets a
// tree object and has no commit history." The switch has no default, and the last return serves a
// value outside the four cases.
std::string kindName(TagObjectType type) {
    switch (type) {
    case TagObjectType::commit:
        return "commit";
    case TagObjectType::tag:
        return "tag";
    case TagObjectType::tree:
        return "tree";
    case TagObjectType::blob:
        return "blob";
    }
    return "object";
}

void copyText(const std::string& value) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qtText(value));
}

// Makes a bar of fixed height and hands its row layout back through `layout`, so the caller can
// fill it. The inset is horizontal only, and contents are centred by the row.
// TagSheetShell::fittedHeight depends on the height being fixed, since it counts the bars at their
// size hints.
QWidget* headerBar(QWidget* parent, QHBoxLayout*& layout, int height, int inset) {
    auto* bar = new QWidget(parent);
    bar->setFixedHeight(height);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Window);
    layout = new QHBoxLayout(bar);
    layout->setContentsMargins(inset, 0, inset, 0);
    layout->setSpacing(8);
    return bar;
}

QProgressBar* smallSpinner(QWidget* parent) {
    auto* spinner = new QProgressBar(parent);
    // A range from 0 to 0 turns the bar into a busy indicator with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    QSizePolicy policy = spinner->sizePolicy();
    // Keeps the 16 by 16 place reserved while the spinner is hidden, so the text or button beside
    // it does not shift sideways when work starts and ends.
    policy.setRetainSizeWhenHidden(true);
    spinner->setSizePolicy(policy);
    return spinner;
}

} // namespace

// ---- building blocks ----

TagField::TagField(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    title_ = plainTextLabel(title, this);
    scaleFont(title_, 0.92, QFont::Medium);
    layout->addWidget(title_);
    // Controls go into this inner column through contentLayout, so the title stays above them in
    // whatever order they are added, shown or hidden.
    content_ = new QVBoxLayout;
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(6);
    layout->addLayout(content_);
}

void TagField::setTitle(const QString& title) {
    setLabelText(title_, title);
}

TagValue::TagValue(const QString& title, const QString& value, bool monospaced, QWidget* parent)
    : TagField(title, parent) {
    value_ = wrappingLabel(value, this, true);
    if (monospaced) {
        makeMonospaced(value_);
        // An object ID has no spaces to break at.
        value_->setWordWrap(true);
    }
    contentLayout()->addWidget(value_);
}

void TagValue::setValue(const QString& value) {
    setLabelText(value_, value);
}

TagProgress::TagProgress(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    spinner_ = smallSpinner(this);
    spinner_->hide();
    layout->addWidget(spinner_, 0, Qt::AlignVCenter);
    message_ = tagSecondaryLabel({}, this);
    message_->hide();
    layout->addWidget(message_, 1);
}

// Message and spinner are switched separately. Without a message the label is hidden and keeps its
// last text, which does no harm because a new message is written before the label is shown again.
void TagProgress::setMessage(const std::optional<QString>& message) {
    if (message) {
        setLabelText(message_, *message);
    }
    setShown(message_, message.has_value());
}

void TagProgress::setActive(bool active) {
    setShown(spinner_, active);
}

TagMessage::TagMessage(const QString& message, bool isError, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    symbol_ = new QLabel(this);
    symbol_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(14, 14));
    // The sentence alone is read: an error and a notice differ only by this symbol.
    setHiddenFromAccessibility(*symbol_, true);
    // Setting visibility explicitly also matters for a notice: a child that was never hidden on
    // purpose would appear together with its parent. The choice between error and notice is made
    // here once, and setMessage later replaces the sentence alone.
    symbol_->setVisible(isError);
    layout->addWidget(symbol_, 0, Qt::AlignTop);
    message_ = wrappingLabel(message, this, true);
    scaleFont(message_, 0.92);
    layout->addWidget(message_, 1);
}

void TagMessage::setMessage(const QString& message) {
    setLabelText(message_, message);
}

// ---- sheet shell ----

TagSheetShell::TagSheetShell(QWidget* parent) : QDialog(parent, Qt::Sheet) {
    // Window-modal blocks the window the sheet belongs to and leaves other windows usable.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minimumWidth, minimumHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QHBoxLayout* titleLayout = nullptr;
    QWidget* titleBar = headerBar(this, titleLayout, 44, 20);
    title_ = plainTextLabel({}, titleBar);
    title_->setObjectName("vandrel.tag.sheetTitle");
    scaleFont(title_, 1.05, QFont::DemiBold);
    titleLayout->addWidget(title_, 1);
    layout->addWidget(titleBar);
    layout->addWidget(tagDivider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content_ = new QWidget(scroll_);
    // The scroll area gives the body its height for the sheet's width. Its layout's minimum would ask for
    // more: a wrapping label counts the lines it needs at its own preferred width, not at the sheet's.
    content_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    body_ = new QVBoxLayout(content_);
    body_->setContentsMargins(20, 20, 20, 20);
    body_->setSpacing(16);
    scroll_->setWidget(content_);
    // Lets eventFilter see the body's layout requests, from which the sheet learns that its
    // content needs a different height.
    content_->installEventFilter(this);
    // The scroll area is the one row with stretch, so it receives the height left over by the bars
    // and dividers. When the sheet cannot grow enough, the body scrolls while the title and the
    // actions stay in view.
    layout->addWidget(scroll_, 1);
    layout->addWidget(tagDivider(this));

    QHBoxLayout* footerLayout = nullptr;
    QWidget* footer = headerBar(this, footerLayout, 56, 20);
    progress_ = new TagProgress(footer);
    progress_->setObjectName("vandrel.tag.progress");
    footerLayout->addWidget(progress_, 1);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    footerLayout->addLayout(actions_);
    layout->addWidget(footer);
}

// Used for the first size: RepositoryTagSheets resizes a new sheet to this hint before opening it.
// Later changes of content go through fitToContent, which keeps the current width.
QSize TagSheetShell::sizeHint() const {
    return {idealWidth, fittedHeight(idealWidth)};
}

int TagSheetShell::fittedHeight(int width) const {
    // The title bar, the footer and their dividers keep their heights; the body takes the rest.
    int chrome = 0;
    for (int index = 0; index < layout()->count(); ++index) {
        QLayoutItem* item = layout()->itemAt(index);
        if (item->widget() != scroll_) {
            chrome += item->sizeHint().height();
        }
    }
    QLayout* body = content_->layout();
    // Wrapped text needs more lines in a narrower sheet, so the body is asked for its height at
    // the given width. The plain size hint serves a body with nothing that depends on width.
    const int content =
        body->hasHeightForWidth() ? body->totalHeightForWidth(width) : body->totalSizeHint().height();
    // Within the window the sheet stands over, or without one, within the screen.
    int room = QWIDGETSIZE_MAX;
    if (const QWidget* over = parentWidget()) {
        room = over->window()->height() - windowMargin;
    } else if (const QScreen* shown = screen()) {
        room = shown->availableGeometry().height() - windowMargin;
    }
    // The upper bound is raised to minimumHeight when the window is very small, because std::clamp
    // is undefined if its lower bound exceeds the upper one. For example, bars of 110 and a body
    // of 600 ask for 710; with a room of 500 and a smaller minimum, the sheet gets 500 and the
    // body scrolls.
    return std::clamp(chrome + content, minimumHeight, std::max(minimumHeight, room));
}

void TagSheetShell::fitToContent() {
    // Cleared before the resize, so that a layout request caused by the resize itself can queue
    // another pass. The passes come to rest because nothing is resized once the wanted height
    // equals the current one.
    fitRequested_ = false;
    const int wanted = fittedHeight(width());
    if (wanted != height()) {
        resize(width(), wanted);
    }
}

// Serves two installations of the same filter: a lasting one on `content_`, which turns layout
// requests into a resize, and a temporary one on the application, which swallows mouse presses
// while clicks are held. Both tests run for whatever object is watched, so each checks its own
// condition.
bool TagSheetShell::eventFilter(QObject* watched, QEvent* event) {
    // The body's layout asks again whenever something in it is shown, hidden or rewrapped.
    if (watched == content_ && event->type() == QEvent::LayoutRequest && !fitRequested_) {
        // Several requests in one turn lead to one fit. The fit is deferred because the request is
        // still on its way to the body here, and its layout has not yet dealt with what changed.
        fitRequested_ = true;
        QTimer::singleShot(0, this, [this] { fitToContent(); });
    }
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        clickHold_.isValid()) {
        // The hold has no timer of its own. It is lifted by the first press that arrives after the
        // interval, which passes through normally and takes the application-wide filter away with
        // it.
        if (!holdsClicks()) {
            clickHold_.invalidate();
            QCoreApplication::instance()->removeEventFilter(this);
        } else if (auto* widget = qobject_cast<QWidget*>(watched);
                   widget != nullptr && isAncestorOf(widget)) {
            // Eating the press is enough: a button that saw no press does not click on the
            // release. Presses outside this sheet are left alone, and so are those on objects that
            // are not widgets.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TagSheetShell::holdClicks() {
    // Starting again extends a hold already under way. Installing the filter a second time does
    // not run it twice, because Qt moves an existing filter instead of adding another.
    clickHold_.start();
    // The press goes to whichever widget stands under the pointer now; only the application sees them all.
    QCoreApplication::instance()->installEventFilter(this);
}

bool TagSheetShell::holdsClicks() const {
    // A timer that was never started has no meaningful elapsed time, so validity is tested first.
    // With a double-click interval of 400 ms, a press 250 ms after holdClicks is held and one
    // after 450 ms is not.
    return clickHold_.isValid() &&
           clickHold_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void TagSheetShell::setSheetTitle(const QString& title) {
    setLabelText(title_, title);
    setWindowTitle(title);
    setAccessibleName(title);
}

QString TagSheetShell::sheetTitle() const {
    return title_->text();
}

void TagSheetShell::setProgress(const std::optional<std::string>& progress, bool isPerforming) {
    // Remembered for reject, which refuses to close the sheet while this is true. The sheets must
    // therefore pass on the store's state in each update, or Escape would work from an old value.
    performing_ = isPerforming;
    progress_->setMessage(progress ? std::optional(qtText(*progress)) : std::nullopt);
    progress_->setActive(isPerforming);
}

void TagSheetShell::reject() {
    // Escape and, by way of closeEvent, the window's own close request both arrive here. During an
    // operation they are dropped, so the sheet stays until its result can be shown.
    if (performing_) {
        return;
    }
    // The close button asks the store, which closes the sheet once it lets go of it.
    if (close_ && close_->isVisible() && close_->isEnabled()) {
        close_->click();
        return;
    }
    // Reached when no close button is set or it cannot be pressed now. Then the dialog closes by
    // itself, without the store being asked.
    QDialog::reject();
}

void TagSheetShell::setCloseButton(QPushButton* button) {
    close_ = button;
}

void TagSheetShell::setPrimaryButtons(const std::vector<QPushButton*>& buttons) {
    // The order counts: keyPressEvent presses the first of these that is both visible and enabled.
    primaries_.assign(buttons.begin(), buttons.end());
}

void TagSheetShell::release() {
    // Must be set before done. QDialog may close its window through closeEvent, and without the
    // flag that handler would ignore the event and click the close button again, asking the store
    // to dismiss what it has already let go.
    releasing_ = true;
    done(QDialog::Accepted);
}

void TagSheetShell::closeEvent(QCloseEvent* event) {
    if (releasing_) {
        QDialog::closeEvent(event);
        return;
    }
    // A close request from outside is refused first and then treated like Escape, so both follow
    // the same rules.
    event->ignore();
    reject();
}

void TagSheetShell::keyPressEvent(QKeyEvent* event) {
    // Qt reports the Command key on macOS as ControlModifier, so this matches Command-Return there
    // and Ctrl-Return elsewhere. Key_Enter covers the numeric keypad.
    const bool commandReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                               (event->modifiers() & Qt::ControlModifier);
    if (commandReturn) {
        for (const QPointer<QPushButton>& button : primaries_) {
            if (button && button->isVisible() && button->isEnabled()) {
                // The keyboard obeys the click hold as well, so a repeated shortcut cannot press
                // the button of a mode that has only just appeared. The loop still stops at this
                // button instead of trying a later one.
                if (!holdsClicks()) {
                    button->click();
                }
                break;
            }
        }
        // Accepted even when no button could be pressed, so the key does not go on to QDialog as
        // an ordinary Return.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TagSheetShell::setAnchor(TagSheetAnchor anchor, QWidget* view) {
    // One view per anchor, and a later call replaces the earlier one. TagEditor relies on this to
    // move the destination anchor between the picker in its form and the one in its outcome
    // section.
    anchors_[anchor] = view;
}

void TagSheetShell::requestReveal(TagSheetAnchor anchor) {
    const TagSheetRevealRequest request{.anchor = anchor};
    revealRequest_ = request;
    // One turn later, so the layout has taken the content that asked for the scroll.
    QTimer::singleShot(0, this, [this, request] {
        // Compared again when the turn comes, so that a newer, different request wins and the
        // older callback does nothing. This avoids two scrolls in a row.
        if (revealRequest_ == request) {
            reveal(request);
        }
    });
}

void TagSheetShell::reveal(const TagSheetRevealRequest& request) {
    const auto found = anchors_.find(request.anchor);
    if (found == anchors_.end() || !found->second || found->second->isHidden()) {
        return;
    }
    QWidget* view = found->second;
    // Positions are read next, so any pending layout is carried out first. Otherwise the view's
    // place would be the one it had before the content changed.
    content_->layout()->activate();
    const int top = view->mapTo(content_, QPoint(0, 0)).y();
    QScrollBar* bar = scroll_->verticalScrollBar();
    // The outcome keeps the body's margin above it, so its first line is not flush with the edge.
    bar->setValue(request.anchor == TagSheetAnchor::outcome
                      ? top - body_->contentsMargins().top()
                      : top + view->height() - scroll_->viewport()->height());
}

// ---- destination picker ----

TagDestinationPicker::TagDestinationPicker(RepositoryTagStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    // The same picker stands in the push sheet, in both parts of the editor and in the detail
    // pane. These share the one remote selection in the store, so a choice made in one of them
    // appears in the others when they update.
    setObjectName("vandrel.tag.destinationPicker");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    field_ = new TagField(tagText(TagViewText::pushDestination), this);
    layout->addWidget(field_);
    QVBoxLayout* content = field_->contentLayout();
    lockedRemote_ = wrappingLabel({}, field_, true);
    lockedRemote_->setObjectName("vandrel.tag.lockedRemote");
    content->addWidget(lockedRemote_);
    remote_ = new QComboBox(field_);
    remote_->setObjectName("vandrel.tag.remote");
    remote_->setAccessibleName(tagText(TagViewText::remoteLabel));
    remote_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content->addWidget(remote_);
    // `activated` is sent for a choice by the user and not for setCurrentIndex, so update can set
    // the row without calling the store back.
    connect(remote_, &QComboBox::activated, this, [this](int index) {
        if (updating_) {
            return;
        }
        // The first row, which asks the user to choose, carries no data. Its invalid QVariant
        // becomes nullopt and clears the store's remote.
        const QVariant name = remote_->itemData(index);
        store_.selectRemote(name.isValid() ? std::optional(name.toString().toStdString()) : std::nullopt);
        // The store announces its changes once per turn, so the picker refreshes itself now and
        // does not wait for that signal.
        update();
    });
    destinationLine_ = wrappingLabel({}, field_, true);
    destinationLine_->setObjectName("vandrel.tag.destination");
    makeMonospaced(destinationLine_);
    scaleFont(destinationLine_, 0.85);
    destinationLine_->setForegroundRole(QPalette::PlaceholderText);
    content->addWidget(destinationLine_);
    resolving_ = new TagProgress(field_);
    resolving_->setMessage(tagText(TagViewText::resolvingDestination));
    resolving_->setActive(true);
    content->addWidget(resolving_);
    error_ = new TagMessage({}, true, field_);
    error_->setObjectName("vandrel.tag.destinationError");
    content->addWidget(error_);
    noRemotes_ = tagSecondaryLabel(tagText(TagViewText::noRemotes), field_);
    content->addWidget(noRemotes_);
    manageRemotes_ = plainButton(TagViewText::manageRemotes, field_, "vandrel.tag.manageRemotes");
    connect(manageRemotes_, &QPushButton::clicked, this, [this] { store_.manageRemotes(); });
    content->addWidget(manageRemotes_, 0, Qt::AlignLeft);
    update();
}

// Exactly one of three states is shown: a locked destination as plain text, a choice of remotes,
// or a note that there are none with a button to manage them. Locked counts only when a
// destination is known; a locked store without one falls back to the other two states.
void TagDestinationPicker::update() {
    updating_ = true;
    const std::optional<TagPushDestination>& destination = store_.destination();
    const bool locked = store_.isDestinationLocked() && destination.has_value();
    const bool hasRemotes = !store_.remotes().empty();
    setShown(lockedRemote_, locked);
    if (locked) {
        setLabelText(lockedRemote_, visibleName(destination->remote.text()));
    }
    const bool choosing = !locked && hasRemotes;
    setShown(remote_, choosing);
    if (choosing) {
        std::vector<QString> wanted{tagText(TagStoreText::chooseRemote)};
        for (const GitRemote& remote : store_.remotes()) {
            wanted.push_back(visibleName(remote.name));
        }
        // The rows are compared before anything is touched. Clearing the box on each store change
        // would disturb a list the user has open, so it is refilled only if a count or a text
        // differs.
        bool same = remote_->count() == static_cast<int>(wanted.size());
        for (int index = 0; same && index < remote_->count(); ++index) {
            same = remote_->itemText(index) == wanted[static_cast<std::size_t>(index)];
        }
        if (!same) {
            remote_->clear();
            remote_->addItem(wanted.front());
            for (const GitRemote& remote : store_.remotes()) {
                // The row shows a form of the name made for display and keeps the real name as its
                // data. Selection and lookup must go through the data, because the two texts may
                // differ.
                remote_->addItem(visibleName(remote.name), qtText(remote.name));
            }
        }
        int current = 0;
        if (const std::optional<std::string>& chosen = store_.selectedRemoteName()) {
            // findData returns -1 for a remote that is not in the list, and max turns that into
            // row 0, the prompt. A chosen name that has gone is therefore not shown as some other
            // remote.
            current = std::max(0, remote_->findData(qtText(*chosen)));
        }
        remote_->setCurrentIndex(current);
        remote_->setEnabled(!store_.isPerforming());
    }
    setShown(destinationLine_, (locked || choosing) && destination.has_value());
    if (destination) {
        setLabelText(destinationLine_, qtText(RemoteAddressDisplay::displayText(destination->url)));
    }
    // Progress appears only while there is no destination to show. If one is already known and is
    // being read again, its address stays in place and nothing jumps.
    setShown(resolving_, choosing && !destination && store_.isLoadingDestination());
    setShown(error_, choosing && store_.destinationError().has_value());
    if (store_.destinationError()) {
        error_->setMessage(qtText(*store_.destinationError()));
    }
    setShown(noRemotes_, !locked && !hasRemotes);
    setShown(manageRemotes_, !locked && !hasRemotes);
    manageRemotes_->setEnabled(!store_.isPerforming());
    updating_ = false;
}

// ---- push sheet ----

TagPushSheet::TagPushSheet(RepositoryTagStore& store, QWidget* parent) : TagSheetShell(parent), store_(store) {
    setObjectName("vandrel.tag.pushSheet");
    setSheetTitle(tagText(TagViewText::pushTag));
    QVBoxLayout* body = bodyLayout();
    messages_ = new QWidget(this);
    messages_->setObjectName("vandrel.tag.outcome");
    auto* messageLayout = new QVBoxLayout(messages_);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(8);
    result_ = new TagMessage({}, false, messages_);
    result_->setObjectName("vandrel.tag.pushResult");
    error_ = new TagMessage({}, true, messages_);
    error_->setObjectName("vandrel.tag.pushError");
    messageLayout->addWidget(result_);
    messageLayout->addWidget(error_);
    body->addWidget(messages_);
    setAnchor(TagSheetAnchor::outcome, messages_);
    tagValue_ = new TagValue(tagText(TagViewText::tag), {}, true, this);
    tagValue_->setObjectName("vandrel.tag.pushTagName");
    objectValue_ = new TagValue(tagText(TagViewText::objectID), {}, true, this);
    objectValue_->setObjectName("vandrel.tag.pushObjectID");
    body->addWidget(tagValue_);
    body->addWidget(objectValue_);
    reading_ = new TagProgress(this);
    reading_->setMessage(tagText(TagViewText::readingTag));
    reading_->setActive(true);
    body->addWidget(reading_);
    picker_ = new TagDestinationPicker(store_, this);
    body->addWidget(picker_);
    setAnchor(TagSheetAnchor::destination, picker_);
    body->addWidget(tagSecondaryLabel(tagText(TagViewText::onlyThisTag), this));
    body->addStretch(1);

    closeButton_ = plainButton(TagViewText::cancel, this, "vandrel.tag.closePush");
    // The button does not close the sheet itself. It asks the store, whose presented flag then
    // leads RepositoryTagSheets to release the sheet. Hiding the sheet directly would leave the
    // store believing that it is still open.
    connect(closeButton_, &QPushButton::clicked, this, [this] { store_.dismissPush(); });
    pushButton_ = primaryButton(TagViewText::pushTag, this, "vandrel.tag.confirmPush");
    connect(pushButton_, &QPushButton::clicked, this, [this] { store_.pushTag(); });
    actionsLayout()->addWidget(closeButton_);
    actionsLayout()->addWidget(pushButton_);
    setCloseButton(closeButton_);
    setPrimaryButtons({pushButton_});
    // The store's signal drives later refreshes. The call below fills the sheet before it is first
    // measured and shown.
    connect(&store_, &RepositoryTagStore::changed, this, &TagPushSheet::update);
    update();
}

void TagPushSheet::update() {
    setProgress(store_.progressMessage(), store_.isPerforming());
    const std::optional<std::string>& result = store_.pushResultMessage();
    const std::optional<std::string>& error = store_.pushError();
    setShown(messages_, result || error);
    setShown(result_, result.has_value());
    setShown(error_, error.has_value());
    if (result) {
        result_->setMessage(qtText(*result));
    }
    if (error) {
        error_->setMessage(qtText(*error));
    }
    const std::optional<GitReference>& reference = store_.pushReference();
    setShown(tagValue_, reference.has_value());
    setShown(objectValue_, reference.has_value());
    if (reference) {
        tagValue_->setValue(visibleName(reference->fullName));
        objectValue_->setValue(qtText(reference->objectID.text()));
    }
    // An error ends the waiting state even though no details have arrived; otherwise the sheet
    // would show progress beside a failure.
    setShown(reading_, !store_.pushDetails() && !error);
    picker_->update();
    // With a locked destination the button reads Done in place of Cancel. Its action is the same
    // in both cases.
    closeButton_->setText(literalTitle(store_.isDestinationLocked() ? TagViewText::done : TagViewText::cancel));
    closeButton_->setEnabled(!store_.isPerforming());
    setShown(pushButton_, !store_.pushWasPublished());
    // After a first answer, whether an error or a notice, the button offers a retry. It is hidden
    // altogether once the tag is published, so a result there does not invite another push.
    pushButton_->setText(literalTitle(error || result ? TagViewText::retryPush : TagViewText::pushTag));
    pushButton_->setEnabled(store_.canPush());

    const bool performing = store_.isPerforming();
    // Scrolls to the message when its text is new. The next line adds the case of a retry that
    // fails with the same words: the texts are equal, but the operation has just ended, and
    // without this the user would see no reaction.
    bool revealOutcome = (result && result != lastResult_) || (error && error != lastError_);
    revealOutcome = revealOutcome || (!performing && lastPerforming_ && (result || error));
    const std::optional<std::string>& destinationError = store_.destinationError();
    // `shown_` is still false during the constructor's update, so a destination error that existed
    // before the sheet opened does not scroll it away from its top.
    const bool revealDestination = shown_ && destinationError && destinationError != lastDestinationError_;
    // The values are stored after the comparisons above; stored earlier, they would make each
    // message look old.
    lastResult_ = result;
    lastError_ = error;
    lastPerforming_ = performing;
    lastDestinationError_ = destinationError;
    shown_ = true;
    // Both requests would aim the same scroll bar, so the result of an operation goes before a
    // problem with the destination.
    if (revealOutcome) {
        requestReveal(TagSheetAnchor::outcome);
    } else if (revealDestination) {
        requestReveal(TagSheetAnchor::destination);
    }
}

// ---- editor ----

TagEditor::TagEditor(RepositoryTagStore& store, QWidget* parent) : TagSheetShell(parent), store_(store) {
    using namespace TagEditorText;
    // The body holds three sections side by side in one column: the compose form, the review of a
    // move and the outcome. They live as long as the editor, and update shows one of them. The
    // last two are empty containers that the rebuild methods fill.
    setObjectName("vandrel.tag.editor");
    QVBoxLayout* body = bodyLayout();

    messages_ = new QWidget(this);
    messages_->setObjectName("vandrel.tag.outcome");
    auto* messageLayout = new QVBoxLayout(messages_);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    messageLayout->setSpacing(8);
    result_ = new TagMessage({}, false, messages_);
    result_->setObjectName("vandrel.tag.result");
    error_ = new TagMessage({}, true, messages_);
    error_->setObjectName("vandrel.tag.error");
    messageLayout->addWidget(result_);
    messageLayout->addWidget(error_);
    body->addWidget(messages_);
    setAnchor(TagSheetAnchor::outcome, messages_);

    compose_ = new QWidget(this);
    compose_->setObjectName("vandrel.tag.compose");
    auto* composeLayout = new QVBoxLayout(compose_);
    composeLayout->setContentsMargins(0, 0, 0, 0);
    composeLayout->setSpacing(12);

    auto* nameField = new TagField(tagText(tagName), compose_);
    name_ = new QLineEdit(nameField);
    name_->setObjectName("vandrel.tag.name");
    name_->setPlaceholderText(tagText(namePrompt));
    name_->setAccessibleName(tagText(tagName));
    // `textEdited` is sent for typing and not for setText, so these line edits need no guard when
    // update writes to them.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& value) {
        store_.setCreationName(value.toStdString());
        update();
    });
    nameField->contentLayout()->addWidget(name_);
    finalName_ = new TagValue(tagText(finalName), {}, true, nameField);
    finalName_->setObjectName("vandrel.tag.finalName");
    nameField->contentLayout()->addWidget(finalName_);
    finalCaption_ = tagSecondaryLabel({}, nameField, true);
    finalCaption_->setObjectName("vandrel.tag.finalNameCaption");
    nameField->contentLayout()->addWidget(finalCaption_);
    nameMessage_ = new TagMessage({}, true, nameField);
    nameMessage_->setObjectName("vandrel.tag.nameMessage");
    nameField->contentLayout()->addWidget(nameMessage_);
    composeLayout->addWidget(nameField);

    auto* targetField = new TagField(tagText(TagEditorText::targetCommit), compose_);
    target_ = new QLineEdit(targetField);
    target_->setObjectName("vandrel.tag.target");
    target_->setPlaceholderText(tagText(commitOrRevision));
    target_->setAccessibleName(tagText(commitOrRevision));
    connect(target_, &QLineEdit::textEdited, this, [this](const QString& value) {
        store_.setCreationTarget(value.toStdString());
        update();
    });
    targetField->contentLayout()->addWidget(target_);
    targetPreview_ = wrappingLabel({}, targetField, true);
    targetPreview_->setObjectName("vandrel.tag.targetPreview");
    makeMonospaced(targetPreview_);
    targetField->contentLayout()->addWidget(targetPreview_);
    targetCaption_ = tagSecondaryLabel(tagText(exactCommit), targetField, true);
    targetField->contentLayout()->addWidget(targetCaption_);
    resolving_ = new TagProgress(targetField);
    // The message is fixed and the spinner stays active; update shows or hides the whole row.
    resolving_->setMessage(tagText(resolvingCommit));
    resolving_->setActive(true);
    resolving_->setMinimumHeight(36);
    targetField->contentLayout()->addWidget(resolving_);
    rawTarget_ = wrappingLabel({}, targetField, true);
    makeMonospaced(rawTarget_);
    targetField->contentLayout()->addWidget(rawTarget_);
    resolveAgain_ = plainButton(resolveAgain, targetField, "vandrel.tag.resolveAgain");
    connect(resolveAgain_, &QPushButton::clicked, this, [this] { store_.loadCreationPreview(); });
    targetField->contentLayout()->addWidget(resolveAgain_, 0, Qt::AlignLeft);
    composeLayout->addWidget(targetField);

    collision_ = new QFrame(compose_);
    collision_->setObjectName("vandrel.tag.collision");
    collision_->setAutoFillBackground(true);
    collision_->setBackgroundRole(QPalette::AlternateBase);
    auto* collisionLayout = new QVBoxLayout(collision_);
    collisionLayout->setContentsMargins(12, 12, 12, 12);
    collisionLayout->setSpacing(8);
    auto* collisionTitle = new TagMessage(tagText(TagEditorText::collisionTitle), true, collision_);
    scaleFont(collisionTitle->messageLabel(), 1.0, QFont::DemiBold);
    collisionLayout->addWidget(collisionTitle);
    collisionReading_ = new TagProgress(collision_);
    collisionReading_->setMessage(tagText(readingExisting));
    collisionReading_->setActive(true);
    collisionLayout->addWidget(collisionReading_);
    existingTarget_ = new TagValue(tagText(TagEditorText::existingTarget), {}, true, collision_);
    existingTarget_->setObjectName("vandrel.tag.existingTarget");
    collisionLayout->addWidget(existingTarget_);
    collisionNote_ = wrappingLabel({}, collision_);
    collisionNote_->setObjectName("vandrel.tag.collisionNote");
    collisionLayout->addWidget(collisionNote_);
    useExisting_ = plainButton(useExistingAnnotation, collision_, "vandrel.tag.useExistingAnnotation");
    connect(useExisting_, &QPushButton::clicked, this, [this] {
        store_.useExistingAnnotation();
        update();
    });
    collisionLayout->addWidget(useExisting_, 0, Qt::AlignLeft);
    collisionError_ = new TagMessage({}, true, collision_);
    collisionError_->setObjectName("vandrel.tag.collisionError");
    collisionLayout->addWidget(collisionError_);
    readAgain_ = plainButton(readAgain, collision_, "vandrel.tag.readAgain");
    connect(readAgain_, &QPushButton::clicked, this, [this] { store_.checkCollision(); });
    collisionLayout->addWidget(readAgain_, 0, Qt::AlignLeft);
    composeLayout->addWidget(collision_);

    annotationField_ = new TagField(tagText(annotationOptional), compose_);
    annotation_ = new AnnotationEditor(annotationField_);
    annotation_->setObjectName("vandrel.tag.annotation");
    // Tab moves on to the next control instead of entering a tab character, so the keyboard can
    // leave the field.
    annotation_->setTabChangesFocus(true);
    connect(annotation_, &QPlainTextEdit::textChanged, this, [this] {
        // QPlainTextEdit reports its own setPlainText through this signal too. Without the guard,
        // update would send the store's text back to the store as if it had been typed.
        if (updating_) {
            return;
        }
        store_.setCreationMessage(typedPlainText(*annotation_).toStdString());
        update();
    });
    annotationField_->contentLayout()->addWidget(annotation_);
    annotationHelp_ = tagSecondaryLabel({}, annotationField_, true);
    annotationHelp_->setObjectName("vandrel.tag.annotationHelp");
    annotationField_->contentLayout()->addWidget(annotationHelp_);
    composeLayout->addWidget(annotationField_);

    pushAfterCreating_ = new QCheckBox(literalTitle(TagEditorText::pushAfterCreating), compose_);
    pushAfterCreating_->setObjectName("vandrel.tag.pushAfterCreating");
    connect(pushAfterCreating_, &QCheckBox::toggled, this, [this](bool checked) {
        // `toggled` is also sent when update sets the box, so the flag separates that from a
        // click.
        if (updating_) {
            return;
        }
        store_.setPushAfterCreating(checked);
        update();
    });
    composeLayout->addWidget(pushAfterCreating_);
    composePicker_ = new TagDestinationPicker(store_, compose_);
    composeLayout->addWidget(composePicker_);
    body->addWidget(compose_);

    moveReview_ = new QWidget(this);
    moveReview_->setObjectName("vandrel.tag.moveReview");
    auto* reviewLayout = new QVBoxLayout(moveReview_);
    reviewLayout->setContentsMargins(0, 0, 0, 0);
    reviewLayout->setSpacing(16);
    body->addWidget(moveReview_);

    outcome_ = new QWidget(this);
    outcome_->setObjectName("vandrel.tag.outcomeSection");
    auto* outcomeLayout = new QVBoxLayout(outcome_);
    outcomeLayout->setContentsMargins(0, 0, 0, 0);
    outcomeLayout->setSpacing(16);
    body->addWidget(outcome_);
    body->addStretch(1);

    cancel_ = plainButton(TagEditorText::cancel, this, "vandrel.tag.cancel");
    back_ = plainButton(TagEditorText::back, this, "vandrel.tag.back");
    done_ = plainButton(TagEditorText::done, this, "vandrel.tag.done");
    reviewMove_ = primaryButton(TagEditorText::reviewMove, this, "vandrel.tag.reviewMove");
    create_ = primaryButton(TagEditorText::createTag, this, "vandrel.tag.create");
    confirmMove_ = primaryButton(TagEditorText::moveLocalTag, this, "vandrel.tag.confirmMove", true);
    retryPush_ = primaryButton(TagEditorText::retryPush, this, "vandrel.tag.retryPush");
    connect(cancel_, &QPushButton::clicked, this, [this] { store_.dismissCreate(); });
    connect(done_, &QPushButton::clicked, this, [this] { store_.dismissCreate(); });
    connect(back_, &QPushButton::clicked, this, [this] { store_.cancelMoveReview(); });
    connect(reviewMove_, &QPushButton::clicked, this, [this] { store_.reviewMove(); });
    connect(create_, &QPushButton::clicked, this, [this] { store_.createTag(); });
    connect(confirmMove_, &QPushButton::clicked, this, [this] { store_.moveTag(); });
    connect(retryPush_, &QPushButton::clicked, this, [this] { store_.publishCreatedTag(); });
    // The buttons of all modes share the footer, and update shows those that fit the mode. Their
    // order here is their order on screen.
    for (QPushButton* button : {cancel_, back_, done_, reviewMove_, create_, confirmMove_, retryPush_}) {
        actionsLayout()->addWidget(button);
    }
    // At most one of these is visible at a time, so Command-Return presses the action of the
    // current mode. Should that change, the order of this list would decide.
    setPrimaryButtons({reviewMove_, create_, confirmMove_, retryPush_});
    connect(&store_, &RepositoryTagStore::changed, this, &TagEditor::update);
    update();
}

void TagEditor::rebuildMoveReview() {
    using namespace TagEditorText;
    const std::optional<TagMoveRequest>& review = store_.moveReview();
    std::string key;
    if (review) {
        // The key is made of the tag, its present object, the new target and the new annotation.
        // An unchanged key leaves the rows alone, so a selection the user made in them is kept. A
        // missing annotation is written as a control character, which sets it apart from an empty
        // one.
        key = review->existing.reference.text() + "\n" + review->existing.objectID.text().str() + "\n" +
              review->replacement.preview.targetObjectID.text().str() + "\n" +
              review->replacement.annotation.value_or("\x01");
    }
    if (key == shownReviewKey_) {
        return;
    }
    shownReviewKey_ = key;
    QLayout* layout = moveReview_->layout();
    // Emptied before the test for a review, so that the rows also go when a review has been
    // cancelled. The key is then empty and the next call returns early.
    clearLayout(layout);
    if (!review) {
        return;
    }
    const TagDetails& existing = review->existing;
    layout->addWidget(new TagValue(tagText(TagEditorText::localTag), visibleName(existing.reference.text()),
                                   true, moveReview_));
    layout->addWidget(new TagValue(tagText(currentTarget), qtText(existing.targetObjectID.text()), true, moveReview_));
    auto* newTarget =
        new TagValue(tagText(newCommit), qtText(review->replacement.preview.targetObjectID.text()), true, moveReview_);
    newTarget->setObjectName("vandrel.tag.newCommit");
    layout->addWidget(newTarget);
    layout->addWidget(wrappingLabel(tagText(onlyThisMoves), moveReview_));
    layout->addWidget(tagSecondaryLabel(tagText(preferNewName), moveReview_));
    if (review->replacement.annotation) {
        auto* annotation = new TagValue(tagText(replacementAnnotation), qtText(*review->replacement.annotation),
                                        false, moveReview_);
        annotation->setObjectName("vandrel.tag.replacementAnnotation");
        layout->addWidget(annotation);
    }
    const TagCreationPreview& preview = review->replacement.preview;
    // The notice about a new signature has three causes: the new target's preview demands signing,
    // the existing tag is signed, or there is a replacement annotation and annotations must be
    // signed. If only the last setting holds and the replacement has no annotation, no notice
    // appears.
    if (preview.signingRequired || existing.hasSignedAnnotation() ||
        (review->replacement.annotation && preview.annotationSigningRequired)) {
        auto* signature = new TagMessage(tagText(newSignature), false, moveReview_);
        signature->setObjectName("vandrel.tag.newSignature");
        layout->addWidget(signature);
    }
    layout->addWidget(new TagValue(tagText(previousObject), qtText(existing.objectID.text()), true, moveReview_));
}

void TagEditor::rebuildOutcome() {
    using namespace TagEditorText;
    const std::optional<TagDetails>& created = store_.createdTag();
    std::string key;
    if (created) {
        // The suffix separates the three layouts of the section, so switching between them
        // rebuilds it even though the tag is the same. A move is tested first because it takes
        // precedence over the push setting.
        key = created->reference.text() + "\n" + created->objectID.text().str() + "\n" +
              (store_.didMoveTag() ? "moved" : (store_.pushAfterCreating() ? "push" : "local"));
    }
    if (key == shownOutcomeKey_) {
        if (outcomePicker_ != nullptr) {
            // The rows are still right, but the picker also depends on remotes and on the running
            // operation, which the key does not cover.
            outcomePicker_->update();
        }
        return;
    }
    shownOutcomeKey_ = key;
    QLayout* layout = outcome_->layout();
    clearLayout(layout);
    // clearLayout has just scheduled the old picker for deletion. The pointer is reset before any
    // return, since the early path above would otherwise use a deleted widget on a later call.
    outcomePicker_ = nullptr;
    if (!created) {
        return;
    }
    layout->addWidget(new TagValue(tagText(TagEditorText::localTag), visibleName(created->reference.text()),
                                   true, outcome_));
    layout->addWidget(new TagValue(tagText(TagEditorText::targetCommit), qtText(created->targetObjectID.text()), true,
                                   outcome_));
    layout->addWidget(new TagValue(tagText(tagObject), qtText(created->objectID.text()), true, outcome_));
    if (store_.didMoveTag()) {
        layout->addWidget(tagSecondaryLabel(tagText(recoveryNote), outcome_));
    } else if (store_.pushAfterCreating()) {
        outcomePicker_ = new TagDestinationPicker(store_, outcome_);
        layout->addWidget(outcomePicker_);
        // From now on a request to reveal the destination scrolls to this picker; the one in the
        // compose form is hidden.
        setAnchor(TagSheetAnchor::destination, outcomePicker_);
    }
}

// Copies the store's state into the whole sheet: title and messages, then the mode, the form, the
// footer, and finally focus and scrolling. It runs on the store's signal and also straight after a
// local edit, so it must give the same result when repeated with an unchanged store.
void TagEditor::update() {
    using namespace TagEditorText;
    updating_ = true;
    const bool performing = store_.isPerforming();
    const bool uncertain = store_.creationOutcomeUncertain();
    const std::optional<TagDetails>& created = store_.createdTag();
    const std::optional<TagMoveRequest>& review = store_.moveReview();

    // A moved tag is also held in createdTag, as rebuildOutcome shows, so the move must be tested
    // before it or the title would speak of a creation.
    if (store_.didMoveTag()) {
        setSheetTitle(tagText(tagMoved));
    } else if (created) {
        setSheetTitle(tagText(tagCreated));
    } else if (review) {
        setSheetTitle(tagText(moveLocalTag));
    } else {
        setSheetTitle(tagText(TagEditorText::newTag));
    }
    setProgress(store_.progressMessage(), performing);

    const std::optional<std::string>& result = store_.creationResultMessage();
    const std::optional<std::string>& error = store_.creationError();
    setShown(messages_, result || error);
    setShown(result_, result.has_value());
    setShown(error_, error.has_value());
    if (result) {
        result_->setMessage(qtText(*result));
    }
    if (error) {
        error_->setMessage(qtText(*error));
    }

    // An uncertain creation counts as an outcome even though there is no tag to show. In that case
    // the compose form stays visible but disabled, and Done replaces the other actions, so the
    // same creation cannot be started again from this form.
    const bool outcomeMode = created.has_value() || uncertain;
    const bool reviewMode = !outcomeMode && review.has_value();
    const bool showsReview = !created && review && !uncertain;
    setShown(outcome_, created.has_value());
    setShown(moveReview_, showsReview);
    setShown(compose_, !created && !showsReview);
    // Each mode's content starts at its top.
    const int mode = created ? 2 : (showsReview ? 1 : 0);
    if (mode != shownMode_) {
        // Back from the confirmation without Back: the tag changed or the move failed, and the editor's
        // Review Move… stands about where Move Local Tag stood.
        if (shownMode_ == 1 && mode == 0 && error) {
            // A second press of a double-click on Move Local Tag would otherwise land on Review
            // Move and open the review again before the error could be read. Going back with the
            // Back button brings no error and so needs no hold.
            holdClicks();
        }
        shownMode_ = mode;
        QScrollBar* bar = scrollArea()->verticalScrollBar();
        bar->setValue(0);
        // Again once the new content is laid out and has taken the focus it wants.
        QTimer::singleShot(0, bar, [bar] { bar->setValue(0); });
    }
    rebuildMoveReview();
    rebuildOutcome();

    // The compose form.
    compose_->setEnabled(!performing && !created && !uncertain);
    const QString name = qtText(store_.creationName());
    // setText puts the cursor at the end and drops the undo history. Writing only a different text
    // keeps the cursor where it is while the user types in the middle of a name.
    if (name_->text() != name) {
        name_->setText(name);
    }
    const TagNameProposal proposal = store_.nameProposal();
    const bool hasName = !store_.creationName().empty();
    setShown(finalName_, hasName);
    setShown(finalCaption_, hasName);
    if (hasName) {
        finalName_->setValue(qtText(proposal.proposedName));
        // The caption tells whether the typed name will be used as it stands or in the changed
        // form shown above it.
        setLabelText(finalCaption_, tagText(proposal.proposedName != store_.creationName() ? adjusted : exact));
    }
    const std::optional<std::string> nameMessage = store_.nameMessage();
    // After a creation or an uncertain outcome the name can no longer be edited, so advice about
    // it is withheld.
    setShown(nameMessage_, !created && !uncertain && nameMessage.has_value());
    if (nameMessage) {
        nameMessage_->setMessage(qtText(*nameMessage));
    }

    // A target that came from a chosen commit cannot be edited, so its field disappears. While
    // that target is not resolved, `rawTarget_` shows the stored text in its place.
    setShown(target_, !store_.fixesCreationTarget());
    const QString target = qtText(store_.creationTarget());
    if (target_->text() != target) {
        target_->setText(target);
    }
    const std::optional<TagCreationPreview>& preview = store_.creationPreview();
    setShown(targetPreview_, preview.has_value());
    setShown(targetCaption_, preview.has_value());
    if (preview) {
        setLabelText(targetPreview_, qtText(preview->targetObjectID.text()));
    }
    setShown(resolving_, !preview && store_.isLoadingPreview());
    // The target has three states: a preview shows the exact commit, a read under way shows
    // progress, and neither of them offers Resolve Again. The store's loading flag must be
    // included, or the button would flash up during each read.
    const bool unresolved = !preview && !store_.isLoadingPreview();
    setShown(rawTarget_, unresolved && store_.fixesCreationTarget());
    setLabelText(rawTarget_, target);
    setShown(resolveAgain_, unresolved);

    const bool collides = store_.hasNameCollision();
    const std::optional<TagDetails>& existing = store_.collision();
    setShown(collision_, collides);
    setShown(collisionReading_, store_.isLoadingCollision());
    const bool showsExisting = !store_.isLoadingCollision() && existing.has_value();
    setShown(existingTarget_, showsExisting);
    setShown(collisionNote_, showsExisting);
    bool offersExisting = false;
    if (showsExisting) {
        existingTarget_->setValue(qtText(existing->targetObjectID.text()));
        // True when the existing tag already leads to the commit resolved for the new one. The
        // note then says so, and no annotation is offered, since nothing would be gained by moving
        // the tag. While the target is unresolved this is false.
        const bool alreadyThere = preview && existing->targetType == TagObjectType::commit &&
                                  existing->targetObjectID == preview->targetObjectID;
        setLabelText(collisionNote_, tagText(alreadyThere ? TagEditorText::alreadyThere : chooseOrMove));
        // Copying is offered for an annotated, unsigned tag that points elsewhere and has some
        // text. A lightweight tag at another commit fails on objectType, and an annotated tag with
        // an empty message fails on the last test.
        offersExisting = !alreadyThere && existing->objectType == TagObjectType::tag &&
                         !store_.existingTagIsSigned() && existing->annotation && !existing->annotation->empty();
    }
    setShown(useExisting_, offersExisting);
    const std::optional<std::string>& collisionError = store_.collisionError();
    setShown(collisionError_, collisionError.has_value());
    setShown(readAgain_, collisionError.has_value());
    if (collisionError) {
        collisionError_->setMessage(qtText(*collisionError));
    }

    // The title and the accessible name change together between required and optional. An
    // annotation counts as required when the preview demands signing or when the colliding tag is
    // itself an annotated one.
    const bool required = (preview && preview->signingRequired) ||
                          (existing && existing->objectType == TagObjectType::tag);
    annotationField_->setTitle(tagText(required ? TagEditorText::annotation : annotationOptional));
    annotation_->setAccessibleName(tagText(required ? annotationRequiredLabel : annotationOptionalLabel));
    const QString message = qtText(store_.creationMessage());
    // The text is read in the same way as when it is sent to the store, so a round trip compares
    // equal. Setting it needlessly would move the cursor and clear the undo history on each
    // keystroke.
    if (typedPlainText(*annotation_) != message) {
        annotation_->setPlainText(message);
    }
    // The first match wins, from the most specific to the most general: a signed existing tag, an
    // annotated one, required signing, signed annotations, and then an empty message. A message of
    // spaces alone counts as empty and gets the lightweight text; any other message keeps the
    // default.
    std::string_view help = annotatedTagHelp;
    if (store_.existingTagIsSigned()) {
        help = signedHelp;
    } else if (existing && existing->objectType == TagObjectType::tag) {
        help = annotatedHelp;
    } else if (preview && preview->signingRequired) {
        help = signingRequiredHelp;
    } else if (preview && preview->annotationSigningRequired) {
        help = signedAnnotationHelp;
    } else if (QString(message).trimmed().isEmpty()) {
        help = lightweightHelp;
    }
    setLabelText(annotationHelp_, tagText(help));

    // With a name that already exists, the form leads to a local move, so the push choice and its
    // picker are hidden. The stored choice is kept and returns when the name no longer collides.
    setShown(pushAfterCreating_, !collides);
    if (pushAfterCreating_->isChecked() != store_.pushAfterCreating()) {
        pushAfterCreating_->setChecked(store_.pushAfterCreating());
    }
    setShown(composePicker_, !collides && store_.pushAfterCreating());
    composePicker_->update();
    if (!created) {
        // Points the anchor back at the form's picker when there is no created tag, since
        // rebuildOutcome may have moved it to a picker that is gone by now.
        setAnchor(TagSheetAnchor::destination, composePicker_);
    }

    // The actions of the mode.
    setShown(cancel_, !outcomeMode);
    setShown(back_, reviewMode);
    setShown(done_, outcomeMode);
    setShown(reviewMove_, !outcomeMode && !reviewMode && collides);
    setShown(create_, !outcomeMode && !reviewMode && !collides);
    setShown(confirmMove_, reviewMode);
    // A retry makes sense only if a tag exists, a push was asked for and it has not succeeded. It
    // does not depend on a running push: the button stays visible, with a changed label, while the
    // push is under way.
    const bool offersRetry =
        created && !uncertain && store_.pushAfterCreating() && !store_.createdTagWasPublished();
    setShown(retryPush_, outcomeMode && offersRetry);
    for (QPushButton* button : {cancel_, back_, done_}) {
        button->setEnabled(!performing);
    }
    reviewMove_->setEnabled(store_.canReviewMove());
    confirmMove_->setEnabled(store_.canReviewMove());
    create_->setText(literalTitle(store_.pushAfterCreating() ? createAndPush : TagEditorText::createTag));
    create_->setEnabled(store_.canCreate());
    retryPush_->setText(literalTitle(performing ? pushing : TagEditorText::retryPush));
    retryPush_->setEnabled(store_.canPublishCreatedTag());
    // Escape presses this button, so in the review it closes the editor as Cancel does and does
    // not step back to the form.
    setCloseButton(outcomeMode ? done_ : cancel_);

    // Focus and scrolling.
    if (!shown_) {
        shown_ = true;
        // Focus goes to the name only when the sheet opens on a fresh form. It is set one turn
        // later, when the sheet has been opened, and the guarded pointer covers a sheet that is
        // gone by then.
        if (!performing && !created && !uncertain && !error && !result) {
            QTimer::singleShot(0, name_, [field = QPointer<QLineEdit>(name_)] {
                if (field) {
                    field->setFocus(Qt::OtherFocusReason);
                }
            });
        }
    }
    if (performing && !lastPerforming_) {
        name_->clearFocus();
    }
    // As in the push sheet, a new text or the end of an operation brings the message into view, so
    // a repeated failure with the same words is noticed too.
    const bool revealOutcome = (result && result != lastResult_) || (error && error != lastError_) ||
                               (!performing && lastPerforming_ && (result || error));
    const bool pushTurnedOn = store_.pushAfterCreating() && !lastPushAfterCreating_;
    std::optional<std::string> destinationKey;
    if (const std::optional<TagPushDestination>& destination = store_.destination()) {
        // Remote, address and error are joined into one value so that a change in any of them can
        // be seen with a single comparison. With neither a destination nor an error the key is
        // nullopt, so the first resolved address counts as a change.
        destinationKey = destination->remote.text() + "\n" + destination->url;
    }
    if (const std::optional<std::string>& destinationError = store_.destinationError()) {
        destinationKey = destinationKey.value_or("") + "\nerror:" + *destinationError;
    }
    // The picker is followed only while the form is idle and free of errors and a push is wanted;
    // otherwise an address arriving late would scroll the user away from what they are reading.
    const bool destinationMoved = destinationKey != lastDestinationKey_ && store_.pushAfterCreating() &&
                                  !performing && !created && !uncertain && !error;
    // The last values are stored whether or not something is revealed. If they were kept back, an
    // old change would trigger a scroll at some later, unrelated update.
    lastResult_ = result;
    lastError_ = error;
    lastPerforming_ = performing;
    lastPushAfterCreating_ = store_.pushAfterCreating();
    lastDestinationKey_ = destinationKey;
    if (revealOutcome) {
        requestReveal(TagSheetAnchor::outcome);
    } else if (pushTurnedOn || destinationMoved) {
        requestReveal(TagSheetAnchor::destination);
    }
    updating_ = false;
}

// ---- deletion confirmation ----

TagDeletionConfirmation::TagDeletionConfirmation(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QObject(parent), store_(store), tags_(*store->subStores().tags), parent_(parent) {
    // Lets an open box disable its Delete button when an operation starts elsewhere.
    connect(&tags_, &RepositoryTagStore::changed, this, &TagDeletionConfirmation::update);
}

TagDeletionConfirmation::~TagDeletionConfirmation() {
    if (box_) {
        // The box is a child of the window part it stands over and not of this object, so it would
        // outlive it unless removed here.
        box_->deleteLater();
    }
}

QMessageBox* TagDeletionConfirmation::box() const {
    return box_.data();
}

QString TagDeletionConfirmation::message(const GitReference& reference) {
    return QStringLiteral("Delete local tag \u201C") + isolatedName(reference.shortName) +
           QStringLiteral("\u201D at ") + qtText(reference.objectID.text()) +
           QStringLiteral("? Tags already published to a remote will remain there.");
}

// Asks about one tag at a time. A reference replaces the question now open, and nullopt withdraws
// it. Nothing is deleted here: the deletion starts in answer, once the user has confirmed.
void TagDeletionConfirmation::setPending(const std::optional<GitReference>& reference) {
    pending_ = reference;
    if (!reference) {
        if (box_) {
            box_->done(QMessageBox::Cancel);
        }
        return;
    }
    if (box_) {
        box_->done(QMessageBox::Cancel);
        // Closing the old box runs answer through its `finished` signal, which clears `pending_`.
        // The new reference must therefore be stored again, or confirming the new box would delete
        // nothing.
        pending_ = reference;
    }
    auto* box = new QMessageBox(parent_);
    box->setObjectName("vandrel.tags.deleteConfirmation");
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tagText(TagViewText::deleteTitle));
    setPlainMessageTexts(*box, tagText(TagViewText::deleteTitle), message(*reference));
    deleteButton_ = box->addButton(literalTitle(TagViewText::deleteLocalTag), QMessageBox::DestructiveRole);
    deleteButton_->setObjectName("vandrel.tags.confirmDelete");
    QPushButton* cancel = box->addButton(literalTitle(TagViewText::cancel), QMessageBox::RejectRole);
    cancel->setObjectName("vandrel.tags.cancelDelete");
    // Cancel is both the default and the Escape button, so Return and Escape leave the tag in
    // place and deleting takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this,
            [this, box](QAbstractButton* button) {
                // Tells the current box from one that has been replaced or already answered. The
                // handlers hold a plain pointer and compare it without using what it points to.
                if (box == box_) {
                    answer(button == deleteButton_);
                }
            });
    // Covers a box that closes without a button, which counts as Cancel. After a click this does
    // nothing, because answer has already emptied `box_` and the comparison fails.
    connect(box, &QDialog::finished, this, [this, box] {
        if (box == box_) {
            answer(false);
        }
    });
    // Held weakly, so an open question does not keep the repository's store alive.
    const std::weak_ptr<RepositoryStore> weak = store_;
    new RepositoryReviewFetchGuard(box, [weak](const UUID& owner, bool presented) {
        if (const auto held = weak.lock()) {
            held->setReviewGate(owner, presented);
        }
    });
    box_ = box;
    // Called after `deleteButton_` is set and before the box opens, so the button is already
    // disabled if an operation is running.
    update();
    box->open();
}

void TagDeletionConfirmation::update() {
    if (deleteButton_) {
        deleteButton_->setEnabled(!tags_.isPerforming());
    }
}

void TagDeletionConfirmation::answer(bool confirmed) {
    // Both members are emptied before anything else happens. Closing the box below raises
    // `finished`, and that second call must find no box and no reference, or the answer would be
    // handled twice.
    const std::optional<GitReference> reference = std::exchange(pending_, std::nullopt);
    QPointer<QMessageBox> box = std::exchange(box_, nullptr);
    // The disabled button is not relied on alone: an operation may have started between the last
    // update and the click, so the store is asked once more.
    if (confirmed && reference && !tags_.isPerforming()) {
        tags_.requestDelete(*reference);
    }
    if (box && box->isVisible()) {
        box->done(QMessageBox::Cancel);
    }
}

// ---- list ----

TagListModel::TagListModel(RepositoryTagStore& store, QObject* parent) : QAbstractListModel(parent), store_(store) {
    reload();
}

int TagListModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent has no rows. Views ask this of items too.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const GitReference* TagListModel::reference(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) {
        return nullptr;
    }
    // A row holds a position in the store's list and not a copy of the tag. If the store has
    // changed and reload has not run yet, the position can lie past the end, and the result is
    // null. The returned pointer must not be kept beyond the next change of the store's tags.
    const std::size_t index = rows_[static_cast<std::size_t>(row)];
    return index < store_.references().size() ? &store_.references()[index] : nullptr;
}

// Searches by full name and returns -1 for a tag that the search has filtered out, which callers
// use to tell hidden from shown. Call it after reload has matched the rows to the store's tags,
// since the positions are used as they stand.
int TagListModel::row(std::string_view fullName) const {
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (store_.references()[rows_[row]].fullName == fullName) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

QVariant TagListModel::data(const QModelIndex& index, int role) const {
    const GitReference* tag = reference(index.row());
    if (tag == nullptr) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return visibleName(tag->shortName);
    case Qt::ToolTipRole:
        return plainToolTip(visibleName(tag->shortName));
    case Qt::AccessibleTextRole:
        return QStringLiteral("Tag ") + isolatedName(tag->shortName) + QStringLiteral(", object ") +
               qtText(tag->objectID.text());
    case fullNameRole:
        return qtText(tag->fullName);
    case objectIDRole:
        return qtText(tag->objectID.abbreviated());
    default:
        return {};
    }
}

bool TagListModel::reload() {
    // The rows follow from the tags, the search and the order alone; a change of anything else reads
    // nothing again.
    if (loaded_ && revision_ == store_.referencesRevision() && search_ == store_.searchText() &&
        ascending_ == store_.sortAscending()) {
        return false;
    }
    loaded_ = true;
    search_ = store_.searchText();
    ascending_ = store_.sortAscending();
    std::vector<std::size_t> rows = store_.visibleIndexes();
    // A longer search text often leaves the same rows, and then a reset would only cost the scroll
    // position and the selection. Equal positions are not enough by themselves: after the tags
    // change, position 3 may be another tag, so the revision must match as well.
    if (rows == rows_ && revision_ == store_.referencesRevision()) {
        return false;
    }
    // A reset makes the view forget its selection, so TagListView::update calls syncSelection
    // afterwards.
    beginResetModel();
    rows_ = std::move(rows);
    revision_ = store_.referencesRevision();
    endResetModel();
    return true;
}

void TagListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // The style draws the background, the selection and the focus with no text, and the two lines
    // of text are then drawn by hand on top.
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

    // The pen, the font and the rendering hint changed below would otherwise carry over to the
    // next row, since the view uses one painter for them.
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QColor primary = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = primary;
    secondary.setAlphaF(0.65);
    const QRect area = option.rect.adjusted(10, 0, -10, 0);
    // The tag symbol: a label shape with its hole.
    const QRect symbol(area.left(), area.center().y() - 6, 14, 12);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(secondary, 1.3));
    QPolygonF shape;
    shape << QPointF(symbol.left(), symbol.top()) << QPointF(symbol.right() - 4, symbol.top())
          << QPointF(symbol.right(), symbol.center().y()) << QPointF(symbol.right() - 4, symbol.bottom())
          << QPointF(symbol.left(), symbol.bottom());
    painter->drawPolygon(shape);
    painter->drawEllipse(QPointF(symbol.right() - 5, symbol.center().y()), 1.2, 1.2);

    const int textLeft = symbol.right() + 9;
    QFont nameFont = option.font;
    QFont idFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Not smaller than 6 points, which also covers a font measured in pixels, whose point size of
    // -1 would give a negative value here.
    idFont.setPointSizeF(std::max(6.0, option.font.pointSizeF() * 0.85));
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics idMetrics(idFont);
    // The name, a gap of 2 and the ID are centred as one block. With heights of 16 and 13 the
    // block is 31, so it starts 6 pixels down in a row of 44 and 2 pixels down in a compact row of
    // 36.
    const int blockHeight = nameMetrics.height() + 2 + idMetrics.height();
    const int top = option.rect.top() + (option.rect.height() - blockHeight) / 2;
    // In a very narrow list the text would start to the right of the area's end; zero keeps the
    // width from going negative.
    const int width = std::max(0, area.right() - textLeft);
    painter->setFont(nameFont);
    painter->setPen(primary);
    // Cut in the middle, so that both the beginning of a name and its end, often a version number,
    // stay readable.
    painter->drawText(QRect(textLeft, top, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, width));
    painter->setFont(idFont);
    painter->setPen(secondary);
    painter->drawText(QRect(textLeft, top + nameMetrics.height() + 2, width, idMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, index.data(TagListModel::objectIDRole).toString());
    painter->restore();
}

QSize TagListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    static_cast<void>(index);
    // The same height for each row, as setUniformItemSizes in TagListView requires. The view
    // writes `rowHeight` when the density changes.
    return {option.rect.width(), rowHeight};
}

TagListView::TagListView(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), tags_(*store_->subStores().tags) {
    setObjectName("vandrel.tags.content");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 12, 12, 12);
    headerLayout->setSpacing(8);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    QLabel* title = plainTextLabel(tagText(TagViewText::localTags), header);
    scaleFont(title, 1.05, QFont::DemiBold);
    titleLine->addWidget(title);
    count_ = plainTextLabel({}, header);
    count_->setObjectName("vandrel.tags.count");
    count_->setForegroundRole(QPalette::PlaceholderText);
    scaleFont(count_, 0.92);
    titleLine->addWidget(count_);
    titleLine->addStretch(1);
    new_ = plainButton(TagViewText::newTag, header, "vandrel.tags.new");
    new_->setText(QStringLiteral("+ ") + literalTitle(TagViewText::newTag));
    connect(new_, &QPushButton::clicked, this, [this] {
        // An untouched draft has an empty name and HEAD as a target that can be edited. The second
        // argument asks the store to select the tag once it has been created.
        TagDraft draft;
        tags_.presentCreate(draft, true);
    });
    titleLine->addWidget(new_);
    headerLayout->addLayout(titleLine);
    auto* searchLine = new QHBoxLayout;
    searchLine->setSpacing(8);
    search_ = new QLineEdit(header);
    search_->setObjectName("vandrel.tags.search");
    search_->setPlaceholderText(tagText(TagViewText::searchTags));
    search_->setAccessibleName(tagText(TagViewText::searchTags));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& value) {
        // update writes the store's search text into this field, and the flag keeps that from
        // being reported as a new search.
        if (!syncing_) {
            tags_.setSearchText(value.toStdString());
            update();
        }
    });
    searchLine->addWidget(search_, 1);
    hiddenSelection_ = new QLabel(header);
    hiddenSelection_->setObjectName("vandrel.tags.hiddenSelection");
    hiddenSelection_->setPixmap(style()->standardIcon(QStyle::SP_DialogNoButton).pixmap(14, 14));
    hiddenSelection_->setToolTip(tagText(TagViewText::selectionHidden));
    hiddenSelection_->setAccessibleName(tagText(TagViewText::selectionHidden));
    hiddenSelection_->hide();
    searchLine->addWidget(hiddenSelection_);
    sort_ = new QToolButton(header);
    sort_->setObjectName("vandrel.tags.sort");
    sort_->setAutoRaise(true);
    connect(sort_, &QToolButton::clicked, this, [this] {
        tags_.setSortAscending(!tags_.sortAscending());
        update();
    });
    searchLine->addWidget(sort_);
    headerLayout->addLayout(searchLine);
    layout->addWidget(header);
    layout->addWidget(tagDivider(this));

    stack_ = new QStackedWidget(this);
    list_ = new QListView(stack_);
    list_->setObjectName("vandrel.tags.list");
    list_->setAccessibleName(tagText(TagViewText::localTags));
    list_->setUniformItemSizes(true);
    // Tens of thousands of rows: the rows in view are laid out and painted first, the rest in batches
    // after, so a keystroke in the search never waits for the whole list.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(256);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    model_ = new TagListModel(tags_, list_);
    delegate_ = new TagListDelegate(list_);
    list_->setItemDelegate(delegate_);
    list_->setModel(model_);
    // Connected after setModel, because a view gets a new selection model along with its model and
    // a connection made earlier would belong to the old one.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (syncing_) {
            return;
        }
        const QModelIndexList rows = list_->selectionModel()->selectedRows();
        const GitReference* reference = rows.isEmpty() ? nullptr : model_->reference(rows.front().row());
        // The store decides what is selected. syncSelection then makes the list agree with it,
        // whether or not the store took over the row.
        tags_.select(reference != nullptr ? std::optional(reference->fullName) : std::nullopt);
        syncSelection();
    });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& point) {
        // A point below the last row gives an invalid index with row -1, for which reference
        // returns null, so no menu opens there.
        const GitReference* reference = model_->reference(list_->indexAt(point).row());
        if (reference == nullptr) {
            return;
        }
        QMenu* menu = makeRowMenu(*reference, this);
        // popup returns at once, so the menu cannot be deleted here and removes itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(point));
    });
    stack_->addWidget(list_);

    auto* state = new QWidget(stack_);
    state->setObjectName("vandrel.tags.emptyState");
    auto* stateLayout = new QVBoxLayout(state);
    stateLayout->addStretch(1);
    stateTitle_ = plainTextLabel({}, state);
    stateTitle_->setObjectName("vandrel.tags.emptyTitle");
    stateTitle_->setAlignment(Qt::AlignCenter);
    scaleFont(stateTitle_, 1.1, QFont::DemiBold);
    stateLayout->addWidget(stateTitle_);
    stateDescription_ = tagSecondaryLabel({}, state);
    stateDescription_->setAlignment(Qt::AlignCenter);
    stateLayout->addWidget(stateDescription_);
    clearSearch_ = plainButton(TagViewText::clearSearch, state, "vandrel.tags.clearSearch");
    connect(clearSearch_, &QPushButton::clicked, this, [this] {
        tags_.setSearchText({});
        update();
    });
    stateLayout->addWidget(clearSearch_, 0, Qt::AlignCenter);
    stateLayout->addStretch(1);
    stack_->addWidget(state);
    layout->addWidget(stack_, 1);

    deletion_ = new TagDeletionConfirmation(store_, this);
    // Three sources lead to the same update: the tags, the repository's settings and the theme.
    // The method therefore reads all it needs afresh and takes no arguments.
    connect(&tags_, &RepositoryTagStore::changed, this, &TagListView::update);
    // The rows follow a density chosen while the list is open.
    connect(store_.get(), &RepositoryStore::settingsChanged, this, &TagListView::update);
    if (VandrelTheme* theme = VandrelTheme::of(this)) {
        connect(theme, &VandrelTheme::changed, this, &TagListView::update);
    }
    update();
}

// Builds the menu for one tag with the actions enabled as things stand now; an open menu does not
// follow later changes. The caller owns the menu and decides when it goes.
QMenu* TagListView::makeRowMenu(const GitReference& reference, QWidget* parent) {
    using namespace TagViewText;
    auto* menu = new QMenu(parent);
    menu->setObjectName("vandrel.tags.rowMenu");
    const bool performing = tags_.isPerforming();
    const std::optional<TagDetails>& details = tags_.details();
    // The target's type is known only for the tag whose details are loaded. For another tag the
    // answer is false, so history, comparison and merging are offered without waiting for a read.
    const bool notCommit =
        details && details->reference.text() == reference.fullName && details->targetType != TagObjectType::commit;
    const std::weak_ptr<RepositoryStore> weak = store_;
    const auto add = [menu](std::string_view title, const char* name, bool enabled, auto action) {
        QAction* item = menu->addAction(literalTitle(title));
        item->setObjectName(name);
        item->setEnabled(enabled);
        // The menu is the receiver, so the connection ends with it.
        QObject::connect(item, &QAction::triggered, menu, action);
        return item;
    };
    // The reference is captured by value, because the list may be reloaded while the menu is open
    // and a pointer into the store's tags could then no longer be used.
    add(pushTagEllipsis, "vandrel.tags.menu.push", !performing, [this, reference] { tags_.presentPush(reference); });
    add(showInHistory, "vandrel.tags.menu.history", !notCommit, [this, reference] { tags_.showHistory(reference); });
    add(compareWith, "vandrel.tags.menu.compare", !notCommit, [weak, reference] {
        const auto held = weak.lock();
        const std::optional<GitReferenceName> name = GitReferenceName::make(reference.fullName);
        if (held && name) {
            held->showCompare(CompareEndpoint::reference(*name));
        }
    });
    // Pinned names are read from the concrete navigator type. If the store holds another kind, the
    // cast gives null and the pin action is disabled.
    auto* navigator = dynamic_cast<RepositoryNavigatorStore*>(store_->subStores().navigator.get());
    const bool pinned = navigator != nullptr && std::ranges::find(navigator->pinnedReferenceNames(),
                                                                  reference.fullName) !=
                                                    navigator->pinnedReferenceNames().end();
    add(pinned ? unpin : pin, "vandrel.tags.menu.pin", navigator != nullptr && navigator->canPin(reference.fullName),
        [weak, name = reference.fullName] {
            if (const auto held = weak.lock()) {
                held->subStores().navigator->togglePin(name);
            }
        });
    add(mergeAtTag, "vandrel.tags.menu.merge", !performing && !notCommit, [weak, name = reference.fullName] {
        const auto held = weak.lock();
        // Asked when the action is triggered and not when the menu is built, because a stash
        // review may open in between. The action then does nothing.
        if (!held || held->subStores().stashes->hasOpenReview() || held->subStores().stashes->isPerforming()) {
            return;
        }
        held->handleNavigatorAction(RepositoryNavigatorAction::about(RepositoryNavigatorAction::Kind::mergeFrom,
                                                                     RepositoryNavigatorItemID::reference(name)));
    });
    menu->addSeparator();
    add(copyTagName, "vandrel.tags.menu.copyName", true, [name = reference.shortName] { copyText(name); });
    add(copyObjectID, "vandrel.tags.menu.copyObjectID", true,
        [id = reference.objectID.text().str()] { copyText(id); });
    menu->addSeparator();
    add(deleteLocalTagEllipsis, "vandrel.tags.menu.delete", !performing, [this, reference] {
        // Only opens the question; the deletion itself waits for the answer.
        deletion_->setPending(reference);
    });
    return menu;
}

void TagListView::syncSelection() {
    // Keeps the changes below from reaching the selection handler, which would pass them to the
    // store as if the user had made them.
    syncing_ = true;
    const std::optional<std::string>& selected = tags_.selectedID();
    const int row = selected ? model_->row(*selected) : -1;
    if (row >= 0) {
        const QModelIndex index = model_->index(row);
        if (!list_->selectionModel()->isSelected(index)) {
            list_->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            // Also moves the current row, so that the arrow keys continue from the selected tag.
            // NoUpdate leaves the selection set in the line above as it is.
            list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
    } else if (list_->selectionModel()->hasSelection()) {
        // A tag hidden by the search loses its highlight here but stays selected in the store, so
        // it is highlighted again when the search is cleared.
        list_->selectionModel()->clearSelection();
    }
    syncing_ = false;
}

void TagListView::update() {
    using namespace TagViewText;
    const VandrelTheme* theme = VandrelTheme::of(this);
    const int rowHeight = theme != nullptr && theme->density() == VandrelDensity::compact ? 36 : 44;
    if (delegate_->rowHeight != rowHeight) {
        delegate_->rowHeight = rowHeight;
        // The list keeps the one row size it measured: laid out again, it measures the new one.
        list_->doItemsLayout();
    }
    syncing_ = true;
    const QString search = qtText(tags_.searchText());
    // Written only if different, so the cursor does not jump while the user types.
    if (search_->text() != search) {
        search_->setText(search);
    }
    syncing_ = false;
    setLabelText(count_, QLocale().toString(static_cast<qint64>(tags_.references().size())));
    new_->setEnabled(!tags_.isPerforming());
    const bool ascending = tags_.sortAscending();
    // The arrow and the accessible name tell the present order, while the tooltip tells what a
    // click will do, so the tooltip names the opposite.
    sort_->setText(ascending ? QStringLiteral("\u2193") : QStringLiteral("\u2191"));
    sort_->setToolTip(tagText(ascending ? sortDescendingHelp : sortAscendingHelp));
    sort_->setAccessibleName(tagText(ascending ? namesAscending : namesDescending));
    // Guards the reset, so that nothing it does to the selection is sent to the store as a choice.
    // syncSelection follows directly and restores the highlight from the store.
    syncing_ = true;
    model_->reload();
    syncing_ = false;
    syncSelection();
    const std::optional<std::string>& selected = tags_.selectedID();
    // The mark appears when the selected tag still exists but the search leaves it out of the
    // rows. Without it, the detail pane would show a tag that the list seems not to contain.
    setShown(hiddenSelection_, selected && tags_.selectedReference() && model_->row(*selected) < 0);
    // An empty store is tested before an empty result, because both have no rows. Clear Search is
    // offered in the second case alone, where it can bring tags back.
    if (tags_.references().empty()) {
        setLabelText(stateTitle_, tagText(noLocalTags));
        setLabelText(stateDescription_, tagText(noLocalTagsDescription));
        clearSearch_->hide();
        stack_->setCurrentIndex(1);
    } else if (model_->rowCount() == 0) {
        setLabelText(stateTitle_, tagText(noMatchingTags));
        setLabelText(stateDescription_, tagText(noMatchingDescription));
        clearSearch_->show();
        stack_->setCurrentIndex(1);
    } else {
        stack_->setCurrentIndex(0);
    }
}

// ---- detail ----

TagDetailView::TagDetailView(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), tags_(*store_->subStores().tags) {
    using namespace TagViewText;
    setObjectName("vandrel.tags.detail");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QHBoxLayout* headerLayout = nullptr;
    QWidget* header = headerBar(this, headerLayout, 44, 16);
    QLabel* title = plainTextLabel(tagText(tagDetails), header);
    scaleFont(title, 1.05, QFont::DemiBold);
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    actionsButton_ = new QToolButton(header);
    actionsButton_->setObjectName("vandrel.tags.detail.actions");
    actionsButton_->setText(QStringLiteral("\u2026"));
    actionsButton_->setAccessibleName(tagText(tagActions));
    actionsButton_->setToolTip(tagText(tagActions));
    actionsButton_->setPopupMode(QToolButton::InstantPopup);
    actionsButton_->setAutoRaise(true);
    actionsMenu_ = new QMenu(actionsButton_);
    // The menu object stays the same, and update empties and refills it for the selected tag.
    actionsButton_->setMenu(actionsMenu_);
    headerLayout->addWidget(actionsButton_);
    layout->addWidget(header);
    layout->addWidget(tagDivider(this));

    stack_ = new QStackedWidget(this);
    auto* placeholder = new QWidget(stack_);
    placeholder->setObjectName("vandrel.tags.detail.placeholder");
    auto* placeholderLayout = new QVBoxLayout(placeholder);
    placeholderLayout->addStretch(1);
    QLabel* placeholderTitle = plainTextLabel(tagText(selectTag), placeholder);
    placeholderTitle->setAlignment(Qt::AlignCenter);
    scaleFont(placeholderTitle, 1.1, QFont::DemiBold);
    placeholderLayout->addWidget(placeholderTitle);
    QLabel* placeholderText = tagSecondaryLabel(tagText(selectTagDescription), placeholder);
    placeholderText->setAlignment(Qt::AlignCenter);
    placeholderLayout->addWidget(placeholderText);
    placeholderLayout->addStretch(1);
    stack_->addWidget(placeholder);

    auto* page = new QWidget(stack_);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->setSpacing(0);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 16, 16, 16);
    contentLayout->setSpacing(20);
    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(8);
    name_ = wrappingLabel({}, content, true);
    name_->setObjectName("vandrel.tags.detail.name");
    scaleFont(name_, 1.35, QFont::DemiBold);
    nameBlock->addWidget(name_);
    nameBlock->addWidget(tagSecondaryLabel(tagText(localTag), content));
    contentLayout->addLayout(nameBlock);
    objectID_ = new TagValue(tagText(objectID), {}, true, content);
    objectID_->setObjectName("vandrel.tags.detail.objectID");
    contentLayout->addWidget(objectID_);
    metadata_ = new QWidget(content);
    metadata_->setObjectName("vandrel.tags.detail.metadata");
    metadataLayout_ = new QVBoxLayout(metadata_);
    metadataLayout_->setContentsMargins(0, 0, 0, 0);
    metadataLayout_->setSpacing(16);
    contentLayout->addWidget(metadata_);
    reading_ = new TagProgress(content);
    reading_->setMessage(tagText(readingTag));
    reading_->setActive(true);
    reading_->setMinimumHeight(24);
    contentLayout->addWidget(reading_);
    detailError_ = new TagMessage({}, true, content);
    detailError_->setObjectName("vandrel.tags.detail.error");
    contentLayout->addWidget(detailError_);
    retry_ = plainButton(TagViewText::retry, content, "vandrel.tags.detail.retry");
    // Reading the details again goes through the store's refresh, not through this pane.
    connect(retry_, &QPushButton::clicked, this, [this] { tags_.refresh(); });
    contentLayout->addWidget(retry_, 0, Qt::AlignLeft);
    contentLayout->addWidget(tagDivider(content));

    auto* publication = new QVBoxLayout;
    publication->setSpacing(12);
    QLabel* publicationTitle = plainTextLabel(tagText(TagViewText::publication), content);
    scaleFont(publicationTitle, 1.05, QFont::DemiBold);
    publication->addWidget(publicationTitle);
    picker_ = new TagDestinationPicker(tags_, content);
    publication->addWidget(picker_);
    status_ = new QWidget(content);
    auto* statusLayout = new QVBoxLayout(status_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(8);
    statusText_ = wrappingLabel({}, status_);
    statusText_->setObjectName("vandrel.tags.remoteStatus");
    scaleFont(statusText_, 0.92);
    statusLayout->addWidget(statusText_);
    checked_ = tagSecondaryLabel({}, status_, true);
    checked_->setObjectName("vandrel.tags.checkedAt");
    statusLayout->addWidget(checked_);
    remoteObject_ = new TagValue(tagText(remoteObjectID), {}, true, status_);
    remoteObject_->setObjectName("vandrel.tags.remoteObjectID");
    statusLayout->addWidget(remoteObject_);
    remoteNote_ = tagSecondaryLabel(tagText(remoteDiffers), status_);
    statusLayout->addWidget(remoteNote_);
    statusError_ = new TagMessage({}, true, status_);
    statusError_->setObjectName("vandrel.tags.statusError");
    statusLayout->addWidget(statusError_);
    auto* checkRow = new QHBoxLayout;
    checkRow->setSpacing(8);
    checkRemote_ = plainButton(TagViewText::checkRemote, status_, "vandrel.tags.checkRemote");
    connect(checkRemote_, &QPushButton::clicked, this, [this] { tags_.checkRemoteStatus(); });
    checkRow->addWidget(checkRemote_);
    checking_ = smallSpinner(status_);
    checkRow->addWidget(checking_);
    checkRow->addStretch(1);
    statusLayout->addLayout(checkRow);
    publication->addWidget(status_);
    contentLayout->addLayout(publication);
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    pageLayout->addWidget(scroll, 1);
    pageLayout->addWidget(tagDivider(page));
    QHBoxLayout* barLayout = nullptr;
    QWidget* bar = headerBar(page, barLayout, 52, 16);
    history_ = plainButton(showInHistory, bar, "vandrel.tags.history");
    connect(history_, &QPushButton::clicked, this, [this] {
        // The selection is read at the moment of the click, so the button does not act on a tag
        // remembered from an earlier update.
        if (const std::optional<GitReference> tag = tags_.selectedReference()) {
            tags_.showHistory(*tag);
        }
    });
    barLayout->addWidget(history_);
    barLayout->addStretch(1);
    push_ = plainButton(pushTagEllipsis, bar, "vandrel.tags.push");
    connect(push_, &QPushButton::clicked, this, [this] {
        if (const std::optional<GitReference> tag = tags_.selectedReference()) {
            tags_.presentPush(*tag);
        }
    });
    barLayout->addWidget(push_);
    pageLayout->addWidget(bar);
    stack_->addWidget(page);
    layout->addWidget(stack_, 1);

    deletion_ = new TagDeletionConfirmation(store_, this);
    connect(&tags_, &RepositoryTagStore::changed, this, &TagDetailView::update);
    update();
}

void TagDetailView::rebuildMetadata() {
    using namespace TagViewText;
    const std::optional<TagDetails>& details = tags_.details();
    // Compares the whole value with what is on screen. Unchanged details keep their rows, and with
    // them any text the user has selected there.
    if (details == shownDetails_) {
        return;
    }
    shownDetails_ = details;
    clearLayout(metadataLayout_);
    if (!details) {
        return;
    }
    const bool annotated = details->objectType == TagObjectType::tag;
    const bool onCommit = details->targetType == TagObjectType::commit;
    auto* kind = new TagValue(tagText(TagViewText::type), tagText(annotated ? annotatedTag : lightweightTag), false, metadata_);
    kind->setObjectName("vandrel.tags.detail.type");
    metadataLayout_->addWidget(kind);
    // A lightweight tag on a commit gets no target row, because the object ID above already is
    // that commit. An annotated tag has an object of its own, so the target is a second ID worth
    // showing.
    if (annotated || !onCommit) {
        auto* target = new TagValue(tagText(annotated && onCommit ? TagViewText::targetCommit : targetObject),
                                    qtText(details->targetObjectID.text()), true, metadata_);
        target->setObjectName("vandrel.tags.detail.target");
        metadataLayout_->addWidget(target);
    }
    QLabel* note = nullptr;
    // At most one note is shown. A target other than a commit goes first, as it explains why the
    // history button is disabled; a lightweight tag on a commit gets the shorter caption.
    if (!onCommit) {
        note = tagSecondaryLabel(qtText("This tag targets a " + kindName(details->targetType) +
                                     " object and has no commit history."),
                              metadata_);
    } else if (!annotated) {
        note = tagSecondaryLabel(tagText(taggedCommitNote), metadata_, true);
    }
    if (note != nullptr) {
        note->setObjectName("vandrel.tags.detail.note");
        metadataLayout_->addWidget(note);
    }
    if (details->taggerName && !details->taggerName->empty()) {
        metadataLayout_->addWidget(new TagValue(tagText(taggedBy), qtText(*details->taggerName), false, metadata_));
    }
    if (details->createdAt) {
        metadataLayout_->addWidget(new TagValue(tagText(created), formattedDate(*details->createdAt), false, metadata_));
    }
    // Empty text is treated like missing text here, as it is for the tagger's name, so no title
    // stands without a value.
    if (details->annotation && !details->annotation->empty()) {
        auto* annotation =
            new TagValue(tagText(TagViewText::annotation), qtText(*details->annotation), false, metadata_);
        annotation->setObjectName("vandrel.tags.detail.annotation");
        metadataLayout_->addWidget(annotation);
    }
}

void TagDetailView::update() {
    using namespace TagViewText;
    const std::optional<GitReference> tag = tags_.selectedReference();
    actionsButton_->setVisible(tag.has_value());
    stack_->setCurrentIndex(tag ? 1 : 0);
    const bool performing = tags_.isPerforming();
    const std::optional<TagDetails>& details = tags_.details();
    const bool onCommit = details && details->targetType == TagObjectType::commit;

    // Refilled on each update, since its titles and enabled states follow the selection, the pins
    // and the running operation. With no selection it stays empty and its button is hidden.
    actionsMenu_->clear();
    if (tag) {
        const std::weak_ptr<RepositoryStore> weak = store_;
        const auto add = [this](std::string_view title, const char* name, bool enabled, auto action) {
            QAction* item = actionsMenu_->addAction(literalTitle(title));
            item->setObjectName(name);
            item->setEnabled(enabled);
            connect(item, &QAction::triggered, this, action);
        };
        // Enabled only when the details are loaded and lead to a commit. This is stricter than the
        // row menu, which also offers the comparison while the type is unknown.
        add(compareWith, "vandrel.tags.detail.compare", onCommit, [weak, reference = *tag] {
            const auto held = weak.lock();
            const std::optional<GitReferenceName> name = GitReferenceName::make(reference.fullName);
            if (held && name) {
                held->showCompare(CompareEndpoint::reference(*name));
            }
        });
        auto* navigator = dynamic_cast<RepositoryNavigatorStore*>(store_->subStores().navigator.get());
        const bool pinned = navigator != nullptr &&
                            std::ranges::find(navigator->pinnedReferenceNames(), tag->fullName) !=
                                navigator->pinnedReferenceNames().end();
        add(pinned ? unpin : pin, "vandrel.tags.detail.pin", navigator != nullptr && navigator->canPin(tag->fullName),
            [weak, name = tag->fullName] {
                if (const auto held = weak.lock()) {
                    held->subStores().navigator->togglePin(name);
                }
            });
        actionsMenu_->addSeparator();
        add(copyTagName, "vandrel.tags.detail.copyName", true, [name = tag->shortName] { copyText(name); });
        add(copyObjectID, "vandrel.tags.detail.copyObjectID", true,
            [id = tag->objectID.text().str()] { copyText(id); });
        actionsMenu_->addSeparator();
        add(deleteLocalTagEllipsis, "vandrel.tags.detail.delete", !performing,
            [this, reference = *tag] { deletion_->setPending(reference); });
    }
    // The placeholder page is already showing, so the controls of the other page can keep their
    // old contents until a tag is selected again.
    if (!tag) {
        return;
    }
    setLabelText(name_, visibleName(tag->shortName));
    objectID_->setValue(qtText(tag->objectID.text()));
    rebuildMetadata();
    setShown(metadata_, details.has_value());
    setShown(reading_, !details && tags_.isLoadingDetails());
    // An error takes the place of the details only when there are none to show and no read is
    // under way. During a retry the progress row therefore replaces the old error.
    const bool failed = !details && !tags_.isLoadingDetails() && tags_.detailError();
    setShown(detailError_, failed);
    setShown(retry_, failed);
    if (tags_.detailError()) {
        detailError_->setMessage(qtText(*tags_.detailError()));
    }
    picker_->update();
    // The state on a remote has meaning only for a resolved destination, so the whole block,
    // including its check button, waits for one.
    setShown(status_, tags_.destination().has_value());
    setLabelText(statusText_, qtText(tags_.remoteStatusText()));
    setShown(checked_, tags_.checkedAt().has_value());
    if (tags_.checkedAt()) {
        setLabelText(checked_, QStringLiteral("Checked ") + formattedDate(*tags_.checkedAt()));
    }
    // Only the state that differs carries another object's ID. For the other states, or before any
    // check, the pointer is null and the row with its note is hidden.
    const auto* different =
        tags_.remoteState() ? std::get_if<TagRemoteState::Different>(&tags_.remoteState()->value) : nullptr;
    setShown(remoteObject_, different != nullptr);
    setShown(remoteNote_, different != nullptr);
    if (different != nullptr) {
        remoteObject_->setValue(qtText(different->objectID.text()));
    }
    setShown(statusError_, tags_.statusError().has_value());
    if (tags_.statusError()) {
        statusError_->setMessage(qtText(*tags_.statusError()));
    }
    // A check needs the loaded details and must not overlap an operation or another check, so the
    // button stays off until all three conditions are met.
    checkRemote_->setEnabled(details.has_value() && !performing && !tags_.isCheckingStatus());
    setShown(checking_, tags_.isCheckingStatus());
    history_->setEnabled(onCommit);
    push_->setEnabled(!performing && details.has_value());
}

// ---- sheets ----

RepositoryTagSheets::RepositoryTagSheets(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QObject(parent), store_(store), tags_(*store->subStores().tags), parent_(parent) {
    setObjectName("vandrel.tags.sheets");
    connect(&tags_, &RepositoryTagStore::changed, this, &RepositoryTagSheets::update);
    // Opens a sheet straight away if the store already presents one when this object is made.
    update();
}

void RepositoryTagSheets::update() {
    // Brings one sheet in line with one flag of the store: it opens the sheet when the flag is set
    // and none exists, and lets it go when the flag is cleared. If the two already agree it does
    // nothing, so it may run on each change. The sheet deletes itself when closed.
    const auto follow = [this]<class Sheet>(QPointer<Sheet>& sheet, bool presented) {
        if (presented && !sheet) {
            sheet = new Sheet(tags_, parent_);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->resize(sheet->sizeHint());
            // A tag sheet is a review: the window's automatic fetch waits while it is shown.
            new RepositoryReviewFetchGuard(sheet, [weak = store_](const UUID& owner, bool presented) {
                if (const auto held = weak.lock()) {
                    held->setReviewGate(owner, presented);
                }
            });
            sheet->open();
        } else if (!presented && sheet) {
            Sheet* closing = sheet;
            // The pointer is emptied before the sheet is released. Should closing lead back here,
            // or the flag be set again soon after, the old sheet is no longer taken for an open
            // one and a new one can be made.
            sheet = nullptr;
            closing->release();
        }
    };
    follow(editor_, tags_.isCreatePresented());
    follow(pushSheet_, tags_.isPushPresented());
}

} // namespace vandrel

#include "moc_TagViews.cpp"
