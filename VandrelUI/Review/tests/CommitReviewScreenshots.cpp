/*
 * Drives a repository window into chosen review states and saves pictures of it for people to look
 * at. Each test first writes commits into repository_, then has shootLightAndDark hand it a
 * window, selects the commit in the history section, waits until the review has loaded, and only
 * then grabs the window. The checks cover reaching that state and writing the file; the pictures
 * are not compared with anything. Loading runs on its own time, so a selection must be followed by
 * a wait before its result is used.
 */
#include "VandrelUI/Diff/DiffToolbar.hpp"
#include "VandrelUI/Diff/ImagePreviewSurface.hpp"
#include "VandrelUI/Diff/RepositoryDiffStore.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Review/CommitReviewDetail.hpp"
#include "VandrelUI/Review/CommitReviewStore.hpp"
#include "VandrelUI/Review/DiffFileRail.hpp"
#include "VandrelUI/Workspace/tests/WorkspaceScreenshotSupport.hpp"

#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>

namespace vandrel {
namespace commit_review_screenshots {

using namespace store_testing;
using testing::eventually;

// Adds nothing to its base; it gives these tests a suite name of their own.
class CommitReviewScreenshots : public WorkspaceScreenshotTests {};

// A repository window reviewing a History commit, light and dark, for people to look at; runs only
// when VANDREL_REVIEW_SHOTS names the folder to write them to.
TEST_F(CommitReviewScreenshots, WindowReviewingACommit) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_REVIEW_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_REVIEW_SHOTS is not set";
    }
    const std::filesystem::path& folder = *shots;
    repository_.writeFile("src/app/main.cpp", "int main() {\n    return 0;\n}\n");
    repository_.writeFile("README.md", "Storefront\n");
    repository_.stageAll();
    repository_.commit("Start the storefront");
    // The reviewed commit modifies two files and adds a third, which is the row count the rail is
    // awaited with below. A file added here changes that number too.
    repository_.writeFile(
        "src/app/main.cpp",
        "#include <cstdio>\n\nint main() {\n    std::puts(\"storefront\");\n    return 0;\n}\n");
    repository_.writeFile("src/app/catalog/ProductCatalog.cpp",
                          "// The products on sale.\nint productCount = 12;\n");
    repository_.writeFile("README.md", "Storefront\n\nA small shop.\n");
    repository_.stageAll();
    const std::string reviewed = repository_.commit("Greet the shop's visitors and count the products");
    repository_.createTag("v0.2");

    shootLightAndDark(
        QSize(1500, 820), [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store, bool dark) {
            store->selectSection(RepositorySection::history);
            store->selectCommit(GitObjectID{reviewed});
            CommitReviewDetail* detail = nullptr;
            // The detail is looked up again on each try, since it may not exist yet when the
            // commit is selected. A failing ASSERT returns from this callback alone and not from
            // the test, but it does keep the lines below from using a null detail.
            ASSERT_TRUE(eventually([&] {
                detail = window.findChild<CommitReviewDetail*>("vandrel.review.detail");
                return detail != nullptr && detail->isVisible() && detail->rail() != nullptr &&
                       detail->rail()->model()->rowCount() == 3;
            }));
            detail->review().selectPath(RepositoryPath::fromBytes("src/app/main.cpp"));
            ASSERT_TRUE(eventually([&] { return detail->review().document() != nullptr; }));
            // A loaded document does not mean a painted one, so the event loop gets 300 ms to lay
            // out and paint before the grab.
            QTest::qWait(300);
            const std::string name = dark ? "commit-review-dark.png" : "commit-review-light.png";
            EXPECT_TRUE(testing::saveGrab(window, folder, name));
        });
}

