#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"
#include "VandrelUI/Diff/tests/FileCopyAccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/ContentUnavailableView.hpp"
#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/PaintedTextRecorder.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorPanes.hpp"
#include "VandrelUI/Sync/tests/SyncTestSupport.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace vandrel {
namespace navigator_pane_tests {

using testing::eventually;

// The sync fixture's repository (upstream origin, a bare remote) with a submodule taken from a local
// library repository and deinitialised again, a commit with a Git LFS file that origin does not have
// yet, and a second bare remote "backup" that sorts before origin.
class NavigatorPaneTests : public sync_testing::SyncFixture {
protected:
    NavigatorPaneTests() {
        library_.commitFile("lib.txt", "library\n", "library");
        // Submodules from local paths need the file protocol, for the test's Git and the window's.
        repository_.git({"config", "--global", "protocol.file.allow", "always"});
        repository_.git({"submodule", "--quiet", "add", library_.path().string(), "libs/core"});
        repository_.git({"commit", "--quiet", "-m", "Add the library"});
        repository_.git({"submodule", "--quiet", "deinit", "-f", "libs/core"});

        runsGitLFS_ = true;
        repository_.git({"lfs", "install", "--local"});
        repository_.writeFile(".gitattributes", "*.bin filter=lfs diff=lfs merge=lfs -text\n");
        repository_.writeFile("data.bin", "large content\n");
        repository_.stage({".gitattributes", "data.bin"});
        repository_.commit("Track data in LFS");
        repository_.addRemote("backup", backup_.path().string());
    }

    // The pane's row whose first line starts with `name`.
    static int rowNamed(RepositoryPaneBase& pane, const std::string& name) {
        for (int row = 0; row < pane.list().count(); ++row) {
            if (pane.list().item(row)->text().toStdString().starts_with(name)) {
                return row;
            }
        }
        return -1;
    }
    static std::string rowText(RepositoryPaneBase& pane, int row) {
        return row < 0 ? std::string() : pane.list().item(row)->text().toStdString();
    }

    // Triggers the row's context-menu item titled `title`; false when the menu has no such enabled item.
    static bool choose(RepositoryPaneBase& pane, int row, const char* title) {
        std::unique_ptr<QMenu> menu(pane.menuForRow(row, &pane));
        if (!menu) {
            return false;
        }
        for (QAction* action : menu->actions()) {
            if (action->text() == QString::fromUtf8(title) && action->isEnabled()) {
                action->trigger();
                return true;
            }
        }
        return false;
    }

    static std::filesystem::path lfsObjects(const testing::TemporaryRepository& remote) {
        return remote.path() / "lfs" / "objects";
    }
    static bool holdsFiles(const std::filesystem::path& folder) {
        if (!std::filesystem::exists(folder)) {
            return false;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                return true;
            }
        }
        return false;
    }

    testing::TemporaryRepository library_ = testing::TemporaryRepository::create();
    testing::TemporaryRepository backup_ = testing::TemporaryRepository::createBare();
};

TEST_F(NavigatorPaneTests, FetchAndPruneReadsFetchedJustNowAndDropsBranchesGoneFromTheRemote) {
    remote_->git({"branch", "gone", branch_});
    repository_.git({"fetch", "--quiet", "origin"});
    remote_->git({"branch", "-D", "gone"});
    startedStore();
    RemoteListPane pane(*store_);
    pane.show();
    const int origin = rowNamed(pane, "origin");
    ASSERT_GE(origin, 0);
    EXPECT_NE(rowText(pane, origin).find("Never fetched by Vandrel"), std::string::npos)
        << rowText(pane, origin);

    ASSERT_TRUE(choose(pane, origin, RepositoryPaneText::fetchAndPrune));
    settled();
    EXPECT_EQ(store_->errorMessage(), std::nullopt);
    EXPECT_TRUE(eventually([&] {
        return rowText(pane, rowNamed(pane, "origin")).find("Fetched by Vandrel just now") !=
               std::string::npos;
    })) << rowText(pane, rowNamed(pane, "origin"));
    EXPECT_EQ(repository_.git({"branch", "-r"}).find("origin/gone"), std::string::npos);
    // Only the fetched remote reads as fetched.
    EXPECT_NE(rowText(pane, rowNamed(pane, "backup")).find("Never fetched by Vandrel"), std::string::npos);
}

TEST_F(NavigatorPaneTests, PublishCurrentBranchOpensTheReviewForTheRemoteOfItsRow) {
    startedStore();
    RemoteListPane pane(*store_);
    for (const std::string remote : {"backup", "origin"}) {
        SCOPED_TRACE(remote);
        sync_->setPendingUpstreamDraft(std::nullopt);
        ASSERT_TRUE(choose(pane, rowNamed(pane, remote), RepositoryPaneText::publishCurrentBranch));
        const std::optional<UpstreamDraft> draft = sync_->pendingUpstreamDraft();
        ASSERT_TRUE(draft);
        EXPECT_EQ(draft->remoteName, remote);
        EXPECT_EQ(draft->branchName, branch_);
        EXPECT_TRUE(std::holds_alternative<UpstreamDraftIntent::Publish>(draft->intent.value));
    }
}

