/*
 * Builds real Git merge conflicts in a temporary repository and shows them in the conflict
 * resolver, once inside the full workspace and otherwise alone in a bare window that is saved as
 * light and dark images. Each test creates the conflict first and only then starts the store, so
 * the store finds an unmerged working copy. Selecting the working copy section and then a path
 * brings up the conflict, and everything after that is polled because the views fill in
 * asynchronously. The image tests skip themselves without an output folder.
 */
#include "VandrelUI/Conflict/ConflictResolverView.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <gtest/gtest.h>

namespace vandrel {
namespace conflict_resolver_screenshots {

using namespace store_testing;
using testing::eventually;

class ConflictResolverScreenshots : public RepositoryActionTests {
protected:
    // Leaves main in an unfinished merge of "topic" with src/pipeline.cpp and README.md both
    // conflicted. The source differs between the sides at steps 12 and 30 only; the 17 equal steps
    // between them keep Git from joining the two conflicts into one.
    void stopMerge() {
        std::string base;
        std::string ours;
        std::string theirs;
        for (int line = 1; line <= 40; ++line) {
            const std::string text = "    step(" + std::to_string(line) + ");\n";
            base += text;
            ours += line == 12 ? "    step(12, fast);\n" : line == 30 ? "    finish(ours);\n" : text;
            theirs += line == 12 ? "    step(12, careful);\n" : line == 30 ? "    finish(theirs);\n" : text;
        }
        repository_.writeFile("src/pipeline.cpp", "void run() {\n" + base + "}\n");
        repository_.writeFile("README.md", "Pipeline\n");
        repository_.stageAll();
        repository_.commit("base");
        // The branch starts at the base commit, before ours is committed, so that commit is the
        // merge base and both sides count as changes to the same lines.
        repository_.createBranch("topic");
        repository_.writeFile("src/pipeline.cpp", "void run() {\n" + ours + "}\n");
        repository_.writeFile("README.md", "Pipeline, fast\n");
        repository_.stageAll();
        repository_.commit("ours");
        repository_.checkout("topic");
        repository_.writeFile("src/pipeline.cpp", "void run() {\n" + theirs + "}\n");
        repository_.writeFile("README.md", "Pipeline, careful\n");
        repository_.stageAll();
        repository_.commit("theirs");
        repository_.checkout("main");
        ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    }
};

// A conflicted file selected in the window's workspace is shown in the resolver.
TEST_F(ConflictResolverScreenshots, TheWorkspaceShowsTheResolverForAConflictedFile) {
    stopMerge();
    auto store = startedStore();
    RepositoryWorkspaceView view(store, RepositoryWorkspaceView::Options{.displayName = "Pipeline", .openWindow = {}});
    view.resize(1400, 800);
    view.show();
    store->selectSection(RepositorySection::workingCopy);
    store->selectChange(ChangeSelection{.path = RepositoryPath::fromText("src/pipeline.cpp"), .staged = false});
    ConflictResolverView* resolver = nullptr;
    // The lookup is repeated on each poll because the resolver may not exist until the selection
    // has been handled; the marker text shows that the conflicted file itself has loaded.
    ASSERT_TRUE(eventually([&] {
        resolver = view.findChild<ConflictResolverView*>("vandrel.conflict.resolver");
        return resolver != nullptr && resolver->isVisible() && resolver->resultEditor() != nullptr &&
               resolver->resultEditor()->text().contains(QStringLiteral("<<<<<<<"));
    }));
}

// Shows the resolver over `store` in a window of `size`, light and then dark, selects `path` and saves
// `<name>-light.png` and `<name>-dark.png` into `folder` once `ready` holds.
void shootLightAndDark(const std::shared_ptr<RepositoryStore>& store, QSize size, std::string_view path,
                       const std::function<bool(ConflictResolverView&)>& ready,
                       const std::filesystem::path& folder, const std::string& name) {
    // Each pass builds a new window and resolver over the same store, and the selection is made
    // again for each.
    for (const bool dark : {false, true}) {
        // The palette belongs to the whole application, so it is kept here and put back at the end
        // of the pass; the dark one is set before the widgets are created.
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        // The window lives on the stack and owns the theme, layout and resolver, which are
        // destroyed with it at the end of the pass.
        QWidget window;
        auto* theme = new VandrelTheme(&window);
        theme->attach(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* resolver = new ConflictResolverView(store, &window);
        layout->addWidget(resolver);
        window.resize(size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        store->selectSection(RepositorySection::workingCopy);
        store->selectChange(ChangeSelection{.path = RepositoryPath::fromText(path), .staged = false});
        ASSERT_TRUE(eventually([&] { return ready(*resolver); }));
        // Keeps the event loop running a little longer, so that repaints still pending once
        // `ready` holds reach the image.
        QTest::qWait(300);
        EXPECT_TRUE(testing::saveGrab(window, folder, name + (dark ? "-dark.png" : "-light.png")));
        window.close();
        QApplication::setPalette(original);
    }
}

// The three-column resolver over a real merge conflict, light and dark, for people to look at; runs
// only when VANDREL_CONFLICT_SHOTS names a folder.
TEST_F(ConflictResolverScreenshots, ThreeColumnResolver) {
    const std::optional<std::filesystem::path> folder = testing::screenshotFolder("VANDREL_CONFLICT_SHOTS");
    if (!folder) {
        // The skip returns from the test, so `folder` holds a value wherever it is dereferenced
        // below.
        GTEST_SKIP() << "VANDREL_CONFLICT_SHOTS is not set";
    }
    stopMerge();
    shootLightAndDark(
        startedStore(), QSize(1280, 720), "src/pipeline.cpp",
        [](ConflictResolverView& resolver) {
            // Two conflicts of three marker lines each (<<<<<<<, ======= and >>>>>>>) give "6
            // markers". The editor is checked for null before its text is read.
            return resolver.resultEditor() != nullptr &&
                   resolver.resultEditor()->text().contains(QStringLiteral("<<<<<<<")) &&
                   !resolver.markerNavigation().isScanning() && !resolver.markerNavigation().isAligningSources() &&
                   resolver.findChild<QLabel*>("vandrel.conflict.markerCount")->text() == "6 markers";
        },
        *folder, "conflict-resolver");
}

// The panel of a binary conflict at a narrow resolver, light and dark; runs only when
// VANDREL_CONFLICT_SHOTS names a folder.
TEST_F(ConflictResolverScreenshots, BinaryConflictPanel) {
    const std::optional<std::filesystem::path> folder = testing::screenshotFolder("VANDREL_CONFLICT_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_CONFLICT_SHOTS is not set";
    }
    // The explicit length keeps the bytes after the NUL: 4 + 1 + 3 = 8 here, and 6 + 1 + 3 = 10
    // for theirs. Without it the string would end at "base", and with no NUL Git would merge the
    // file as text.
    repository_.writeFile("logo.png", std::string("base\0png", 8));
    repository_.stageAll();
    repository_.commit("base");
    repository_.createBranch("topic");
    repository_.writeFile("logo.png", std::string("ours\0png", 8));
    repository_.stageAll();
    repository_.commit("ours");
    repository_.checkout("topic");
    repository_.writeFile("logo.png", std::string("theirs\0png", 10));
    repository_.stageAll();
    repository_.commit("theirs");
    repository_.checkout("main");
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    // Held in a variable because the readiness check below also asks the store whether the
    // conflict is still refreshing.
    const auto store = startedStore();
    shootLightAndDark(
        store, QSize(600, 560), "logo.png",
        [&](ConflictResolverView& resolver) {
            auto* panel = resolver.findChild<QWidget*>("vandrel.conflict.binary");
            return panel != nullptr && panel->isVisible() && !store->isRefreshingConflict();
        },
        *folder, "conflict-binary");
}

} // namespace conflict_resolver_screenshots
} // namespace vandrel
