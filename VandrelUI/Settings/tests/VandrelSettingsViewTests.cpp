/*
 * Drives real settings widgets through their controls, found by object name, and checks both what
 * they show and what reaches the stored user defaults. Tests of the view build a SettingsFixture,
 * which keeps one settings file in a temporary folder and gives the same defaults object to each
 * view it makes, so a later view reads what an earlier one wrote. The Git probe, the environment
 * and the executable chooser are replaced by the fixture. Tests that type or use shortcuts
 * activate the window first, and results that arrive through the event loop are polled with
 * eventually().
 */
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelShell/ExternalTools.hpp"
#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Settings/UpdaterBridge.hpp"
#include "VandrelUI/Settings/VandrelSettingsView.hpp"
#include "VandrelUI/Settings/tests/UpdaterTestSupport.hpp"
#include "VandrelUI/Setup/GitSetupView.hpp"
#include "VandrelUI/Setup/tests/SetupTestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <gtest/gtest.h>

namespace vandrel {
namespace vandrel_settings_view_tests {

using testing::child;
using testing::eventually;
using testing::labelText;
using testing::shown;
using testing::UpdaterHarness;

// Views made here call back into the fixture and share its defaults, so a test declares the
// fixture before its views and they are destroyed first.
class SettingsFixture {
public:
    // settingsFile() reads `folder`, which works here only because `folder` is declared, and so
    // constructed, before `defaults`.
    SettingsFixture() : defaults(UserDefaults::atFile(settingsFile())) {}

    std::filesystem::path settingsFile() const { return folder.path() / "settings.json"; }

    std::unique_ptr<VandrelSettingsView>
    makeView(bool bundledGitShips = false, VandrelRuntimeDescriptor runtime = testing::productionRuntime,
             EnvironmentVariables environment = {}) {
        // `bundledGitShips` is always given a value, so the view never looks on the machine for a
        // bundled Git. The chooser reads `chosenExecutable` when it is called, which lets a test
        // set the path after the view exists; the environment is copied now and stays fixed.
        return std::make_unique<VandrelSettingsView>(
            std::move(runtime), defaults, nullptr,
            SettingsViewEnvironment{
                .bundledGitShips = bundledGitShips,
                .gitSetupProbe = probe.probe(),
                .environment = [environment] { return environment; },
                .chooseExecutable = [this](QWidget*) { return chosenExecutable; },
                .setup = {},
            });
    }

    // Reads the list back from the defaults and not from the view, so an edit counts only once it
    // has been stored.
    std::vector<ExternalToolTemplate> storedTools() const { return readExternalToolTemplates(*defaults); }