TEST_F(NavigatorPaneTests, ARemotesRowFollowsAFetchTheWindowItselfDidNotStart) {
    startedStore();
    RemoteListPane pane(*store_);
    ASSERT_NE(rowText(pane, rowNamed(pane, "backup")).find("Never fetched by Vandrel"), std::string::npos);
    // An automatic fetch reports to the sync store alone.
    const RepositoryCommand fetch = RepositoryCommand::of(RepositoryCommand::FetchTarget{
        .target = FetchTarget::remote(GitRemoteName::make("backup").value()), .prune = false});
    sync_->handleOperationEvent(RepositoryOperationEvent::forCommand(
        UUID::random(), fetch, RepositoryOperationSource::automatic, RepositoryOperationPhase::started()));
    EXPECT_TRUE(eventually([&] {
        return rowText(pane, rowNamed(pane, "backup")).find("Fetching\u2026") != std::string::npos;
    })) << rowText(pane, rowNamed(pane, "backup"));
}

// A remote's row is its name in the headline font with its state at the end of the line, in the
// secondary colour or, for a failure, the modified colour, beside a turning indicator while a fetch
// runs; its addresses follow on caption lines under their labels.
TEST_F(NavigatorPaneTests, ARemotesRowShowsItsStateBesideItsNameAndAFailureInTheModifiedColour) {
    startedStore();
    RemoteListPane pane(*store_);
    pane.resize(900, 400);
    pane.show();
    const auto report = [&](const char* remote, RepositoryOperationPhase phase) {
        sync_->handleOperationEvent(RepositoryOperationEvent::forCommand(
            UUID::random(),
            RepositoryCommand::of(RepositoryCommand::FetchTarget{
                .target = FetchTarget::remote(GitRemoteName::make(remote).value()), .prune = false}),
            RepositoryOperationSource::automatic, std::move(phase)));
    };
    report("backup", RepositoryOperationPhase::failed(RepositoryOperationFailureKind::unknown, "refused"));
    report("origin", RepositoryOperationPhase::started());
    ASSERT_TRUE(eventually([&] {
        return rowText(pane, rowNamed(pane, "backup")).find("Fetch failed") != std::string::npos &&
               rowText(pane, rowNamed(pane, "origin")).find("Fetching\u2026") != std::string::npos;
    }));

    QListWidget& list = pane.list();
    const VandrelAppearance appearance = VandrelAppearance::fromPalette(list.palette());
    const auto colourOf = [](const QLabel& label) { return label.palette().color(label.foregroundRole()); };
    struct Case {
        const char* remote;
        const char* status;
        VandrelDesign::ColorRole colour;
        bool fetching;
    };
    for (const Case& test :
         {Case{"backup", "Fetch failed", VandrelDesign::ColorRole::modified, false},
          Case{"origin", "Fetching\u2026", VandrelDesign::ColorRole::textSecondary, true}}) {
        SCOPED_TRACE(test.remote);
        QWidget* row = list.itemWidget(list.item(rowNamed(pane, test.remote)));
        ASSERT_NE(row, nullptr);
        auto* name = row->findChild<QLabel*>("vandrel.remotes.name");
        auto* status = row->findChild<QLabel*>("vandrel.remotes.status");
        auto* label = row->findChild<QLabel*>("vandrel.remotes.addressLabel");
        auto* indicator = row->findChild<QWidget*>("vandrel.remotes.fetching");
        ASSERT_TRUE(name && status && label && indicator);
        EXPECT_EQ(name->text(), test.remote);
        EXPECT_EQ(status->text(), QString::fromUtf8(test.status));
        EXPECT_EQ(label->text(), "Fetch");
        EXPECT_GE(name->font().weight(), QFont::DemiBold);
        EXPECT_EQ(colourOf(*status), VandrelDesign::color(test.colour, appearance));
        EXPECT_GT(status->mapTo(row, QPoint(0, 0)).x(), name->mapTo(row, QPoint(0, 0)).x());
        EXPECT_NEAR(status->font().pointSizeF(), list.font().pointSizeF() * 0.85, 0.01);
        EXPECT_NEAR(label->font().pointSizeF(), list.font().pointSizeF() * 0.85, 0.01);
        EXPECT_GT(label->mapTo(row, QPoint(0, 0)).y(), name->mapTo(row, QPoint(0, 0)).y());
        EXPECT_EQ(colourOf(*label),
                  VandrelDesign::color(VandrelDesign::ColorRole::textSecondary, appearance));
        // The running fetch's indicator, beside the status.
        EXPECT_EQ(indicator->isVisible(), test.fetching);
        // The row covers its item, so that the status sits at the end of the line, whole.
        EXPECT_EQ(row->geometry(), list.visualItemRect(list.item(rowNamed(pane, test.remote))));
        EXPECT_GE(status->width(), status->sizeHint().width());
    }
    // In the dark appearance the texts take its colours.
    pane.setPalette(testing::darkPalette());
    const VandrelAppearance dark = VandrelAppearance::fromPalette(pane.palette());
    QWidget* backup = list.itemWidget(list.item(rowNamed(pane, "backup")));
    EXPECT_EQ(colourOf(*backup->findChild<QLabel*>("vandrel.remotes.name")),
              pane.palette().color(QPalette::Text));
    EXPECT_EQ(colourOf(*backup->findChild<QLabel*>("vandrel.remotes.status")),
              VandrelDesign::color(VandrelDesign::ColorRole::modified, dark));
}

