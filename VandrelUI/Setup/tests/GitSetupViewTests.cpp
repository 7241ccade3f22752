/*
 * Exercises GitSetupView in its states: waiting for a check, ready, and the different ways a Git
 * can be missing or unusable. A view given an issue shows it without probing, while one given none
 * starts its probe once shown and then reports through its store, its labels and the ready
 * callback. HeldProbe keeps a check waiting so the state in between can be examined, failingProbe
 * ends a check with a chosen exception, and a fake installation lets the real resolver run.
 * Widgets are found by object name, so those names are part of what the tests rely on.
 */
#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Setup/GitSetupView.hpp"
#include "VandrelUI/Setup/tests/SetupTestSupport.hpp"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <stdexcept>

namespace vandrel {
namespace git_setup_view_tests {

using testing::child;
using testing::eventually;
using testing::HeldProbe;
using testing::labelText;
using testing::shown;
using Kind = GitInstallationIssue::Kind;

// Builds a probe that ends by exception. The callback is expected to throw; if it returns, the
// logic_error reports the mistake instead. The lambda names its return type because it has no
// return statement to deduce one from. The counter is shared so that it lives as long as any copy
// of the probe, and a null counter means runs are not counted.
GitSetupStore::Probe failingProbe(std::function<void()> fail, std::shared_ptr<int> runs = nullptr) {
    return [fail = std::move(fail), runs](std::stop_token) -> GitBackendDescriptor {
        if (runs) {
            ++*runs;
        }
        fail();
        throw std::logic_error("unreachable");
    };
}

// Replaces the look-up of executables on the machine with a fixed list, so the offered install
// commands do not depend on where the tests run. Paths must match in full: "/usr/bin/dnf" is
// found, "dnf" is not. An empty list means no package manager is present.
SetupViewEnvironment withPackageManagers(std::vector<std::string> installed) {
    return SetupViewEnvironment{.isExecutableFile = [installed](const std::string& path) {
        return std::find(installed.begin(), installed.end(), path) != installed.end();
    }};
}

TEST(GitSetupViewTests, AnIssueGivenAtCreationShowsItsStateWithoutRunningTheProbe) {
    struct Case {
        const char* name;
        std::optional<GitInstallationIssue> issue;
        // When false, the view falls back to the message about its own missing tools and offers a
        // reinstall, whatever the issue's kind.
        bool allowsSystemGit;
        std::string_view title;
        std::string_view message;
        bool showsReinstall;
        // The extra note appears just where a system Git is not allowed; the missing bundled tools
        // alone show the reinstall without it.
        bool showsSystemGitWillNotRepair;
        bool showsInstallGuidance;
        // Details appear when the issue carries something to show, either searched locations or a
        // diagnostic.
        bool showsDetails;
    };
    // The last two rows differ in what the issue carries: empty locations with no diagnostic leave
    // the details hidden, while the diagnostic "crashed" brings them up although no location is
    // listed. Title and message are the same in both.
    const std::vector<Case> cases{
        {"nothing found",
         GitInstallationIssue(Kind::systemNotFound, {"/usr/local/bin/git", "/usr/bin/git"}, {}), true,
         GitSetupView::requiredTitle, GitSetupView::requiredMessage, false, false, true, true},
        {"found but unusable",
         GitInstallationIssue(Kind::systemUnusable, {"/usr/bin/git"}, "exec format error"), true,
         GitSetupView::systemUnusableTitle, GitSetupView::systemUnusableMessage, false, false, true, true},
        {"bundled tools missing", GitInstallationIssue(Kind::bundledUnavailable, {}, {}), true,
         GitSetupView::ownToolsMissingTitle, GitSetupView::ownToolsMissingMessage, true, false, false, false},
        {"no system Git allowed", GitInstallationIssue(Kind::systemNotFound, {}, {}), false,
         GitSetupView::ownToolsMissingTitle, GitSetupView::ownToolsMissingMessage, true, true, false, false},
        // Not allowed to use a system Git outranks a system Git that would not start.
        {"unusable, no system Git allowed", GitInstallationIssue(Kind::systemUnusable, {}, "crashed"), false,
         GitSetupView::ownToolsMissingTitle, GitSetupView::ownToolsMissingMessage, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Never released inside the loop body, so a check started by mistake would stay visible as
        // a run and could not replace the issue under test.
        HeldProbe probe(testing::systemGit());
        GitSetupView view(c.issue, c.allowsSystemGit, probe.probe(), {}, {});
        view.resize(640, 620);
        view.show();
        QApplication::processEvents();
        EXPECT_EQ(labelText(view, "vandrel.gitSetup.title"), c.title);
        EXPECT_EQ(labelText(view, "vandrel.gitSetup.message"), c.message);
        EXPECT_EQ(shown(view, "vandrel.gitSetup.reinstall"), c.showsReinstall);
        EXPECT_EQ(shown(view, "vandrel.gitSetup.reinstall.systemGit"), c.showsSystemGitWillNotRepair);
        EXPECT_EQ(shown(view, "vandrel.gitSetup.install"), c.showsInstallGuidance);
        EXPECT_EQ(shown(view, "vandrel.gitSetup.alternatives"), c.showsInstallGuidance);
        EXPECT_EQ(shown(view, "vandrel.gitSetup.details"), c.showsDetails);
        EXPECT_FALSE(shown(view, "vandrel.gitSetup.stillUnavailable"));
        EXPECT_TRUE(child<QPushButton>(view, "vandrel.gitSetup.checkAgain")->isEnabled());
        EXPECT_EQ(view.checkRequest(), 0);
        // The issue was given at creation, so showing the view and processing its events must not
        // start a check.
        EXPECT_EQ(probe.runs(), 0);
    }
}

TEST(GitSetupViewTests, WithoutAnIssueItChecksAtOnceAndCallsOnReadyWhenGitIsFound) {
    // Version 2.38.1 is below the minimum of 2.39, so one run covers both the ready state and its
    // warning: an old Git still counts as found here and the ready callback is still called.
    HeldProbe probe(testing::systemGit("/opt/git/bin/git", {2, 38, 1}));
    int readyCalls = 0;
    GitSetupView view(std::nullopt, true, probe.probe(), [&] { ++readyCalls; }, {});
    view.resize(640, 620);
    view.show();
    // The probe counts itself before it waits, so one run means the check is now held and the
    // waiting state below cannot change under the assertions.
    ASSERT_TRUE(eventually([&] { return probe.runs() == 1; }));
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.title"), GitSetupView::awaitingTitle);
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.message"), GitSetupView::awaitingMessage);
    EXPECT_FALSE(shown(view, "vandrel.gitSetup.guidance"));
    EXPECT_FALSE(shown(view, "vandrel.gitSetup.details"));
    EXPECT_TRUE(shown(view, "vandrel.gitSetup.progress"));
    EXPECT_FALSE(child<QPushButton>(view, "vandrel.gitSetup.checkAgain")->isEnabled());

    probe.release();
    ASSERT_TRUE(eventually([&] { return readyCalls == 1; }));
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.title"), GitSetupView::readyTitle);
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.ready.version"), "Git 2.38.1 is ready to use.");
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.ready.path"), "/opt/git/bin/git");
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.ready.warning"),
              "Git 2.38.1 is older than the supported minimum, 2.39.");
    EXPECT_FALSE(shown(view, "vandrel.gitSetup.message"));
    EXPECT_FALSE(shown(view, "vandrel.gitSetup.guidance"));
    EXPECT_FALSE(shown(view, "vandrel.gitSetup.progress"));

    // The ready state can check once more.
    child<QPushButton>(view, "vandrel.gitSetup.checkAgain")->click();
    // The probe stays released, so this second check ends without another release and calls the
    // ready callback again.
    ASSERT_TRUE(eventually([&] { return readyCalls == 2; }));
    EXPECT_EQ(probe.runs(), 2);
}

TEST(GitSetupViewTests, NoGitOnTheComputerIsExplainedWithWhatToInstallAndWhereItWasLookedFor) {
    testing::FakeGitInstallation installation;
    installation.addMissingSystemGit("local");
    installation.addMissingSystemGit("usr");
    const GitBackendLocations locations = installation.locations();
    // Passes no kind to the resolver, which leaves the choice to it. The installation has neither
    // a bundled Git nor a working candidate, so the real search fails and its issue reaches the
    // view.
    GitSetupView view(
        std::nullopt, true,
        [locations](std::stop_token stop) {
            return resolveGitBackend(std::nullopt, testing::productionRuntime, stop, locations);
        },
        {}, {}, nullptr, withPackageManagers({}));
    view.resize(640, 620);
    view.show();
    ASSERT_TRUE(eventually([&] { return view.store().hasChecked() && !view.store().isChecking(); }));

    EXPECT_EQ(labelText(view, "vandrel.gitSetup.title"), GitSetupView::requiredTitle);
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.message"), GitSetupView::requiredMessage);
    // This label belongs to a check that ended in an issue. A view that was merely created with an
    // issue does not show it.
    EXPECT_TRUE(shown(view, "vandrel.gitSetup.stillUnavailable"));
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.stillUnavailable.text"), GitSetupView::stillUnavailableText);
    EXPECT_TRUE(shown(view, "vandrel.gitSetup.install"));
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.command.apt.text"), "sudo apt install git git-lfs");
    EXPECT_TRUE(shown(view, "vandrel.gitSetup.details"));
    // Every searched path stands on its own line, in the order in which the candidates were added:
    // first "local", then "usr".
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.details.locations"),
              installation.path().string() + "/missing/local/git\n" + installation.path().string() +
                  "/missing/usr/git");
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.details.supported"), GitSetupView::supportedVersionText);

