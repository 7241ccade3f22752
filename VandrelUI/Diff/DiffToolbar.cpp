#include "VandrelUI/Diff/DiffToolbar.hpp"

#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace vandrel {

namespace {

QString text(std::string_view constant) {
    return QString::fromUtf8(constant.data(), static_cast<qsizetype>(constant.size()));
}

constexpr int narrowRowWidth = 520;

} // namespace

std::optional<DiffStagingButton> diffStagingButton(const RepositoryStore& store) {
    const std::optional<ChangeSelection>& change = store.selectedChange();
    if (!change) {
        return std::nullopt;
    }
    const bool unstages = change->staged;
    std::optional<std::size_t> count;
    if (store.selectedSection() == RepositorySection::workingCopy) {
        count = store.workingCopySelections().size();
    }
    QString title;
    if (count && *count != 0 && *count != 1) {
        title = (unstages ? QStringLiteral("Unstage %1 Files") : QStringLiteral("Stage %1 Files"))
                    .arg(static_cast<qlonglong>(*count));
    } else {
        title = unstages ? QStringLiteral("Unstage") : QStringLiteral("Stage");
    }
    return DiffStagingButton{
        .title = title,
        .enabled =
            store.canChangeStaging(unstages ? WorkingCopyFileAction::unstage : WorkingCopyFileAction::stage),
        .unstages = unstages,
    };
}

