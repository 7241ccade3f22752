/*
 * Builds real Git repositories, opens views on them, types into the find bar and saves a picture
 * of each state. Each test prepares a repository and a store, then hands shoot() two callbacks:
 * one that brings a fresh view to the wanted state, and one that is polled until that state is
 * reached. The store outlives the views, so its selection and presentation mode carry over from
 * one picture to the next and every preparation sets them again. Without a screenshot folder the
 * tests skip before they touch the repository.
 */
#include "VandrelUI/Conflict/ConflictResolverView.hpp"
#include "VandrelUI/Diff/DiffReviewSurface.hpp"
#include "VandrelUI/Diff/DiffTableView.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

// The find bar open with matches in a diff and in the conflict resolver, for people to look at; runs
// only when VANDREL_FIND_SHOTS names a folder.
namespace vandrel {
namespace text_find_screenshots {

using namespace store_testing;
using testing::eventually;

// Adds to the repository fixture the sample source, the picture loop and the lookups that find a
// table and its find bar inside a view. The lookups return null while a widget is not there yet,
// so they can be polled.
class TextFindScreenshots : public RepositoryActionTests {
protected:
    // The changed version gains a line after each fifteenth one, at 15, 30 and so on to 120. That
    // makes eight added lines, each with one applyDiscount, spread over the whole file so that the
    // matches do not all fit in one place.
    std::string source(bool changed) const {
        std::string text = "int run(const Order& order) {\n    int total = 0;\n";
        for (int line = 1; line <= 120; ++line) {
            text += "    total += order.item(" + std::to_string(line) + ").price();\n";
            if (changed && line % 15 == 0) {
                text += "    total = applyDiscount(total, order.customer(), " + std::to_string(line) + ");\n";
            }
        }
        return text + "    return total;\n}\n";
    }

    // Shows a view over the store, light and then dark, at each size; `prepare` brings it to what is to
    // be shot and `ready` says when it is there. The view is the window's workspace, or where `make`
    // gives one, that view.
    void shoot(const std::shared_ptr<RepositoryStore>& store, const std::string& name,
               const std::function<void(QWidget&)>& prepare, const std::function<bool(QWidget&)>& ready,
               const std::function<std::unique_ptr<QWidget>(QSize)>& make = {}) {
        // Two sizes and two palettes make four pictures for each call.
        for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
            for (const bool dark : {false, true}) {
                // The palette belongs to the whole application, so it is kept here and put back
                // after the view is gone.
                const QPalette original = QApplication::palette();
                if (dark) {
                    QApplication::setPalette(testing::darkPalette());
                }
                {
                    // Both an empty `make` and one that returns null lead to the workspace, so a
                    // caller can replace the view for some sizes only. The inner block destroys
                    // the view before the palette changes back.
                    std::unique_ptr<QWidget> made = make ? make(size) : nullptr;
                    if (made == nullptr) {
                        made = std::make_unique<RepositoryWorkspaceView>(
                            store,
                            RepositoryWorkspaceView::Options{.displayName = "Orders", .openWindow = {}});
                    }
                    QWidget& view = *made;
                    auto* theme = new VandrelTheme(&view);
                    theme->attach(&view);
                    view.resize(size);
                    testing::activate(view);
                    // A fatal assertion inside `prepare` leaves only that callback, not this
                    // function; `ready` then decides whether the view can be shot.
                    prepare(view);
                    ASSERT_TRUE(eventually([&] { return ready(view); }));
                    // Runs the event loop a little longer, so that layout and painting still
                    // pending after `ready` can finish before the grab.
                    QTest::qWait(300);
                    // A picture that cannot be saved does not stop the others. Names come out like
                    // find-diff-split-1024x700-dark.png. The folder is read without a check, so
                    // tests must skip first when it is not set.
                    EXPECT_TRUE(testing::saveGrab(view, *folder_,
                                                  name + "-" + std::to_string(size.width()) + "x" +
                                                      std::to_string(size.height()) +
                                                      (dark ? "-dark.png" : "-light.png")));
                }
                QApplication::setPalette(original);
            }
        }
    }