// A remote row's texts, from its name to its addresses, can be selected with the pointer and copied
// exactly as shown ("&" and markup included); none is a Tab stop, a context click on one opens the
// row's menu, and a change of the remote's state keeps the selection and the keyboard where they are.
TEST_F(NavigatorPaneTests, ARemotesNameAndAddressesCanBeSelectedAndCopied) {
    repository_.addRemote("upstream", "https://example.com/R&D/<b>tools</b>.git");
    startedStore();
    RemoteListPane pane(*store_);
    pane.resize(900, 400);
    pane.show();
    ASSERT_TRUE(eventually([&] { return rowNamed(pane, "upstream") >= 0; }));
    QWidget* row = pane.list().itemWidget(pane.list().item(rowNamed(pane, "upstream")));
    ASSERT_NE(row, nullptr);
    auto* name = row->findChild<QLabel*>("vandrel.remotes.name");
    auto* status = row->findChild<QLabel*>("vandrel.remotes.status");
    auto* address = row->findChild<QLabel*>("vandrel.remotes.address");
    ASSERT_TRUE(name && status && address);
    const QString shown =
        QString::fromStdString(RemoteAddressDisplay::displayText("https://example.com/R&D/<b>tools</b>.git"));
    EXPECT_EQ(address->text(), shown);
    for (QLabel* text : row->findChildren<QLabel*>()) {
        if (text->pixmap().isNull()) {
            SCOPED_TRACE(text->objectName().toStdString() + " " + text->text().toStdString());
            EXPECT_EQ(text->textFormat(), Qt::PlainText);
            EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
            EXPECT_FALSE(text->focusPolicy() & Qt::TabFocus);
        }
    }

    // A double click selects the name; the copy key copies it.
    QTest::mouseDClick(name, Qt::LeftButton, {}, name->rect().center());
    EXPECT_EQ(name->selectedText(), "upstream");
    QTest::keyClick(name, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "upstream");
    address->setFocus(Qt::MouseFocusReason);
    address->setSelection(0, static_cast<int>(shown.size()));
    QTest::keyClick(address, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), shown);

    // A fetch of the remote starts, then fails for want of a network: its status changes, and is shown
    // whole; its texts and the keyboard stay.
    const auto report = [&](RepositoryOperationPhase phase) {
        sync_->handleOperationEvent(RepositoryOperationEvent::forCommand(
            UUID::random(),
            RepositoryCommand::of(RepositoryCommand::FetchTarget{
                .target = FetchTarget::remote(GitRemoteName::make("upstream").value()), .prune = false}),
            RepositoryOperationSource::automatic, std::move(phase)));
    };
    for (const auto& [phase, expected] : std::vector<std::pair<RepositoryOperationPhase, QString>>{
             {RepositoryOperationPhase::started(), "Fetching\u2026"},
             {RepositoryOperationPhase::failed(RepositoryOperationFailureKind::network, "offline"),
              "Offline \u2014 automatic retry is scheduled"}}) {
        const QString text = expected;
        SCOPED_TRACE(text.toStdString());
        const QPointer<QLabel> kept(address);
        const QPointer<QLabel> keptStatus(status);
        report(phase);
        ASSERT_TRUE(eventually([&] {
            return rowText(pane, rowNamed(pane, "upstream")).find(text.toStdString()) != std::string::npos;
        }));
        ASSERT_TRUE(kept && keptStatus) << "the row was made anew";
        EXPECT_EQ(status->text(), text);
        EXPECT_GE(status->width(), status->sizeHint().width());
        EXPECT_EQ(QApplication::focusWidget(), address);
        EXPECT_EQ(address->selectedText(), shown);
    }

    // A context click on the name opens the row's own menu.
    QContextMenuEvent click(QContextMenuEvent::Mouse, name->rect().center(),
                            name->mapToGlobal(name->rect().center()));
    QApplication::sendEvent(name, &click);
    QMenu* menu = nullptr;
    ASSERT_TRUE(eventually([&] {
        for (QMenu* shownMenu : pane.findChildren<QMenu*>()) {
            if (shownMenu->isVisible()) {
                menu = shownMenu;
            }
        }
        return menu != nullptr;
    }));
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().front()->text(), RepositoryPaneText::fetchAndPrune);
    menu->close();
}

