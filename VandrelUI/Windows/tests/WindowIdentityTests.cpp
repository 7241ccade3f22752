/*
 * Tests how a repository window is identified: the title that tells folders of one name apart, the
 * folder path it stands for, the size a UI run may ask for, and the IDs that separate one session
 * load from another. Titles and size parsing are checked from tables. The other window tests show
 * a real window, because WindowRepresentationView acts on the window around its content, and they
 * wait for results that may arrive late. Environment variables are injected through a reader, or
 * set in the process for one test.
 */
#include "VandrelPlatform/Process.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Windows/RepositoryWindowIdentity.hpp"
#include "VandrelUI/Windows/WindowRepresentationView.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <memory>
#include <unordered_set>

namespace vandrel {
namespace window_identity_tests {

using RepositoryWindowIdentity::Entry;
using RepositoryWindowIdentity::title;

TEST(WindowIdentityTests, NamesakeWindowsAreToldApartByTheShortestParentRun) {
    const std::vector<Entry> workAndPlay{{"/home/u/work/app", "app"}, {"/home/u/play/app", "app"}};
    struct Case {
        std::string path;
        std::vector<Entry> entries;
        std::string expected;
    };
    // The suffix grows from the nearest parent until it fits one namesake only: work and play
    // differ at once, while a/x and b/x share x and need two folders. For /a/app against
    // /b/x/a/app the parents run out, so the root slash joins in as /a. Two aliases in the same
    // parent cannot be told apart by parents, and the full path is used.
    const Case cases[] = {
        {"/home/u/work/app", workAndPlay, "app — work"},
        {"/home/u/play/app", workAndPlay, "app — play"},
        {"/home/u/play/app/", workAndPlay, "app — play"},
        {"/home/u/work/../play/./app", workAndPlay, "app — play"},
        {"/a/x/app", {{"/a/x/app", "app"}, {"/b/x/app", "app"}}, "app — a/x"},
        {"/a/app", {{"/a/app", "app"}, {"/b/x/a/app", "app"}}, "app — /a"},
        // Not in the library: the folder's name.
        {"/srv/tool", workAndPlay, "tool"},
        // An alias is the name, and namesakes are found by it.
        {"/p/one", {{"/p/one", "Shop"}, {"/q/two", "Site"}}, "Shop"},
        {"/p/one", {{"/p/one", "Shop"}, {"/p/two", "Shop"}}, "Shop — /p/one"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(title(testCase.path, testCase.entries), testCase.expected) << testCase.path;
    }
}

TEST(WindowIdentityTests, TwoWindowsOnFoldersNamedAppGetDistinctTitles) {
    const std::vector<Entry> library{{"/tmp/work/app", "app"}, {"/tmp/play/app", "app"}};
    QMainWindow work;
    QMainWindow play;
    work.setWindowTitle(QString::fromStdString(title("/tmp/work/app", library)));
    play.setWindowTitle(QString::fromStdString(title("/tmp/play/app", library)));
    // fromStdString decodes UTF-8, so the dash must arrive as the single character U+2014.
    EXPECT_EQ(work.windowTitle(), QStringLiteral("app \u2014 work"));
    EXPECT_EQ(play.windowTitle(), QStringLiteral("app \u2014 play"));
}

TEST(WindowIdentityTests, TestWindowSizeReadsExactlyTwoNumbersBetweenLowerCaseXs) {
    // Empty pieces and pieces that are no number are skipped, so "wide " does no harm; a space
    // next to a number spoils that piece and leaves too few. Results are kept between 1 and
    // 100000: inf gives the upper bound, nan and -5 the lower.
    const std::pair<const char*, std::optional<QSize>> cases[] = {
        {"1440x900", QSize(1440, 900)},
        {"x1440xx900x", QSize(1440, 900)},
        {"wide x1440x900", QSize(1440, 900)},
        {"1440X900", std::nullopt},
        {"1440 x 900", std::nullopt},
        {"1440", std::nullopt},
        {"1440x900x600", std::nullopt},
        {"infx900", QSize(100'000, 900)},
        {"nanx-5", QSize(1, 1)},
        {"+800x6e2", QSize(800, 600)},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(WindowRepresentationView::parseTestWindowSize(text), expected) << text;
    }
}

// The view comes back through the reference because the result is the window, which must stay
// alive while the view is used.
std::unique_ptr<QMainWindow> windowWithRepresentation(WindowRepresentationView*& view,
                                                      std::map<std::string, std::string> environment) {
    auto window = std::make_unique<QMainWindow>();
    auto* content = new QWidget;
    window->setCentralWidget(content);
    // The reader holds its own copy of the map and can be called after this function has returned.
    view = new WindowRepresentationView(content, [environment] { return environment; });
    window->resize(800, 500);
    window->show();
    return window;
}

TEST(WindowIdentityTests, WindowStandsForItsFolderUntilTheViewGoes) {
    WindowRepresentationView* view = nullptr;
    auto window = windowWithRepresentation(view, {});
    // The slash at the end must not appear in the window's file path.
    view->update(FileURL::fromPath("/tmp/work/app/"));
    EXPECT_TRUE(
        testing::eventually([&] { return window->windowFilePath() == QStringLiteral("/tmp/work/app"); }));
    // An empty environment asks for no size, so the window keeps the one it was shown with.
    EXPECT_EQ(window->size(), QSize(800, 500));

    view->update(std::nullopt);
    EXPECT_TRUE(testing::eventually([&] { return window->windowFilePath() == QString(); }));

    // Sets the path again, so that deleting the view has something to clear.
    view->update(FileURL::fromPath("/tmp/work/app"));
    EXPECT_TRUE(
        testing::eventually([&] { return window->windowFilePath() == QStringLiteral("/tmp/work/app"); }));
    delete view;
    // Checked without waiting: the path must be gone as soon as the destructor is done.
    EXPECT_EQ(window->windowFilePath(), QString());
}

TEST(WindowIdentityTests, UIRunSizeIsAppliedOnceAndOnlyInTheUIRunMode) {
    WindowRepresentationView* view = nullptr;
    auto window = windowWithRepresentation(
        view, {{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_WINDOW_SIZE", "1440x900"}});
    // No folder is given, which shows that the size does not depend on one.
    view->update(std::nullopt);
    EXPECT_TRUE(testing::eventually([&] { return view->didApplyUITestSize(); }));
    EXPECT_EQ(window->size(), QSize(1440, 900));
    // A size set after the first application has to survive further updates.
    window->resize(1000, 700);
    view->update(std::nullopt);
    // Gives a resize that was queued by mistake time to run before the size is checked.
    QTest::qWait(10);
    EXPECT_EQ(window->size(), QSize(1000, 700));

    WindowRepresentationView* other = nullptr;
    // The mode is "true" here instead of "1", which must not count as a UI run.
    auto notUIRun = windowWithRepresentation(
        other, {{"VANDREL_UI_TEST_MODE", "true"}, {"VANDREL_UI_TEST_WINDOW_SIZE", "1440x900"}});
    other->update(std::nullopt);
    QTest::qWait(10);
    EXPECT_FALSE(other->didApplyUITestSize());
    EXPECT_EQ(notUIRun->size(), QSize(800, 500));
}

// Sets the program's own environment variables for one test and removes them again.
class ProgramEnvironment {
public:
    // The names should be unset beforehand, because the destructor removes them and does not bring
    // back earlier values.
    explicit ProgramEnvironment(std::map<std::string, std::string> variables)
        : variables_(std::move(variables)) {
        for (const auto& [name, value] : variables_) {
            ProcessEnvironment::changeProgramVariable(name.c_str(), value.c_str());
        }
    }
    ~ProgramEnvironment() {
        for (const auto& [name, value] : variables_) {
            ProcessEnvironment::changeProgramVariable(name.c_str(), std::nullopt);
        }
    }
    // A copy would remove the variables at its own end, while the first object still needs them.
    ProgramEnvironment(const ProgramEnvironment&) = delete;
    ProgramEnvironment& operator=(const ProgramEnvironment&) = delete;

private:
    std::map<std::string, std::string> variables_;
};

TEST(WindowIdentityTests, WithoutAReaderTheProgramsOwnEnvironmentGivesTheUIRunSize) {
    // Needs a name to live until the end of the test, and comes first so that the variables are
    // set before the view exists.
    const ProgramEnvironment environment(
        {{"VANDREL_UI_TEST_MODE", "1"}, {"VANDREL_UI_TEST_WINDOW_SIZE", "1300x850"}});
    QMainWindow window;
    auto* content = new QWidget;
    window.setCentralWidget(content);
    auto* view = new WindowRepresentationView(content);
    window.resize(800, 500);
    window.show();
    view->update(std::nullopt);
    EXPECT_TRUE(testing::eventually([&] { return view->didApplyUITestSize(); }));
    EXPECT_EQ(window.size(), QSize(1300, 850));
}

TEST(WindowIdentityTests, SessionLoadIDsDifferByURLAndToken) {
    const SessionLoadID library{};
    const SessionLoadID repository{.repositoryURL = FileURL::fromPath("/tmp/app"), .reloadToken = 0};
    const SessionLoadID reloaded{.repositoryURL = FileURL::fromPath("/tmp/app"), .reloadToken = 1};
    EXPECT_EQ(library, SessionLoadID{});
    EXPECT_NE(library, repository);
    EXPECT_NE(repository, reloaded);
    // Four IDs go in, but the two default ones are equal, so three remain. This holds only if
    // equal IDs also have equal hashes.
    const std::unordered_set<SessionLoadID> ids{library, repository, reloaded, SessionLoadID{}};
    EXPECT_EQ(ids.size(), 3U);
}

} // namespace window_identity_tests
} // namespace vandrel