    // Nothing other than apt: the disclosure says so and still links to other options.
    auto* alternatives = child<DisclosureGroup>(view, "vandrel.gitSetup.alternatives");
    // The group starts collapsed, so it is opened before its text and link are examined.
    EXPECT_FALSE(alternatives->isExpanded());
    alternatives->toggle()->click();
    EXPECT_TRUE(alternatives->isExpanded());
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.alternatives.text"), GitSetupView::alternativeMissingText);
    EXPECT_TRUE(shown(view, "vandrel.gitSetup.alternatives.link"));
    // The row for another package manager is not created at all, rather than created and hidden.
    EXPECT_EQ(child(view, "vandrel.gitSetup.command.dnf"), nullptr);
}

TEST(GitSetupViewTests, AnUnexpectedFailureShowsItsTextInsteadOfTheStillUnavailableLabel) {
    auto runs = std::make_shared<int>(0);
    // A runtime_error is not a GitInstallationIssue, so it brings no locations and no diagnostic:
    // the view falls back to the general "required" texts, keeps the install guidance and has no
    // details to show.
    GitSetupView view(std::nullopt, true,
                      failingProbe([] { throw std::runtime_error("permission denied"); }, runs), {}, {});
    view.resize(640, 620);
    view.show();
    ASSERT_TRUE(eventually([&] { return view.store().hasChecked() && !view.store().isChecking(); }));
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.title"), GitSetupView::requiredTitle);
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.message"), GitSetupView::requiredMessage);
    EXPECT_TRUE(shown(view, "vandrel.gitSetup.unexpectedError"));
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.unexpectedError"), "permission denied");
    EXPECT_FALSE(shown(view, "vandrel.gitSetup.stillUnavailable"));
    EXPECT_TRUE(shown(view, "vandrel.gitSetup.install"));
    EXPECT_FALSE(shown(view, "vandrel.gitSetup.details"));
}

TEST(GitSetupViewTests, CheckAgainEndingInAnIssueAddsTheStillUnavailableLabel) {
    // The first issue and the one thrown by the probe differ in kind, so the changed title proves
    // that the result of the check replaced the issue given at creation.
    GitSetupView view(GitInstallationIssue(Kind::systemNotFound, {}, {}), true, failingProbe([] {
                          throw GitInstallationIssue(Kind::systemUnusable, {"/usr/bin/git"},
                                                     "killed by signal 9");
                      }),
                      {}, {});
    view.resize(640, 620);
    testing::activate(view);
    EXPECT_FALSE(shown(view, "vandrel.gitSetup.stillUnavailable"));
    // Return acts as the "check again" button. The request count rises within the key press,
    // before the check has ended.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.checkRequest(), 1);
    ASSERT_TRUE(eventually([&] { return view.store().hasChecked() && !view.store().isChecking(); }));
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.title"), GitSetupView::systemUnusableTitle);
    EXPECT_TRUE(shown(view, "vandrel.gitSetup.stillUnavailable"));
    EXPECT_EQ(labelText(view, "vandrel.gitSetup.details.diagnostic"), "killed by signal 9");
    EXPECT_FALSE(shown(view, "vandrel.gitSetup.unexpectedError"));
}

TEST(GitSetupViewTests, CopyingACommandMarksOnlyThatRowAsCopied) {
    HeldProbe probe(testing::systemGit());
    // Both alternatives count as installed and pacman is listed first, yet dnf is expected: the
    // preference comes from the view and not from the order of this list. The apt row exists
    // although apt is not in the list.
    GitSetupView view(GitInstallationIssue(Kind::systemNotFound, {}, {}), true, probe.probe(), {}, {},
                      nullptr, withPackageManagers({"/usr/bin/pacman", "/usr/bin/dnf"}));
    view.resize(640, 620);
    view.show();
    ASSERT_NE(view.alternativePackageManager(), nullptr);
    EXPECT_EQ(view.alternativePackageManager()->identifierSuffix, "dnf");
    auto* apt = child<QPushButton>(view, "vandrel.gitSetup.copy.apt");
    auto* dnf = child<QPushButton>(view, "vandrel.gitSetup.copy.dnf");
    ASSERT_NE(dnf, nullptr);
    EXPECT_EQ(apt->accessibleName().toStdString(), GitSetupView::installCommandCopyLabel);

    apt->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "sudo apt install git git-lfs");
    EXPECT_EQ(apt->text().toStdString(), GitSetupView::copiedTitle);
    EXPECT_EQ(dnf->text().toStdString(), GitSetupView::copyTitle);

