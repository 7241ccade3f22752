#include "VandrelUI/Compare/CompareViews.hpp"
#include "VandrelUI/Compare/tests/CompareTestSupport.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

namespace vandrel {
namespace compare_screenshots {

using compare_testing::CompareFixture;
using testing::eventually;

class CompareScreenshots : public CompareFixture {};

// A comparison with unique commits on both sides and a split diff, light and dark, for people to look
// at; runs only when VANDREL_COMPARE_SHOTS names the folder to write them to.
TEST_F(CompareScreenshots, ComparisonWithUniqueCommitsAndASplitDiff) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_COMPARE_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_COMPARE_SHOTS is not set";
    }
    git({"update-ref", "refs/remotes/origin/topic", "topic"});
    opened();
    RepositoryCompareStore& store = compare();
    for (const bool dark : {false, true}) {
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        QWidget window;
        auto* theme = new VandrelTheme(&window);
        theme->attach(&window);
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* content = new CompareContentView(store_, &window);
        content->setFixedWidth(340);
        auto* detail = new CompareDetailView(store_, &window);
        layout->addWidget(content);
        layout->addWidget(detail, 1);
        window.resize(1500, 860);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        store.setEndpointA(branch("main"));
        store.setEndpointB(branch("topic"));
        store.diffReview().setPresentationMode(DiffPresentationMode::split);
        compared(store);
        store.selectFile(RepositoryPath::fromBytes("shared.txt"));
        ASSERT_TRUE(eventually([&] {
            return store.diffReview().selectedPath() == RepositoryPath::fromBytes("shared.txt") &&
                   !store.diffReview().isLoading();
        }));
        QTest::qWait(300);
        EXPECT_TRUE(testing::saveGrab(window, *shots, dark ? "compare-dark.png" : "compare-light.png"));

        // The endpoint chooser of side A, a popup of its own, drawn over the window where it opens.
        CompareEndpointEditor* editor = content->editor(CompareSide::a);
        editor->openPicker();
        ASSERT_TRUE(eventually([&] { return editor->picker() != nullptr && editor->picker()->isVisible(); }));
        QTest::qWait(200);
        QPixmap composed = window.grab();
        {
            QPainter painter(&composed);
            painter.drawPixmap(editor->picker()->pos() - window.mapToGlobal(QPoint(0, 0)),
                               editor->picker()->grab());
        }
        EXPECT_TRUE(composed.save(QString::fromStdString(
            (*shots / (dark ? "compare-chooser-dark.png" : "compare-chooser-light.png")).string())));
        editor->picker()->close();
        window.close();
        QApplication::setPalette(original);
    }
}

} // namespace compare_screenshots
} // namespace vandrel
