/*
 * Draws the status surfaces around a repository window and moves its overlays.
 * RepositoryRefreshIndicator::update is handed a store and a busy flag, picks one of three stacked
 * pages, and keeps an open details popup in step with the store; both hold the store weakly, so
 * neither keeps it alive. The two warning bars share their row and colour helpers and recolour
 * themselves from changeEvent. EdgeOverlayMotion reduces every motion to one number, presence_,
 * from which apply derives position and opacity, while settle does the hiding at the end. It needs
 * a resting rectangle from place before enter, since the initial one is empty.
 */
#include "VandrelUI/Workspace/RepositoryStatusViews.hpp"

#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/StandardSymbolView.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/WindowPlacement.hpp"
#include "VandrelUI/Library/Window/LibraryRepositoryPresentation.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vandrel {

namespace {

// Colours come from the theme found for the widget; without one, the appearance is worked out from
// the widget's own palette, so a colour is returned either way.
QColor roleColor(const QWidget* widget, VandrelDesign::ColorRole role) {
    if (const VandrelTheme* theme = VandrelTheme::of(widget)) {
        return theme->color(role);
    }
    return VandrelDesign::color(role, VandrelAppearance::fromPalette(widget->palette()));
}

// The warning bars' fill and text colours, set only when they change (a palette set re-polishes).
void applyWarningBarColors(QWidget* bar) {
    // Setting the palette sends the bar a PaletteChange, and its changeEvent calls this function
    // again. The comparison below ends that loop: once both colours match, nothing more is set.
    QPalette colors = bar->palette();
    const QColor fill = roleColor(bar, VandrelDesign::ColorRole::warningFill);
    const QColor warning = roleColor(bar, VandrelDesign::ColorRole::warning);
    if (colors.color(QPalette::Window) == fill && colors.color(QPalette::WindowText) == warning) {
        return;
    }
    colors.setColor(QPalette::Window, fill);
    colors.setColor(QPalette::WindowText, warning);
    bar->setPalette(colors);
}

// A warning bar's frame and row: filled, without a border, the warning symbol first. Returns the row
// for the bar's own labels and buttons.
QHBoxLayout* warningBarRow(QFrame* bar, const QString& objectName) {
    bar->setObjectName(objectName);
    // The fill set by applyWarningBarColors is the palette's Window colour, which Qt paints behind
    // a child widget only when this is on.
    bar->setAutoFillBackground(true);
    bar->setFrameShape(QFrame::NoFrame);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(VandrelDesign::Spacing::medium, VandrelDesign::Spacing::small,
                               VandrelDesign::Spacing::medium, VandrelDesign::Spacing::small);
    layout->setSpacing(VandrelDesign::Spacing::small);
    layout->addWidget(new StandardSymbolView(QStyle::SP_MessageBoxWarning, 14, bar));
    return layout;
}

// Scales the point size, so 10 pt at 1.1 becomes 11 pt. Weight is set outright, not inherited: a
// bold base comes back regular unless `bold` is passed.
QFont scaledFont(const QFont& base, double scale, bool bold = false) {
    QFont font = base;
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    return font;
}

} // namespace

// The map iterates in the order of its keys, not of their names, hence the separate sort. Messages
// are left out; callers look them up by component.
std::vector<RepositoryRefreshComponent>
orderedRefreshFailures(const std::map<RepositoryRefreshComponent, std::string>& failures) {
    std::vector<RepositoryRefreshComponent> components;
    components.reserve(failures.size());
    for (const auto& [component, message] : failures) {
        components.push_back(component);
    }
    std::sort(components.begin(), components.end(),
              [](auto left, auto right) { return rawValue(left) < rawValue(right); });
    return components;
}

// An empty raw name stays empty, as front() may not be called on it. The cast to unsigned char is
// needed because toupper is undefined for negative char values.
std::string refreshComponentTitle(RepositoryRefreshComponent component) {
    std::string title(rawValue(component));
    if (!title.empty()) {
        title.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(title.front())));
    }
    return title;
}

// ---- spinner ----

