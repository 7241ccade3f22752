#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Tags/tests/TagTestSupport.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace vandrel {
namespace tag_screenshots {

using tag_testing::TagFixture;
using testing::eventually;

class TagScreenshots : public TagFixture {
protected:
    // The window with the sheet drawn where a sheet stands, centred under the window's top edge.
    static bool saveOverWindow(QWidget& window, QWidget& sheet, const std::filesystem::path& folder,
                               const std::string& name) {
        QPixmap picture = window.grab();
        {
            QPainter painter(&picture);
            painter.drawPixmap((window.width() - sheet.width()) / 2, 0, sheet.grab());
        }
        return picture.save(QString::fromStdString((folder / name).string()));
    }
};

// The editor's review of moving an annotated tag, and the push sheet ready and after a refused push,
// light and dark, for people to look at; runs only when VANDREL_TAG_SHOTS names the folder to write
// them to.
TEST_F(TagScreenshots, MoveReviewAndPushSheet) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_TAG_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_TAG_SHOTS is not set";
    }
    repository_.createTag("release/2.4", first_, "Release 2.4\n\nFixes the importer.");
    opened();
    auto* theme = new VandrelTheme(window_.get());
    theme->attach(window_.get());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    for (const bool dark : {false, true}) {
        const QPalette original = QApplication::palette();
        if (dark) {
            QApplication::setPalette(testing::darkPalette());
        }
        const std::string suffix = dark ? "-dark.png" : "-light.png";

        tags().presentCreate(TagDraft{}, true);
        ASSERT_TRUE(eventually([&] { return editor() != nullptr && tags().creationPreview().has_value(); }));
        TagEditor& sheet = *editor();
        QTest::keyClicks(sheet.nameField(), QStringLiteral("release/2.4"));
        ASSERT_TRUE(eventually([&] { return tags().collision().has_value(); }));
        sheet.annotationField()->setPlainText(
            QStringLiteral("Release 2.4\n\nFixes the importer and the exporter."));
        ASSERT_TRUE(eventually([&] { return tags().canReviewMove(); }));
        tags().reviewMove();
        ASSERT_TRUE(eventually([&] { return sheet.sheetTitle() == QStringLiteral("Move Local Tag"); }));
        QTest::qWait(200);
        EXPECT_TRUE(testing::saveGrab(sheet, *shots, "tag-move-review" + suffix));
        tags().dismissCreate();
        ASSERT_TRUE(eventually([&] { return editor() == nullptr; }));

        tags().presentPush(listed("release/2.4"));
        ASSERT_TRUE(
            eventually([&] { return pushSheet() != nullptr && pushSheet()->pushButton()->isEnabled(); }));
        QTest::qWait(200);
        EXPECT_TRUE(testing::saveGrab(*pushSheet(), *shots, "tag-push" + suffix));
        installRemoteHook(*origin_, "echo 'remote: pushes are closed for the release freeze' >&2\nexit 1");
        pushSheet()->pushButton()->click();
        ASSERT_TRUE(eventually([&] { return !tags().isPerforming() && tags().pushError().has_value(); }));
        ASSERT_TRUE(
            eventually([&] { return pushSheet()->pushButton()->text() == QStringLiteral("Retry Push"); }));
        QTest::qWait(200);
        EXPECT_TRUE(testing::saveGrab(*pushSheet(), *shots, "tag-push-refused" + suffix));
        installRemoteHook(*origin_, "exit 0");
        tags().dismissPush();
        ASSERT_TRUE(eventually([&] { return pushSheet() == nullptr; }));
        QApplication::setPalette(original);
    }
}

// The New Tag sheet over windows of 1600 by 1000 and 1024 by 700, light and dark: a name that collides
// with an annotated tag (Review Move… disabled, its reason under the annotation), and the editor the
// sheet returns to when the tag moves while its move waits for confirmation. Runs only when
// VANDREL_TAG_SHOTS names the folder to write them to.
TEST_F(TagScreenshots, NewTagSheetOverBothWindowSizes) {
    const std::optional<std::filesystem::path> shots = testing::screenshotFolder("VANDREL_TAG_SHOTS");
    if (!shots) {
        GTEST_SKIP() << "VANDREL_TAG_SHOTS is not set";
    }
    repository_.createTag("release/2.4", first_, "Release 2.4\n\nFixes the importer.");
    opened();
    auto* theme = new VandrelTheme(window_.get());
    theme->attach(window_.get());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    for (const QSize size : {QSize(1600, 1000), QSize(1024, 700)}) {
        window_->resize(size);
        for (const bool dark : {false, true}) {
            const QPalette original = QApplication::palette();
            if (dark) {
                QApplication::setPalette(testing::darkPalette());
            }
            const std::string suffix = "-" + std::to_string(size.width()) + "x" +
                                       std::to_string(size.height()) + (dark ? "-dark.png" : "-light.png");
            tags().presentCreate(TagDraft{}, true);
            ASSERT_TRUE(
                eventually([&] { return editor() != nullptr && tags().creationPreview().has_value(); }));
            TagEditor& sheet = *editor();
            QTest::keyClicks(sheet.nameField(), QStringLiteral("release/2.4"));
            ASSERT_TRUE(eventually([&] { return tags().collision().has_value(); }));
            QTest::qWait(200);
            EXPECT_TRUE(saveOverWindow(*window_, sheet, *shots, "tag-new-collision" + suffix));

            sheet.annotationField()->setPlainText(QStringLiteral("Release 2.4\n\nFixes the importer again."));
            ASSERT_TRUE(eventually([&] { return tags().canReviewMove(); }));
            tags().reviewMove();
            ASSERT_TRUE(eventually([&] { return sheet.sheetTitle() == QStringLiteral("Move Local Tag"); }));
            QTest::qWait(200);
            EXPECT_TRUE(saveOverWindow(*window_, sheet, *shots, "tag-move-confirm" + suffix));
            // A message of its own each time, so each move makes a new tag object.
            repository_.git({"tag", "-f", "-a", "-m", "Moved elsewhere" + suffix, "release/2.4", first_});
            refreshTags();
            ASSERT_TRUE(eventually([&] { return sheet.sheetTitle() == QStringLiteral("New Tag"); }));
            QTest::qWait(200);
            EXPECT_TRUE(saveOverWindow(*window_, sheet, *shots, "tag-moved-outside" + suffix));
            tags().dismissCreate();
            ASSERT_TRUE(eventually([&] { return editor() == nullptr; }));
            QApplication::setPalette(original);
        }
    }
}

} // namespace tag_screenshots
} // namespace vandrel