    testing::TemporaryFolder folder{"vandrel-ui-settings"};
    std::shared_ptr<UserDefaults> defaults;
    // Its run count tells a test how many checks the Git setup sheets have started.
    testing::HeldProbe probe{testing::systemGit()};
    std::optional<std::string> chosenExecutable;
};

// Joins each row's title and its item data, as in "System Git=system", so that one comparison
// covers the wording, the stored value and the order of the rows.
std::vector<std::string> rowTitles(const QComboBox* picker) {
    std::vector<std::string> titles;
    for (int index = 0; index < picker->count(); ++index) {
        titles.push_back(picker->itemText(index).toStdString() + "=" +
                         picker->itemData(index).toString().toStdString());
    }
    return titles;
}

TEST(VandrelSettingsViewTests, AFreshRunShowsTheDefaultsAndWritesNothing) {
    for (const bool bundledGitShips : {false, true}) {
        SCOPED_TRACE(bundledGitShips ? "with a bundled Git" : "without a bundled Git");
        SettingsFixture fixture;
        auto view = fixture.makeView(bundledGitShips);
        view->show();
        QApplication::processEvents();
        EXPECT_EQ(child<QComboBox>(*view, "vandrel.settings.density")->currentText().toStdString(),
                  "Comfortable");
        auto* backend = child<QComboBox>(*view, "vandrel.settings.backend");
        // "Automatic" names the Git it stands for: the bundled one only where it ships.
        const std::string automatic = bundledGitShips ? "Automatic — Bundled Git" : "Automatic — System Git";
        EXPECT_EQ(backend->currentText().toStdString(), automatic);
        // Nothing is stored yet, so the ticked box shows that automatic fetch is on by default.
        EXPECT_TRUE(child<QCheckBox>(*view, "vandrel.settings.automaticFetch")->isChecked());
        std::vector<std::string> expectedRows{automatic + "=automatic", "System Git=system"};
        // The bundled row exists only where a bundled Git ships: two rows without it, three with
        // it.
        if (bundledGitShips) {
            expectedRows.push_back("Bundled Git=bundled");
        }
        EXPECT_EQ(rowTitles(backend), expectedRows);
        // The pickers are read by their labels with their choices as their values; every Tab stop has a
        // name.
        for (const auto& [name, label, value] :
             {std::tuple{"vandrel.settings.density", "Interface density", std::string("Comfortable")},
              std::tuple{"vandrel.settings.backend", "Default Git backend", automatic}}) {
            QAccessibleInterface* picker =
                QAccessible::queryAccessibleInterface(child<QComboBox>(*view, name));
            EXPECT_EQ(picker->text(QAccessible::Name).toStdString(), label);
            EXPECT_EQ(picker->text(QAccessible::Value).toStdString(), value);
        }
        EXPECT_EQ(testing::namelessTabStops(*view), std::vector<std::string>{});
        EXPECT_FALSE(shown(*view, "vandrel.settings.updates"));
        EXPECT_EQ(view->size(), QSize(640, 560));
        EXPECT_EQ(view->windowTitle(), QStringLiteral("Vandrel Settings"));
        // Asks whether the key exists, because reading a value could not tell a stored default
        // from nothing stored.
        for (const char* key : {"presentation.density", "git.backendPreference",
                                "sync.automaticFetchCurrentUpstream", "externalTool.templates"}) {
            EXPECT_FALSE(fixture.defaults->contains(key)) << key;
        }
    }
}

TEST(VandrelSettingsViewTests, UserChangesAreWrittenAtOnceAndStoredValuesShowOnTheNextShow) {
    SettingsFixture fixture;
    auto view = fixture.makeView();
    view->show();
    // The box starts ticked, so one click turns fetching off. The three checks together pin down
    // what is stored: the key is there, it is not text, and it reads as false.
    child<QCheckBox>(*view, "vandrel.settings.automaticFetch")->click();
    EXPECT_EQ(fixture.defaults->string("sync.automaticFetchCurrentUpstream"), std::nullopt);
    EXPECT_TRUE(fixture.defaults->contains("sync.automaticFetchCurrentUpstream"));
    EXPECT_FALSE(fixture.defaults->boolean("sync.automaticFetchCurrentUpstream"));

    auto* density = child<QComboBox>(*view, "vandrel.settings.density");
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user.
    // The test emits it by hand to stand in for that choice.
    density->setCurrentIndex(1);
    emit density->activated(1);
    EXPECT_EQ(fixture.defaults->string("presentation.density"), "compact");

    // A preference no row stands for selects no row and stays stored as it is.
    fixture.defaults->setString("git.backendPreference", "bundled");
    // Neither value has a row: this view was made without a bundled Git, and the density match is
    // case-sensitive.
    fixture.defaults->setString("presentation.density", "Compact");
    // The values were changed behind the view's back; hiding and showing it makes it read them
    // again.
    view->hide();
    view->show();
    EXPECT_EQ(child<QComboBox>(*view, "vandrel.settings.backend")->currentIndex(), -1);
    EXPECT_EQ(density->currentIndex(), -1);
    EXPECT_EQ(fixture.defaults->string("git.backendPreference"), "bundled");

    auto* backend = child<QComboBox>(*view, "vandrel.settings.backend");
    // Row 1 is "System Git". A choice by the user is what finally replaces the preference that had
    // no row.
    backend->setCurrentIndex(1);
    emit backend->activated(1);
    EXPECT_EQ(fixture.defaults->string("git.backendPreference"), "system");
}

TEST(VandrelSettingsViewTests, UpdateStatusTakesTheFirstOfErrorNoticeWaitingAndTheRequestToFinishWork) {
    struct Case {
        std::optional<std::string> error;
        std::optional<std::string> notice;
        bool waiting;
        std::string_view expected;
    };
    // Each case takes away the source that won the one before. With all three set the error wins,
    // then the notice, then the waiting text, and with none left the request to finish open work
    // remains.
    const Case cases[] = {
        {"Update checks are unavailable.", "Postponed.", true, "Update checks are unavailable."},
        {std::nullopt, "Postponed.", true, "Postponed."},
        {std::nullopt, std::nullopt, true, UpdateStatus::waitingForRepositoryWork},
        {std::nullopt, std::nullopt, false, UpdateStatus::finishOpenWork},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateStatus::text(c.error, c.notice, c.waiting), c.expected);
    }
    // The wording is spelled out once here, since the other checks compare against the constant
    // and would follow any change to it.
    EXPECT_EQ(UpdateStatus::finishOpenWork, "Finish commit drafts, close repository reviews and save "
                                            "conflict drafts before installing an update.");
}

TEST(VandrelSettingsViewTests, TheUpdatesSectionFollowsTheUpdater) {
    SettingsFixture fixture;
    auto view = fixture.makeView();
    view->show();

    {
        // Each harness lives only for its block, and the view is detached with setUpdater(nullptr)
        // before the harness and its bridge are destroyed.
        UpdaterHarness enabled;
        view->setUpdater(enabled.bridge.get());
        EXPECT_TRUE(shown(*view, "vandrel.settings.updates"));
        auto* automatic = child<QCheckBox>(*view, "vandrel.settings.automaticUpdates");
        EXPECT_TRUE(automatic->isEnabled());
        EXPECT_TRUE(child<QPushButton>(*view, "vandrel.settings.checkForUpdates")->isEnabled());
        EXPECT_EQ(labelText(*view, "vandrel.settings.updateStatus"), UpdateStatus::finishOpenWork);
        // The starting state is read and not assumed, so the test only requires that a click flips
        // both the updater's setting and the box.
        const bool before = automatic->isChecked();
        automatic->click();
        EXPECT_EQ(enabled.updater->automaticallyChecksForUpdates(), !before);
        EXPECT_EQ(automatic->isChecked(), !before);

        // While an update waits for repository work, the status says so, and returns when it ends.
        auto lease =
            enabled.coordinator.acquire("repository:/tmp/vandrel-settings-test",
                                        RepositoryMutationCoordinator::LeaseKind::repository, {}, {});
        bool continued = false;
        // The lease stands for repository work in progress. While it is held the updater answers
        // that the relaunch has to wait and keeps the callback for later. The label is checked
        // straight afterwards without running the event loop, so the status has to change within
        // this call.
        EXPECT_TRUE(enabled.updater->shouldPostponeRelaunch([&] { continued = true; }));
        EXPECT_EQ(labelText(*view, "vandrel.settings.updateStatus"), UpdateStatus::waitingForRepositoryWork);
        lease.release();
        // The callback runs some time after the release, so it is polled for. It writes to a local
        // variable, and the test does not go on until that has happened.
        ASSERT_TRUE(eventually([&] { return continued; }));
        EXPECT_EQ(labelText(*view, "vandrel.settings.updateStatus"), UpdateStatus::finishOpenWork);
        view->setUpdater(nullptr);
        EXPECT_FALSE(shown(*view, "vandrel.settings.updates"));
    }
    {
        UpdaterHarness disabled(UpdaterHarness::Mode::disabled);
        // The section is still there for a disabled updater, but neither control can be used.
        view->setUpdater(disabled.bridge.get());
        auto* automatic = child<QCheckBox>(*view, "vandrel.settings.automaticUpdates");
        EXPECT_FALSE(automatic->isEnabled());
        EXPECT_FALSE(child<QPushButton>(*view, "vandrel.settings.checkForUpdates")->isEnabled());
        view->setUpdater(nullptr);
    }
    {
        UpdaterHarness broken(UpdaterHarness::Mode::withoutChecker);
        // The updater was asked to be enabled but has no checker. The box is switched off and the
        // failure message takes the place of the usual status, as an error ranks first.
        view->setUpdater(broken.bridge.get());
        EXPECT_FALSE(child<QCheckBox>(*view, "vandrel.settings.automaticUpdates")->isEnabled());
        EXPECT_EQ(labelText(*view, "vandrel.settings.updateStatus"), DirectUpdater::selfTestFailureMessage);
        view->setUpdater(nullptr);
    }
}

TEST(VandrelSettingsViewTests, GitSetupPresentsAFreshSetupSheetEachTime) {
    SettingsFixture fixture;
    auto view = fixture.makeView();
    testing::activate(*view);
    child<QPushButton>(*view, "vandrel.settings.gitSetup")->click();
    ASSERT_TRUE(view->isShowingGitSetup());
    // Usable only while the sheet is open; the view itself holds the sheet through a QPointer.
    QDialog* sheet = view->gitSetupSheet();
    EXPECT_EQ(sheet->size(), QSize(640, 620));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Set Up Git"));
    auto* setup = sheet->findChild<GitSetupView*>(QStringLiteral("vandrel.gitSetup"));
    ASSERT_NE(setup, nullptr);
    // No issue: it checks at once, through the settings' probe.
    EXPECT_TRUE(eventually([&] { return fixture.probe.runs() == 1; }));
    child<QPushButton>(*sheet, "vandrel.gitSetup.close")->click();
    // isShowingGitSetup() only tests whether the view's pointer is null, which need not happen
    // within the click, so it is polled. `sheet` must not be used after this.
    EXPECT_TRUE(eventually([&] { return !view->isShowingGitSetup(); }));

    child<QPushButton>(*view, "vandrel.settings.gitSetup")->click();
    ASSERT_TRUE(view->isShowingGitSetup());
    // A second run of the probe shows that the sheet was built anew and checked again, not merely
    // shown again.
    EXPECT_TRUE(eventually([&] { return fixture.probe.runs() == 2; }));
    fixture.probe.release();
}

TEST(VandrelSettingsViewTests, EscapeAndCtrlWCloseTheWindowButEscapeInTheSetupSheetClosesOnlyTheSheet) {
    SettingsFixture fixture;
    // Each shortcut closes its window, so every round makes a new view.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        auto view = fixture.makeView();
        testing::activate(*view);
        QTest::keySequence(view.get(), keys);
        EXPECT_FALSE(view->isVisible());
    }

