/*
 * Lays out the Git choice panel and ties its radio buttons, status area and footer to one check at
 * a time. Showing the panel, picking another option or pressing Check Again leads to
 * startCheckTask(), which drops the old store, makes a new one for the chosen kind and waits for
 * its result. The result counts only if it still belongs to the current selection; then
 * verifiedSelection_ is set. render() derives the visible status and the enabled buttons from the
 * store, selection_ and verifiedSelection_, so a change to one of these has to end in render().
 * Hiding the panel drops the verification, and showing it again starts over.
 */
#include "VandrelUI/Setup/GitBackendChoiceView.hpp"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <array>
#include <stdexcept>

namespace vandrel {
namespace {

using VandrelDesign::ColorRole;

constexpr int choiceHorizontalPadding = 24;
constexpr int choiceHeaderHeight = 44;
constexpr int choiceFooterHeight = 56;

struct Option {
    std::string_view tag;
    std::string_view title;
};

// The buttons appear on screen in this order.
constexpr std::array<Option, 3> options{
    Option{GitBackendChoiceView::automaticTag, GitBackendChoiceView::automaticTitle},
    Option{GitBackendChoiceView::bundledTag, GitBackendChoiceView::bundledTitle},
    Option{GitBackendChoiceView::systemTag, GitBackendChoiceView::systemTitle},
};

} // namespace

GitBackendKind GitBackendChoiceView::requestedKind(std::string_view selection, GitBackendKind automaticKind) {
    if (selection == systemTag) {
        return GitBackendKind::system;
    }
    if (selection == bundledTag) {
        return GitBackendKind::bundled;
    }
    return automaticKind;
}

GitBackendChoiceView::GitBackendChoiceView(std::string selection, Check check,
                                           std::function<void(const std::string&)> onConfirm,
                                           GitBackendKind automaticKind, QWidget* parent,
                                           SetupViewEnvironment environment)
    : QWidget(parent), selection_(std::move(selection)), check_(std::move(check)),
      onConfirm_(std::move(onConfirm)), automaticKind_(automaticKind), environment_(std::move(environment)) {
    // A placeholder until the first check replaces it; it never runs.
    store_ = GitSetupStore::make(
        std::nullopt, [](std::stop_token) -> GitBackendDescriptor { throw std::logic_error("no check yet"); },
        qtMainThreadDispatch(), environment_.workerPool());
    setObjectName(QStringLiteral("vandrel.gitChoice"));
    setFixedSize(width, height);
    // build() creates the widgets that render() writes to, so it has to run first. No check starts
    // here; the first one waits for showEvent().
    build();
    coloring_.apply(palette(), true);
    applyAccentTint(this, coloring_);
    render();
}

GitBackendChoiceView::~GitBackendChoiceView() {
    // The observer captures this, so it goes first: nothing the next two calls do can then reach
    // render() on an object that is being destroyed. stopCheckTask() also stops the token that the
    // completion callback in startCheckTask() tests before it touches a member.
    store_->setChangeObserver({});
    stopCheckTask();
    store_->cancel();
}

void GitBackendChoiceView::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(choiceHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(choiceHorizontalPadding, 0, choiceHorizontalPadding, 0);
    auto* title = new QLabel(qtText(headerTitle), header);
    title->setObjectName(QStringLiteral("vandrel.gitChoice.header"));
    title->setFont(SetupFonts::headline(font()));
    auto* product = new QLabel(qtText(productName), header);
    coloring_.foreground(product, ColorRole::textSecondary);
    headerLayout->addWidget(title);
    headerLayout->addStretch(1);
    headerLayout->addWidget(product);
    layout->addWidget(header);
    layout->addWidget(makeDivider(this, coloring_));

    auto* content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(choiceHorizontalPadding, choiceHorizontalPadding,
                                      choiceHorizontalPadding, choiceHorizontalPadding);
    contentLayout->setSpacing(VandrelDesign::Spacing::medium);
    contentLayout->setAlignment(Qt::AlignTop);

    QLabel* intro = makeWrappingLabel(qtText(introTitle), "vandrel.gitChoice.title", content);
    intro->setFont(SetupFonts::title2(font()));
    contentLayout->addWidget(intro);
    // Without a bundled Git the panel shows another introduction, leaves out the bundled option
    // and relabels the automatic one. With automaticKind_ system, two buttons remain: "Automatic —
    // System Git" and "System Git".
    const bool bundledShips = automaticKind_ == GitBackendKind::bundled;
    QLabel* introBody = makeWrappingLabel(qtText(bundledShips ? introText : systemOnlyIntroText),
                                          "vandrel.gitChoice.intro", content);
    coloring_.foreground(introBody, ColorRole::textSecondary);
    contentLayout->addWidget(introBody);

    auto* picker = new QWidget(content);
    picker->setObjectName(QStringLiteral("vandrel.gitChoice.backend"));
    picker->setAccessibleName(qtText(pickerLabel));
    auto* pickerLayout = new QVBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(VandrelDesign::Spacing::xSmall);
    options_ = new QButtonGroup(this);
    options_->setExclusive(true);
    for (const Option& option : options) {
        if (!bundledShips && option.tag == bundledTag) {
            continue;
        }
        const std::string_view title =
            !bundledShips && option.tag == automaticTag ? automaticSystemTitle : option.title;
        auto* button = new QRadioButton(qtText(title), picker);
        button->setObjectName(QStringLiteral("vandrel.gitChoice.backend.") + qtText(option.tag));
        // Set before toggled is connected, so marking the initial choice does not call select()
        // while the panel is half built.
        button->setChecked(option.tag == selection_);
        options_->addButton(button);
        pickerLayout->addWidget(button);
        const std::string tag(option.tag);
        connect(button, &QRadioButton::toggled, this, [this, tag](bool checked) {
            // In an exclusive group one click toggles two buttons: the old one reports false and
            // the new one true. Without this test the option being left would be selected as well.
            if (checked) {
                select(tag);
            }
        });
    }
    contentLayout->addWidget(picker);

    QLabel* note = makeWrappingLabel(qtText(configurationNote), "vandrel.gitChoice.note", content);
    note->setFont(SetupFonts::callout(font()));
    coloring_.foreground(note, ColorRole::textSecondary);
    contentLayout->addWidget(note);

    auto* status = new QWidget(content);
    status->setObjectName(QStringLiteral("vandrel.gitChoice.status"));
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(VandrelDesign::Spacing::small);
    ready_ = new QWidget(status);
    auto* readyRow = new QHBoxLayout(ready_);
    readyRow->setContentsMargins(0, 0, 0, 0);
    auto* readyIcon = new QLabel(ready_);
    const int iconExtent = style()->pixelMetric(QStyle::PM_SmallIconSize);
    readyIcon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(iconExtent, iconExtent));
    readyText_ = makeWrappingLabel({}, "vandrel.gitChoice.ready", ready_);
    readyRow->addWidget(readyIcon);
    readyRow->addWidget(readyText_, 1);
    readyPath_ = makeSelectableLabel({}, "vandrel.gitChoice.path", status);
    readyPath_->setFont(SetupFonts::monospaced(SetupFonts::caption(font())));
    readyWarning_ = makeWrappingLabel({}, "vandrel.gitChoice.warning", status);
    coloring_.foreground(readyWarning_, ColorRole::warning);
    issue_ = makeWrappingLabel({}, "vandrel.gitChoice.issue", status);
    coloring_.foreground(issue_, ColorRole::warning);
    remedy_ = makeWrappingLabel({}, "vandrel.gitChoice.remedy", status);
    remedy_->setFont(SetupFonts::caption(font()));
    coloring_.foreground(remedy_, ColorRole::textSecondary);
    unexpectedError_ = makeWrappingLabel({}, "vandrel.gitChoice.unexpectedError", status);
    coloring_.foreground(unexpectedError_, ColorRole::warning);
    checking_ = makeWrappingLabel(qtText(checkingText), "vandrel.gitChoice.checking", status);
    coloring_.foreground(checking_, ColorRole::textSecondary);
    // The order here is the order on screen. The items stay in the layout for good; render() only
    // shows and hides them.
    for (QWidget* item : std::initializer_list<QWidget*>{ready_, readyPath_, readyWarning_, issue_, remedy_,
                                                         unexpectedError_, checking_}) {
        statusLayout->addWidget(item);
    }
    contentLayout->addWidget(status);

