/*
 * Guides the user to a working Git when none is available and reports when one is found. A single
 * store holds the result of the checks; state() condenses it into one of five situations, and
 * render() turns that into titles, guidance, details and enabled buttons. The constructor looks
 * for a package manager before it builds the widgets, since the guidance depends on it, and
 * connects the store's observer only after they exist. Showing the view or pressing Check Again
 * leads to startCheckTask(), whose callback calls onReady_ on success. Hiding or destroying the
 * view stops the token and cancels the store, so a late result does not reach onReady_.
 */
#include "VandrelUI/Setup/GitSetupView.hpp"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace vandrel {
namespace {

using VandrelDesign::ColorRole;

constexpr int horizontalPadding = 24;
constexpr int headerHeight = 48;
constexpr int footerHeight = 60;

// The rounded, faintly filled background of a command to copy.
class CommandRowFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The fill is the palette's text colour at 6 percent opacity, so it darkens a light background
    // and lightens a dark one without a colour of its own for each theme.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06F);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, fill);
    }
};

// The top alignment keeps the icon beside the first line when the text next to it wraps.
QLabel* makeIconLabel(QStyle::StandardPixmap symbol, QWidget* parent) {
    auto* icon = new QLabel(parent);
    const int extent = parent->style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(parent->style()->standardIcon(symbol).pixmap(extent, extent));
    icon->setAlignment(Qt::AlignTop);
    return icon;
}

// The label is rich text, so the title is escaped, while the address goes into the quoted
// attribute as given and must already be valid there. Both values go into one arg() call: with two
// chained calls, a "%20" in the address would be taken for a placeholder by the second.
QLabel* makeLink(std::string_view title, std::string_view address, const char* objectName, QWidget* parent) {
    auto* link = new QLabel(parent);
    link->setObjectName(QString::fromLatin1(objectName));
    link->setTextFormat(Qt::RichText);
    link->setText(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(qtText(address), qtText(title).toHtmlEscaped()));
    link->setOpenExternalLinks(true);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return link;
}

// Installs the layout on the owner. The top alignment keeps the visible children together at the
// upper edge when render() hides some of them.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

} // namespace

// The order sets the priority, because the constructor takes the first entry whose executable
// exists: with both dnf and pacman present, dnf is offered. The array is static, so alternative_
// can point into it for the whole life of a view. The apt command is not listed here;
// buildGuidance() adds it in every case.
const std::array<AlternativePackageManager, 2>& GitSetupView::alternativePackageManagers() {
    static const std::array<AlternativePackageManager, 2> managers{
        AlternativePackageManager{.executablePath = "/usr/bin/dnf",
                                  .command = "sudo dnf install git git-lfs",
                                  .copyLabel = "Copy dnf installation command",
                                  .identifierSuffix = "dnf"},
        AlternativePackageManager{.executablePath = "/usr/bin/pacman",
                                  .command = "sudo pacman -S git git-lfs",
                                  .copyLabel = "Copy pacman installation command",
                                  .identifierSuffix = "pacman"},
    };
    return managers;
}

// An issue known beforehand sets checkRequest_ to 0, so showing the view starts no check and the
// issue stays on display until the user asks for one. Without an issue it is 1, and the first
// showEvent() checks. The initializer has to read issue here, before the body moves it into the
// store.
GitSetupView::GitSetupView(std::optional<GitInstallationIssue> issue, bool allowsSystemGit,
                           GitSetupStore::Probe probe, std::function<void()> onReady,
                           std::function<void()> onClose, QWidget* parent, SetupViewEnvironment environment)
    : QWidget(parent), allowsSystemGit_(allowsSystemGit), onReady_(std::move(onReady)),
      onClose_(std::move(onClose)), environment_(std::move(environment)), checkRequest_(issue ? 0 : 1) {
    store_ = GitSetupStore::make(std::move(issue), std::move(probe), qtMainThreadDispatch(),
                                 environment_.workerPool());
    // Asked once: a package manager installed while the view is open shows up in the next view.
    for (const AlternativePackageManager& manager : alternativePackageManagers()) {
        if (environment_.executableFileExists(std::string(manager.executablePath))) {
            alternative_ = &manager;
            break;
        }
    }
    setObjectName(QStringLiteral("vandrel.gitSetup"));
    // Needs alternative_ to be settled, because buildGuidance() reads it once to choose between a
    // command and a plain text.
    build();
    // Connected only now because render() writes to widgets that build() creates.
    store_->setChangeObserver([this] { render(); });
    coloring_.apply(palette(), true);
    applyAccentTint(this, coloring_);
    render();
}

