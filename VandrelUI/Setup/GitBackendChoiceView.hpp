#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelShell/GitSetupStore.hpp"
#include "VandrelUI/Setup/SetupViewSupport.hpp"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace vandrel {

// The first-run panel in which the user picks the Git the application uses. It checks the selected Git
// at once, on every change of the selection and on "Check Again", and lets the user continue only with
// a Git verified for exactly the current selection and recent enough. It stores nothing: the confirmed
// selection goes to its creator.
class GitBackendChoiceView final : public QWidget {
    Q_OBJECT
public:
    // Finds and verifies a Git of the kind; throws GitInstallationIssue, CancellationError or anything
    // else. Runs on a worker.
    using Check = std::function<GitBackendDescriptor(GitBackendKind kind, std::stop_token stop)>;

    static constexpr std::string_view automaticTag = "automatic";
    static constexpr std::string_view bundledTag = "bundled";
    static constexpr std::string_view systemTag = "system";

    static constexpr std::string_view headerTitle = "Choose Git";
    static constexpr std::string_view productName = "Vandrel";
    static constexpr std::string_view introTitle = "Ready to work with your repositories";
    static constexpr std::string_view introText =
        "Vandrel includes Git and Git LFS. You can use those tools or an existing Git installation on this "
        "computer.";
    static constexpr std::string_view pickerLabel = "Git backend";
    static constexpr std::string_view automaticTitle = "Automatic — Bundled Git";
    // Where no bundled Git ships, "automatic" is the system Git and there is no bundled one to offer.
    static constexpr std::string_view automaticSystemTitle = "Automatic — System Git";
    static constexpr std::string_view systemOnlyIntroText =
        "Vandrel works with an existing Git installation on this computer.";
    static constexpr std::string_view bundledTitle = "Bundled Git";
    static constexpr std::string_view systemTitle = "System Git";
    static constexpr std::string_view configurationNote =
        "Both options use your existing global Git and SSH configuration. Nothing is installed, copied or "
        "reset.";
    static constexpr std::string_view laterNote =
        "You can change this choice later in Settings or override it for a repository in Git Configuration.";
    static constexpr std::string_view checkingText = "Checking the selected Git…";
    static constexpr std::string_view bundledRemedy =
        "Reinstall Vandrel from its original source, or choose a working System Git installation.";
    static constexpr std::string_view otherRemedy =
        "Choose Bundled Git, or repair System Git and check again.";
    static constexpr std::string_view checkAgainTitle = "Check Again";
    static constexpr std::string_view continueTitle = "Continue";

    static constexpr int width = 600;
    static constexpr int height = 440;

    // The kind of Git a selection asks for: "system" asks for the system Git, "bundled" for the bundled
    // one, and "automatic" (like any other text) for what automatic means on this installation: the
    // bundled Git when one ships, the system Git otherwise.
    static GitBackendKind requestedKind(std::string_view selection, GitBackendKind automaticKind);

    // `automaticKind`: the kind "automatic" stands for here (bundled when a bundled Git ships).
    GitBackendChoiceView(std::string selection, Check check,
                         std::function<void(const std::string&)> onConfirm, GitBackendKind automaticKind,
                         QWidget* parent = nullptr, SetupViewEnvironment environment = {});
    ~GitBackendChoiceView() override;

    const std::string& selection() const { return selection_; }
    const std::optional<std::string>& verifiedSelection() const { return verifiedSelection_; }
    std::int64_t checkRevision() const { return checkRevision_; }
    const GitSetupStore& store() const { return *store_; }
    bool canContinue() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void select(std::string selection);
    void startCheckTask();
    void stopCheckTask();
    void render();

    std::string selection_;
    Check check_;
    std::function<void(const std::string&)> onConfirm_;
    GitBackendKind automaticKind_;
    SetupViewEnvironment environment_;
    std::shared_ptr<GitSetupStore> store_;
    std::optional<std::string> verifiedSelection_;
    std::int64_t checkRevision_ = 0;
    std::stop_source checkTask_;
    bool checkTaskRunning_ = false;

    DesignColoring coloring_;
    QButtonGroup* options_ = nullptr;
    QWidget* ready_ = nullptr;
    QLabel* readyText_ = nullptr;
    QLabel* readyPath_ = nullptr;
    QLabel* readyWarning_ = nullptr;
    QLabel* issue_ = nullptr;
    QLabel* remedy_ = nullptr;
    QLabel* unexpectedError_ = nullptr;
    QLabel* checking_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
    QPushButton* continue_ = nullptr;
};

} // namespace vandrel