RepositoryBusySpinner::RepositoryBusySpinner(int extent, QWidget* parent) : QWidget(parent), extent_(extent) {
    setFixedSize(extent, extent);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 30 degrees at 80 ms each make a full turn in about a second; the
        // remainder brings 330 + 30 back to 0.
        angle_ = (angle_ + 30) % 360;
        QWidget::update();
    });
}

QSize RepositoryBusySpinner::sizeHint() const {
    return {extent_, extent_};
}

// The timer runs from show to hide, so a spinner on a covered page of the indicator's stack causes
// no wake-ups. angle_ is kept, and the next showing goes on from there.
void RepositoryBusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void RepositoryBusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void RepositoryBusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(roleColor(this, VandrelDesign::ColorRole::textSecondary), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The inset leaves room for the 2-pixel pen and its round caps: an extent of 16 gives an arc
    // box of 12 by 12.
    const QRectF bounds = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // negated start makes the arc turn clockwise: at angle_ 90 it starts at -1440. The span of 270
    // degrees leaves a quarter open, which makes the turning visible.
    painter.drawArc(bounds, -angle_ * 16, 270 * 16);
}

// ---- refresh details ----

RepositoryRefreshDetails::RepositoryRefreshDetails(std::weak_ptr<RepositoryStore> store, QWidget* parent)
    : QFrame(parent, Qt::Popup), store_(store) {
    setObjectName("vandrel.progress.details");
    // A dialog on the accessibility bus, listed under the indicator that opened it while it is shown.
    setAccessibleName(qtText(RepositoryStatusText::refreshNeedsAttention));
    setAccessibleRole(this, QAccessible::Dialog);
    listPopupsOnTheBus(parent);
    // Closing also schedules the deletion of the popup. The indicator therefore holds it in a
    // QPointer, which turns null once it is destroyed.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    // `width` is the class constant of 320, which hides QWidget::width() here. With the width
    // fixed, a longer message wraps and adds height instead.
    setFixedWidth(width);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium,
                               VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium);
    layout->setSpacing(12);
    auto* title = new QLabel(qtText(RepositoryStatusText::refreshNeedsAttention), this);
    title->setFont(scaledFont(font(), 1.1, true));
    layout->addWidget(title);
    auto* explanation = new QLabel(qtText(RepositoryStatusText::showingLastKnownData), this);
    explanation->setWordWrap(true);
    QPalette secondary = explanation->palette();
    secondary.setColor(QPalette::WindowText, roleColor(this, VandrelDesign::ColorRole::textSecondary));
    explanation->setPalette(secondary);
    layout->addWidget(explanation);

    // The rows have a layout of their own so that follow can empty and refill it without touching
    // the heading above or the retry button below.
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(12);
    layout->addLayout(rows_);
    // The failures are copied before addRows, which reads only shownFailures_. The copy is also
    // what follow compares with later. If the store is already gone, the popup simply has no rows.
    if (const std::shared_ptr<RepositoryStore> held = store_.lock()) {
        shownFailures_ = held->automaticRefreshFailures();
    }
    addRows();
    auto* retry = new QPushButton(qtText(RepositoryStatusText::retryLocalRefresh), this);
    retry->setObjectName("vandrel.progress.retry");
    // The lambda holds its own weak pointer, so a press after the store is gone does nothing. A
    // press only requests the refresh; the rows change when the indicator's next update calls
    // follow.
    connect(retry, &QPushButton::clicked, this, [store] {
        if (const std::shared_ptr<RepositoryStore> current = store.lock()) {
            current->requestAutomaticRefresh(RepositoryRefreshReason{
                RepositoryRefreshReason::Lifecycle{.event = RepositoryRefreshLifecycle::manualRetry}});
        }
    });
    layout->addWidget(retry, 0, Qt::AlignLeading);
    // Retry is the one control: the popup opens on it.
    retry->setFocus(Qt::PopupFocusReason);
}