    // The second copy takes the mark away from the first row, so at most one row claims to match
    // what is on the clipboard.
    dnf->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "sudo dnf install git git-lfs");
    EXPECT_EQ(apt->text().toStdString(), GitSetupView::copyTitle);
    EXPECT_EQ(dnf->text().toStdString(), GitSetupView::copiedTitle);
    // The copied state is also given as the accessible description, so a screen reader can learn
    // of it while the button's name keeps saying what it copies.
    EXPECT_EQ(dnf->accessibleDescription().toStdString(), GitSetupView::copiedTitle);
}

TEST(GitSetupViewTests, HidingTheViewDuringACheckDropsItsResult) {
    HeldProbe probe(testing::systemGit());
    int readyCalls = 0;
    GitSetupView view(std::nullopt, true, probe.probe(), [&] { ++readyCalls; }, {});
    view.show();
    // Hiding must happen while the probe is held. Hidden earlier, the view might not have started
    // a check whose result could be dropped.
    ASSERT_TRUE(eventually([&] { return probe.runs() == 1; }));
    view.hide();
    // The store stops counting as checking at once, although the probe itself is still waiting.
    EXPECT_FALSE(view.store().isChecking());
    probe.release();
    // The probe now returns an answer that nobody should take. A fixed wait gives it time to
    // arrive, since there is no change to poll for.
    QTest::qWait(100);
    EXPECT_EQ(readyCalls, 0);
    EXPECT_FALSE(view.store().backend().has_value());
}

