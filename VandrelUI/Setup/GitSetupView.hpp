/*
 * Declares the widget that tells the user why Git cannot be used, together with the fixed wording
 * it shows. The probe given to the constructor feeds a GitSetupStore, and a State worked out on
 * demand stands for what the view has to show. Each child widget that changes later is kept as a
 * pointer, so the view is built once and then updated in place. A request number, a stop source
 * and a running flag describe the current check, and one DesignColoring carries the colours for
 * the whole view.
 */
#pragma once

#include "VandrelDomain/Backend/GitInstallationIssue.hpp"
#include "VandrelShell/GitSetupStore.hpp"
#include "VandrelUI/Setup/SetupViewSupport.hpp"

#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vandrel {

// The package manager the guidance offers besides apt, when one is installed.
struct AlternativePackageManager {
    // These views own no text, so they must point at storage that outlives the entry, such as
    // string literals. SetupViewEnvironment::executableFileExists takes a std::string, so this
    // path has to be converted explicitly before it is looked up.
    std::string_view executablePath;
    std::string_view command;
    std::string_view copyLabel;
    std::string_view identifierSuffix;
};

// Explains why no usable Git was found and how to install one, and checks again on request. It installs
// and changes nothing: every check runs the caller's probe through the view's own store, and a check
// that finds a usable Git calls `onReady`.
//
// A view made without an issue checks at once when shown; one made with an issue shows it and checks
// only when the user asks. Hiding the view cancels the running check.
class GitSetupView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::string_view headerTitle = "Set Up Git";
    static constexpr std::string_view productName = "Vandrel";

    // Several of these texts hold characters outside ASCII, so they must be converted as UTF-8,
    // not Latin-1. size() counts bytes: this title has 13 characters but 15 bytes, because the
    // ellipsis takes three.
    static constexpr std::string_view awaitingTitle = "Checking Git…";
    static constexpr std::string_view awaitingMessage =
        "Looking for a usable Git installation on this computer…";
    static constexpr std::string_view readyTitle = "Git is ready";
    static constexpr std::string_view ownToolsMissingTitle = "Vandrel’s Git tools are missing";
    static constexpr std::string_view ownToolsMissingMessage =
        "This copy of Vandrel does not contain the Git tools it needs.";
    static constexpr std::string_view systemUnusableTitle = "Git could not start";
    static constexpr std::string_view systemUnusableMessage =
        "Vandrel found Git, but could not run it. Check the details below, repair your installation, then "
        "check again.";
    static constexpr std::string_view requiredTitle = "Git is required";
    static constexpr std::string_view requiredMessage =
        "System Git is selected but unavailable. Install it, then check again, or select Bundled Git in "
        "Settings.";
    static constexpr std::string_view stillUnavailableText =
        "Git is still unavailable. Finish setup before checking again.";

    // The folder is spelled out as plain text, so moving the bundled tools means editing this
    // sentence too.
    static constexpr std::string_view reinstallText =
        "Reinstall Vandrel from your original source, or contact support. The bundled tools belong in "
        "libexec/vandrel/ beside the Vandrel program.";
    static constexpr std::string_view systemGitWillNotRepairText =
        "Installing system Git will not repair this build of Vandrel.";

    static constexpr std::string_view packageManagerTitle = "Install Git with apt";
    static constexpr std::string_view packageManagerSubtitle =
        "Recommended · Debian, Ubuntu and related systems include Git and Git LFS as packages.";
    static constexpr std::string_view stepOpenTerminal = "1. Open a terminal.";
    static constexpr std::string_view stepPasteCommand = "2. Paste this command and press Return.";
    static constexpr std::string_view installCommand = "sudo apt install git git-lfs";
    static constexpr std::string_view installCommandCopyLabel = "Copy apt installation command";
    // Names the button by its visible title, so it must change together with checkAgainTitle.
    static constexpr std::string_view stepFinish =
        "3. Complete the installation, then return here and click Check Again.";
    static constexpr std::string_view installationGuideLink = "Git Installation Guide ↗";
    static constexpr std::string_view installationGuideAddress = "https://git-scm.com/download/linux";
    // Both paths are literal text and do not follow the probe. If the probe looks elsewhere, this
    // sentence has to be updated by hand.
    static constexpr std::string_view alreadyInstalledText =
        "Already installed? Vandrel looks for Git at /usr/local/bin/git and /usr/bin/git. Vandrel does not "
        "install anything automatically.";

    static constexpr std::string_view alternativesTitle = "Not using apt?";
    static constexpr std::string_view alternativeFoundText =
        "Run this in a terminal instead of the apt step:";
    static constexpr std::string_view alternativeMissingText =
        "No other supported package manager was found in its standard location. You do not need one for "
        "the recommended apt installation.";
    static constexpr std::string_view otherOptionsLink = "Other Git Installation Options ↗";
    static constexpr std::string_view otherOptionsAddress = "https://git-scm.com/downloads";

    static constexpr std::string_view detailsTitle = "Details";
    static constexpr std::string_view locationsCheckedText = "Locations checked, in order:";
    // The version here is wording and enforces nothing; keep it equal to the minimum that the
    // probe accepts.
    static constexpr std::string_view supportedVersionText =
        "Git 2.39 or later is supported. Custom installation paths are not searched in this beta.";

    static constexpr std::string_view copyTitle = "Copy Command";
    static constexpr std::string_view copiedTitle = "Copied";
    static constexpr std::string_view closeTitle = "Close";
    static constexpr std::string_view checkAgainTitle = "Check Again";
    static constexpr std::string_view checkAgainHelp =
        "Look for Git again. Does not install software or change repositories.";
    static constexpr std::string_view progressLabel = "Checking Git";

    // The alternatives looked for, in order; the first installed one is offered.
    static const std::array<AlternativePackageManager, 2>& alternativePackageManagers();

    // Both callbacks are stored for the life of the view, so whatever they capture by reference
    // must live at least as long.
    GitSetupView(std::optional<GitInstallationIssue> issue, bool allowsSystemGit, GitSetupStore::Probe probe,
                 std::function<void()> onReady, std::function<void()> onClose, QWidget* parent = nullptr,
                 SetupViewEnvironment environment = {});
    ~GitSetupView() override;

    // Dereferences without a check, so store_ must never be null. The reference is good for as
    // long as the view or another owner keeps the store.
    const GitSetupStore& store() const { return *store_; }
    std::int64_t checkRequest() const { return checkRequest_; }
    const std::optional<std::string>& copiedCommand() const { return copiedCommand_; }
    // The package manager found when the view was made, if any.
    const AlternativePackageManager* alternativePackageManager() const { return alternative_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Qt can also send show and hide events when the window is restored or minimised, so this pair
    // may run many times in the life of one view.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Receives many kinds of change, such as font, palette and enabled state, so the event type
    // has to be tested. Setting the view's own palette in here raises another palette change;
    // DesignColoring::apply returning false for an unchanged appearance is what can end that
    // cycle.
    void changeEvent(QEvent* event) override;

private:
    // No member stores a State. state() derives it on each call, so there is no second copy to
    // keep in step with the store.
    enum class State { awaitingFirstResult, ready, ownToolsMissing, systemUnusable, required };

    void build();
    QWidget* buildGuidance(QWidget* parent);
    // The three text parameters match the command, copyLabel and identifierSuffix of
    // AlternativePackageManager, so one builder can serve the apt command and an alternative
    // alike.
    QWidget* buildCommandRow(std::string_view command, std::string_view copyLabel, std::string_view suffix,
                             QWidget* parent);
    State state() const;
    // Must run after build(), because the child pointers below are null until then.
    void render();
    void copy(const std::string& command);
    void startCheckTask();
    void stopCheckTask();

    // Shared ownership lets work still in flight hold the store after the view is gone; such work
    // should capture this pointer and not the view.
    std::shared_ptr<GitSetupStore> store_;
    bool allowsSystemGit_;
    std::function<void()> onReady_;
    std::function<void()> onClose_;
    // Holds a bare pointer to the pool when one was given, so that pool must outlive the view.
    SetupViewEnvironment environment_;
    // Borrowed, and null when no alternative was found; test it before use.
    const AlternativePackageManager* alternative_ = nullptr;

    // Has no initialiser here, unlike most of its neighbours, so the constructor must set it
    // before it is read.
    std::int64_t checkRequest_;
    std::optional<std::string> copiedCommand_;
    // Once stopped, a stop source stays stopped, so every new check needs a fresh one. Destroying
    // it does not request a stop; that has to be done explicitly.
    std::stop_source checkTask_;
    // Needed beside the stop source, which cannot tell whether a task is running.
    bool checkTaskRunning_ = false;

    DesignColoring coloring_;
    // The widget pointers from here on do not own anything: Qt deletes child widgets with their
    // parent.
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* readyMessage_ = nullptr;
    QLabel* readyText_ = nullptr;
    QLabel* readyPath_ = nullptr;
    QLabel* readyWarning_ = nullptr;
    QWidget* stillUnavailable_ = nullptr;
    QLabel* unexpectedError_ = nullptr;
    QWidget* guidance_ = nullptr;
    QWidget* ownToolsGuidance_ = nullptr;
    QLabel* systemGitWillNotRepair_ = nullptr;
    QWidget* installGuidance_ = nullptr;
    DisclosureGroup* alternatives_ = nullptr;
    DisclosureGroup* details_ = nullptr;
    QLabel* locationsTitle_ = nullptr;
    QLabel* locations_ = nullptr;
    QLabel* diagnostic_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
    // Pairs each command with its button, so copiedCommand_ can be compared with the first part to
    // find the button that was used.
    std::vector<std::pair<std::string, QPushButton*>> copyButtons_;
};

} // namespace vandrel