// The observer is removed first, so that stopping and cancelling cannot lead back into render().
// Stopping the token then makes a late completion callback return before it reads onReady_.
GitSetupView::~GitSetupView() {
    store_->setChangeObserver({});
    stopCheckTask();
    store_->cancel();
}

void GitSetupView::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    // The local variable hides the class constant of the same name, hence the qualified name in
    // its initializer.
    auto* headerTitle = new QLabel(qtText(GitSetupView::headerTitle), header);
    headerTitle->setObjectName(QStringLiteral("vandrel.gitSetup.header"));
    headerTitle->setFont(SetupFonts::headline(font()));
    auto* product = new QLabel(qtText(productName), header);
    coloring_.foreground(product, ColorRole::textSecondary);
    headerLayout->addWidget(headerTitle);
    headerLayout->addStretch(1);
    headerLayout->addWidget(product);
    layout->addWidget(header);
    layout->addWidget(makeDivider(this, coloring_));

    auto* content = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(horizontalPadding, horizontalPadding, horizontalPadding,
                                      horizontalPadding);
    contentLayout->setSpacing(22);
    contentLayout->setAlignment(Qt::AlignTop);

    // The status block.
    auto* status = new QWidget(content);
    status->setObjectName(QStringLiteral("vandrel.gitSetup.status"));
    QVBoxLayout* statusLayout = column(status, VandrelDesign::Spacing::small);
    title_ = makeWrappingLabel({}, "vandrel.gitSetup.title", status);
    title_->setFont(SetupFonts::title2(font()));
    title_->setAccessibleDescription(QStringLiteral("heading"));
    message_ = makeWrappingLabel({}, "vandrel.gitSetup.message", status);
    coloring_.foreground(message_, ColorRole::textSecondary);

    // The three blocks from here on are built once and start without a result. render() fills and
    // shows them according to the store, so their order in the layout never changes.
    readyMessage_ = new QWidget(status);
    readyMessage_->setObjectName(QStringLiteral("vandrel.gitSetup.ready"));
    QVBoxLayout* readyLayout = column(readyMessage_, VandrelDesign::Spacing::small);
    auto* readyRow = new QWidget(readyMessage_);
    auto* readyRowLayout = new QHBoxLayout(readyRow);
    readyRowLayout->setContentsMargins(0, 0, 0, 0);
    readyRowLayout->addWidget(makeIconLabel(QStyle::SP_DialogApplyButton, readyRow));
    readyText_ = makeWrappingLabel({}, "vandrel.gitSetup.ready.version", readyRow);
    readyRowLayout->addWidget(readyText_, 1);
    readyPath_ = makeSelectableLabel({}, "vandrel.gitSetup.ready.path", readyMessage_);
    readyPath_->setFont(SetupFonts::monospaced(SetupFonts::callout(font())));
    readyWarning_ = makeWrappingLabel({}, "vandrel.gitSetup.ready.warning", readyMessage_);
    coloring_.foreground(readyWarning_, ColorRole::textSecondary);
    readyLayout->addWidget(readyRow);
    readyLayout->addWidget(readyPath_);
    readyLayout->addWidget(readyWarning_);

    stillUnavailable_ = new QWidget(status);
    stillUnavailable_->setObjectName(QStringLiteral("vandrel.gitSetup.stillUnavailable"));
    auto* stillLayout = new QHBoxLayout(stillUnavailable_);
    stillLayout->setContentsMargins(0, 0, 0, 0);
    stillLayout->addWidget(makeIconLabel(QStyle::SP_MessageBoxInformation, stillUnavailable_));
    QLabel* stillText = makeWrappingLabel(qtText(stillUnavailableText),
                                          "vandrel.gitSetup.stillUnavailable.text", stillUnavailable_);
    stillText->setFont(SetupFonts::callout(font()));
    stillLayout->addWidget(stillText, 1);

    unexpectedError_ = makeSelectableLabel({}, "vandrel.gitSetup.unexpectedError", status);
    unexpectedError_->setFont(SetupFonts::callout(font()));

    statusLayout->addWidget(title_);
    statusLayout->addWidget(message_);
    statusLayout->addWidget(readyMessage_);
    statusLayout->addWidget(stillUnavailable_);
    statusLayout->addWidget(unexpectedError_);
    contentLayout->addWidget(status);

    guidance_ = buildGuidance(content);
    contentLayout->addWidget(guidance_);

    details_ = new DisclosureGroup(qtText(detailsTitle), "vandrel.gitSetup.details", content);
    QVBoxLayout* detailsLayout = details_->contentLayout();
    detailsLayout->setSpacing(VandrelDesign::Spacing::small);
    // These labels belong to the group's content widget, not to the group itself, because the
    // layout being filled is the one contentLayout() returns.
    locationsTitle_ = makeWrappingLabel(qtText(locationsCheckedText),
                                        "vandrel.gitSetup.details.locationsTitle", details_->content());
    locationsTitle_->setFont(SetupFonts::callout(font()));
    locations_ = makeSelectableLabel({}, "vandrel.gitSetup.details.locations", details_->content());
    locations_->setFont(SetupFonts::monospaced(SetupFonts::caption(font())));
    diagnostic_ = makeSelectableLabel({}, "vandrel.gitSetup.details.diagnostic", details_->content());
    diagnostic_->setFont(SetupFonts::monospaced(SetupFonts::caption(font())));
    QLabel* supported = makeWrappingLabel(qtText(supportedVersionText), "vandrel.gitSetup.details.supported",
                                          details_->content());
    supported->setFont(SetupFonts::caption(font()));
    coloring_.foreground(supported, ColorRole::textSecondary);
    detailsLayout->addWidget(locationsTitle_);
    detailsLayout->addWidget(locations_);
    detailsLayout->addWidget(diagnostic_);
    detailsLayout->addWidget(supported);
    contentLayout->addWidget(details_);
    contentLayout->addStretch(1);

    QScrollArea* scroll = makeVerticalScrollArea(content, this);
    scroll->setObjectName(QStringLiteral("vandrel.gitSetup.scroll"));
    // Tab stops at the scrolled content (its arrows scroll it): a screen reader names it by the view.
    scroll->setAccessibleName(qtText(GitSetupView::headerTitle));
    layout->addWidget(scroll, 1);
    layout->addWidget(makeDivider(this, coloring_));

    auto* footer = new QWidget(this);
    footer->setFixedHeight(footerHeight);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    footerLayout->setSpacing(12);
    // Without onClose_ the view has neither a Close button nor an Escape shortcut, so it offers no
    // way of its own to be dismissed. The shortcut clicks the button, which keeps both on one
    // path.
    if (onClose_) {
        auto* close = new QPushButton(qtText(closeTitle), footer);
        close->setObjectName(QStringLiteral("vandrel.gitSetup.close"));
        close->setAutoDefault(false);
        connect(close, &QPushButton::clicked, this, [this] {
            if (onClose_) {
                onClose_();
            }
        });
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, close, &QPushButton::click);
        footerLayout->addWidget(close);
    }
    footerLayout->addSpacing(VandrelDesign::Spacing::small);
    footerLayout->addStretch(1);
    progress_ = new QProgressBar(footer);
    progress_->setObjectName(QStringLiteral("vandrel.gitSetup.progress"));
    progress_->setAccessibleName(qtText(progressLabel));
    // Minimum equal to maximum makes the bar a busy indicator; a check only tells whether it is
    // running.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(48, 8);
    // Space is kept while the bar is hidden, so the footer does not shift with each check.
    QSizePolicy keepsPlace = progress_->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keepsPlace);
    footerLayout->addWidget(progress_);
    checkAgain_ = new QPushButton(qtText(checkAgainTitle), footer);
    checkAgain_->setObjectName(QStringLiteral("vandrel.gitSetup.checkAgain"));
    checkAgain_->setToolTip(qtText(checkAgainHelp));
    coloring_.prominent(checkAgain_);
    connect(checkAgain_, &QPushButton::clicked, this, [this] {
        // Must come before startCheckTask(), which does nothing while the count is 0. A view
        // opened with an issue starts at 0, so the first press raises it to 1 and lets the check
        // run. From then on showing the view again checks as well.
        ++checkRequest_;
        startCheckTask();
    });
    // Qt reports the main Return key and the keypad's Enter as different keys. Both press Check
    // Again while the focus is inside the view, and neither has an effect during a running check,
    // when the button is disabled.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* defaultKey = new QShortcut(QKeySequence(key), this);
        defaultKey->setContext(Qt::WidgetWithChildrenShortcut);
        connect(defaultKey, &QShortcut::activated, this, [this] {
            if (checkAgain_->isEnabled()) {
                checkAgain_->click();
            }
        });
    }
    footerLayout->addWidget(checkAgain_);
    layout->addWidget(footer);
}