// Appends to whatever rows_ already holds, so it has to be empty beforehand. The at() lookup
// cannot miss, because the components listed come from the same map.
void RepositoryRefreshDetails::addRows() {
    for (const RepositoryRefreshComponent component : orderedRefreshFailures(shownFailures_)) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("vandrel.progress.details.") + qtText(rawValue(component)));
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(3);
        auto* name = new QLabel(QString::fromStdString(refreshComponentTitle(component)), row);
        name->setObjectName("vandrel.progress.details.component");
        name->setFont(scaledFont(font(), 0.95, true));
        // Git's words, shown as they are.
        auto* message = new QLabel(QString::fromStdString(shownFailures_.at(component)), row);
        message->setObjectName("vandrel.progress.details.message");
        // Left to itself QLabel guesses the format, and a message that looks like HTML would be
        // rendered as markup.
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        message->setFont(scaledFont(font(), 0.85));
        rowLayout->addWidget(name);
        rowLayout->addWidget(message);
        rows_->addWidget(row);
    }
}

// Reads the popup's own store, not one passed in. On false the old rows stay as they are, and it
// is up to the caller to close the popup.
bool RepositoryRefreshDetails::follow() {
    const std::shared_ptr<RepositoryStore> held = store_.lock();
    if (!held || held->automaticRefreshFailures().empty()) {
        return false;
    }
    // With nothing changed the rows are kept, and with them any text the user has selected in a
    // message.
    if (held->automaticRefreshFailures() == shownFailures_) {
        return true;
    }
    shownFailures_ = held->automaticRefreshFailures();
    // A layout item does not own its widget: deleting the item alone would leave the old row
    // visible as a child of the popup. takeAt(0) returns null once the layout is empty, which ends
    // the loop.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    addRows();
    // A popup already on screen does not shrink by itself when rows go; the fixed width means that
    // only its height changes.
    adjustSize();
    return true;
}

// ---- refresh indicator ----

RepositoryRefreshIndicator::RepositoryRefreshIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName("vandrel.progress.indicator");
    setFixedSize(extent, extent);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    empty_ = new QWidget(this);
    spinner_ = new RepositoryBusySpinner(extent, this);
    spinner_->setObjectName("vandrel.progress.spinner");
    spinner_->setAccessibleName(qtText(RepositoryStatusText::gitOperationInProgress));
    warning_ = new QToolButton(this);
    warning_->setObjectName("vandrel.progress.warning");
    warning_->setAutoRaise(true);
    warning_->setFixedSize(extent, extent);
    warning_->setIconSize(QSize(extent, extent));
    warning_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The warning's symbol is made when a warning first shows: making it reads the style's images, which
    // would cost every window's first frame for a warning it seldom shows.
    warning_->setText(qtText(RepositoryStatusText::refreshNeedsAttention));
    warning_->setAccessibleName(qtText(RepositoryStatusText::refreshNeedsAttention));
    warning_->setToolTip(qtText(RepositoryStatusText::refreshNeedsAttentionHelp));
    connect(warning_, &QToolButton::clicked, this, &RepositoryRefreshIndicator::showDetails);
    stack_->addWidget(empty_);
    stack_->addWidget(spinner_);
    stack_->addWidget(warning_);
    stack_->setCurrentWidget(empty_);
}

// Hides QWidget::update(), so a plain repaint of the indicator has to be asked for by its
// qualified name. The store is remembered for showDetails, which may run much later, on a click.
void RepositoryRefreshIndicator::update(const std::shared_ptr<RepositoryStore>& store, bool isBusy) {
    store_ = store;
    // The details say what the last automatic refresh left unread: they follow it, and go once the
    // repository reads whole again.
    if (details_ && !details_->follow()) {
        details_->close();
    }
    // Busy wins over failures: a warning gives way to the spinner during an operation and returns
    // on the next update that is not busy, if failures remain.
    if (isBusy) {
        stack_->setCurrentWidget(spinner_);
    } else if (store && !store->automaticRefreshFailures().empty()) {
        if (warning_->icon().isNull()) {
            warning_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        }
        stack_->setCurrentWidget(warning_);
    } else {
        stack_->setCurrentWidget(empty_);
    }
}