// When the address the keyboard is in changes, its row is made anew and the keyboard stays in the list
// rather than going on to whatever follows the pane.
TEST_F(NavigatorPaneTests, TheKeyboardInARemotesChangedRowStaysInTheList) {
    startedStore();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pane = new RemoteListPane(*store_, &window);
    layout->addWidget(pane);
    auto* after = new QLineEdit(&window);
    layout->addWidget(after);
    window.resize(900, 400);
    window.show();
    testing::activate(window);
    ASSERT_TRUE(eventually([&] { return rowNamed(*pane, "backup") >= 0; }));
    QWidget* row = pane->list().itemWidget(pane->list().item(rowNamed(*pane, "backup")));
    ASSERT_NE(row, nullptr);
    auto* address = row->findChild<QLabel*>("vandrel.remotes.address");
    ASSERT_NE(address, nullptr);
    address->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), address);

    repository_.git({"remote", "set-url", "backup", "https://example.com/elsewhere.git"});
    refreshed();
    ASSERT_TRUE(eventually(
        [&] { return rowText(*pane, rowNamed(*pane, "backup")).find("elsewhere") != std::string::npos; }));
    EXPECT_EQ(QApplication::focusWidget(), &pane->list());
}

// The Remotes pane with a failed, a running and a new remote, and the Submodules pane, light and dark;
// runs only when VANDREL_SHOT_DIRECTORY names the folder to write them to.
TEST_F(NavigatorPaneTests, SavesRemotesAndSubmodulesPaneScreenshotsWhenAsked) {
    const auto folder = testing::screenshotFolder("VANDREL_SHOT_DIRECTORY");
    if (!folder) {
        GTEST_SKIP() << "set VANDREL_SHOT_DIRECTORY to save screenshots";
    }
    repository_.addRemote("upstream", "https://user:secret@example.com/team/storefront.git");
    repository_.git({"remote", "set-url", "--push", "upstream", "git@example.com:team/storefront.git"});
    startedStore();
    RemoteListPane pane(*store_);
    pane.resize(640, 300);
    pane.show();
    const auto report = [&](const char* remote, RepositoryOperationPhase phase) {
        sync_->handleOperationEvent(RepositoryOperationEvent::forCommand(
            UUID::random(),
            RepositoryCommand::of(RepositoryCommand::FetchTarget{
                .target = FetchTarget::remote(GitRemoteName::make(remote).value()), .prune = false}),
            RepositoryOperationSource::automatic, std::move(phase)));
    };
    report("backup", RepositoryOperationPhase::failed(RepositoryOperationFailureKind::network, "offline"));
    report("origin", RepositoryOperationPhase::started());
    ASSERT_TRUE(eventually([&] { return pane.list().count() == 3 && rowNamed(pane, "upstream") >= 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::saveGrab(pane, *folder, "remotes-pane-light.png"));
    pane.setPalette(testing::darkPalette());
    pane.setAutoFillBackground(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::saveGrab(pane, *folder, "remotes-pane-dark.png"));

    SubmoduleListPane submodules(*store_);
    submodules.resize(640, 200);
    submodules.show();
    ASSERT_TRUE(eventually([&] { return submodules.list().count() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::saveGrab(submodules, *folder, "submodules-pane-light.png"));
    submodules.setPalette(testing::darkPalette());
    submodules.setAutoFillBackground(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(testing::saveGrab(submodules, *folder, "submodules-pane-dark.png"));
}

TEST_F(NavigatorPaneTests, InitializeAndUpdateCheckOutTheRealSubmodule) {
    startedStore();
    SubmoduleListPane pane(*store_);
    pane.show();
    ASSERT_EQ(pane.list().count(), 1);
    EXPECT_NE(rowText(pane, 0).find("Not initialized"), std::string::npos) << rowText(pane, 0);
    // A screen reader hears the state as the row's value.
    const auto spokenValue = [&] {
        QAccessibleInterface* spoken =
            testing::findAccessibleNamed(&pane.list(), pane.list().item(0)->text());
        return spoken != nullptr ? spoken->text(QAccessible::Value).toStdString() : std::string("(no row)");
    };
    EXPECT_EQ(spokenValue(), "Not initialized");

    ASSERT_TRUE(choose(pane, 0, RepositoryPaneText::initialize));
    settled();
    EXPECT_EQ(store_->errorMessage(), std::nullopt);
    EXPECT_EQ(sync_testing::trimmed(repository_.git({"config", "--get", "submodule.libs/core.url"})),
              library_.path().string());
    EXPECT_FALSE(std::filesystem::exists(repository_.path() / "libs/core/lib.txt"));

    ASSERT_TRUE(choose(pane, 0, RepositoryPaneText::updateRecursively));
    settled();
    // The update may not have begun when the store last read as settled: wait for its checkout.
    EXPECT_TRUE(eventually([&] {
        return sync_testing::trimmed(repository_.git({"-C", "libs/core", "rev-parse", "HEAD"})) ==
               library_.headObjectID();
    }));
    settled();
    EXPECT_EQ(store_->errorMessage(), std::nullopt);
    // The row follows the refresh after the update, which can take a while on a loaded machine.
    EXPECT_TRUE(eventually([&] { return rowText(pane, 0).find("Current") != std::string::npos; }))
        << rowText(pane, 0);
    EXPECT_EQ(spokenValue(), "Current");
}

// A submodule row is the image of its state in the state's colour, then its path and under it the
// commit line (abbreviated object ID, state) in the caption font made monospaced, in the secondary colour.
TEST_F(NavigatorPaneTests, SubmoduleRowsShowTheirStateByImageAndTheirCommitLineInSmallSecondaryMonospace) {
    startedStore();
    SubmoduleListPane pane(*store_);
    pane.resize(900, 400);
    pane.show();
    ASSERT_EQ(pane.list().count(), 1);
    QListWidget& list = pane.list();
    const QPalette palette = list.palette();
    const VandrelAppearance appearance = VandrelAppearance::fromPalette(palette);
    const auto shape = [](const QPixmap& pixmap) {
        return pixmap.toImage().convertToFormat(QImage::Format_Alpha8);
    };
    const QColor secondary = VandrelDesign::color(VandrelDesign::ColorRole::textSecondary, appearance);
    struct Case {
        SubmoduleState state;
        const char* symbol;
        QColor colour;
    };
    for (const Case& test : {Case{SubmoduleState::current, "checkmark.circle",
                                  VandrelDesign::resolvedColor("VandrelSuccess", appearance, QColor())},
                             Case{SubmoduleState::uninitialized, "circle.dashed", secondary},
                             Case{SubmoduleState::checkoutDiffers, "arrow.triangle.2.circlepath",
                                  VandrelDesign::resolvedColor("VandrelModified", appearance, QColor())},
                             Case{SubmoduleState::conflicted, "exclamationmark.triangle",
                                  VandrelDesign::resolvedColor("VandrelConflict", appearance, QColor())},
                             Case{SubmoduleState::unknown, "questionmark.circle", secondary}}) {
        SCOPED_TRACE(test.symbol);
        const QPixmap image = SubmoduleListPane::stateImage(test.state, palette, 1);
        EXPECT_EQ(shape(image), shape(drawnSymbol(test.symbol, 16, Qt::black)));
        // Not the circle a name without a drawing of its own gets.
        EXPECT_NE(shape(image), shape(drawnSymbol("", 16, Qt::black)));
        const QImage pixels = image.toImage().convertToFormat(QImage::Format_ARGB32);
        int solid = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                // Thin strokes may cover no pixel whole.
                if (const QColor pixel = pixels.pixelColor(x, y); pixel.alpha() >= 160) {
                    ++solid;
                    EXPECT_LE(std::abs(pixel.red() - test.colour.red()) +
                                  std::abs(pixel.green() - test.colour.green()) +
                                  std::abs(pixel.blue() - test.colour.blue()),
                              6);
                }
            }
        }
        EXPECT_GT(solid, 0);
    }
    // The fixture's submodule is not initialised.
    const QListWidgetItem* row = list.item(0);
    EXPECT_EQ(shape(row->icon().pixmap(16, 16)), shape(drawnSymbol("circle.dashed", 16, Qt::black)));

    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.widget = &list;
    option.font = list.font();
    option.rect = list.visualItemRect(row);
    option.decorationSize = list.iconSize();
    testing::PaintedTextRecorder recorder(list.viewport()->size());
    {
        QPainter painter(&recorder);
        list.itemDelegate()->paint(&painter, option, list.model()->index(0, 0));
    }
    const auto path = recorder.textStartingWith("libs/core");
    const auto commit = recorder.textStartingWith(
        QString::fromStdString(store_->snapshot().submodules.front().objectID.abbreviated()));
    ASSERT_FALSE(path.text.isEmpty());
    ASSERT_FALSE(commit.text.isEmpty());
    EXPECT_TRUE(commit.text.endsWith("Not initialized")) << commit.text.toStdString();
    EXPECT_LT(path.origin.y(), commit.origin.y());
    EXPECT_GE(path.origin.x(), option.rect.left() + 16 + 8);
    EXPECT_EQ(path.colour, palette.color(QPalette::Text));
    EXPECT_TRUE(QFontInfo(commit.font).fixedPitch()) << commit.font.family().toStdString();
    EXPECT_NEAR(commit.font.pointSizeF(), list.font().pointSizeF() * 0.85, 0.01);
    EXPECT_EQ(commit.colour, secondary);
}

// A submodule row's menu ends, after a separator, with the two copies of its path, and an LFS file
// row's menu is those two copies: each puts the exact name or absolute path alone on the clipboard. The
// rows offer the same copies to assistive technology.
TEST_F(NavigatorPaneTests, SubmoduleAndLFSRowsCopyTheirFilesNameAndAbsolutePath) {
    startedStore();
    SubmoduleListPane submodules(*store_);
    LFSStatusPane lfs(*store_);
    ASSERT_TRUE(
        eventually([&] { return rowNamed(lfs, "data.bin") >= 0 && rowNamed(submodules, "libs/core") >= 0; }));
    const std::string root = store_->snapshot().repositoryURL.path();
    struct Case {
        RepositoryPaneBase* pane;
        std::string path;
        std::string filename;
    };
    for (const Case& row : {Case{&submodules, "libs/core", "core"}, Case{&lfs, "data.bin", "data.bin"}}) {
        SCOPED_TRACE(row.path);
        const int index = rowNamed(*row.pane, row.path);
        std::unique_ptr<QMenu> menu(row.pane->menuForRow(index, row.pane));
        ASSERT_TRUE(menu);
        QList<QAction*> items = menu->actions();
        ASSERT_GE(items.size(), 2);
        EXPECT_EQ(items.at(items.size() - 2)->objectName(), "vandrel.file.copyFilename");
        EXPECT_EQ(items.back()->objectName(), "vandrel.file.copyPath");
        if (row.pane == &submodules) {
            ASSERT_GE(items.size(), 3);
            EXPECT_TRUE(items.at(items.size() - 3)->isSeparator());
        } else {
            EXPECT_EQ(items.size(), 2);
        }
        ASSERT_TRUE(choose(*row.pane, index, "Copy Filename"));
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), row.filename);
        ASSERT_TRUE(choose(*row.pane, index, "Copy File Path"));
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), root + "/" + row.path);
        EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(),
                  QStringList{QStringLiteral("text/plain")});

        // The same two copies as the row's accessibility actions.
        testing::expectFileCopyActions(
            testing::findAccessibleNamed(&row.pane->list(), row.pane->list().item(index)->text()),
            row.filename, root + "/" + row.path);
    }
}