DiffToolbar::DiffToolbar(QWidget* parent)
    : QWidget(parent), pages_(new QStackedWidget(this)), fullRow_(new QWidget(pages_)),
      compactRow_(new QWidget(pages_)), unified_(new QToolButton(fullRow_)),
      split_(new QToolButton(fullRow_)), options_(new QToolButton(fullRow_)),
      compactMenu_(new QToolButton(compactRow_)),
      unifiedAction_(new QAction(QStringLiteral("Unified"), this)),
      splitAction_(new QAction(QStringLiteral("Split"), this)),
      wrap_(new QAction(QStringLiteral("Wrap Lines"), this)),
      whitespace_(new QAction(QStringLiteral("Hide Whitespace Changes"), this)),
      fullStaging_(new QPushButton(fullRow_)), compactStaging_(new QPushButton(compactRow_)) {
    setObjectName(QStringLiteral("vandrel.diff.toolbar"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 0);
    outer->addWidget(pages_);

    for (QAction* action : {unifiedAction_, splitAction_, wrap_, whitespace_}) {
        action->setCheckable(true);
    }
    auto* presentation = new QActionGroup(this);
    presentation->addAction(unifiedAction_);
    presentation->addAction(splitAction_);
    wrap_->setToolTip(text(wrapHelp));
    connect(unifiedAction_, &QAction::triggered, this, [this] { choose(DiffPresentationMode::unified); });
    connect(splitAction_, &QAction::triggered, this, [this] { choose(DiffPresentationMode::split); });
    connect(wrap_, &QAction::triggered, this, [this](bool on) {
        if (actions_.setWrapsLines) {
            actions_.setWrapsLines(on);
        }
    });
    connect(whitespace_, &QAction::triggered, this, [this](bool on) {
        if (actions_.setIgnoresWhitespace) {
            actions_.setIgnoresWhitespace(on);
        }
    });

    // Full row: a two-segment picker, the options menu, and the staging button at the end.
    auto* full = new QHBoxLayout(fullRow_);
    full->setContentsMargins(0, 0, 0, 0);
    unified_->setObjectName(QStringLiteral("vandrel.diff.presentation.unified"));
    split_->setObjectName(QStringLiteral("vandrel.diff.presentation.split"));
    unified_->setDefaultAction(unifiedAction_);
    split_->setDefaultAction(splitAction_);
    for (QToolButton* segment : {unified_, split_}) {
        segment->setFixedWidth(77);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    auto* optionsMenu = new QMenu(options_);
    optionsMenu->addAction(wrap_);
    optionsMenu->addAction(whitespace_);
    options_->setObjectName(QStringLiteral("vandrel.diff.options"));
    options_->setText(QStringLiteral("Diff Options"));
    options_->setMenu(optionsMenu);
    options_->setPopupMode(QToolButton::InstantPopup);
    options_->setAutoRaise(true);
    fullStaging_->setObjectName(QStringLiteral("vandrel.diff.staging"));
    full->addWidget(unified_);
    full->addWidget(split_);
    full->addWidget(options_);
    full->addStretch(1);
    full->addSpacing(8);
    full->addWidget(fullStaging_);

    // Compact row: everything in one "Diff" menu.
    auto* compact = new QHBoxLayout(compactRow_);
    compact->setContentsMargins(0, 0, 0, 0);
    auto* diffMenu = new QMenu(compactMenu_);
    diffMenu->addSection(QStringLiteral("Presentation"));
    diffMenu->addAction(unifiedAction_);
    diffMenu->addAction(splitAction_);
    diffMenu->addSeparator();
    diffMenu->addAction(wrap_);
    diffMenu->addAction(whitespace_);
    compactMenu_->setObjectName(QStringLiteral("vandrel.diff.compactMenu"));
    compactMenu_->setText(QStringLiteral("Diff"));
    compactMenu_->setMenu(diffMenu);
    compactMenu_->setPopupMode(QToolButton::InstantPopup);
    compactMenu_->setAutoRaise(true);
    compactStaging_->setObjectName(QStringLiteral("vandrel.diff.compactStaging"));
    compact->addWidget(compactMenu_);
    compact->addStretch(1);
    compact->addWidget(compactStaging_);

    pages_->addWidget(fullRow_);
    pages_->addWidget(compactRow_);
    // The row's width decides the page; neither page may hold the toolbar wider than it is offered.
    for (QWidget* page : {static_cast<QWidget*>(pages_), fullRow_, compactRow_}) {
        page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    for (QPushButton* button : {fullStaging_, compactStaging_}) {
        connect(button, &QPushButton::clicked, this, [this] {
            if (state_.staging && actions_.changeStaging) {
                actions_.changeStaging(state_.staging->unstages);
            }
        });
    }
    setState(DiffToolbarState{});
}

void DiffToolbar::choose(DiffPresentationMode mode) {
    // A narrow viewport stores unified whatever was picked.
    const DiffPresentationMode written =
        state_.viewportWidth >= splitPresentationMinimumWidth ? mode : DiffPresentationMode::unified;
    if (actions_.setPresentationMode) {
        actions_.setPresentationMode(written);
    }
}

DiffPresentationMode DiffToolbar::shownMode() const {
    return effectivePresentationMode(state_.storedMode, state_.viewportWidth);
}

void DiffToolbar::setState(DiffToolbarState state) {
    state_ = std::move(state);
    const bool wide = state_.viewportWidth >= splitPresentationMinimumWidth;
    const DiffPresentationMode shown = shownMode();
    unifiedAction_->setChecked(shown == DiffPresentationMode::unified);
    splitAction_->setChecked(shown == DiffPresentationMode::split);
    splitAction_->setEnabled(wide);
    const QString help = text(wide ? splitAllowedHelp : splitNarrowHelp);
    unified_->setToolTip(help);
    split_->setToolTip(help);
    wrap_->setChecked(state_.wrapsLines);
    whitespace_->setChecked(state_.ignoresWhitespace);
    for (QWidget* control : std::initializer_list<QWidget*>{unified_, split_, options_, compactMenu_}) {
        control->setEnabled(!state_.isApplying);
    }
    // The picker's actions keep their own enabled state; the split segment follows the width too.
    split_->setEnabled(!state_.isApplying && wide);
    for (QPushButton* button : {fullStaging_, compactStaging_}) {
        button->setVisible(state_.staging.has_value());
        if (state_.staging) {
            button->setText(state_.staging->title);
            button->setEnabled(state_.staging->enabled);
        }
    }
    choosePage();
}

bool DiffToolbar::isCompact() const {
    return pages_->currentWidget() == compactRow_;
}

QPushButton* DiffToolbar::stagingButton() const {
    return isCompact() ? compactStaging_ : fullStaging_;
}

void DiffToolbar::choosePage() {
    const int inset = width() < narrowRowWidth ? 8 : 16;
    layout()->setContentsMargins(inset, 0, inset, 0);
    const int available = width() - 2 * inset;
    pages_->setCurrentWidget(fullRow_->sizeHint().width() <= available ? fullRow_ : compactRow_);
}

void DiffToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    choosePage();
}

} // namespace vandrel
