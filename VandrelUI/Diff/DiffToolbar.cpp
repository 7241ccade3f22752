/*
 * Shows the controls above a diff as one of two rows, full or compact, and passes the user's
 * choices on through callbacks. Both rows draw on the same QActions and context menu, so a check
 * or label set once appears in both. setState copies a new state into the widgets and then has
 * choosePage pick the row that fits, which a resize does as well. Clicks leave state_ alone: they
 * call into actions_, and the toolbar follows when setState is called again. The small pickers
 * report through onChoose in the same way.
 */
#include "VandrelUI/Diff/DiffToolbar.hpp"

#include "VandrelUI/Diff/ImagePreviewSurface.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>

namespace vandrel {

namespace {

// Below this toolbar width the side margins shrink from 16 to 8 pixels.
constexpr int narrowRowWidth = 520;

// Some dark styles shade a checked button hardly differently from an unchecked one: the chosen segment
// of a picker also reads in bold.
void boldWhileChecked(QToolButton* segment) {
    // The default action is read here, once, so it must be set on the button before this is
    // called. Only a change of the check alters the font; an action that is already checked would
    // not turn bold until it is toggled.
    QObject::connect(segment->defaultAction(), &QAction::toggled, segment, [segment](bool checked) {
        QFont font = segment->font();
        font.setBold(checked);
        segment->setFont(font);
    });
}

} // namespace

// Derives title, direction and enabled state of the staging button from the store's selection;
// without a selected change there is no button.
std::optional<DiffStagingButton> diffStagingButton(const RepositoryStore& store) {
    const std::optional<ChangeSelection>& change = store.selectedChange();
    if (!change) {
        return std::nullopt;
    }
    // The selected change alone sets the direction, even when the title counts several files.
    const bool unstages = change->staged;
    std::optional<std::size_t> count;
    // Outside the working copy section the count stays unset, which leads to the title without a
    // number.
    if (store.selectedSection() == RepositorySection::workingCopy) {
        count = store.workingCopySelections().size();
    }
    QString title;
    // Counts of 0 and 1 share the plain title with an unset count: 3 selected files read "Stage 3
    // Files", one reads "Stage".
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

// Fills choices_ in the order of lineChoices with the whole file last. setContext finds the
// choices again by index, so that order must stay the same in both.
DiffContextPicker::DiffContextPicker(QWidget* parent)
    : QMenu(qtText(title), parent), group_(new QActionGroup(this)) {
    setObjectName(QStringLiteral("vandrel.diff.context"));
    const auto add = [this](const QString& label, DiffContext context) {
        QAction* choice = addAction(label);
        choice->setCheckable(true);
        group_->addAction(choice);
        choices_.push_back(choice);
        // triggered comes from the user's activation, not from setChecked, so setContext can move
        // the check without calling onChoose.
        connect(choice, &QAction::triggered, this, [this, context] {
            if (onChoose) {
                onChoose(context);
            }
        });
    };
    for (const std::int64_t count : lineChoices) {
        add(QStringLiteral("%1 Lines").arg(count), DiffContext{DiffContext::Lines{count}});
    }
    add(qtText(wholeFileTitle), DiffContext{DiffContext::WholeFile{}});
    // No choice may stay checked for a count that is not offered.
    group_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
}

// Checks the choice that equals the context. A line count that is not among lineChoices leaves all
// of them unchecked, since the last entry stands for the whole file only.
void DiffContextPicker::setContext(const DiffContext& context) {
    for (std::size_t index = 0; index < choices_.size(); ++index) {
        bool chosen = false;
        if (index < lineChoices.size()) {
            const auto* lines = std::get_if<DiffContext::Lines>(&context.value);
            chosen = lines != nullptr && lines->count == lineChoices[index];
        } else {
            chosen = std::holds_alternative<DiffContext::WholeFile>(context.value);
        }
        choices_[index]->setChecked(chosen);
    }
}

// Offers preview and raw as two joined segments in an exclusive group. The actions belong to the
// picker, but the toolbar also puts them into its compact menu, so both places share one check.
FilePresentationPicker::FilePresentationPicker(QWidget* parent)
    : QWidget(parent), previewAction_(new QAction(qtText(previewTitle), this)),
      rawAction_(new QAction(qtText(rawTitle), this)), previewButton_(new QToolButton(this)),
      rawButton_(new QToolButton(this)) {
    setObjectName(QStringLiteral("vandrel.diff.filePresentation"));
    setAccessibleName(qtText(title));
    setFixedWidth(preferredWidth);
    auto* segments = new QHBoxLayout(this);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    const auto segment = [&](QAction* action, QToolButton* button, const char* name,
                             FileReviewPresentation value) {
        action->setCheckable(true);
        group->addAction(action);
        button->setObjectName(QString::fromLatin1(name));
        // Must come before boldWhileChecked, which connects to the default action it finds on the
        // button.
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        boldWhileChecked(button);
        connect(action, &QAction::triggered, this, [this, value] {
            if (onChoose) {
                onChoose(value);
            }
        });
        segments->addWidget(button);
    };
    segment(previewAction_, previewButton_, "vandrel.diff.filePresentation.preview",
            FileReviewPresentation::preview);
    segment(rawAction_, rawButton_, "vandrel.diff.filePresentation.raw", FileReviewPresentation::raw);
}

// Moves the check without reporting it: setChecked emits toggled, which updates the bold font, but
// not triggered, which would call onChoose.
void FilePresentationPicker::setPresentation(FileReviewPresentation presentation) {
    previewAction_->setChecked(presentation == FileReviewPresentation::preview);
    rawAction_->setChecked(presentation == FileReviewPresentation::raw);
}

// Builds both rows in full at the start; later only their visibility, texts and enabled states
// change. The actions and the context menu are children of the toolbar and not of a row, because
// both rows use them.
DiffToolbar::DiffToolbar(QWidget* parent)
    : QWidget(parent), pages_(new QStackedWidget(this)), fullRow_(new QWidget(pages_)),
      compactRow_(new QWidget(pages_)), unified_(new QToolButton(fullRow_)),
      split_(new QToolButton(fullRow_)), options_(new QToolButton(fullRow_)),
      compactMenu_(new QToolButton(compactRow_)),
      unifiedAction_(new QAction(QStringLiteral("Unified"), this)),
      splitAction_(new QAction(QStringLiteral("Split"), this)),
      wrap_(new QAction(QStringLiteral("Wrap Lines"), this)),
      whitespace_(new QAction(QStringLiteral("Hide Whitespace Changes"), this)),
      fullStaging_(new QPushButton(fullRow_)), compactStaging_(new QPushButton(compactRow_)),
      filePresentation_(new FilePresentationPicker(fullRow_)), context_(new DiffContextPicker(this)),
      focus_(new QAction(qtText(focusTitle), this)) {
    setObjectName(QStringLiteral("vandrel.diff.toolbar"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 0);
    outer->addWidget(pages_);

    for (QAction* action : {unifiedAction_, splitAction_, wrap_, whitespace_}) {
        action->setCheckable(true);
    }
    // An action group is exclusive by default, so clicking the mode already checked leaves it
    // checked.
    auto* presentation = new QActionGroup(this);
    presentation->addAction(unifiedAction_);
    presentation->addAction(splitAction_);
    wrap_->setToolTip(qtText(wrapHelp));
    connect(unifiedAction_, &QAction::triggered, this, [this] { choose(DiffPresentationMode::unified); });
    connect(splitAction_, &QAction::triggered, this, [this] { choose(DiffPresentationMode::split); });
    // The flag is the check after the click, so it is the new setting and not the one held in
    // state_.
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
    // The context group lets the user uncheck the current choice by clicking it, and triggered
    // still fires then. Setting the context again from state_ afterwards restores that check, or
    // shows the new choice if the callback has already led to a new state.
    context_->onChoose = [this](DiffContext context) {
        if (actions_.setContext) {
            actions_.setContext(std::move(context));
        }
        // The store decides; an unchanged store puts the check back where it was.
        context_->setContext(state_.context);
    };
    focus_->setObjectName(QStringLiteral("vandrel.diff.focus"));
    connect(focus_, &QAction::triggered, this, [this] {
        if (actions_.toggleFocus) {
            actions_.toggleFocus();
        }
    });
    // The commit's menu and focus button lead each row; both rows share their menu and action.
    const auto addCommitControls = [this](QWidget* row, QHBoxLayout* layout, const QString& suffix) {
        auto* menuButton = new QToolButton(row);
        menuButton->setObjectName(QStringLiteral("vandrel.diff.commitActions") + suffix);
        // There is no menu to open until setCommitMenu supplies one.
        menuButton->setEnabled(false);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        menuButton->setAutoRaise(true);
        menuButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        menuButton->setToolTip(qtText(commitActionsTitle));
        menuButton->setAccessibleName(qtText(commitActionsTitle));
        auto* focusButton = new QToolButton(row);
        focusButton->setObjectName(QStringLiteral("vandrel.diff.focusButton") + suffix);
        // With focus_ as default action, the label and icon that setState gives the action reach
        // the buttons of both rows.
        focusButton->setDefaultAction(focus_);
        focusButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
        focusButton->setAutoRaise(true);
        layout->addWidget(menuButton);
        layout->addWidget(focusButton);
        commitControls_.push_back(menuButton);
        commitControls_.push_back(focusButton);
        // Slot 0 is the full row, whose suffix is empty, and slot 1 the compact row;
        // commitMenuButton relies on the same numbering.
        commitMenuButtons_[suffix.isEmpty() ? 0 : 1] = menuButton;
    };

    // Full row: the commit's controls, a two-segment picker, the options menu, and the staging button.
    auto* full = new QHBoxLayout(fullRow_);
    full->setContentsMargins(0, 0, 0, 0);
    addCommitControls(fullRow_, full, QString());
    unified_->setObjectName(QStringLiteral("vandrel.diff.presentation.unified"));
    split_->setObjectName(QStringLiteral("vandrel.diff.presentation.split"));
    unified_->setDefaultAction(unifiedAction_);
    split_->setDefaultAction(splitAction_);
    for (QToolButton* segment : {unified_, split_}) {
        // With a fixed width the row does not shift when the chosen segment turns bold.
        segment->setFixedWidth(77);
        segment->setToolButtonStyle(Qt::ToolButtonTextOnly);
        boldWhileChecked(segment);
    }
    filePresentation_->onChoose = [this](FileReviewPresentation presentation) {
        if (actions_.setFilePresentation) {
            actions_.setFilePresentation(presentation);
        }
        // The review decides; a refused choice puts the check back.
        if (state_.filePresentation) {
            filePresentation_->setPresentation(*state_.filePresentation);
        }
    };
    auto* optionsMenu = new QMenu(options_);
    // addMenu does not take ownership, which is why the same context menu can hang in this menu
    // and in the compact one.
    optionsMenu->addMenu(context_);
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
    full->addSpacing(8);
    full->addWidget(filePresentation_);
    // The stretch takes up the spare width and pushes the staging button to the right edge.
    full->addStretch(1);
    full->addSpacing(8);
    full->addWidget(fullStaging_);

    // Compact row: everything in one "Diff" menu.
    auto* compact = new QHBoxLayout(compactRow_);
    compact->setContentsMargins(0, 0, 0, 0);
    addCommitControls(compactRow_, compact, QStringLiteral(".compact"));
    auto* diffMenu = new QMenu(compactMenu_);
    diffMenu->addSection(QStringLiteral("Presentation"));
    diffMenu->addAction(unifiedAction_);
    diffMenu->addAction(splitAction_);
    diffMenu->addSeparator();
    diffMenu->addMenu(context_);
    diffMenu->addAction(wrap_);
    diffMenu->addAction(whitespace_);
    // A picture's preview or raw choice, only for a picture.
    presentationSection_ = diffMenu->addSeparator();
    // These are the picker's own actions, so the menu needs no handling of its own for a click.
    // Hiding the picker widget does not hide them here; setState does that separately.
    diffMenu->addAction(filePresentation_->previewAction());
    diffMenu->addAction(filePresentation_->rawAction());
    compactMenu_->setObjectName(QStringLiteral("vandrel.diff.compactMenu"));
    compactMenu_->setText(QStringLiteral("Diff"));
    compactMenu_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    compactMenu_->setAccessibleName(QStringLiteral("Diff"));
    compactMenu_->setMenu(diffMenu);
    compactMenu_->setPopupMode(QToolButton::InstantPopup);
    compactMenu_->setAutoRaise(true);
    compactStaging_->setObjectName(QStringLiteral("vandrel.diff.compactStaging"));
    compact->addWidget(compactMenu_);
    compact->addStretch(1);
    compact->addWidget(compactStaging_);

    pages_->addWidget(fullRow_);
    pages_->addWidget(compactRow_);
    // The two rows' stack only lays them out: read as layout, not as a nameless "layered pane".
    setAccessibleRole(pages_, QAccessible::Client);
    // The row's width decides the page; neither page may hold the toolbar wider than it is offered.
    for (QWidget* page : {static_cast<QWidget*>(pages_), fullRow_, compactRow_}) {
        // Ignored affects only what the layout makes of the size hint. The rows still report their
        // hints, and choosePage compares those with the width.
        page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    for (QPushButton* button : {fullStaging_, compactStaging_}) {
        connect(button, &QPushButton::clicked, this, [this] {
            // The staging value is read at the time of the click, so the direction matches the
            // latest state and not the one at connection.
            if (state_.staging && actions_.changeStaging) {
                actions_.changeStaging(state_.staging->unstages);
            }
        });
    }
    // Stays last: it touches the widgets, actions and menus made above, and gives them a
    // consistent look before the first real state arrives.
    setState(DiffToolbarState{});
}

// Hangs one menu on the buttons of both rows, or with null removes it and disables them. setMenu
// does not take ownership, so the menu still belongs to whoever made it.
void DiffToolbar::setCommitMenu(QMenu* menu) {
    if (commitMenu_.data() == menu) {
        return;
    }
    commitMenu_ = menu;
    for (QToolButton* button : commitMenuButtons_) {
        button->setMenu(menu);
        button->setEnabled(menu != nullptr);
    }
}

// Replaces the image options of both rows with ones bound to the new store; null just removes
// them. The old widgets are deleted in either case, so pointers from imageOptions() do not outlive
// this call.
void DiffToolbar::setImagePreviewStore(RepositoryImagePreviewStore* store) {
    delete fullImageOptions_.data();
    delete compactImageOptions_.data();
    if (store != nullptr) {
        // The full row names the zoom; the compact row shows only the button's symbol where it can.
        fullImageOptions_ = new ImagePreviewOptions(*store, false, fullRow_);
        // The cast holds because the constructor gives both rows a QHBoxLayout; another kind of
        // layout there would need a change here.
        auto* full = static_cast<QHBoxLayout*>(fullRow_->layout());
        full->insertWidget(full->indexOf(filePresentation_) + 1, fullImageOptions_);
        compactImageOptions_ = new ImagePreviewOptions(*store, true, compactRow_);
        auto* compact = static_cast<QHBoxLayout*>(compactRow_->layout());
        compact->insertWidget(compact->indexOf(compactMenu_) + 1, compactImageOptions_);
    }
    // Applies the current state once more, because the new widgets need their visibility set and
    // may change which row fits.
    setState(state_);
}

// Null as long as no image preview store is set.
ImagePreviewOptions* DiffToolbar::imageOptions() const {
    return isCompact() ? compactImageOptions_.data() : fullImageOptions_.data();
}

QToolButton* DiffToolbar::commitMenuButton() const {
    return commitMenuButtons_[isCompact() ? 1 : 0];
}

// Only passes the mode on; state_ keeps the old one until setState brings the result.
void DiffToolbar::choose(DiffPresentationMode mode) {
    // A narrow viewport stores unified whatever was picked.
    const DiffPresentationMode written =
        state_.viewportWidth >= splitPresentationMinimumWidth ? mode : DiffPresentationMode::unified;
    if (actions_.setPresentationMode) {
        actions_.setPresentationMode(written);
    }
}

// Depends on the viewport width of the state, not on the width of the toolbar itself, which only
// decides the row.
DiffPresentationMode DiffToolbar::shownMode() const {
    return effectivePresentationMode(state_.storedMode, state_.viewportWidth);
}

// Refreshes all the controls from the given state. Checks are set with setChecked, which does not
// emit triggered, so no callback into actions_ results. Texts and visibility change the size hints
// of the rows, so choosing the page has to come last.
void DiffToolbar::setState(DiffToolbarState state) {
    state_ = std::move(state);
    const bool wide = state_.viewportWidth >= splitPresentationMinimumWidth;
    const DiffPresentationMode shown = shownMode();
    unifiedAction_->setChecked(shown == DiffPresentationMode::unified);
    splitAction_->setChecked(shown == DiffPresentationMode::split);
    splitAction_->setEnabled(wide);
    const QString help = qtText(wide ? splitAllowedHelp : splitNarrowHelp);
    unified_->setToolTip(help);
    split_->setToolTip(help);
    wrap_->setChecked(state_.wrapsLines);
    whitespace_->setChecked(state_.ignoresWhitespace);
    // This enables split_ without regard to the width, so the narrower condition for it has to
    // follow the loop.
    for (QWidget* control : std::initializer_list<QWidget*>{unified_, split_, options_, compactMenu_}) {
        control->setEnabled(!state_.isApplying);
    }
    // The picker's actions keep their own enabled state; the split segment follows the width too.
    split_->setEnabled(!state_.isApplying && wide);
    for (QPushButton* button : {fullStaging_, compactStaging_}) {
        button->setVisible(state_.staging.has_value());
        if (state_.staging) {
            button->setText(state_.staging->title);
            // The title is also kept as accessible name and tool tip, because showIconsOnly may
            // empty the text of the compact button.
            button->setAccessibleName(state_.staging->title);
            button->setToolTip(state_.staging->title);
            button->setEnabled(state_.staging->enabled);
        }
    }
    const bool picture = state_.filePresentation.has_value();
    filePresentation_->setVisible(picture);
    presentationSection_->setVisible(picture);
    // The actions need hiding as well as the picker, since the compact menu lists them directly.
    for (QAction* action : {filePresentation_->previewAction(), filePresentation_->rawAction()}) {
        action->setVisible(picture);
        action->setEnabled(picture && !state_.isApplying);
    }
    if (picture) {
        filePresentation_->setPresentation(*state_.filePresentation);
    }
    // Both are null until a store has been set.
    for (ImagePreviewOptions* options : {fullImageOptions_.data(), compactImageOptions_.data()}) {
        if (options != nullptr) {
            options->setVisible(state_.showsImagePreview);
        }
    }
    context_->setContext(state_.context);
    // The context reloads the diff: it waits, with the other options, while lines are applied.
    context_->setEnabled(!state_.isApplying);
    const QString focusLabel = qtText(state_.isFocused ? backToHistoryTitle : focusTitle);
    focus_->setText(focusLabel);
    focus_->setToolTip(focusLabel);
    focus_->setIcon(style()->standardIcon(state_.isFocused ? QStyle::SP_TitleBarNormalButton
                                                           : QStyle::SP_TitleBarMaxButton));
    for (QToolButton* control : commitControls_) {
        control->setVisible(state_.showsCommitControls);
    }
    // Flag and widgets return to the labelled form together, so that choosePage starts from a
    // known state and measures the new texts.
    iconOnly_ = false;
    showIconsOnly(false);
    choosePage();
}

// Switches the compact row between labels and symbols. It does not touch iconOnly_, so callers
// must keep that flag in step.
void DiffToolbar::showIconsOnly(bool iconOnly) {
    compactMenu_->setToolButtonStyle(iconOnly ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    if (state_.staging) {
        compactStaging_->setText(iconOnly ? QString() : state_.staging->title);
    }
    if (!iconOnly) {
        // With labels the staging button carries no icon, so an arrow from an earlier symbol form
        // has to be removed.
        compactStaging_->setIcon(QIcon());
    } else {
        // Down stands for unstaging, up for staging; the up arrow is also used while there is no
        // staging value, when the button is hidden.
        compactStaging_->setIcon(style()->standardIcon(
            state_.staging && state_.staging->unstages ? QStyle::SP_ArrowDown : QStyle::SP_ArrowUp));
    }
}

// The current page is the only record of which row is in use, so the answer is as fresh as the
// last choosePage.
bool DiffToolbar::isCompact() const {
    return pages_->currentWidget() == compactRow_;
}

QPushButton* DiffToolbar::stagingButton() const {
    return isCompact() ? compactStaging_ : fullStaging_;
}

// Takes the first form that fits: the full row, the compact row with labels, then the compact row
// with symbols, which is used even if it is too wide as well. At width 600 the margins take 2 * 16
// and leave 568; at 500 they take 2 * 8 and leave 484.
void DiffToolbar::choosePage() {
    const int inset = width() < narrowRowWidth ? 8 : 16;
    layout()->setContentsMargins(inset, 0, inset, 0);
    const int available = width() - 2 * inset;
    if (fullRow_->sizeHint().width() <= available) {
        pages_->setCurrentWidget(fullRow_);
        // Brings the hidden compact row back to its labels, so that flag and widgets still agree
        // when it is next needed.
        if (iconOnly_) {
            iconOnly_ = false;
            showIconsOnly(false);
        }
        return;
    }
    pages_->setCurrentWidget(compactRow_);
    // Measure the labelled form first: a row that was icons-only may have room for its labels again.
    if (iconOnly_) {
        showIconsOnly(false);
    }
    // This must measure the labelled form. Taking the hint of the symbols instead would let the
    // row flip between both forms on successive resizes.
    iconOnly_ = compactRow_->sizeHint().width() > available;
    if (iconOnly_) {
        showIconsOnly(true);
    }
}

// A new width can change the margins, the row and the form of its labels, so the choice is made
// afresh on each resize.
void DiffToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    choosePage();
}

} // namespace vandrel

#include "moc_DiffToolbar.cpp"