// Builds both kinds of guidance, for reinstalling the application's own tools and for installing
// Git with a package manager, whatever the current state is. render() then shows one or the other,
// so a later check can switch between them without rebuilding anything.
QWidget* GitSetupView::buildGuidance(QWidget* parent) {
    auto* guidance = new QWidget(parent);
    guidance->setObjectName(QStringLiteral("vandrel.gitSetup.guidance"));
    QVBoxLayout* layout = column(guidance, 22);

    ownToolsGuidance_ = new QWidget(guidance);
    ownToolsGuidance_->setObjectName(QStringLiteral("vandrel.gitSetup.reinstall"));
    QVBoxLayout* ownLayout = column(ownToolsGuidance_, 12);
    ownLayout->addWidget(
        makeWrappingLabel(qtText(reinstallText), "vandrel.gitSetup.reinstall.text", ownToolsGuidance_));
    // Lies inside the reinstall block but has its own visibility: render() shows it only where
    // system Git is not allowed, as a missing bundled Git alone does not rule out the system one.
    systemGitWillNotRepair_ = makeWrappingLabel(qtText(systemGitWillNotRepairText),
                                                "vandrel.gitSetup.reinstall.systemGit", ownToolsGuidance_);
    coloring_.foreground(systemGitWillNotRepair_, ColorRole::textSecondary);
    ownLayout->addWidget(systemGitWillNotRepair_);
    layout->addWidget(ownToolsGuidance_);

    installGuidance_ = new QWidget(guidance);
    installGuidance_->setObjectName(QStringLiteral("vandrel.gitSetup.install"));
    QVBoxLayout* installLayout = column(installGuidance_, 14);
    auto* heading = new QWidget(installGuidance_);
    QVBoxLayout* headingLayout = column(heading, VandrelDesign::Spacing::xSmall);
    QLabel* headingTitle =
        makeWrappingLabel(qtText(packageManagerTitle), "vandrel.gitSetup.install.title", heading);
    headingTitle->setFont(SetupFonts::headline(font()));
    QLabel* subtitle =
        makeWrappingLabel(qtText(packageManagerSubtitle), "vandrel.gitSetup.install.subtitle", heading);
    subtitle->setFont(SetupFonts::callout(font()));
    coloring_.foreground(subtitle, ColorRole::textSecondary);
    headingLayout->addWidget(headingTitle);
    headingLayout->addWidget(subtitle);
    installLayout->addWidget(heading);
    installLayout->addWidget(
        makeWrappingLabel(qtText(stepOpenTerminal), "vandrel.gitSetup.install.step1", installGuidance_));
    auto* paste = new QWidget(installGuidance_);
    QVBoxLayout* pasteLayout = column(paste, VandrelDesign::Spacing::small);
    pasteLayout->addWidget(
        makeWrappingLabel(qtText(stepPasteCommand), "vandrel.gitSetup.install.step2", paste));
    // The apt row is part of the main steps and does not depend on what is installed; a package
    // manager that was found appears under the alternatives below.
    pasteLayout->addWidget(buildCommandRow(installCommand, installCommandCopyLabel, "apt", paste));
    installLayout->addWidget(paste);
    installLayout->addWidget(
        makeWrappingLabel(qtText(stepFinish), "vandrel.gitSetup.install.step3", installGuidance_));
    installLayout->addWidget(makeLink(installationGuideLink, installationGuideAddress,
                                      "vandrel.gitSetup.install.guide", installGuidance_));
    QLabel* already = makeWrappingLabel(qtText(alreadyInstalledText),
                                        "vandrel.gitSetup.install.alreadyInstalled", installGuidance_);
    already->setFont(SetupFonts::callout(font()));
    coloring_.foreground(already, ColorRole::textSecondary);
    installLayout->addWidget(already);
    layout->addWidget(installGuidance_);

    alternatives_ = new DisclosureGroup(qtText(alternativesTitle), "vandrel.gitSetup.alternatives", guidance);
    QVBoxLayout* alternativesLayout = alternatives_->contentLayout();
    alternativesLayout->setSpacing(10);
    // Decided once while building. The text widget has the same object name in both branches, and
    // only the first one adds a second command row.
    if (alternative_ != nullptr) {
        alternativesLayout->addWidget(makeWrappingLabel(
            qtText(alternativeFoundText), "vandrel.gitSetup.alternatives.text", alternatives_->content()));
        alternativesLayout->addWidget(buildCommandRow(alternative_->command, alternative_->copyLabel,
                                                      alternative_->identifierSuffix,
                                                      alternatives_->content()));
    } else {
        alternativesLayout->addWidget(makeWrappingLabel(
            qtText(alternativeMissingText), "vandrel.gitSetup.alternatives.text", alternatives_->content()));
    }
    alternativesLayout->addWidget(makeLink(otherOptionsLink, otherOptionsAddress,
                                           "vandrel.gitSetup.alternatives.link", alternatives_->content()));
    layout->addWidget(alternatives_);
    return guidance;
}

