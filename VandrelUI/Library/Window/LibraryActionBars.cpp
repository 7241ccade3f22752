/*
 * Builds the library window's two action bars, the strip that shows batch progress and the thin
 * divider. The bars carry out no action themselves: button clicks are passed on as signals for the
 * owner to handle. Both bars take their height and side insets from LibraryBarMetrics through
 * setDensity, which their constructors call last. In the organization bar, a change of density or
 * width also decides whether the activity control has room for its text. Backgrounds are painted
 * by hand with colours looked up at paint time.
 */
#include "VandrelUI/Library/Window/LibraryActionBars.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Library/Window/LibraryWindowStyle.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace vandrel {

namespace {

namespace BarText = LibraryBarText;

// The parent must not be null: its style supplies the icon, and it owns the button.
QToolButton* makeBorderlessButton(const char* name, std::string_view title, QStyle::StandardPixmap icon,
                                  std::string_view help, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    // Qt reads a single "&" in button text as a mnemonic marker, and "Activity & Recovery"
    // contains one, so titles go through literalTitle before they are set.
    button->setText(literalTitle(title));
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setToolTip(plainToolTip(help));
    // The button can be reached with Tab, but clicking it does not pull the keyboard focus away
    // from where the user was typing.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

QProgressBar* makeSmallIndicator(QWidget* parent) {
    auto* indicator = new QProgressBar(parent);
    // A range of 0 to 0 puts a QProgressBar in its busy state, which shows activity without a
    // percentage.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(LibraryOrganizationBar::batchIndicatorSize, 6);
    return indicator;
}

} // namespace

// Any density other than compact gets the comfortable values, which equal the struct's default
// members; change the two together.
LibraryBarMetrics LibraryBarMetrics::of(VandrelDensity density) {
    if (density == VandrelDensity::compact) {
        return {.primaryBarHeight = 40,
                .organizationBarHeight = 28,
                .inspectorHeight = 52,
                .horizontalInset = 10};
    }
    return {
        .primaryBarHeight = 44, .organizationBarHeight = 32, .inspectorHeight = 56, .horizontalInset = 14};
}

// The search field must not be null. The bar becomes its parent, so Qt deletes the field along
// with the bar.
LibraryPrimaryBar::LibraryPrimaryBar(QWidget* searchField, bool canCloneRepository, QWidget* parent)
    : QWidget(parent) {
    setObjectName("vandrel.library.primaryBar");
    setAccessibleName(qtText(BarText::primaryBarName));
    layout_ = new QHBoxLayout(this);
    layout_->setSpacing(12);

    auto* title = new QLabel(qtText(BarText::title), this);
    title->setObjectName("vandrel.library.title");
    title->setAccessibleName(title->text());
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout_->addWidget(title);

    searchField->setParent(this);
    searchField->setMinimumWidth(searchMinimumWidth);
    searchField->setMaximumWidth(searchMaximumWidth);
    searchField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The field takes spare width first, up to its 600 maximum. Beyond that the zero-stretch
    // spacer after it absorbs the rest, which keeps the buttons at the right edge.
    layout_->addWidget(searchField, 1);
    layout_->addStretch(0);

    clone_ = new QPushButton(qtText(BarText::clone), this);
    clone_->setObjectName("vandrel.library.clone");
    // Shown in every run; an isolated run only cannot use it.
    clone_->setEnabled(canCloneRepository);
    connect(clone_, &QPushButton::clicked, this, &LibraryPrimaryBar::cloneRequested);
    layout_->addWidget(clone_);

    open_ =
        new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), qtText(BarText::openRepository), this);
    open_->setObjectName("vandrel.library.open");
    // The theme is looked up from the parent; without one the button keeps its ordinary style and
    // still works.
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        primaryActionButtonStyle(open_, theme);
    }
    connect(open_, &QPushButton::clicked, this, &LibraryPrimaryBar::openRequested);
    layout_->addWidget(open_);
    setDensity(VandrelDensity::comfortable);
}

void LibraryPrimaryBar::setDensity(VandrelDensity density) {
    const LibraryBarMetrics metrics = LibraryBarMetrics::of(density);
    // The vertical margins are zero because the fixed height below already sets the bar's size;
    // the layout centres its contents within it.
    layout_->setContentsMargins(metrics.horizontalInset, 0, metrics.horizontalInset, 0);
    setFixedHeight(metrics.primaryBarHeight);
}

void LibraryPrimaryBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), libraryColor(this, VandrelDesign::ColorRole::surface));
}

LibraryOrganizationBar::LibraryOrganizationBar(QWidget* parent) : QWidget(parent) {
    setObjectName("vandrel.library.actionBar");
    setAccessibleName(qtText(BarText::organizationBarName));
    layout_ = new QHBoxLayout(this);
    layout_->setSpacing(8);

    newGroup_ = makeBorderlessButton("vandrel.library.newGroup", BarText::newGroup,
                                     QStyle::SP_FileDialogNewFolder, BarText::newGroupHelp, this);
    connect(newGroup_, &QToolButton::clicked, this, &LibraryOrganizationBar::newGroupRequested);
    layout_->addWidget(newGroup_);
    layout_->addStretch(1);

    // Exactly one of the placeholder and the indicator is unhidden at a time. They share a width,
    // so swapping them leaves the neighbouring buttons in place.
    batchPlaceholder_ = new QWidget(this);
    batchPlaceholder_->setObjectName("vandrel.library.batchPlaceholder");
    batchPlaceholder_->setFixedSize(batchIndicatorSize, batchIndicatorSize);
    layout_->addWidget(batchPlaceholder_);
    batchIndicator_ = makeSmallIndicator(this);
    batchIndicator_->setObjectName("vandrel.library.batchIndicator");
    batchIndicator_->hide();
    layout_->addWidget(batchIndicator_);

    refresh_ = makeBorderlessButton("vandrel.library.refresh", BarText::refresh, QStyle::SP_BrowserReload,
                                    BarText::refreshHelp, this);
    connect(refresh_, &QToolButton::clicked, this, &LibraryOrganizationBar::refreshRequested);
    layout_->addWidget(refresh_);

    activity_ = makeBorderlessButton("vandrel.library.activity", BarText::activity,
                                     QStyle::SP_FileDialogDetailedView, BarText::activityHelp, this);
    // Set from the plain string, not from the button's text, which has been through literalTitle.
    activity_->setAccessibleName(qtText(BarText::activity));
    connect(activity_, &QToolButton::clicked, this, &LibraryOrganizationBar::activityRequested);
    layout_->addWidget(activity_);
    // Must stay last: setDensity calls fitActivityControl, which uses the layout and all three
    // buttons.
    setDensity(VandrelDensity::comfortable);
}