// Each LFS row shows whether its object is present locally by its image in its colour: the present one
// "doc.badge.checkmark" in the success colour, the missing one "arrow.down.doc" in the modified colour.
TEST_F(NavigatorPaneTests, LFSRowsShowWhetherTheirObjectIsPresentByImageAndColour) {
    repository_.writeFile("missing.bin", "other content\n");
    repository_.stage({"missing.bin"});
    repository_.commit("Track more data");
    // Only the pointer is left in the work tree, and the object is gone from the repository.
    const std::string pointer = repository_.git({"show", "HEAD:missing.bin"});
    repository_.writeFile("missing.bin", pointer);
    const std::string oid = pointer.substr(pointer.find("sha256:") + 7, 64);
    std::filesystem::remove(repository_.gitDirectory() / "lfs" / "objects" / oid.substr(0, 2) /
                            oid.substr(2, 2) / oid);
    startedStore();
    LFSStatusPane pane(*store_);
    pane.show();
    ASSERT_TRUE(
        eventually([&] { return rowNamed(pane, "data.bin") >= 0 && rowNamed(pane, "missing.bin") >= 0; }));

    const VandrelAppearance appearance = VandrelAppearance::fromPalette(pane.list().palette());
    struct Case {
        const char* name;
        const char* value;
        const char* colour;
    };
    std::vector<QImage> images;
    for (const Case& row :
         {Case{"data.bin", RepositoryPaneText::availableLocally, "VandrelSuccess"},
          Case{"missing.bin", RepositoryPaneText::notAvailableLocally, "VandrelModified"}}) {
        SCOPED_TRACE(row.name);
        const QListWidgetItem* item = pane.list().item(rowNamed(pane, row.name));
        QAccessibleInterface* spoken = testing::findAccessibleNamed(&pane.list(), item->text());
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->text(QAccessible::Value), QString::fromUtf8(row.value));
        const QImage image = item->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull());
        const QColor expected = VandrelDesign::resolvedColor(row.colour, appearance, QColor());
        int solid = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255) {
                    ++solid;
                    // Strokes drawn over one another may round a step apart.
                    EXPECT_LE(std::abs(pixel.red() - expected.red()) +
                                  std::abs(pixel.green() - expected.green()) +
                                  std::abs(pixel.blue() - expected.blue()),
                              3)
                        << x << "," << y;
                }
            }
        }
        EXPECT_GT(solid, 10);
        images.push_back(image);
    }
    // The two are told apart by their shapes as well.
    EXPECT_NE(images[0].convertToFormat(QImage::Format_Alpha8),
              images[1].convertToFormat(QImage::Format_Alpha8));
}