bool RepositoryRefreshIndicator::showsSpinner() const {
    return stack_->currentWidget() == spinner_;
}

bool RepositoryRefreshIndicator::showsWarning() const {
    return stack_->currentWidget() == warning_;
}

void RepositoryRefreshIndicator::showDetails() {
    // A popup still open is closed first, and details_ then points to the new one. The old one
    // lives until its deferred deletion runs, but is no longer followed.
    if (details_) {
        details_->close();
    }
    details_ = new RepositoryRefreshDetails(store_, this);
    // The size is settled before placement, so that the popup is positioned with the size it will
    // be shown in.
    details_->adjustSize();
    placePopover(*details_, *warning_, PopoverSide::below, 4);
    details_->show();
}

// ---- backend warning bar ----

BackendWarningBar::BackendWarningBar(QWidget* parent) : QFrame(parent) {
    QHBoxLayout* layout = warningBarRow(this, QStringLiteral("vandrel.backendWarning"));
    text_ = new QLabel(this);
    text_->setObjectName("vandrel.backendWarning.message");
    text_->setTextFormat(Qt::PlainText);
    layout->addWidget(text_, 1);
    applyColors();
}

// The label is the only place the message is kept; message() reads it back. The accessible name
// adds the prefix that sighted users do not see, so both have to be set together.
void BackendWarningBar::setMessage(const std::string& message) {
    text_->setText(QString::fromStdString(message));
    setAccessibleName(qtText(RepositoryStatusText::backendWarningPrefix) + text_->text());
}

QString BackendWarningBar::message() const {
    return text_->text();
}

void BackendWarningBar::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // A new parent may bring another theme or palette, so ParentChange matters as much as
    // PaletteChange. A bar built without a parent gets its final colours this way.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        applyColors();
    }
}

void BackendWarningBar::applyColors() {
    applyWarningBarColors(this);
}

// ---- overlay motion ----

void FadingDropShadowEffect::setOpacity(qreal opacity) {
    // Values out of range are clamped, so 1.2 counts as 1. An easing curve that overshoots its end
    // thus does no harm to the opacity, and equal values cause no repaint.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

void FadingDropShadowEffect::draw(QPainter* painter) {
    // The effect draws the widget as well as its shadow, so returning here makes both disappear.
    if (opacity_ <= 0) {
        return;
    }
    painter->save();
    // Multiplies instead of replacing, so that an opacity already set on the painter still counts:
    // 0.5 on the painter and 0.5 here give 0.25.
    painter->setOpacity(painter->opacity() * opacity_);
    QGraphicsDropShadowEffect::draw(painter);
    painter->restore();
}

// The overlay is the parent, so the motion is destroyed along with it; the shadow is held by
// reference and has to live as long. presence_ starts at 0, which makes the overlay fully
// transparent from here on, though not hidden.
EdgeOverlayMotion::EdgeOverlayMotion(QWidget& overlay, FadingDropShadowEffect& shadow, Qt::Edge edge)
    : QObject(&overlay), overlay_(overlay), shadow_(shadow), edge_(edge),
      animation_(new QVariantAnimation(this)) {
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        presence_ = value.toDouble();
        apply();
    });
    connect(animation_, &QVariantAnimation::finished, this, &EdgeOverlayMotion::settle);
    shadow_.setOpacity(presence_);
}

// Works at any time, also midway: presence_ is kept and the position is computed anew from it, so
// a resized parent only needs a new resting rectangle.
void EdgeOverlayMotion::place(const QRect& resting) {
    resting_ = resting;
    apply();
}

void EdgeOverlayMotion::enter(bool reducesMotion) {
    // Dropping the callback first means that a leave cut short by this call never reports the
    // overlay as gone.
    gone_ = nullptr;
    overlay_.show();
    moveTo(1, reducesMotion);
}

// A second leave replaces the callback of the first. If the overlay is already out, moveTo settles
// at once and `gone` runs before this returns.
void EdgeOverlayMotion::leave(bool reducesMotion, std::function<void()> gone) {
    gone_ = std::move(gone);
    moveTo(0, reducesMotion);
}

