#pragma once

#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelPlatform/UserDefaults.hpp"
#include "VandrelShell/GitSetupStore.hpp"
#include "VandrelUI/Settings/ExternalToolsSettingsSection.hpp"
#include "VandrelUI/Settings/UITestPresentationOverrides.hpp"
#include "VandrelUI/Setup/SetupViewSupport.hpp"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;

class QGroupBox;
class QLabel;
class QPushButton;

namespace vandrel {

class UpdaterBridge;

// What the settings window takes from its surroundings; tests replace the pieces that look at the
// machine.
struct SettingsViewEnvironment {
    // Whether a bundled Git ships (libexec/vandrel/git beside the program); looked up when absent.
    std::optional<bool> bundledGitShips;
    // The Git setup sheet's check; resolves the preferred Git of the view's runtime when absent.
    GitSetupStore::Probe gitSetupProbe;
    // The process environment, for a UI run's forced colour scheme.
    std::function<EnvironmentVariables()> environment;
    ExternalToolsSettingsSection::ExecutableChooser chooseExecutable;
    SetupViewEnvironment setup;
};

// The whole content of the settings window: interface density, automatic fetch, update checking (only
// with an updater), the default Git backend with the way into the Git setup help, and the custom CLI
// tools. Every setting lives in the run's user defaults: the controls show the stored value (or the
// default while nothing is stored) each time the window is shown or activated, and a change by the
// user is written at once. Showing the window writes nothing.
class VandrelSettingsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::string_view settingsWindowTitle = "Vandrel Settings";
    static constexpr std::string_view densityLabel = "Interface density";
    static constexpr std::string_view comfortableTitle = "Comfortable";
    static constexpr std::string_view compactTitle = "Compact";
    static constexpr std::string_view synchronizationHeader = "Synchronization";
    static constexpr std::string_view automaticFetchTitle = "Allow Automatic Fetch";
    static constexpr std::string_view automaticFetchCaption =
        "Check current upstreams silently in active repository windows and the Library. Each repository can "
        "opt out. Never pulls or changes your files.";
    static constexpr std::string_view updatesHeader = "Updates";
    static constexpr std::string_view automaticUpdatesTitle = "Automatically check for updates";
    static constexpr std::string_view checkForUpdatesTitle = "Check for Updates…";
    static constexpr std::string_view backendLabel = "Default Git backend";
    static constexpr std::string_view automaticBackendTitle = "Automatic — Bundled Git";
    static constexpr std::string_view automaticSystemBackendTitle = "Automatic — System Git";
    static constexpr std::string_view systemBackendTitle = "System Git";
    static constexpr std::string_view bundledBackendTitle = "Bundled Git";
    static constexpr std::string_view backendCaption =
        "A repository-specific override can be selected in its Git Configuration inspector.";
    static constexpr std::string_view gitSetupTitle = "Git Setup…";
    static constexpr std::string_view gitSettingsCaption =
        "Both Git options use your existing global Git and SSH settings. Changing global Git settings asks "
        "for "
        "access to their containing folder; no settings are copied or reset.";

    static constexpr std::string_view densityDefault = "comfortable";
    static constexpr std::string_view backendPreferenceDefault = "automatic";
    static constexpr QSize windowSize{640, 560};
    static constexpr QSize gitSetupSheetSize{640, 620};

    VandrelSettingsView(VandrelRuntimeDescriptor runtime, std::shared_ptr<UserDefaults> defaults,
                        QWidget* parent = nullptr, SettingsViewEnvironment environment = {});
    ~VandrelSettingsView() override;

    // The application's updater, set by the scene right after building the view; none removes the
    // "Updates" section.
    void setUpdater(UpdaterBridge* updater);

    const std::vector<ExternalToolTemplate>& externalTools() const { return externalTools_; }
    bool isShowingGitSetup() const { return gitSetupSheet_ != nullptr; }
    QDialog* gitSetupSheet() const { return gitSetupSheet_; }
    // Shows the stored settings again (done on every show and activation).
    void refreshFromDefaults();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void renderUpdates();
    void presentGitSetup();
    void toolsChanged(std::vector<ExternalToolTemplate> templates);
    GitSetupStore::Probe gitSetupProbe() const;

    VandrelRuntimeDescriptor runtime_;
    std::shared_ptr<UserDefaults> defaults_;
    SettingsViewEnvironment environment_;
    QPointer<UpdaterBridge> updater_;
    std::vector<ExternalToolTemplate> externalTools_;

    DesignColoring coloring_;
    QComboBox* density_ = nullptr;
    QCheckBox* automaticFetch_ = nullptr;
    QGroupBox* updates_ = nullptr;
    QCheckBox* automaticUpdates_ = nullptr;
    QPushButton* checkForUpdates_ = nullptr;
    QLabel* updateStatus_ = nullptr;
    QComboBox* backend_ = nullptr;
    ExternalToolsSettingsSection* tools_ = nullptr;
    QPointer<QDialog> gitSetupSheet_;
};

} // namespace vandrel