// Builds the row and registers its button in copyButtons_, which is how render() finds it later.
// The suffix has to differ from row to row because it forms the object names: "apt" gives
// "vandrel.gitSetup.command.apt", the same with ".text", and "vandrel.gitSetup.copy.apt".
QWidget* GitSetupView::buildCommandRow(std::string_view command, std::string_view copyLabel,
                                       std::string_view suffix, QWidget* parent) {
    auto* row = new CommandRowFrame(parent);
    const QString identifier = qtText(suffix);
    row->setObjectName(QStringLiteral("vandrel.gitSetup.command.") + identifier);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    auto* text = new QLabel(qtText(command), row);
    text->setObjectName(QStringLiteral("vandrel.gitSetup.command.") + identifier + QStringLiteral(".text"));
    // Shows the command literally; the default format would guess whether the text is markup.
    text->setTextFormat(Qt::PlainText);
    text->setFont(SetupFonts::monospaced(font()));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(text);
    layout->addSpacing(VandrelDesign::Spacing::small);
    layout->addStretch(1);
    auto* button = new QPushButton(qtText(copyTitle), row);
    button->setObjectName(QStringLiteral("vandrel.gitSetup.copy.") + identifier);
    button->setAccessibleName(qtText(copyLabel));
    button->setAutoDefault(false);
    // An owned copy, since the lambda outlives this call and the string_view only borrows its
    // characters.
    const std::string commandText(command);
    connect(button, &QPushButton::clicked, this, [this, commandText] { copy(commandText); });
    layout->addWidget(button);
    // The button belongs to the row through Qt's parent chain; the list keeps a plain pointer
    // beside the command that render() compares with copiedCommand_.
    copyButtons_.emplace_back(commandText, button);
    return row;
}

