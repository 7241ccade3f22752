/*
 * Drives a real GitBackendChoiceView through its widgets and checks which Git choice it lets the
 * user confirm. The view gets a check function that resolves a Git from a fake installation in a
 * temporary folder, so results depend on the scripts a test wrote and not on the Git of the
 * machine. Checks finish asynchronously, so tests poll with eventually before they read labels,
 * the Continue button or verifiedSelection. The confirmed choices are collected in a vector that
 * has to outlive the view writing to it.
 */
#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Setup/GitBackendChoiceView.hpp"
#include "VandrelUI/Setup/tests/SetupTestSupport.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <future>
#include <gtest/gtest.h>
#include <utility>

namespace vandrel {
namespace git_backend_choice_view_tests {

using testing::child;
using testing::eventually;
using testing::labelText;
using testing::shown;

// Binds the resolver to one set of locations. They are captured by value, so the check keeps
// working on its own copy after the temporary from installation.locations() is gone, and Git
// programs added later are not seen by it.
GitBackendChoiceView::Check checkAgainst(const GitBackendLocations& locations) {
    return [locations](GitBackendKind kind, std::stop_token stop) {
        return resolveGitBackend(kind, testing::productionRuntime, stop, locations);
    };
}

// Both halves are needed: not checking is also true of a store that has not begun its first check,
// and hasChecked alone would accept an earlier result while a new check runs.
bool settled(const GitBackendChoiceView& view) {
    return view.store().hasChecked() && !view.store().isChecking();
}

TEST(GitBackendChoiceViewTests, ChecksTheSelectedGitAndAllowsContinuingOnlyWithAVerifiedSupportedOne) {
    enum class Status { ready, issue };
    struct Case {
        const char* name;
        bool bundledShips;
        // No value means the candidate path is listed but no file is written there.
        std::optional<std::string> systemVersion;
        std::string selection;
        Status status;
        // Ready: "<version>" and where it lies ("bundled" or "system"); issue: its message and remedy.
        std::string expectedText;
        std::string expectedDetail;
        // Separate from the status, because a Git below the minimum is found and ready yet may not
        // be continued with.
        bool canContinue;
    };
    // The fifth row traces the split between ready and allowed: the script prints "git version
    // 2.38.1", so the view names it as ready and shows its path, but also warns, keeps Continue
    // disabled and confirms nothing. With 2.39.0, exactly the minimum, Continue is enabled.
    const std::vector<Case> cases{
        {"automatic with a bundled Git", true, "2.45.1", "automatic", Status::ready, "Git 2.55.0 is ready",
         "bundled", true},
        {"automatic without a bundled Git", false, "2.45.1", "automatic", Status::ready,
         "Git 2.45.1 is ready", "system", true},
        {"bundled Git that does not ship", false, "2.45.1", "bundled", Status::issue,
         "The Git tools included with Vandrel are unavailable.",
         std::string(GitBackendChoiceView::bundledRemedy), false},
        {"system Git at a custom path", true, "2.39.0", "system", Status::ready, "Git 2.39.0 is ready",
         "system", true},
        {"system Git older than 2.39.0", false, "2.38.1", "system", Status::ready, "Git 2.38.1 is ready",
         "system", false},
        {"no system Git", true, std::nullopt, "system", Status::issue,
         "No Git executable was found on this computer.", std::string(GitBackendChoiceView::otherRemedy),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeGitInstallation installation;
        if (c.bundledShips) {
            installation.installBundledGit();
        }
        // Stays empty for a missing candidate. It is dereferenced below just for ready rows whose
        // detail is "system", and those rows have a version.
        std::optional<FileURL> systemGit;
        if (c.systemVersion) {
            systemGit = installation.addSystemGit("custom", *c.systemVersion);
        } else {
            installation.addMissingSystemGit("custom");
        }
        std::vector<std::string> confirmed;
        // Created after the installation and the vector, so it is destroyed before both, while its
        // callback still refers to confirmed.
        GitBackendChoiceView view(
            c.selection, checkAgainst(installation.locations()),
            [&](const std::string& selection) { confirmed.push_back(selection); },
            installation.automaticKind());
        view.show();
        ASSERT_TRUE(eventually([&] { return settled(view); }));
        // A ready Git counts as verified even when it is too old to continue with, so this waits
        // for a value in the 2.38.1 row as well.
        ASSERT_TRUE(
            eventually([&] { return view.verifiedSelection().has_value() == (c.status == Status::ready); }));

        EXPECT_EQ(shown(view, "vandrel.gitChoice.checking"), false);
        if (c.status == Status::ready) {
            EXPECT_EQ(labelText(view, "vandrel.gitChoice.ready"), c.expectedText);
            const std::string path =
                c.expectedDetail == "bundled" ? installation.bundledGitPath().string() : systemGit->path();
            EXPECT_EQ(labelText(view, "vandrel.gitChoice.path"), path);
            EXPECT_FALSE(shown(view, "vandrel.gitChoice.issue"));
        } else {
            EXPECT_EQ(labelText(view, "vandrel.gitChoice.issue"), c.expectedText);
            EXPECT_EQ(labelText(view, "vandrel.gitChoice.remedy"), c.expectedDetail);
            EXPECT_FALSE(shown(view, "vandrel.gitChoice.ready"));
        }
        // An optional without a value compares unequal to the string, so the row without a system
        // Git expects no warning.
        EXPECT_EQ(shown(view, "vandrel.gitChoice.warning"),
                  c.systemVersion == "2.38.1" && c.status == Status::ready);
        auto* continueButton = child<QPushButton>(view, "vandrel.gitChoice.continue");
        EXPECT_EQ(continueButton->isEnabled(), c.canContinue);
        // Clicking a disabled button emits nothing, so the same click covers both outcomes: one
        // confirmed selection or an empty vector.
        continueButton->click();
        EXPECT_EQ(confirmed,
                  c.canContinue ? std::vector<std::string>{c.selection} : std::vector<std::string>{});
    }
}

TEST(GitBackendChoiceViewTests, ItsTextFitsWithoutAScrollBar) {
    testing::FakeGitInstallation installation;
    installation.installBundledGit();
    installation.addSystemGit("custom", "2.45.1");
    GitBackendChoiceView view(
        "automatic", checkAgainst(installation.locations()), [](const std::string&) {},
        installation.automaticKind());
    view.show();
    ASSERT_TRUE(eventually([&] { return view.verifiedSelection().has_value(); }));
    // Lets pending layout work finish after the result changed the text, so the scroll bar is
    // measured at its final range.
    QApplication::processEvents();
    QScrollBar* bar = view.findChild<QScrollArea*>()->verticalScrollBar();
    EXPECT_FALSE(bar->isVisible());
    // A range of zero proves the text fits. An invisible bar alone could also come from a scroll
    // bar policy that hides an overflow.
    EXPECT_EQ(bar->maximum(), 0);
    // The text's area, a Tab stop that scrolls it, is read by the view's title.
    EXPECT_EQ(testing::namelessTabStops(view), std::vector<std::string>{});
}

TEST(GitBackendChoiceViewTests, AGitOfAnotherKindThanRequestedIsNeverConfirmed) {
    testing::FakeGitInstallation installation;
    installation.installBundledGit();
    const FileURL bundled = testing::fileURL(installation.bundledGitPath());
    // A check that answers with the bundled Git whatever it is asked for.
    GitBackendChoiceView view(
        "system",
        [bundled](GitBackendKind, std::stop_token) { return GitBackendDescriptor::makeBundled(bundled); }, {},
        GitBackendKind::bundled);
    view.show();
    // Waits until the mismatched backend has arrived in the store, so the missing verification
    // below comes from its kind and not from a check still running.
    ASSERT_TRUE(eventually([&] { return settled(view) && view.store().backend().has_value(); }));
    QApplication::processEvents();
    EXPECT_FALSE(view.verifiedSelection().has_value());
    // The state stays "checking" without progress: the check has ended, but its answer is bundled
    // while the selection is system, so neither a ready nor a failed result belongs to this
    // selection.
    EXPECT_TRUE(shown(view, "vandrel.gitChoice.checking"));
    EXPECT_FALSE(shown(view, "vandrel.gitChoice.progress"));
    EXPECT_FALSE(child<QPushButton>(view, "vandrel.gitChoice.continue")->isEnabled());
}

TEST(GitBackendChoiceViewTests, WithoutABundledGitAutomaticNamesTheSystemGitAndNoBundledOneIsOffered) {
    testing::FakeGitInstallation installation;
    installation.addSystemGit("usr", "2.45.1");
    // The view is never shown and no check is awaited: the titles and the offered choices follow
    // from the automatic kind passed in, which is system here because no bundled Git was
    // installed.
    GitBackendChoiceView view("automatic", checkAgainst(installation.locations()), {},
                              installation.automaticKind());
    EXPECT_EQ(child<QRadioButton>(view, "vandrel.gitChoice.backend.automatic")->text().toStdString(),
              GitBackendChoiceView::automaticSystemTitle);
    EXPECT_EQ(view.findChild<QRadioButton*>("vandrel.gitChoice.backend.bundled"), nullptr);
    EXPECT_EQ(child<QLabel>(view, "vandrel.gitChoice.intro")->text().toStdString(),
              GitBackendChoiceView::systemOnlyIntroText);
}

TEST(GitBackendChoiceViewTests, OnlyTheCheckOfTheFinalSelectionVerifiesAndReturnContinuesWithIt) {
    testing::FakeGitInstallation installation;
    installation.installBundledGit();
    installation.addSystemGit("usr", "2.45.1");
    std::vector<std::string> confirmed;
    // The checks wait until the first Return was pressed: the stored preference names no choice but is
    // checked as automatic, and a check ended before the press would rightly let it continue.
    std::promise<void> checksMayRun;
    bool checksRun = false;
    // Runs twice in a normal pass, once in the body and once from the scope guard. A second
    // set_value on the promise would throw, so the exchange lets just the first call through.
    const auto letChecksRun = [&] {
        if (!std::exchange(checksRun, true)) {
            checksMayRun.set_value();
        }
    };
    // The gate is a shared future because several checks wait on it, one for each selection made,
    // and because a plain future would make the lambda impossible to copy.
    GitBackendChoiceView view(
        "an older preference",
        [inner = checkAgainst(installation.locations()),
         gate = checksMayRun.get_future().share()](GitBackendKind kind, std::stop_token stop) {
            gate.wait();
            return inner(kind, std::move(stop));
        },
        [&](const std::string& selection) { confirmed.push_back(selection); }, installation.automaticKind());
    // Before the view goes, whose check may still wait.
    const auto letChecksRunAtTheEnd = qScopeGuard(letChecksRun);
    testing::activate(view);
    for (const char* tag : {"automatic", "bundled", "system"}) {
        EXPECT_FALSE(child<QRadioButton>(view, (std::string("vandrel.gitChoice.backend.") + tag).c_str())
                         ->isChecked());
    }
    // Return does nothing while "Continue" is disabled.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(confirmed.empty());
    letChecksRun();

    // Two quick changes leave the automatic and bundled checks outdated. Their answers may still
    // arrive, but must not verify the system selection.
    child<QRadioButton>(view, "vandrel.gitChoice.backend.bundled")->click();
    child<QRadioButton>(view, "vandrel.gitChoice.backend.system")->click();
    EXPECT_EQ(view.selection(), "system");
    ASSERT_TRUE(eventually([&] { return view.verifiedSelection() == "system"; }));
    EXPECT_EQ(view.store().backend()->kind, GitBackendKind::system);
    // Gives a late answer from an outdated check time to arrive. The absence of a change cannot be
    // polled for, hence the fixed wait.
    QTest::qWait(50);
    EXPECT_EQ(view.verifiedSelection(), "system");

    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(confirmed, std::vector<std::string>{"system"});

    // "Check Again" starts afresh for the same selection.
    child<QPushButton>(view, "vandrel.gitChoice.checkAgain")->click();
    // The revision counts presses of this button: the two selection changes before it left it at
    // 0.
    EXPECT_EQ(view.checkRevision(), 1);
    // Read before events are processed again, so the old verification has to be dropped within the
    // click itself and not when the new check ends.
    EXPECT_FALSE(view.verifiedSelection().has_value());
    EXPECT_FALSE(child<QPushButton>(view, "vandrel.gitChoice.continue")->isEnabled());
    ASSERT_TRUE(eventually([&] { return view.verifiedSelection() == "system"; }));

    // A hidden view holds no verified selection, even though its last check succeeded.
    view.hide();
    EXPECT_FALSE(view.verifiedSelection().has_value());
}

} // namespace git_backend_choice_view_tests
} // namespace vandrel