    QLabel* later = makeWrappingLabel(qtText(laterNote), "vandrel.gitChoice.later", content);
    later->setFont(SetupFonts::caption(font()));
    coloring_.foreground(later, ColorRole::textSecondary);
    contentLayout->addWidget(later);

    QScrollArea* scroll = makeVerticalScrollArea(content, this);
    scroll->setObjectName(QStringLiteral("vandrel.gitChoice.scroll"));
    scroll->setAccessibleName(qtText(headerTitle));
    layout->addWidget(scroll, 1);
    layout->addWidget(makeDivider(this, coloring_));

    auto* footer = new QWidget(this);
    footer->setFixedHeight(choiceFooterHeight);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(choiceHorizontalPadding, 0, choiceHorizontalPadding, 0);
    footerLayout->setSpacing(12);
    progress_ = new QProgressBar(footer);
    progress_->setObjectName(QStringLiteral("vandrel.gitChoice.progress"));
    // An empty range turns the bar into a busy indicator, since a check yields a result but no
    // measure of progress.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 8);
    // The hidden bar keeps its space, so Check Again does not jump sideways when a check starts or
    // ends.
    QSizePolicy keepsPlace = progress_->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keepsPlace);
    footerLayout->addWidget(progress_);
    checkAgain_ = new QPushButton(qtText(checkAgainTitle), footer);
    checkAgain_->setObjectName(QStringLiteral("vandrel.gitChoice.checkAgain"));
    // In a dialog an auto-default button could take the Return key, which here belongs to
    // Continue.
    checkAgain_->setAutoDefault(false);
    connect(checkAgain_, &QPushButton::clicked, this, [this] {
        // Counts presses of this button; checks started by showing the panel or by selecting leave
        // it as it is.
        ++checkRevision_;
        startCheckTask();
    });
    footerLayout->addWidget(checkAgain_);
    footerLayout->addStretch(1);
    continue_ = new QPushButton(qtText(continueTitle), footer);
    continue_->setObjectName(QStringLiteral("vandrel.gitChoice.continue"));
    coloring_.prominent(continue_);
    // The button is enabled only while canContinue() holds, so the selection passed on is the one
    // that was verified.
    connect(continue_, &QPushButton::clicked, this, [this] {
        if (onConfirm_) {
            onConfirm_(selection_);
        }
    });
    // Return and the keypad's Enter are separate keys in Qt, so each gets a shortcut. The context
    // limits both to times when the focus is in this panel.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* defaultKey = new QShortcut(QKeySequence(key), this);
        defaultKey->setContext(Qt::WidgetWithChildrenShortcut);
        connect(defaultKey, &QShortcut::activated, this, [this] {
            if (continue_->isEnabled()) {
                continue_->click();
            }
        });
    }
    footerLayout->addWidget(continue_);
    layout->addWidget(footer);
}