// Remembers only the latest command, so at most one command counts as copied. After apt and then
// dnf, the next render() turns the apt button back to its normal title. The store is not involved,
// so render() has to be called here.
void GitSetupView::copy(const std::string& command) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(command));
    copiedCommand_ = command;
    render();
}

// The order of the tests decides. A backend wins over an issue. Without one, a view that does not
// allow system Git ends in ownToolsMissing whatever the issue is, even systemUnusable. What is
// left, including a finished check with an unexpected error and no issue, counts as required when
// system Git is allowed.
GitSetupView::State GitSetupView::state() const {
    const auto& issue = store_->issue();
    // Requires that nothing at all is known yet, so a view opened with an issue starts with
    // guidance instead of the waiting text.
    if (!issue && !store_->backend() && !store_->hasChecked()) {
        return State::awaitingFirstResult;
    }
    if (store_->backend()) {
        return State::ready;
    }
    if ((issue && issue->kind() == GitInstallationIssue::Kind::bundledUnavailable) || !allowsSystemGit_) {
        return State::ownToolsMissing;
    }
    if (issue && issue->kind() == GitInstallationIssue::Kind::systemUnusable) {
        return State::systemUnusable;
    }
    return State::required;
}

// Derives the display from the store, allowsSystemGit_ and copiedCommand_ and keeps no state of
// its own, so it can run any number of times and in any order with respect to checks.
void GitSetupView::render() {
    const State current = state();
    const auto& backend = store_->backend();
    const auto& issue = store_->issue();

    std::string_view title;
    std::string_view message;
    switch (current) {
    case State::awaitingFirstResult:
        title = awaitingTitle;
        message = awaitingMessage;
        break;
    case State::ready:
        title = readyTitle;
        // The message stays empty here; the ready block takes its place below.
        break;
    case State::ownToolsMissing:
        title = ownToolsMissingTitle;
        message = ownToolsMissingMessage;
        break;
    case State::systemUnusable:
        title = systemUnusableTitle;
        message = systemUnusableMessage;
        break;
    case State::required:
        title = requiredTitle;
        message = requiredMessage;
        break;
    }
    title_->setText(qtText(title));
    message_->setText(qtText(message));
    message_->setVisible(current != State::ready);
    readyMessage_->setVisible(current == State::ready);
    // state() is ready exactly when a backend exists, so the labels are always filled when their
    // block is visible. Without a backend they keep their old text inside the hidden block.
    if (backend) {
        readyText_->setText(QStringLiteral("Git ") + QString::fromStdString(backend->version.description()) +
                            QStringLiteral(" is ready to use."));
        readyPath_->setText(QString::fromStdString(backend->executableURL.path()));
        readyWarning_->setText(backend->warning ? QString::fromStdString(*backend->warning) : QString());
        readyWarning_->setVisible(backend->warning.has_value());
    }
    // An issue handed to the constructor is not enough for this line; hasChecked() must be true as
    // well. An unexpected error has its own label, so the two are not shown together.
    stillUnavailable_->setVisible(store_->hasChecked() && !backend && !store_->unexpectedError());
    unexpectedError_->setVisible(store_->unexpectedError().has_value());
    unexpectedError_->setText(QString::fromStdString(store_->unexpectedError().value_or("")));

    const bool showsGuidance = !backend && current != State::awaitingFirstResult;
    guidance_->setVisible(showsGuidance);
    // Repeats the test from state() rather than comparing with State::ownToolsMissing, because
    // that state is not reported while a backend exists. A change to one condition has to be made
    // in both places.
    const bool ownToolsMissing =
        (issue && issue->kind() == GitInstallationIssue::Kind::bundledUnavailable) || !allowsSystemGit_;
    ownToolsGuidance_->setVisible(ownToolsMissing);
    systemGitWillNotRepair_->setVisible(!allowsSystemGit_);
    installGuidance_->setVisible(!ownToolsMissing);
    alternatives_->setVisible(!ownToolsMissing);

    // The group is hidden when there is nothing to disclose, as with an issue that has neither a
    // diagnostic nor searched paths. Inside it the paths and the diagnostic appear independently,
    // so an issue with two paths and no diagnostic shows the two lines alone.
    const bool hasDetails = issue && (issue->diagnostic() || !issue->searchedPaths().empty());
    details_->setVisible(hasDetails);
    if (hasDetails) {
        QStringList paths;
        for (const std::string& path : issue->searchedPaths()) {
            paths << QString::fromStdString(path);
        }
        locationsTitle_->setVisible(!paths.isEmpty());
        locations_->setVisible(!paths.isEmpty());
        locations_->setText(paths.join(QLatin1Char('\n')));
        diagnostic_->setVisible(issue->diagnostic().has_value());
        diagnostic_->setText(QString::fromStdString(issue->diagnostic().value_or("")));
    }

    for (const auto& [command, button] : copyButtons_) {
        const bool copied = copiedCommand_ == command;
        button->setText(qtText(copied ? copiedTitle : copyTitle));
        // Tells assistive technology about the copy too, since the button's fixed accessible name
        // hides the changed title from it.
        button->setAccessibleDescription(copied ? qtText(copiedTitle) : QString());
    }

    const bool checking = store_->isChecking();
    progress_->setVisible(checking);
    checkAgain_->setEnabled(!checking);
}