TEST(GitSetupViewTests, TheCloseButtonExistsOnlyWithACloseActionAndEscapeUsesIt) {
    HeldProbe probe(testing::systemGit());
    const GitInstallationIssue issue(Kind::systemNotFound, {}, {});
    // An empty close callback means the button is never created, so the look-up returns null and
    // not a hidden widget.
    GitSetupView withoutClose(issue, true, probe.probe(), {}, {});
    EXPECT_EQ(child(withoutClose, "vandrel.gitSetup.close"), nullptr);

    int closes = 0;
    GitSetupView withClose(issue, true, probe.probe(), {}, [&] { ++closes; });
    testing::activate(withClose);
    ASSERT_NE(child(withClose, "vandrel.gitSetup.close"), nullptr);
    // The key press has to reach the same action as the button, and exactly once.
    QTest::keyClick(&withClose, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST(GitSetupViewTests, TheScrollBarShowsOnlyWhenTheTextDoesNotFitAtTheViewsWidth) {
    struct Case {
        const char* name;
        std::optional<GitInstallationIssue> issue;
        QSize size;
        bool scrolls;
    };
    // The two "nothing found" rows share the width of 560 and the same text, so the text wraps
    // alike and just the height, 1200 against 320, decides whether it scrolls.
    const std::vector<Case> cases{
        // The smallest a window shows the set-up at.
        {"ready, smallest window", std::nullopt, QSize(560, 520), false},
        {"nothing found, tall", GitInstallationIssue(Kind::systemNotFound, {"/usr/bin/git"}, {}),
         QSize(560, 1200), false},
        {"nothing found, short", GitInstallationIssue(Kind::systemNotFound, {"/usr/bin/git"}, {}),
         QSize(560, 320), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldProbe probe(testing::systemGit());
        // Released before the view exists, so the row without an issue reaches the ready state
        // without being held. The rows with an issue do not wait for a check.
        probe.release();
        GitSetupView view(c.issue, true, probe.probe(), {}, {});
        view.resize(c.size);
        view.show();
        if (!c.issue) {
            ASSERT_TRUE(eventually([&] { return view.store().backend().has_value(); }));
        }
        // Lays out the new text and size first; the scroll range is not reliable before that.
        QApplication::processEvents();
        auto* scroll = child<QScrollArea>(view, "vandrel.gitSetup.scroll");
        // A Tab stop, named for a screen reader as the view is.
        if (scroll->focusPolicy() & Qt::TabFocus) {
            EXPECT_EQ(scroll->accessibleName().toStdString(), GitSetupView::headerTitle);
        }
        QScrollBar* bar = scroll->verticalScrollBar();
        EXPECT_EQ(bar->isVisible(), c.scrolls);
        // Visibility and range are checked separately: a range above zero means the text is taller
        // than the viewport, and then the bar must be there to reach it.
        EXPECT_EQ(bar->maximum() > 0, c.scrolls);
        // Scrolled to the end, the last line of text is whole inside the viewport.
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        auto* supported = child<QWidget>(view, "vandrel.gitSetup.details.supported");
        auto* ready = child<QWidget>(view, "vandrel.gitSetup.ready");
        // What comes last depends on the state: the supported version in the details for an issue,
        // the ready block otherwise.
        QWidget* last = c.issue ? supported : ready;
        if (last->isVisible()) {
            // Expressed in viewport coordinates, where (0, 0) is the top left visible pixel.
            // Contains needs the whole rectangle inside, so a last line cut by a single pixel row
            // fails.
            const QRect inViewport(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport)) << c.name;
        }
    }
}

} // namespace git_setup_view_tests
} // namespace vandrel