// Choosing the current selection again keeps its verification and starts nothing. A different one
// invalidates the result on display, so it is checked at once.
void GitBackendChoiceView::select(std::string selection) {
    if (selection == selection_) {
        return;
    }
    selection_ = std::move(selection);
    startCheckTask();
}

// Stricter than the ready row in render(): a verified Git below the minimum version still shows
// its version and path, but Continue stays disabled. The backend is tested before it is
// dereferenced, and an empty verifiedSelection_ equals no selection.
bool GitBackendChoiceView::canContinue() const {
    const auto& backend = store_->backend();
    return verifiedSelection_ == selection_ && !store_->isChecking() && backend &&
           backend->meetsMinimumVersion();
}

// Each check gets a store of its own, because the kind is fixed in the store's probe. The old
// store loses its observer before it is cancelled, so it cannot render any more, and
// verifiedSelection_ is cleared so that Continue is off until the new result is in. Example:
// "automatic" with automaticKind_ bundled asks for kind bundled, and only a descriptor of that
// kind sets verifiedSelection_ to "automatic".
void GitBackendChoiceView::startCheckTask() {
    stopCheckTask();
    const std::string selection = selection_;
    const GitBackendKind kind = requestedKind(selection, automaticKind_);
    store_->setChangeObserver({});
    store_->cancel();
    verifiedSelection_.reset();
    store_ = GitSetupStore::make(
        std::nullopt, [check = check_, kind](std::stop_token stop) { return check(kind, stop); },
        qtMainThreadDispatch(), environment_.workerPool());
    store_->setChangeObserver([this] { render(); });
    checkTask_ = std::stop_source();
    checkTaskRunning_ = true;
    const std::stop_token token = checkTask_.get_token();
    // Held weakly, so the callback neither keeps a replaced store alive nor forms an ownership
    // cycle with the store it is passed to.
    const std::weak_ptr<GitSetupStore> checkedStore = store_;
    store_->check(token, [this, token, selection, kind, checkedStore](bool published) {
        const std::shared_ptr<GitSetupStore> store = checkedStore.lock();
        // The token is tested before any member: the destructor stops it, so a late callback
        // returns here without touching the destroyed view. The remaining tests reject a result
        // for a selection the user has left, from a replaced store, or of another kind than
        // requested.
        if (!published || token.stop_requested() || selection_ != selection || store != store_ ||
            !store->backend() || store->backend()->kind != kind) {
            return;
        }
        verifiedSelection_ = selection;
        // verifiedSelection_ lives outside the store, so the store's observer does not announce
        // this change.
        render();
    });
    // Shows the cleared status at once instead of waiting for the new store to report.
    render();
}