void EdgeOverlayMotion::moveTo(double presence, bool reducesMotion) {
    // Stopping short of the end does not emit finished, so settle is not run for the abandoned
    // motion. presence_ keeps its last value, and the new motion starts there without a jump.
    animation_->stop();
    slides_ = !reducesMotion;
    // The share of the full way still to go: leaving at presence 0.25 gives 0.25, hence a quarter
    // of the standard duration. The duration is kept at 1 ms or more.
    const double distance = std::abs(presence - presence_);
    if (distance == 0) {
        // Even with no way to go, slides_ may have just changed, so the geometry is applied again.
        // No animation runs here to emit finished, so settle is called directly.
        apply();
        settle();
        return;
    }
    const VandrelDesign::Animation& motion = VandrelDesign::standardAnimation();
    // A reversal midway takes the time of the way back only.
    animation_->setDuration(
        std::max(1, static_cast<int>(std::lround(motion.durationMilliseconds * distance))));
    animation_->setEasingCurve(motion.curve);
    animation_->setStartValue(presence_);
    animation_->setEndValue(presence);
    apply();
    animation_->start();
}

void EdgeOverlayMotion::apply() {
    QPoint position = resting_.topLeft();
    const QWidget* parent = overlay_.parentWidget();
    if (slides_ && parent != nullptr) {
        // Out of sight is just past the edge of the parent.
        const double away = 1 - presence_;
        switch (edge_) {
        case Qt::RightEdge:
            // With a parent 800 wide, a resting left of 500 and presence 0.25, away is 0.75 and
            // the shift 225, giving a left of 725. At presence 0 it is 800, the first column out
            // of view.
            position.rx() += static_cast<int>(std::lround((parent->width() - resting_.left()) * away));
            break;
        case Qt::BottomEdge:
            position.ry() += static_cast<int>(std::lround((parent->height() - resting_.top()) * away));
            break;
        case Qt::LeftEdge:
            // QRect::right() is left + width - 1, hence the + 1. An overlay resting at 0 with
            // width 300 moves by 300 and ends at -300, fully outside; bottom() below works the
            // same way.
            position.rx() -= static_cast<int>(std::lround((resting_.right() + 1) * away));
            break;
        case Qt::TopEdge:
            position.ry() -= static_cast<int>(std::lround((resting_.bottom() + 1) * away));
            break;
        }
    }
    overlay_.setGeometry(QRect(position, resting_.size()));
    shadow_.setOpacity(presence_);
}

void EdgeOverlayMotion::settle() {
    // Reached at the end of both directions; after an entrance presence_ is 1 and there is nothing
    // to do.
    if (presence_ > 0) {
        return;
    }
    overlay_.hide();
    // gone_ is emptied before the call, so the callback runs once at most, and may itself call
    // enter or leave without its new state being overwritten afterwards.
    if (std::function<void()> gone = std::exchange(gone_, nullptr)) {
        gone();
    }
}

// ---- missing repository bar ----

RepositoryMissingBar::RepositoryMissingBar(QWidget* parent) : QFrame(parent) {
    QHBoxLayout* layout = warningBarRow(this, QStringLiteral("vandrel.repositoryMissing"));
    title_ = new QLabel(qtText(LibraryRepositoryText::missing), this);
    title_->setObjectName("vandrel.repositoryMissing.title");
    title_->setFont(scaledFont(font(), 1.0, true));
    detail_ = new QLabel(this);
    detail_->setObjectName("vandrel.repositoryMissing.detail");
    // The path is the user's: shown as it is, wrapped in the room the bar has instead of widening
    // the window.
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    detail_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* check = new QPushButton(qtText(RepositoryStatusText::checkAgain), this);
    check->setObjectName("vandrel.repositoryMissing.checkAgain");
    // The signal is only passed on: the bar neither looks for the folder nor hides itself.
    connect(check, &QPushButton::clicked, this, &RepositoryMissingBar::checkAgainRequested);
    layout->addWidget(title_);
    layout->addWidget(detail_, 1);
    layout->addWidget(check);
    applyWarningBarColors(this);
}