    auto view = fixture.makeView();
    testing::activate(*view);
    child<QPushButton>(*view, "vandrel.settings.gitSetup")->click();
    ASSERT_TRUE(view->isShowingGitSetup());
    QDialog* sheet = view->gitSetupSheet();
    // The key has to reach the sheet, so the test waits until the sheet is the active window.
    // Escape closes the settings window too, and the check that the view is still visible shows
    // that the key stopped at the sheet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(eventually([&] { return !view->isShowingGitSetup(); }));
    EXPECT_TRUE(view->isVisible());
    fixture.probe.release();
}

TEST(VandrelSettingsViewTests, TheFormShowsWithoutAScrollBarWhileItFitsAndScrollsOnceItDoesNot) {
    SettingsFixture fixture;
    UpdaterHarness updates;
    auto view = fixture.makeView();
    // The updater adds the "Updates" section, so the fit is tested with the taller form. `updates`
    // is declared before the view and therefore outlives it.
    view->setUpdater(updates.bridge.get());
    testing::activate(*view);
    EXPECT_EQ(view->size(), QSize(640, 560));
    auto* scroll = view->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Lets pending layout work finish, as the scroll bar's state means little before that.
    QApplication::processEvents();
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    // The last control of the form lies wholly in view.
    auto* add = child<QPushButton>(*view, "vandrel.settings.tools.add");
    // Maps the button into the viewport's coordinates. contains() needs the whole rectangle
    // inside, so a button cut off at the lower edge fails.
    const QRect added(add->mapTo(scroll->viewport(), QPoint(0, 0)), add->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(added));

    // Tools enough to pass the window's height bring the scroll bar.
    for (int count = 0; count < 4; ++count) {
        add->click();
    }
    EXPECT_TRUE(eventually([&] { return scroll->verticalScrollBar()->isVisible(); }));
}