// A picture with transparent corners, a shaded disc and, in its later version, a bar across it.
QImage artwork(int width, int height, QColor tint, bool withBar) {
    QImage image(width, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be filled before painting. What the disc and
    // bar leave uncovered stays transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre lies up and left of the disc's, which makes the shading look lit from
    // there. At 240 × 180 it sits at (96, 72) with a radius of 108, while the disc fills 192 × 144
    // from (24, 18).
    QRadialGradient gradient(width * 0.4, height * 0.4, std::min(width, height) * 0.6);
    gradient.setColorAt(0, tint.lighter(160));
    gradient.setColorAt(1, tint);
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(width * 0.1, height * 0.1, width * 0.8, height * 0.8));
    if (withBar) {
        // An alpha of 200 out of 255 lets the disc show through the bar a little.
        painter.setBrush(QColor(40, 40, 40, 200));
        painter.drawRoundedRect(QRectF(width * 0.15, height * 0.7, width * 0.7, height * 0.12), 6, 6);
    }
    return image;
}

// A repository window reviewing a History commit that changes a picture, with the picture's options
// open in the diff toolbar, light and dark; runs only when VANDREL_REVIEW_SHOTS names the folder.
TEST_F(CommitReviewScreenshots, WindowPreviewingACommitsPictureWithItsOptionsOpen) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_REVIEW_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_REVIEW_SHOTS is not set";
    }
    repository_.writeFile("README.md", "Storefront\n");
    repository_.writeFile("art/logo.png", testing::pngFile(artwork(240, 180, QColor(200, 60, 60), false)));
    repository_.stageAll();
    repository_.commit("Add the storefront's logo");
    // Size, tint and bar all differ from the first version, 320 × 200 against 240 × 180, so the
    // two sides cannot be mistaken for each other in the shot.
    repository_.writeFile("art/logo.png", testing::pngFile(artwork(320, 200, QColor(40, 110, 210), true)));
    repository_.stageAll();
    const std::string reviewed = repository_.commit("Recolour the logo and give it a name bar");

    shootLightAndDark(QSize(1800, 860), [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store,
                                            bool dark) {
        store->selectSection(RepositorySection::history);
        store->selectCommit(GitObjectID{reviewed});
        CommitReviewDetail* detail = nullptr;
        // No path is selected here: the commit changes one file, and the wait lasts until the
        // review has selected it by itself. Both sides must be ready and the options visible,
        // because the code below uses the options without another check.
        ASSERT_TRUE(eventually([&] {
            detail = window.findChild<CommitReviewDetail*>("vandrel.review.detail");
            if (detail == nullptr || !detail->isVisible()) {
                return false;
            }
            const RepositoryImagePreviewStore& pictures = detail->review().diff().imagePreview();
            return detail->review().selectedPath() == RepositoryPath::fromText("art/logo.png") &&
                   pictures.before().readyPreview() != nullptr &&
                   pictures.after().readyPreview() != nullptr &&
                   detail->toolbar()->imageOptions() != nullptr &&
                   detail->toolbar()->imageOptions()->isVisible();
        }));
        QTest::qWait(300);
        ImagePreviewOptions* options = detail->toolbar()->imageOptions();
        QMenu* menu = options->menu();
        // popup returns at once, whereas exec would hold the test here until someone closed the
        // menu.
        menu->popup(options->mapToGlobal(QPoint(0, options->height())));
        ASSERT_TRUE(eventually([&] { return menu->isVisible(); }));
        QTest::qWait(300);
        // The menu is a window of its own, which the offscreen screen may move: it is drawn into the
        // window's picture under its button.
        QPixmap picture = window.grab();
        const QPixmap shownMenu = menu->grab();
        // The button's lower left corner is taken in the window's coordinates, the same ones the
        // grabbed picture uses.
        const QPoint below = options->mapTo(&window, QPoint(0, options->height()));
        QPainter painter(&picture);
        // Moves the menu left when it would run over the picture's right edge: in a picture 1800
        // wide, a menu 300 wide under a button at 1600 is drawn at 1500.
        painter.drawPixmap(std::min(below.x(), picture.width() - shownMenu.width()), below.y(), shownMenu);
        // Painting has to end before the pixmap is saved.
        painter.end();
        const std::string name = dark ? "history-picture-dark.png" : "history-picture-light.png";
        EXPECT_TRUE(picture.save(QString::fromStdString((*shots / name).string())));
        // Closes the menu, so that no open popup outlasts the callback.
        menu->hide();
    });
}