// Only signals the token; the callers cancel the store's work themselves. The flag stays set after
// a check has finished, so the last token is still stopped on hiding or destruction.
void GitBackendChoiceView::stopCheckTask() {
    if (checkTaskRunning_) {
        checkTask_.request_stop();
        checkTaskRunning_ = false;
    }
}

// Exactly one of four status displays results: ready, known issue, unexpected error, or the
// checking text when none of these applies. The last is not tied to isChecking(): a backend that
// is in the store but not yet accepted into verifiedSelection_, with no issue or error beside it,
// still reads as checking.
void GitBackendChoiceView::render() {
    const auto& backend = store_->backend();
    const bool ready = verifiedSelection_ == selection_ && backend.has_value();
    const auto& issue = store_->issue();
    const bool showsIssue = !ready && issue.has_value();
    const bool showsUnexpected = !ready && !issue && store_->unexpectedError().has_value();

    ready_->setVisible(ready);
    readyPath_->setVisible(ready);
    // ready implies a backend, which makes this dereference and those below valid.
    readyWarning_->setVisible(ready && backend->warning.has_value());
    if (ready) {
        readyText_->setText(QStringLiteral("Git ") + QString::fromStdString(backend->version.description()) +
                            QStringLiteral(" is ready"));
        readyPath_->setText(QString::fromStdString(backend->executableURL.path()));
        readyWarning_->setText(QString::fromStdString(backend->warning.value_or("")));
    }
    issue_->setVisible(showsIssue);
    remedy_->setVisible(showsIssue);
    if (showsIssue) {
        issue_->setText(qtText(issue->errorDescription()));
        remedy_->setText(qtText(
            issue->kind() == GitInstallationIssue::Kind::bundledUnavailable ? bundledRemedy : otherRemedy));
    }
    unexpectedError_->setVisible(showsUnexpected);
    unexpectedError_->setText(QString::fromStdString(store_->unexpectedError().value_or("")));
    checking_->setVisible(!ready && !showsIssue && !showsUnexpected);

    const bool checking = store_->isChecking();
    progress_->setVisible(checking);
    checkAgain_->setEnabled(!checking);
    continue_->setEnabled(canContinue());
}

void GitBackendChoiceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimized window is
    // restored. Only a show requested by the application starts a check.
    if (!event->spontaneous()) {
        startCheckTask();
    }
}

void GitBackendChoiceView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        stopCheckTask();
        store_->cancel();
        // The Git may change while the panel is hidden, so an earlier verification must not enable
        // Continue later; the next showEvent() checks anew.
        verifiedSelection_.reset();
        render();
    }
}

void GitBackendChoiceView::paintEvent(QPaintEvent*) {
    paintCanvas(this, coloring_);
}

void GitBackendChoiceView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // apply() is reached only for palette changes, and its result decides whether the tint and a
    // repaint are needed.
    if (event->type() == QEvent::PaletteChange && coloring_.apply(palette())) {
        applyAccentTint(this, coloring_);
        update();
    }
}

} // namespace vandrel

#include "moc_GitBackendChoiceView.cpp"