    // Several tables can share the object name, so the one wanted is visible and has a file
    // loaded. Callers look it up again at each step instead of keeping the pointer while the view
    // changes.
    static DiffTableView* shownTable(QWidget& view) {
        for (DiffTableView* table : view.findChildren<DiffTableView*>("vandrel.diff.table")) {
            if (table->isVisible() && table->rowModel()->file() != nullptr) {
                return table;
            }
        }
        return nullptr;
    }

    // Climbs from the widget and looks only at the direct children of each ancestor. This finds
    // the nearest enclosing bar, where a full search from the top could return the bar of another
    // pane. A null widget gives null.
    static TextFindBar* barOf(QWidget* widget) {
        for (QWidget* up = widget; up != nullptr; up = up->parentWidget()) {
            if (auto* bar = up->findChild<TextFindBar*>("vandrel.find.bar", Qt::FindDirectChildrenOnly)) {
                return bar;
            }
        }
        return nullptr;
    }

    // True once the bar shows a position among matches, in the form "1 of 8". A closed bar or a
    // label without a count does not pass, so polling continues.
    static bool counts(TextFindBar* bar) {
        return bar != nullptr && bar->isOpen() &&
               bar->findChild<QLabel*>("vandrel.find.count")->text().contains(QStringLiteral(" of "));
    }

    // Empty when the variable names no folder; each test checks it first.
    std::optional<std::filesystem::path> folder_ = testing::screenshotFolder("VANDREL_FIND_SHOTS");
};

TEST_F(TextFindScreenshots, FindInTheDiffUnifiedAndSplit) {
    if (!folder_) {
        GTEST_SKIP() << "VANDREL_FIND_SHOTS is not set";
    }
    // The plain version is committed and the changed one only written, so the additions show up as
    // an unstaged change, which is what the selection below asks for.
    repository_.commitFile("src/orders.cpp", source(false), "Orders");
    repository_.writeFile("src/orders.cpp", source(true));
    // The window's own diff review, as a repository window makes it.
    RepositoryStoreConfiguration configuration = this->configuration();
    // Kept in a variable of its own because the preparation switches the presentation mode on the
    // very object that the window displays.
    const auto review = std::make_shared<RepositoryDiffStore>(session_);
    configuration.subStores.diffReview = review;
    const std::shared_ptr<RepositoryStore> store = RepositoryStore::make(std::move(configuration));
    store->start();
    // Selecting a change comes only after the first snapshot has arrived and loading has ended.
    ASSERT_TRUE(eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));
    for (const bool split : {false, true}) {
        shoot(
            store, split ? "find-diff-split" : "find-diff-unified",
            [&](QWidget& view) {
                store->selectSection(RepositorySection::workingCopy);
                store->selectChange(
                    ChangeSelection{.path = RepositoryPath::fromText("src/orders.cpp"), .staged = false});
                ASSERT_TRUE(eventually([&] { return shownTable(view) != nullptr; }));
                review->setPresentationMode(split ? DiffPresentationMode::split
                                                  : DiffPresentationMode::unified);
                // The table follows the mode with a delay. Comparing both sides with `split` makes
                // the wait work in either direction: for unified it ends when the table is no
                // longer split.
                ASSERT_TRUE(eventually([&] {
                    DiffTableView* table = shownTable(view);
                    return table != nullptr &&
                           (table->rowModel()->mode() == DiffPresentationMode::split) == split;
                }));
                DiffTableView* table = shownTable(view);
                table->setFocus();
                QTest::keyClick(table, Qt::Key_F, Qt::ControlModifier);
                TextFindBar* bar = barOf(table);
                ASSERT_NE(bar, nullptr);
                // Whatever the bar opens with is removed, so the typed word is the whole query.
                bar->field()->clear();
                // The file contains the word only as applyDiscount, so these matches depend on a
                // search that ignores case.
                QTest::keyClicks(bar->field(), "discount");
                QTest::keyClick(bar->field(), Qt::Key_Return);
            },
            [&](QWidget& view) {
                DiffTableView* table = shownTable(view);
                // A count alone is not enough here: the picture should also show a current match
                // in the table.
                return table != nullptr && counts(barOf(table)) && table->currentFindMatch() != nullptr;
            },
            // The workspace at the smaller size leaves the diff too narrow for two panes: its review
            // alone fills the window there.
            [&](QSize size) -> std::unique_ptr<QWidget> {
                // Only the split diff at 1024 wide uses the review alone; the other three
                // combinations keep the workspace.
                if (!split || size.width() >= 1600) {
                    return nullptr;
                }
                return std::make_unique<DiffReviewSurface>(store);
            });
    }
}