// A GIF whose logical screen is 65,535 × 65,535 pixels, holding one 2 × 2 frame at its top left.
std::string gifOnAVastScreen() {
    // The length is passed because the data contains zero bytes, and a string built from the
    // pointer alone would end at the first of them. The four pieces hold 13 + 6 + 10 + 7 = 36
    // bytes, so a change to any of them must change the count as well.
    return std::string("GIF89a\xFF\xFF\xFF\xFF\x80\x00\x00"
                       "\xFF\x00\x00\x00\x00\xFF"
                       "\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00"
                       "\x02\x03\x04\x08\x14\x00\x3B",
                       36);
}

// A repository window reviewing a History commit that animates a picture and adds a GIF too large to
// preview, at 1600 × 1000 and 1024 × 700, light and dark; runs only when VANDREL_REVIEW_SHOTS names
// the folder.
TEST_F(CommitReviewScreenshots, WindowPreviewingAnAnimatedPictureAndAnOversizedGif) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_REVIEW_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_REVIEW_SHOTS is not set";
    }
    repository_.writeFile("art/spinner.png", testing::pngFile(artwork(240, 180, QColor(200, 60, 60), false)));
    repository_.stageAll();
    repository_.commit("Add the spinner");
    repository_.writeFile("art/spinner.png",
                          testing::animatedPngFile({artwork(240, 180, QColor(200, 60, 60), true),
                                                    artwork(240, 180, QColor(60, 160, 80), true),
                                                    artwork(240, 180, QColor(40, 110, 210), true)}));
    // The banner first appears in this commit and so has no earlier version, which is why the wait
    // below looks at the after side only.
    repository_.writeFile("art/banner.gif", gifOnAVastScreen());
    repository_.stageAll();
    const std::string reviewed = repository_.commit("Animate the spinner and add a banner");

    // Two sizes, two appearances and two files make eight pictures. Size and appearance are part
    // of each name, as in "history-animated-png-1600x1000-dark.png", so none overwrites another.
    for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
        const std::string dimensions = std::to_string(size.width()) + "x" + std::to_string(size.height());
        shootLightAndDark(size, [&](QWidget& window, const std::shared_ptr<RepositoryStore>& store,
                                    bool dark) {
            store->selectSection(RepositorySection::history);
            store->selectCommit(GitObjectID{reviewed});
            CommitReviewDetail* detail = nullptr;
            ASSERT_TRUE(eventually([&] {
                detail = window.findChild<CommitReviewDetail*>("vandrel.review.detail");
                return detail != nullptr && detail->isVisible() && detail->rail() != nullptr &&
                       detail->rail()->model()->rowCount() == 2;
            }));
            // Both pairs deduce to two character pointers, which gives the braced list the single
            // element type it needs.
            for (const auto& [path, name] : {std::pair{"art/spinner.png", "animated-png"},
                                             std::pair{"art/banner.gif", "oversized-gif"}}) {
                detail->review().selectPath(RepositoryPath::fromText(path));
                // The init-capture gives the lambda a plain copy of the pointer, as some compilers
                // refuse to capture a structured binding itself. The selected path is checked
                // along with the state, because in the second round the state could still be the
                // spinner's. Either a preview or a message ends the wait, so a file that cannot be
                // previewed does not run into the timeout.
                ASSERT_TRUE(eventually([&, path = path] {
                    const ImagePreviewLoadState& after = detail->review().diff().imagePreview().after();
                    return detail->review().selectedPath() == RepositoryPath::fromText(path) &&
                           (after.readyPreview() != nullptr || after.unavailableMessage() != nullptr);
                }));
                QTest::qWait(300);
                const std::string file =
                    std::string("history-") + name + "-" + dimensions + (dark ? "-dark.png" : "-light.png");
                // EXPECT lets the loop go on after a failed save, so the remaining pictures are
                // still written.
                EXPECT_TRUE(testing::saveGrab(window, *shots, file));
            }
        });
    }
}

} // namespace commit_review_screenshots
} // namespace vandrel