// Ends the previous token before it considers a new check, and reuses the one store and its probe.
// It does not call render(); progress and results reach the screen through the store's observer.
void GitSetupView::startCheckTask() {
    stopCheckTask();
    if (checkRequest_ <= 0) {
        return;
    }
    checkTask_ = std::stop_source();
    checkTaskRunning_ = true;
    const std::stop_token token = checkTask_.get_token();
    store_->check(token, [this, token](bool ready) {
        // Runs after the view is gone without harm to it only because the token comes before
        // onReady_: the destructor has stopped it by then, and the lambda holds its own copy. A
        // result that arrives after hiding is dropped in the same way.
        if (ready && !token.stop_requested() && onReady_) {
            onReady_();
        }
    });
}

// checkTaskRunning_ means that a token was handed out and not yet stopped, not that work is in
// progress. It stays true after a check has finished, and the next start, hide or destruction
// clears it.
void GitSetupView::stopCheckTask() {
    if (checkTaskRunning_) {
        checkTask_.request_stop();
        checkTaskRunning_ = false;
    }
}

void GitSetupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Being uncovered or restored by the window system is a spontaneous event and starts nothing.
    // A show by the application does, provided checkRequest_ is above 0.
    if (!event->spontaneous()) {
        startCheckTask();
    }
}

void GitSetupView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        // Both steps are needed: the token silences the callback, and cancel() addresses the
        // store's own work. checkRequest_ is left alone, so a view that has checked before checks
        // again when it is next shown.
        stopCheckTask();
        store_->cancel();
    }
}

void GitSetupView::paintEvent(QPaintEvent*) {
    paintCanvas(this, coloring_);
}

void GitSetupView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The type is tested first, so apply() sees palette changes only; a repaint follows when it
    // returns true.
    if (event->type() == QEvent::PaletteChange && coloring_.apply(palette())) {
        applyAccentTint(this, coloring_);
        update();
    }
}

} // namespace vandrel

#include "moc_GitSetupView.cpp"