void LibraryOrganizationBar::setDensity(VandrelDensity density) {
    const LibraryBarMetrics metrics = LibraryBarMetrics::of(density);
    layout_->setContentsMargins(metrics.horizontalInset, 0, metrics.horizontalInset, 0);
    setFixedHeight(metrics.organizationBarHeight);
    // New insets change the room left for the activity control even when the bar's width stays the
    // same, so no resize event can be relied on here.
    fitActivityControl();
}

void LibraryOrganizationBar::setBatchWorking(bool working) {
    // The indicator starts hidden, so a first call with false changes nothing.
    if (working == isBatchWorking()) {
        return;
    }
    // Hide first, then show, so the row never holds both for a layout pass.
    if (working) {
        batchPlaceholder_->hide();
        batchIndicator_->show();
    } else {
        batchIndicator_->hide();
        batchPlaceholder_->show();
    }
}

bool LibraryOrganizationBar::isBatchWorking() const noexcept {
    // The indicator's own hidden flag is the only record of the state. isHidden is used because
    // isVisible would also be false while the window itself is not on screen, making a running
    // batch look idle.
    return !batchIndicator_->isHidden();
}

bool LibraryOrganizationBar::showsActivityText() const noexcept {
    return activity_->toolButtonStyle() == Qt::ToolButtonTextBesideIcon;
}

void LibraryOrganizationBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitActivityControl();
}

// The full control when the row has room for it at its natural size, else the icon alone; both forms
// keep the identifier and the help text.
void LibraryOrganizationBar::fitActivityControl() {
    const QMargins margins = layout_->contentsMargins();
    const int spacing = layout_->spacing();
    // The size hint depends on the current style, so the wanted style is set briefly, measured and
    // put back. This lets the text form be measured while only the icon shows, so the text can
    // return when the bar grows.
    const auto widthWith = [&](Qt::ToolButtonStyle style) {
        const Qt::ToolButtonStyle current = activity_->toolButtonStyle();
        activity_->setToolButtonStyle(style);
        const int width = activity_->sizeHint().width();
        activity_->setToolButtonStyle(current);
        return width;
    };
    // The row has four visible items, hence three gaps. In comfortable density the insets (28),
    // the batch slot (18) and the gaps (24) make 70. If New Group needs 100 and Refresh 80, that
    // is 250, and an activity control of 150 shows its text from a width of 400; at 399 only the
    // icon remains.
    const int fixed = margins.left() + margins.right() + newGroup_->sizeHint().width() + batchIndicatorSize +
                      refresh_->sizeHint().width() + 3 * spacing;
    const Qt::ToolButtonStyle wanted = fixed + widthWith(Qt::ToolButtonTextBesideIcon) <= width()
                                           ? Qt::ToolButtonTextBesideIcon
                                           : Qt::ToolButtonIconOnly;
    if (activity_->toolButtonStyle() != wanted) {
        activity_->setToolButtonStyle(wanted);
    }
}

LibraryBatchProgressBar::LibraryBatchProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName("vandrel.library.batchProgress");
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(8);
    auto* indicator = makeSmallIndicator(this);
    indicator->setObjectName("vandrel.library.batchProgress.indicator");
    layout->addWidget(indicator);
    label_ = new QLabel(this);
    label_->setObjectName("vandrel.library.batchProgress.text");
    // The store's own words, shown as they are.
    label_->setTextFormat(Qt::PlainText);
    QFont caption = label_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    label_->setFont(caption);
    layout->addWidget(label_);
    layout->addStretch(1);
    setFixedHeight(barHeight);
    // Hidden explicitly, so showing the window does not reveal the strip before setProgressText
    // gives it a text.
    hide();
}

// Only nullopt hides the strip. The label keeps its last text while hidden, and the next text
// replaces it before the strip is shown again.
void LibraryBatchProgressBar::setProgressText(const std::optional<std::string>& text) {
    if (!text) {
        hide();
        return;
    }
    label_->setText(QString::fromStdString(*text));
    // A palette stores the colour itself, so the text colour is looked up again with each new
    // text.
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, libraryColor(this, VandrelDesign::ColorRole::textSecondary));
    label_->setPalette(palette);
    show();
}

void LibraryBatchProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), libraryColor(this, VandrelDesign::ColorRole::surfaceRaised));
}

LibraryDivider::LibraryDivider(double opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LibraryDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor color = libraryColor(this, VandrelDesign::ColorRole::divider);
    // The opacity scales the alpha the theme colour already has: a divider alpha of 0.5 at opacity
    // 0.6 is painted at 0.3. Keep the opacity between 0 and 1 so that the product stays a valid
    // alpha.
    color.setAlphaF(color.alphaF() * opacity_);
    painter.fillRect(rect(), color);
}

} // namespace vandrel

#include "moc_LibraryActionBars.cpp"
