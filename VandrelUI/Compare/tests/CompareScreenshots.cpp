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

// A picture changed between a branch and a commit named by its hash, its two versions side by side at
// the two window sizes, light and dark.
TEST_F(CompareScreenshots, APictureComparedWithACommit) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_COMPARE_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_COMPARE_SHOTS is not set";
    }
    repository_.commitFile("logo.png", testing::pngFile(48, 32, Qt::red), "Red logo");
    repository_.checkout("topic");
    const std::string blue =
        repository_.commitFile("logo.png", testing::pngFile(64, 40, Qt::blue), "Blue logo");
    repository_.checkout("main");
    opened();
    RepositoryCompareStore& store = compare();
    for (const bool dark : {false, true}) {
        for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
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
            content->setFixedWidth(size.width() > 1200 ? 340 : 280);
            auto* detail = new CompareDetailView(store_, &window);
            layout->addWidget(content);
            layout->addWidget(detail, 1);
            window.resize(size);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            store.setEndpointA(branch("main"));
            store.setEndpointB(commitEndpoint(blue));
            compared(store);
            const RepositoryPath picture = RepositoryPath::fromText("logo.png");
            store.selectFile(picture);
            ASSERT_TRUE(eventually([&] {
                const RepositoryImagePreviewStore& preview = store.diffReview().imagePreview();
                return store.diffReview().selectedPath() == picture && !store.diffReview().isLoading() &&
                       preview.before().readyPreview() != nullptr &&
                       preview.after().readyPreview() != nullptr;
            }));
            QTest::qWait(300);
            const std::string name = std::string("compare-picture-") + (dark ? "dark-" : "light-") +
                                     std::to_string(size.width()) + ".png";
            EXPECT_TRUE(testing::saveGrab(window, *shots, name));
            window.close();
            QApplication::setPalette(original);
        }
    }
}

} // namespace compare_screenshots
} // namespace vandrel