// An LFS row is its image, then the path and under it the object identifier in full, in the caption
// font made monospaced and in the secondary colour.
TEST_F(NavigatorPaneTests, AnLFSRowShowsItsWholeObjectIdentifierUnderThePathInSmallSecondaryMonospace) {
    startedStore();
    LFSStatusPane pane(*store_);
    pane.resize(900, 400);
    pane.show();
    ASSERT_TRUE(eventually([&] { return rowNamed(pane, "data.bin") >= 0; }));
    ASSERT_EQ(store_->snapshot().lfsFiles.size(), 1U);
    const QString objectID = QString::fromStdString(store_->snapshot().lfsFiles.front().objectID);
    ASSERT_EQ(objectID.size(), 64);

    QListWidget& list = pane.list();
    QStyleOptionViewItem option;
    option.initFrom(list.viewport());
    option.widget = &list;
    option.font = list.font();
    option.rect = list.visualItemRect(list.item(rowNamed(pane, "data.bin")));
    option.decorationSize = list.iconSize();
    testing::PaintedTextRecorder recorder(list.viewport()->size());
    {
        QPainter painter(&recorder);
        list.itemDelegate()->paint(&painter, option, list.model()->index(rowNamed(pane, "data.bin"), 0));
    }
    const auto drawn = [&](const QString& text) -> std::optional<testing::PaintedTextRecorder::Text> {
        for (const auto& run : recorder.texts()) {
            if (run.text == text) {
                return run;
            }
        }
        return std::nullopt;
    };
    const auto path = drawn("data.bin");
    const auto identifier = drawn(objectID);
    ASSERT_TRUE(path && identifier);
    EXPECT_LT(path->origin.y(), identifier->origin.y());
    EXPECT_EQ(path->origin.x(), identifier->origin.x());
    EXPECT_GE(path->origin.x(), option.rect.left() + 16 + 8);

    EXPECT_EQ(path->font, list.font());
    EXPECT_EQ(path->colour, list.palette().color(QPalette::Text));
    EXPECT_TRUE(QFontInfo(identifier->font).fixedPitch()) << identifier->font.family().toStdString();
    EXPECT_NEAR(identifier->font.pointSizeF(), list.font().pointSizeF() * 0.85, 0.01);
    EXPECT_EQ(identifier->colour, VandrelDesign::color(VandrelDesign::ColorRole::textSecondary,
                                                       VandrelAppearance::fromPalette(list.palette())));
}