// The fixed text starts with a space and continues the sentence begun by the path, so detail()
// returns the whole sentence, not the path alone. The accessible name is built from both labels
// and has to be renewed with them.
void RepositoryMissingBar::setFolder(const std::string& path) {
    detail_->setText(isolatedName(path) + qtText(RepositoryStatusText::repositoryMissingDetail));
    setAccessibleName(title_->text() + QStringLiteral(". ") + detail_->text());
}

QString RepositoryMissingBar::title() const {
    return title_->text();
}

QString RepositoryMissingBar::detail() const {
    return detail_->text();
}

void RepositoryMissingBar::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) {
        applyWarningBarColors(this);
    }
}

// ---- sync receipt ----

SyncReceiptBar::SyncReceiptBar(const QString& headline, std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent) {
    setObjectName("vandrel.sync.receipt");
    setAccessibleName(headline);
    setAutoFillBackground(true);
    // The automatic fill uses the palette entry of this role, so the receipt takes the button
    // colour where the warning bars set a Window colour of their own.
    setBackgroundRole(QPalette::Button);
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(10);
    auto* text = new QLabel(this);
    text->setObjectName("vandrel.sync.receipt.headline");
    // Branch and remote names are the repository's: shown as they are.
    text->setTextFormat(Qt::PlainText);
    text->setText(headline);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto* close = new QToolButton(this);
    close->setObjectName("vandrel.sync.receipt.dismiss");
    close->setAutoRaise(true);
    close->setText(qtText(RepositoryStatusText::dismissReceipt));
    close->setAccessibleName(qtText(RepositoryStatusText::dismissReceipt));
    // The callback is moved into the connection and lives as long as that does. An empty one is
    // allowed and makes the button do nothing; the bar does not close itself in either case.
    connect(close, &QToolButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) {
            dismiss();
        }
    });
    row->addWidget(close);
}

// ---- progress banner ----

ProgressBanner::ProgressBanner(QWidget* parent) : QFrame(parent) {
    setObjectName("vandrel.progressBanner");
    // Keeps the corners outside the capsule clear, since paintEvent fills only the rounded shape.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(VandrelDesign::Spacing::medium, VandrelDesign::Spacing::small,
                               VandrelDesign::Spacing::medium, VandrelDesign::Spacing::small);
    layout->setSpacing(VandrelDesign::Spacing::small);
    auto* spinner = new RepositoryBusySpinner(14, this);
    text_ = new QLabel(this);
    text_->setObjectName("vandrel.progressBanner.message");
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(scaledFont(font(), 0.9));
    layout->addWidget(spinner);
    layout->addWidget(text_);
    shadow_ = new FadingDropShadowEffect(this);
    shadow_->setColor(QColor(0, 0, 0, 31));
    shadow_->setBlurRadius(16);
    shadow_->setOffset(0, 2);
    // The widget takes ownership of the effect, and a second setGraphicsEffect would delete it and
    // leave shadow_ dangling. Its opacity is 1 until an EdgeOverlayMotion built on it sets it to
    // 0.
    setGraphicsEffect(shadow_);
}

void ProgressBanner::setMessage(const std::string& message) {
    text_->setText(QString::fromStdString(message));
    // Fits the capsule to the new text. An EdgeOverlayMotion sets the size from its resting
    // rectangle on each step, so it needs a fresh place() after this, or the old size comes back.
    adjustSize();
}

QString ProgressBanner::message() const {
    return text_->text();
}

void ProgressBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget. A height of 28 gives bounds of 27 and a radius of 13.5, so both ends are half
    // circles.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = bounds.height() / 2;
    painter.setPen(roleColor(this, VandrelDesign::ColorRole::divider));
    painter.setBrush(roleColor(this, VandrelDesign::ColorRole::surfaceRaised));
    painter.drawRoundedRect(bounds, radius, radius);
}

} // namespace vandrel

#include "moc_RepositoryStatusViews.cpp"