TEST_F(TextFindScreenshots, FindInTheConflictResolver) {
    if (!folder_) {
        GTEST_SKIP() << "VANDREL_FIND_SHOTS is not set";
    }
    std::string base;
    std::string ours;
    std::string theirs;
    for (int line = 1; line <= 60; ++line) {
        const std::string text = "    step(" + std::to_string(line) + ");\n";
        base += text;
        ours += line == 12 ? "    step(12, fast);\n" : line == 40 ? "    finish(ours);\n" : text;
        theirs += line == 12 ? "    step(12, careful);\n" : line == 40 ? "    finish(theirs);\n" : text;
    }
    repository_.writeFile("src/pipeline.cpp", "void run() {\n" + base + "}\n");
    repository_.stageAll();
    repository_.commit("base");
    // The branch stays at the base commit while the next commit goes to main. Both sides then
    // descend from the same base, which the merge needs in order to conflict.
    repository_.createBranch("topic");
    repository_.writeFile("src/pipeline.cpp", "void run() {\n" + ours + "}\n");
    repository_.stageAll();
    repository_.commit("ours");
    repository_.checkout("topic");
    repository_.writeFile("src/pipeline.cpp", "void run() {\n" + theirs + "}\n");
    repository_.stageAll();
    repository_.commit("theirs");
    repository_.checkout("main");
    // The merge has to fail: that is what leaves the conflict markers in the working file. A clean
    // merge would give the resolver nothing to show.
    ASSERT_FALSE(repository_.tryGit({"merge", "topic"}).succeeded());
    const std::shared_ptr<RepositoryStore> store = startedStore();
    // Returns the resolver only when it is visible, its result holds conflict markers and the scan
    // for them has ended. Before that it returns null, so typing does not start against a
    // half-loaded editor.
    const auto resolverOf = [](QWidget& view) {
        auto* resolver = view.findChild<ConflictResolverView*>("vandrel.conflict.resolver");
        return resolver != nullptr && resolver->isVisible() && resolver->resultEditor() != nullptr &&
                       resolver->resultEditor()->text().contains(QStringLiteral("<<<<<<<")) &&
                       !resolver->markerNavigation().isScanning()
                   ? resolver
                   : nullptr;
    };
    shoot(
        store, "find-conflict",
        [&](QWidget& view) {
            store->selectSection(RepositorySection::workingCopy);
            store->selectChange(
                ChangeSelection{.path = RepositoryPath::fromText("src/pipeline.cpp"), .staged = false});
            ASSERT_TRUE(eventually([&] { return resolverOf(view) != nullptr; }));
            ConflictTextView* result = resolverOf(view)->resultEditor();
            result->setFocus();
            QTest::keyClick(result, Qt::Key_F, Qt::ControlModifier);
            TextFindBar* bar = resolverOf(view)->findBar();
            bar->field()->clear();
            // Matches step(1) and step(10) to step(19), with step(12 on both sides of the first
            // conflict, so matches fall inside and outside the markers.
            QTest::keyClicks(bar->field(), "step(1");
            QTest::keyClick(bar->field(), Qt::Key_Return);
        },
        [&](QWidget& view) {
            ConflictResolverView* resolver = resolverOf(view);
            return resolver != nullptr && counts(resolver->findBar());
        });
}

} // namespace text_find_screenshots
} // namespace vandrel