// Without LFS-tracked files the pane lays its placeholder over the empty list, with its image and
// title, and keeps its bar with the three buttons.
TEST_F(NavigatorPaneTests, WithoutLFSFilesThePlaceholderIsLaidOverTheEmptyList) {
    repository_.git({"rm", "--quiet", "data.bin"});
    repository_.commit("Drop the data");
    startedStore();
    LFSStatusPane pane(*store_);
    pane.resize(600, 500);
    pane.show();
    auto* empty = pane.findChild<ContentUnavailableView*>("vandrel.lfs.empty");
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(eventually([&] { return store_->snapshot().lfsFiles.empty() && empty->isVisible(); }));
    EXPECT_EQ(pane.list().count(), 0);
    EXPECT_EQ(empty->title().toStdString(), RepositoryPaneText::noLFSFiles);
    EXPECT_EQ(empty->symbolName(), "externaldrive.badge.icloud");
    const auto shape = [](const QPixmap& pixmap) {
        return pixmap.toImage().convertToFormat(QImage::Format_Alpha8);
    };
    const QImage image = shape(empty->symbol().pixmap());
    QImage blank(image.size(), QImage::Format_Alpha8);
    blank.fill(0);
    EXPECT_NE(image, blank);
    // Not the circle a name without a drawing of its own gets.
    EXPECT_NE(image, shape(drawnSymbol("", ContentUnavailableView::symbolSize, Qt::black,
                                       empty->symbol().pixmap().devicePixelRatio())));

    // A screen reader reads the title; the image only illustrates it.
    EXPECT_TRUE(isHiddenFromAccessibility(empty->symbol()));
    EXPECT_NE(testing::findAccessibleNamed(&pane, QString::fromUtf8(RepositoryPaneText::noLFSFiles)),
              nullptr);

    QListWidget& list = pane.list();
    EXPECT_EQ(QRect(empty->mapToGlobal(QPoint(0, 0)), empty->size()),
              QRect(list.viewport()->mapToGlobal(QPoint(0, 0)), list.viewport()->size()));
    const QPoint symbolCentre = empty->symbol().mapTo(empty, empty->symbol().rect().center());
    EXPECT_NEAR(symbolCentre.x(), empty->width() / 2, 2);
    EXPECT_LT(std::abs(symbolCentre.y() - empty->height() / 2), empty->height() / 4);
    // The bar pads its buttons by 8 on the window colour, apart from the list's, light and dark.
    auto* bar = pane.findChild<QWidget*>("vandrel.lfs.bar");
    ASSERT_NE(bar, nullptr);
    for (const char* button : {"vandrel.lfs.install", "vandrel.lfs.pull", "vandrel.lfs.push"}) {
        auto* shown = bar->findChild<QPushButton*>(button);
        ASSERT_NE(shown, nullptr) << button;
        EXPECT_TRUE(shown->isVisible()) << button;
    }
    EXPECT_EQ(bar->findChild<QPushButton*>("vandrel.lfs.install")->geometry().topLeft(), QPoint(8, 8));
    EXPECT_EQ(bar->width() - bar->findChild<QPushButton*>("vandrel.lfs.push")->geometry().right() - 1, 8);
    EXPECT_EQ(bar->mapTo(&pane, QPoint(0, bar->height())).y(), pane.height());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark) {
            pane.setPalette(testing::darkPalette());
        }
        const QImage drawn = pane.grab().toImage();
        const QColor background = bar->palette().color(QPalette::Window);
        EXPECT_EQ(drawn.pixelColor(bar->mapTo(&pane, QPoint(2, 2)) * drawn.devicePixelRatio()).rgb(),
                  background.rgb());
        EXPECT_NE(background.rgb(), list.palette().color(QPalette::Base).rgb());
    }
}

