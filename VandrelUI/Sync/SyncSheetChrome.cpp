/*
 * Supplies the parts of a sheet dialog: an icon lookup by symbol name, a header with a tinted icon
 * and a title, a bar with a cancel and a primary button, and a dialog that runs its cancel action
 * when dismissed. The header goes through the icon lookup and recolours the result. The bar only
 * emits signals; nothing here connects them to the dialog, so its owner must do that. Colours come
 * from the theme found through a widget, with the palette's highlight as the fallback in the
 * header and the bar.
 */
#include "VandrelUI/Sync/SyncSheetChrome.hpp"

#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vandrel {

// The widget must not be null: its palette, pixel ratio and style are all read. A symbol that
// matches no case gets the information icon.
QIcon syncSymbolIcon(std::string_view symbol, const QWidget* widget) {
    // The style has no pull, push or refresh arrow of its own: those are drawn.
    if (symbol == "arrow.down.to.line" || symbol == "arrow.up.to.line" || symbol == "arrow.clockwise") {
        QIcon drawn;
        // 18 matches the size the header requests, so its drawn symbols need no scaling.
        for (const int size : {16, 18}) {
            drawn.addPixmap(drawnSymbol(symbol, size, widget->palette().color(QPalette::WindowText),
                                        widget->devicePixelRatioF()));
        }
        return drawn;
    }
    QStyle::StandardPixmap pixmap = QStyle::SP_FileDialogInfoView;
    if (symbol == "arrow.down.circle") {
        pixmap = QStyle::SP_ArrowDown;
    } else if (symbol == "arrow.triangle.branch") {
        pixmap = QStyle::SP_FileDialogDetailedView;
    } else if (symbol == "exclamationmark.shield" || symbol == "exclamationmark.triangle") {
        pixmap = QStyle::SP_MessageBoxWarning;
    } else if (symbol == "checkmark.shield") {
        pixmap = QStyle::SP_DialogApplyButton;
    } else if (symbol == "cloud") {
        pixmap = QStyle::SP_DriveNetIcon;
    } else if (symbol == "magnifyingglass") {
        pixmap = QStyle::SP_FileDialogContentsView;
    }
    return widget->style()->standardIcon(pixmap, nullptr, widget);
}

QWidget* makeDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

namespace {

// Tints the symbol with the accent colour.
QPixmap tintedSymbol(std::string_view symbol, const QWidget* widget, const QColor& colour) {
    QPixmap pixmap = syncSymbolIcon(symbol, widget).pixmap(18, 18);
    QPainter painter(&pixmap);
    // SourceIn keeps the alpha of the pixels already there and replaces their colour, so the fill
    // takes the shape of the symbol instead of covering the square.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

} // namespace

SyncSheetHeader::SyncSheetHeader(const QString& title, std::string_view symbol, QWidget* parent)
    : QWidget(parent), title_(new QLabel(title, this)) {
    setObjectName(QStringLiteral("vandrel.sync.header"));
    setFixedHeight(height);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(VandrelDesign::Spacing::medium, 0, VandrelDesign::Spacing::medium, 0);
    row->setSpacing(VandrelDesign::Spacing::small);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("vandrel.sync.header.symbol"));
    const VandrelTheme* theme = VandrelTheme::of(parent);
    icon->setPixmap(tintedSymbol(symbol, this,
                                 theme != nullptr ? theme->color(VandrelDesign::ColorRole::accent)
                                                  : palette().color(QPalette::Highlight)));
    title_->setObjectName(QStringLiteral("vandrel.sync.header.title"));
    QFont headline = title_->font();
    headline.setBold(true);
    title_->setFont(headline);
    // Keeps markup characters in a title literal, also for titles set later.
    title_->setTextFormat(Qt::PlainText);
    row->addWidget(icon);
    row->addWidget(title_);
    row->addStretch(1);
    column->addLayout(row, 1);
    column->addWidget(makeDivider(this));
}

void SyncSheetHeader::setTitle(const QString& title) {
    title_->setText(title);
}

SyncSheetActionBar::SyncSheetActionBar(const QString& primaryTitle, Role role, VandrelDesign::ColorRole tint,
                                       QWidget* parent)
    : QWidget(parent), cancel_(new QPushButton(QString::fromUtf8(SyncSheetText::cancel), this)),
      primary_(new QPushButton(literalTitle(primaryTitle), this)), tint_(tint) {
    setObjectName(QStringLiteral("vandrel.sync.actionBar"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    cancel_->setObjectName(QStringLiteral("vandrel.sync.cancel"));
    primary_->setObjectName(QStringLiteral("vandrel.sync.primary"));
    // A focused auto-default button would take over the Return key; without this, Return would
    // cancel once the cancel button had focus.
    cancel_->setAutoDefault(false);
    primary_->setDefault(true);
    // A destructive role overrides the tint the caller passed. This must come before applyTint()
    // below, which reads the field.
    if (role == Role::destructive) {
        tint_ = VandrelDesign::ColorRole::error;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeDivider(this));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium,
                            VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium);
    row->addStretch(1);
    row->addWidget(cancel_);
    row->addWidget(primary_);
    column->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &SyncSheetActionBar::cancelled);
    connect(primary_, &QPushButton::clicked, this, [this] {
        if (primary_->isEnabled()) {
            emit confirmed();
        }
    });
    applyTint();
}

void SyncSheetActionBar::setPrimaryTitle(const QString& title) {
    primary_->setText(literalTitle(title));
}

// The fill depends on the enabled state, so the tint is applied again after the change.
void SyncSheetActionBar::setPrimaryDisabled(bool disabled) {
    primary_->setEnabled(!disabled);
    applyTint();
}

void SyncSheetActionBar::applyTint() {
    const VandrelTheme* theme = VandrelTheme::of(this);
    const QColor fill = theme != nullptr ? theme->color(tint_) : palette().color(QPalette::Highlight);
    if (primary_->isEnabled()) {
        // name() yields #rrggbb without alpha: a half-transparent pure red becomes #ff0000.
        primary_->setStyleSheet(
            QStringLiteral("QPushButton { background-color: %1; color: white; border-radius: "
                           "5px; padding: 4px 12px; }")
                .arg(fill.name()));
    } else {
        // Dropping the sheet lets the style draw its own disabled look, which the fixed background
        // and white text would hide.
        primary_->setStyleSheet(QString());
    }
}

SyncSheetDialog::SyncSheetDialog(QWidget* parent, const char* objectName) : QDialog(parent) {
    setObjectName(QString::fromLatin1(objectName));
    setWindowModality(Qt::WindowModal);
    // The parent's theme is used when there is one; otherwise the dialog creates and attaches its
    // own.
    if (VandrelTheme::of(parent) == nullptr) {
        theme_ = new VandrelTheme(this);
        theme_->attach(this);
    } else {
        theme_ = VandrelTheme::of(parent);
    }
}

// Escape also arrives here. The cancel action runs before the closing flag is set, so it may call
// closeQuietly() itself; the call below then returns at once.
void SyncSheetDialog::reject() {
    if (closing_) {
        return;
    }
    if (cancelAction_) {
        cancelAction_();
    }
    closeQuietly();
}

// Closes without running the cancel action. The dialog result is still Rejected, so it cannot tell
// a confirmed sheet from a cancelled one.
void SyncSheetDialog::closeQuietly() {
    if (closing_) {
        return;
    }
    // Set before the base call, so that a reject() arriving during closing does nothing. The
    // qualified call bypasses the override above.
    closing_ = true;
    QDialog::reject();
}

} // namespace vandrel

#include "moc_SyncSheetChrome.cpp"