TEST(VandrelSettingsViewTests, AUIRunForcesTheColourSchemeOnlyInAnIsolatedRuntime) {
    SettingsFixture fixture;
    const EnvironmentVariables dark{{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_APPEARANCE", "Dark"}};
    // The application starts out light, so a dark view can only come from the override.
    QApplication::setPalette(UITestPresentation::palette(VandrelColorScheme::light));
    // Even with both variables set, a production runtime ignores the forced scheme. The isolated
    // one below takes it, with "Dark" matched regardless of case.
    auto production = fixture.makeView(false, testing::productionRuntime, dark);
    EXPECT_FALSE(VandrelAppearance::fromPalette(production->palette()).isDark);

    const VandrelRuntimeDescriptor isolated{VandrelRuntimeDescriptor::Isolated{
        .paths = VandrelIsolatedRuntimePaths::make(UUID::random(), testing::fileURL(fixture.folder.path())),
        .admission = VandrelRepositoryAdmission::denyAll(),
    }};
    auto forced = fixture.makeView(false, isolated, dark);
    EXPECT_TRUE(VandrelAppearance::fromPalette(forced->palette()).isDark);
    // An isolated runtime is not enough by itself: without the mode variable nothing is forced.
    auto notForced = fixture.makeView(false, isolated, {{"VANDREL_UI_TEST_APPEARANCE", "dark"}});
    EXPECT_FALSE(VandrelAppearance::fromPalette(notForced->palette()).isDark);
    // The palette is shared by the whole application, so it is reset for the tests that follow.
    QApplication::setPalette(QPalette());
}

TEST(VandrelSettingsViewTests, ToolEditorChangesAreStoredAfterEveryEditAndTheEmptyListAsAnEmptyArray) {
    SettingsFixture fixture;
    auto view = fixture.makeView();
    testing::activate(*view);
    auto* add = child<QPushButton>(*view, "vandrel.settings.tools.add");
    add->click();

    ASSERT_EQ(fixture.storedTools().size(), 1U);
    const ExternalToolTemplate added = fixture.storedTools().front();
    EXPECT_EQ(added.name, "CLI Tool");
    EXPECT_EQ(added.executablePath(), "/usr/bin/xdg-open");
    EXPECT_EQ(added.arguments, std::vector<std::string>{"{file}"});
    // A newly added tool is already valid: it has a name, and its arguments hold the {file}
    // placeholder.
    EXPECT_FALSE(shown(*view, "vandrel.settings.tools.validation"));

    // Every keystroke of the name is stored; a cleared name is stored too, with its warning shown.
    auto* name = child<QLineEdit>(*view, "vandrel.settings.tools.name");
    name->setFocus();
    name->selectAll();
    // The whole name is selected, so this one key clears it in a single edit.
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(fixture.storedTools().front().name, "");
    EXPECT_TRUE(shown(*view, "vandrel.settings.tools.validation"));
    EXPECT_EQ(labelText(*view, "vandrel.settings.tools.validation.text"),
              ExternalToolTemplate::nameMissingMessage);
    QTest::keyClicks(name, "Open");
    EXPECT_EQ(fixture.storedTools().front().name, "Open");
    EXPECT_FALSE(shown(*view, "vandrel.settings.tools.validation"));

    // The typed text stays while the editor has the focus, even a line that is still empty.
    auto* arguments = child<QPlainTextEdit>(*view, "vandrel.settings.tools.arguments");
    arguments->setFocus();
    ASSERT_TRUE(eventually([&] { return arguments->hasFocus(); }));
    arguments->selectAll();
    QTest::keyClick(arguments, Qt::Key_Backspace);
    QTest::keyClicks(arguments, "--wait");
    QTest::keyClick(arguments, Qt::Key_Return);
    QTest::keyClick(arguments, Qt::Key_Return);
    QTest::keyClicks(arguments, "  two words  ");
    QTest::keyClick(arguments, Qt::Key_Return);
    EXPECT_EQ(arguments->toPlainText().toStdString(), "--wait\n\n  two words  \n");
    // Empty lines are left out of the stored list, but spaces inside a line are kept. The four
    // lines "--wait", "", "  two words  " and "" give two arguments.
    EXPECT_EQ(fixture.storedTools().front().arguments, (std::vector<std::string>{"--wait", "  two words  "}));
    // The new arguments replaced {file}, so the warning is now about the missing placeholder. The
    // edit is stored regardless; validation only informs.
    EXPECT_EQ(labelText(*view, "vandrel.settings.tools.validation.text"),
              ExternalToolTemplate::placeholderMissingMessage);
    name->setFocus();
    ASSERT_TRUE(eventually([&] { return !arguments->hasFocus(); }));
    // Once the focus has left, the editor shows the stored arguments, one per line, so the blank
    // line and the final line break are gone.
    EXPECT_EQ(arguments->toPlainText().toStdString(), "--wait\n  two words  ");

    // Set after the view was made, which works because the chooser looks it up on each call. The
    // space in the path checks that it is stored as one piece.
    fixture.chosenExecutable = "/usr/local/bin/my tool";
    child<QPushButton>(*view, "vandrel.settings.tools.choose")->click();
    EXPECT_EQ(fixture.storedTools().front().executablePath(), "/usr/local/bin/my tool");
    EXPECT_EQ(child(*view, "vandrel.settings.tools.executable")->toolTip().toStdString(),
              "/usr/local/bin/my tool");

    // A view made later reads the edited list.
    auto later = fixture.makeView();
    // This view is never shown, so its tool list has to be loaded on construction.
    EXPECT_EQ(later->externalTools(), fixture.storedTools());

    child<QToolButton>(*view, "vandrel.settings.tools.remove")->click();
    EXPECT_TRUE(fixture.storedTools().empty());
    // Removing the last tool keeps the key with an empty array as its text, unlike a fresh run,
    // where the key does not exist.
    EXPECT_EQ(fixture.defaults->string("externalTool.templates"), "[]");
}

TEST(VandrelSettingsViewTests, RemovingTheMiddleToolKeepsTheOthersInOrder) {
    SettingsFixture fixture;
    std::vector<ExternalToolTemplate> tools;
    for (const char* toolName : {"one", "two", "three"}) {
        ExternalToolTemplate tool = ExternalToolTemplate::makeCLITool(UUID::random());
        tool.name = toolName;
        tools.push_back(tool);
    }
    // Stored before the view is made, so the three rows come from the defaults and not from
    // clicks.
    writeExternalToolTemplates(tools, *fixture.defaults);
    auto view = fixture.makeView();
    view->show();
    const auto rows = view->findChildren<QWidget*>(QStringLiteral("vandrel.settings.tools.row"));
    ASSERT_EQ(rows.size(), 3);
    // Every row's button has the same object name, so the search starts from the middle row;
    // searching the whole view could find another row's button.
    rows[1]->findChild<QToolButton*>(QStringLiteral("vandrel.settings.tools.remove"))->click();
    // Whole templates are compared, so the two that remain must be unchanged as well as in order.
    EXPECT_EQ(fixture.storedTools(), (std::vector<ExternalToolTemplate>{tools[0], tools[2]}));
}

} // namespace vandrel_settings_view_tests
} // namespace vandrel