// A repository without branches, remotes or submodules: each of their panes lays its placeholder, with
// its own image, over its empty list.
TEST_F(NavigatorPaneTests, PanesWithNothingToListLayTheirPlaceholderWithItsImageOverTheList) {
    repository_.git({"remote", "remove", "origin"});
    repository_.git({"remote", "remove", "backup"});
    repository_.git({"checkout", "--quiet", "--orphan", "fresh"});
    repository_.git({"rm", "-r", "-f", "--quiet", "."});
    repository_.git({"branch", "--quiet", "-D", branch_});
    startedStore();
    BranchListPane branches(*store_);
    RemoteListPane remotes(*store_);
    SubmoduleListPane submodules(*store_);
    struct Case {
        RepositoryPaneBase& pane;
        const char* title;
        std::string_view symbol;
    };
    for (const Case& test :
         {Case{branches, RepositoryPaneText::noBranches, "arrow.triangle.branch"},
          Case{remotes, RepositoryPaneText::noRemotes, "network"},
          Case{submodules, RepositoryPaneText::noSubmodules, "square.stack.3d.down.right"}}) {
        SCOPED_TRACE(test.title);
        test.pane.resize(500, 400);
        test.pane.show();
        auto* empty = test.pane.findChild<ContentUnavailableView*>(test.pane.objectName() + ".empty");
        ASSERT_NE(empty, nullptr);
        ASSERT_TRUE(eventually([&] {
            return test.pane.list().count() == 0 && empty->isVisible() && empty->title() == test.title;
        })) << empty->title().toStdString();
        EXPECT_EQ(empty->symbolName(), test.symbol);
        const QImage image = empty->symbol().pixmap().toImage().convertToFormat(QImage::Format_Alpha8);
        EXPECT_NE(image, drawnSymbol("", ContentUnavailableView::symbolSize, Qt::black,
                                     empty->symbol().pixmap().devicePixelRatio())
                             .toImage()
                             .convertToFormat(QImage::Format_Alpha8));
        QListWidget& list = test.pane.list();
        EXPECT_EQ(QRect(empty->mapToGlobal(QPoint(0, 0)), empty->size()),
                  QRect(list.viewport()->mapToGlobal(QPoint(0, 0)), list.viewport()->size()));
    }
}

TEST_F(NavigatorPaneTests, PushObjectsUploadsOnlyToTheCurrentBranchsPushRemote) {
    startedStore();
    LFSStatusPane pane(*store_);
    pane.show();
    ASSERT_TRUE(eventually([&] { return rowNamed(pane, "data.bin") >= 0; }));
    ASSERT_FALSE(holdsFiles(lfsObjects(*remote_)));
    QPushButton& push = pane.pushButton();
    ASSERT_TRUE(push.isEnabled()) << push.toolTip().toStdString();

    QTest::mouseClick(&push, Qt::LeftButton);
    settled();
    EXPECT_EQ(store_->errorMessage(), std::nullopt);
    EXPECT_TRUE(holdsFiles(lfsObjects(*remote_)));
    EXPECT_FALSE(holdsFiles(lfsObjects(backup_)));
    // The commits themselves were not pushed: only the objects went.
    EXPECT_NE(remoteTip(branch_), repository_.headObjectID());
}

} // namespace navigator_pane_tests
} // namespace vandrel
