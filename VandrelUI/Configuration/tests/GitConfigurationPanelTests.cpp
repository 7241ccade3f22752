/*
 * Drives the configuration panel, its editor and its dialogs over a real repository, then reads
 * the outcome back with git, so that both the shown text and the written values are checked. Panel
 * tests usually write the configuration with git first, start a store on it and open a panel over
 * that store. The store works asynchronously, so results are polled with eventually before they
 * are compared. The last tests need no panel: they check where the commit identity is said to come
 * from and how capability labels are ordered.
 */
#include "VandrelUI/Configuration/BackendInspector.hpp"
#include "VandrelUI/Configuration/GitConfigurationEditor.hpp"
#include "VandrelUI/Configuration/GitConfigurationPanel.hpp"
#include "VandrelUI/Foundation/ContentUnavailableView.hpp"
#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vandrel {
namespace git_configuration_panel_tests {

using namespace store_testing;
using testing::eventually;

class GitConfigurationPanelTests : public RepositoryActionTests {
protected:
    GitConfigurationPanelTests() { repository_.commitFile("a.txt", "one\n", "first"); }

    // A panel over a started store whose configuration has been read; files are chosen by the test.
    std::unique_ptr<GitConfigurationPanel> openPanel(const std::shared_ptr<RepositoryStore>& store) {
        // Both lambdas read chosenFile_ when they are called, not when the panel is built, so a
        // test may set it at any time before the import or export. They capture the fixture, which
        // outlives the panels held by its tests.
        GitConfigurationPanelFiles files{
            .chooseImportFile = [this](QWidget*) { return chosenFile_; },
            .chooseExportFile = [this](QWidget*) { return chosenFile_; },
        };
        auto panel = std::make_unique<GitConfigurationPanel>(store, files);
        panel->resize(560, 640);
        panel->show();
        return panel;
    }

    // Needed after git changes the configuration behind a running store, which would otherwise
    // still describe the earlier values. Returns once loading has ended.
    void reread(RepositoryStore& store) {
        store.readConfiguration(false);
        EXPECT_TRUE(eventually([&] { return !store.isLoadingConfiguration(); }));
    }

    // The rows of the key, with whether each carries the badge, in list order.
    static std::vector<std::pair<std::string, bool>> rowsOf(const GitConfigurationPanel& panel,
                                                            std::string_view key) {
        std::vector<std::pair<std::string, bool>> rows;
        const GitConfigurationTableModel& model = *panel.model();
        for (int row = 0; row < model.rowCount(); ++row) {
            if (model.entry(row).key == key) {
                // The badge is read through data(), as the view reads it, so the result reflects
                // what the user sees and not the set of identifiers behind it.
                const QString badge =
                    model.data(model.index(row, GitConfigurationTableModel::effective), Qt::DisplayRole)
                        .toString();
                rows.emplace_back(configurationScopeLabel(model.entry(row).scope), badge == "Effective");
            }
        }
        return rows;
    }

    // Gives the first matching row, or -1 when the key is not listed. Tests poll the sign: at
    // least 0 waits for a key to appear, below 0 for it to go.
    int rowOf(const GitConfigurationPanel& panel, std::string_view key) const {
        for (int row = 0; row < panel.model()->rowCount(); ++row) {
            if (panel.model()->entry(row).key == key) {
                return row;
            }
        }
        return -1;
    }

    // The answer to both choosers; while it is empty they behave as if the user had cancelled.
    std::optional<QString> chosenFile_;
};

TEST_F(GitConfigurationPanelTests, OnlyTheLocalValueIsEffectiveAndFilteringKeepsTheBadgeWhereItIs) {
    // The same key in two scopes: the local entry is listed after the global one, and the last
    // entry of a key is the one Git uses.
    git({"config", "--global", "panel.color", "blue"});
    git({"config", "panel.color", "green"});
    auto store = startedStore();
    auto panel = openPanel(store);
    EXPECT_EQ(rowsOf(*panel, "panel.color"),
              (std::vector<std::pair<std::string, bool>>{{"Global", false}, {"Local", true}}));

    auto* filter = testing::awaitedChild<QLineEdit>(*panel, "vandrel.configurationPanel.filter");
    ASSERT_NE(filter, nullptr);
    // Upper-case letters must find the value "blue". Only the overridden global row stays, and it
    // must not gain the badge: were the effective values worked out from the filtered rows, this
    // row would be the last of its key and would be marked.
    QTest::keyClicks(filter, "BLUE");
    EXPECT_EQ(rowsOf(*panel, "panel.color"), (std::vector<std::pair<std::string, bool>>{{"Global", false}}));
    filter->clear();
    QTest::keyClicks(filter, "nothing-like-this");
    EXPECT_EQ(panel->model()->rowCount(), 0);
    // The content-unavailable view: its symbol (drawn as itself, not as the circle an unknown name gets)
    // above its title.
    auto* empty = panel->findChild<ContentUnavailableView*>("vandrel.configurationPanel.empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), "No matching configuration");
    EXPECT_EQ(empty->symbolName(), "slider.horizontal.3");
    ASSERT_TRUE(empty->symbol().isVisibleTo(panel.get()));
    // Keeps only the coverage of each pixel, so two symbols drawn in different colours still
    // compare by shape.
    const auto shape = [](const QPixmap& pixmap) {
        return pixmap.toImage().convertToFormat(QImage::Format_Alpha8);
    };
    const QImage drawn = shape(empty->symbol().pixmap());
    QImage blank(drawn.size(), QImage::Format_Alpha8);
    // A QImage made from a size starts with undefined pixels, so it has to be filled before it can
    // stand for "nothing drawn".
    blank.fill(0);
    EXPECT_NE(drawn, blank);
    // Drawn at the same size and pixel ratio as the shown symbol, so a difference can come only
    // from the shape and not from scaling.
    EXPECT_NE(drawn, shape(drawnSymbol("", ContentUnavailableView::symbolSize, Qt::black,
                                       empty->symbol().pixmap().devicePixelRatio())));
    EXPECT_LT(empty->symbol().geometry().bottom(), empty->titleLabel().geometry().top());
    // A screen reader meets the title (no child of the list but its rows would be read).
    EXPECT_NE(testing::findAccessibleNamed(panel.get(), "No matching configuration"), nullptr);
}

// The placeholder of a list filtered to nothing covers the list's visible area wherever the list was
// scrolled sideways, before the filter emptied it or after.
TEST_F(GitConfigurationPanelTests, ThePlaceholderStaysOverTheListWhenItIsScrolledSideways) {
    // 600 characters make the value column far wider than the 560 pixel panel, which gives the
    // list something to scroll sideways.
    git({"config", "panel.long", std::string(600, 'x')});
    auto store = startedStore();
    auto panel = openPanel(store);
    ASSERT_TRUE(eventually([&] { return rowOf(*panel, "panel.long") >= 0; }));
    QTableView& list = *panel->table();
    list.resizeColumnsToContents();
    QScrollBar& sideways = *list.horizontalScrollBar();
    // The scroll range follows the column widths only once the view has laid itself out, so it is
    // awaited before its maximum is used.
    ASSERT_TRUE(eventually([&] { return sideways.maximum() > 0; }));
    sideways.setValue(sideways.maximum());

    auto* filter = testing::awaitedChild<QLineEdit>(*panel, "vandrel.configurationPanel.filter");
    ASSERT_NE(filter, nullptr);
    QTest::keyClicks(filter, "nothing-like-this");
    ASSERT_EQ(panel->model()->rowCount(), 0);
    auto* empty = panel->findChild<ContentUnavailableView*>("vandrel.configurationPanel.empty");
    ASSERT_NE(empty, nullptr);
    // Compares the two rectangles in global coordinates, so the result does not depend on which
    // widget is the parent of which, nor on a scrolled offset between them.
    const auto covered = [&] {
        return QRect(empty->mapToGlobal(QPoint(0, 0)), empty->size()) ==
               QRect(list.viewport()->mapToGlobal(QPoint(0, 0)), list.viewport()->size());
    };
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(covered());
    // The columns keep their width without rows. If the range had shrunk to 0, the loop would try
    // the same position twice and prove nothing about scrolling.
    ASSERT_GT(sideways.maximum(), 0);
    for (const int value : {0, sideways.maximum()}) {
        sideways.setValue(value);
        EXPECT_TRUE(covered()) << value;
    }
    // A new panel size reaches the list and its placeholder through layout, which may need the
    // event loop, so this check polls where the ones above do not.
    panel->resize(420, 500);
    EXPECT_TRUE(eventually(covered));
}

// A screen reader hears the filter, the list and every column of the list by name: the badge column
// shows no title, yet is read as "Effective".
TEST_F(GitConfigurationPanelTests, TheFilterTheListAndEachOfItsColumnsAreNamed) {
    git({"config", "panel.color", "green"});
    auto store = startedStore();
    auto panel = openPanel(store);
    ASSERT_TRUE(eventually([&] { return rowOf(*panel, "panel.color") >= 0; }));
    auto* filter = testing::awaitedChild<QLineEdit>(*panel, "vandrel.configurationPanel.filter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(filter)->text(QAccessible::Name), "Filter configuration");
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(
        panel->findChild<QTableView*>("vandrel.configurationPanel.list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), "Configuration values");
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column) {
        const QList<QAccessibleInterface*> cells =
            table->cellAt(rowOf(*panel, "panel.color"), column)->tableCellInterface()->columnHeaderCells();
        // A column without a header cell adds an empty string, so the names after it keep their
        // positions in the comparison below.
        headers << (cells.isEmpty() ? QString() : cells.front()->text(QAccessible::Name));
        // Qt hands out header cells it keeps nowhere: the cache takes them here, so they are freed.
        for (QAccessibleInterface* cell : cells) {
            QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(cell));
        }
    }
    EXPECT_EQ(headers, QStringList({"Key", "Effective", "Value", "Scope", "Origin"}));
    // The badge column still shows no title.
    EXPECT_EQ(panel->model()
                  ->headerData(GitConfigurationTableModel::effective, Qt::Horizontal, Qt::DisplayRole)
                  .toString(),
              "");
}

TEST_F(GitConfigurationPanelTests, RemovingAKeyWithSeveralValuesNamesHowManyGo) {
    // With --add each call keeps the earlier values, leaving three entries under one key.
    git({"config", "--add", "panel.multi", "one"});
    git({"config", "--add", "panel.multi", "two"});
    git({"config", "--add", "panel.multi", "three"});
    auto store = startedStore();
    auto panel = openPanel(store);
    const int row = rowOf(*panel, "panel.multi");
    ASSERT_GE(row, 0);

    // makeContextMenu hands ownership to its caller, so the menu is held here for the rest of the
    // test.
    std::unique_ptr<QMenu> menu(panel->makeContextMenu(row));
    auto* remove = menu->findChild<QAction*>("vandrel.configurationPanel.row.remove");
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), "Remove from Local");
    // Runs the action without showing the menu. The removal dialog exists as soon as this returns,
    // so it is fetched without waiting.
    remove->trigger();
    QMessageBox* dialog = panel->removalDialog();
    ASSERT_NE(dialog, nullptr);
    // The menu was opened on a single row, yet the removal takes every value of the key in that
    // scope, and the dialog has to say so.
    EXPECT_TRUE(dialog->text().contains("All 3 values of panel.multi in the Local scope will be removed."));
    ASSERT_TRUE(testing::clickWhenReady(*dialog, "vandrel.configurationRemoval.remove"));
    ASSERT_TRUE(eventually([&] { return rowOf(*panel, "panel.multi") < 0; }));
    // git config fails for a key with no values, and the helper turns that failure into an
    // exception.
    EXPECT_THROW(git({"config", "--get-all", "panel.multi"}), std::exception);
}

TEST_F(GitConfigurationPanelTests, TheEditorStaysOpenAndShowsWhyGitRefusedTheValue) {
    auto store = startedStore();
    auto panel = openPanel(store);
    ASSERT_TRUE(testing::clickWhenReady(*panel, "vandrel.configurationPanel.add"));
    GitConfigurationEditor* editor = panel->editor();
    ASSERT_NE(editor, nullptr);
    auto* key = testing::awaitedChild<QLineEdit>(*editor, "vandrel.configurationEditor.key");
    ASSERT_NE(key, nullptr);
    auto* save = testing::awaitedChild<QPushButton>(*editor, "vandrel.configurationEditor.save");
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(testing::drawsLikeAnyDisabledButton(*save));
    // A key of nothing but spaces and tabs counts as empty, so saving stays disabled.
    QTest::keyClicks(key, " \t ");
    EXPECT_FALSE(save->isEnabled());

    key->clear();
    // This text is not blank, so the editor lets it through. Git refuses it because a key needs a
    // section and a name joined by a dot.
    QTest::keyClicks(key, "not a key");
    QTest::keyClicks(editor->findChild<QLineEdit*>("vandrel.configurationEditor.value"), "x");
    QTest::mouseClick(save, Qt::LeftButton);
    auto* failure = editor->findChild<QLabel*>("vandrel.configurationEditor.failure");
    ASSERT_TRUE(eventually([&] { return failure->isVisible(); }));
    EXPECT_FALSE(failure->text().isEmpty());
    EXPECT_TRUE(editor->isVisible());
    // The refusal is shown in the editor alone; the store's general error stays unset, so the user
    // is not told twice.
    EXPECT_EQ(store->errorMessage(), std::nullopt);

    key->clear();
    QTest::keyClicks(key, "panel.saved");
    // Saving has to be available again after a failed attempt, without reopening the editor.
    ASSERT_TRUE(eventually([&] { return save->isEnabled(); }));
    QTest::mouseClick(save, Qt::LeftButton);
    // The panel holds the editor in a QPointer, which turns null once the editor is destroyed, so
    // this waits for a successful save to close it.
    ASSERT_TRUE(eventually([&] { return panel->editor() == nullptr; }));
    // The value was typed only before the failed attempt, so reading "x" here also shows that the
    // refusal did not clear the field.
    EXPECT_EQ(git({"config", "--local", "panel.saved"}), "x\n");
}

TEST_F(GitConfigurationPanelTests, ImportListsEveryValueAndAsksAgainForOneThatRunsAProgram) {
    const std::filesystem::path file = repository_.temporaryFolder() / "shared.gitconfig";
    // Three values under two keys: panel.plain is repeated, and core.sshCommand names a program
    // that Git runs, which calls for the second question.
    std::ofstream(file)
        << "[core]\n\tsshCommand = ssh -i /tmp/key\n[panel]\n\tplain = yes\n\tplain = again\n";
    chosenFile_ = QString::fromStdString(file.string());
    auto store = startedStore();
    auto panel = openPanel(store);

    // Declining the second question writes nothing.
    panel->importConfiguration();
    ASSERT_TRUE(eventually([&] { return panel->importDialog() != nullptr; }));
    EXPECT_EQ(
        panel->importDialog()->findChild<QLabel*>("vandrel.configurationImport.message")->text(),
        "shared.gitconfig contains 2 unique keys. Existing keys will be updated; unrelated global values "
        "will be kept.");
    const QString listed = panel->importDialog()
                               ->findChild<QPlainTextEdit*>("vandrel.configurationImport.values")
                               ->toPlainText();
    // Git reports variable names in lower case, so sshCommand is listed as sshcommand. Both values
    // of panel.plain are listed, although the message above counts that key once.
    EXPECT_TRUE(listed.contains("core.sshcommand = ssh -i /tmp/key"));
    EXPECT_TRUE(listed.contains("panel.plain = yes"));
    EXPECT_TRUE(listed.contains("panel.plain = again"));
    ASSERT_TRUE(testing::clickWhenReady(*panel->importDialog(), "vandrel.configurationImport.merge"));
    ASSERT_TRUE(eventually([&] { return panel->risksDialog() != nullptr; }));
    EXPECT_TRUE(panel->risksDialog()->informativeText().contains("core.sshcommand = ssh -i /tmp/key"));
    ASSERT_TRUE(testing::clickWhenReady(*panel->risksDialog(), "vandrel.configurationImportRisks.cancel"));
    ASSERT_TRUE(eventually([&] { return panel->risksDialog() == nullptr; }));
    // Cancelling also drops the pending import, so the attempt below has to read the file again
    // from the start.
    EXPECT_EQ(store->pendingConfigurationImport(), std::nullopt);
    EXPECT_THROW(git({"config", "--global", "core.sshCommand"}), std::exception);

    panel->importConfiguration();
    ASSERT_TRUE(eventually([&] { return panel->importDialog() != nullptr; }));
    ASSERT_TRUE(testing::clickWhenReady(*panel->importDialog(), "vandrel.configurationImport.merge"));
    ASSERT_TRUE(eventually([&] { return panel->risksDialog() != nullptr; }));
    ASSERT_TRUE(testing::clickWhenReady(*panel->risksDialog(), "vandrel.configurationImportRisks.confirm"));
    // The count is of keys, not values: three values were written, but panel.plain counts once.
    ASSERT_TRUE(
        eventually([&] { return store->progressMessage() == "Imported 2 global configuration values"; }));
    EXPECT_EQ(git({"config", "--global", "core.sshCommand"}), "ssh -i /tmp/key\n");
    // A repeated key keeps all its values, in the order of the file.
    EXPECT_EQ(git({"config", "--global", "--get-all", "panel.plain"}), "yes\nagain\n");
}

TEST_F(GitConfigurationPanelTests, ImportingOneValueCountsItInTheSingular) {
    const std::filesystem::path file = repository_.temporaryFolder() / "one.gitconfig";
    std::ofstream(file) << "[panel]\n\tsingle = yes\n";
    chosenFile_ = QString::fromStdString(file.string());
    auto store = startedStore();
    auto panel = openPanel(store);
    panel->importConfiguration();
    ASSERT_TRUE(eventually([&] { return panel->importDialog() != nullptr; }));
    EXPECT_EQ(panel->importDialog()->findChild<QLabel*>("vandrel.configurationImport.message")->text(),
              "one.gitconfig contains 1 unique key. Existing keys will be updated; unrelated global values "
              "will be kept.");
    // This value runs no program, so the merge begins right after the first confirmation and no
    // second dialog is answered.
    ASSERT_TRUE(testing::clickWhenReady(*panel->importDialog(), "vandrel.configurationImport.merge"));
    EXPECT_TRUE(
        eventually([&] { return store->progressMessage() == "Imported 1 global configuration value"; }));
    EXPECT_EQ(git({"config", "--global", "panel.single"}), "yes\n");
}

TEST_F(GitConfigurationPanelTests, ExportWritesAnOwnerOnlyFileThatGitReadsBack) {
    git({"config", "--global", "panel.token", "secret"});
    const std::filesystem::path file = repository_.temporaryFolder() / "vandrel-gitconfig";
    // An older file with other content and open permissions is already in place, so the export has
    // to replace both.
    std::ofstream(file) << "[stale]\n\tvalue = old\n";
    std::filesystem::permissions(file, std::filesystem::perms::all);
    chosenFile_ = QString::fromStdString(file.string());
    auto store = startedStore();
    auto panel = openPanel(store);

    panel->exportConfiguration();
    // The message is optional, so it is tested before use. Only its start is compared, as this
    // test does not fix the number of global values, and "Exporting" does not match this prefix.
    ASSERT_TRUE(eventually(
        [&] { return store->progressMessage() && store->progressMessage()->starts_with("Exported "); }));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
    // owner and nothing for others, although the file began as 0777.
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(git({"config", "--file", file.string(), "panel.token"}), "secret\n");
    // The old section must be gone, which shows that the export did not merge into the existing
    // file.
    EXPECT_THROW(git({"config", "--file", file.string(), "stale.value"}), std::exception);
}

TEST_F(GitConfigurationPanelTests, IdentitySourceNamesWhereNameAndEmailComeFrom) {
    auto store = startedStore();
    EXPECT_EQ(store->commitIdentitySourceDescription(), "Repository settings");

    // The name now comes from the global scope while the email is still local, so the two sources
    // differ and the description is the mixed one.
    git({"config", "--unset", "user.name"});
    git({"config", "--global", "user.name", "Global Name"});
    reread(*store);
    EXPECT_EQ(store->commitIdentitySourceDescription(), "Mixed Git settings");

    // Neither part of the identity is left in the repository, so the description names the global
    // scope alone.
    git({"config", "--unset", "user.email"});
    reread(*store);
    EXPECT_EQ(store->commitIdentitySourceDescription(), "Global settings");
    EXPECT_EQ(store->configuredIdentity(), std::nullopt);

    // The email is blank once trimmed, so the update is turned down and no override appears.
    store->updateCommitIdentity(" Ann ", " ", CommitIdentityDestination::repository);
    EXPECT_EQ(store->commitIdentityOverride(), std::nullopt);
    // The override takes effect at once, before the write has finished, so the description changes
    // without waiting. The surrounding spaces and the line break are trimmed before the values are
    // stored.
    store->updateCommitIdentity(" Ann ", "ann@example.com\n", CommitIdentityDestination::repository);
    EXPECT_EQ(store->commitIdentitySourceDescription(), "Next commit override");
    // Waits for the write and for the reading that follows it. Only then is the override dropped,
    // with the repository's own values taking its place.
    ASSERT_TRUE(
        eventually([&] { return !store->isUpdatingCommitIdentity() && !store->isLoadingConfiguration(); }));
    EXPECT_EQ(store->commitIdentityOverride(), std::nullopt);
    EXPECT_EQ(git({"config", "--local", "user.name"}), "Ann\n");
    EXPECT_EQ(store->commitIdentitySourceDescription(), "Repository settings");
}

TEST(BackendInspectorLabels, CapabilitiesSortUpperCaseFirst) {
    const std::set<GitCapability> all{GitCapability::porcelainV2,      GitCapability::pathspecFromFile,
                                      GitCapability::forceWithLease,   GitCapability::maintenance,
                                      GitCapability::mergeTree,        GitCapability::showScope,
                                      GitCapability::sshSigningStatus, GitCapability::lfs};
    // Labels compare byte for byte, where capitals precede small letters: "LFS" comes before
    // "Lease push" because F sorts before e, and "SSH signatures" before "Safe paths" for the same
    // reason.
    EXPECT_EQ(backendCapabilityLabels(all),
              (std::vector<std::string>{"Config scopes", "LFS", "Lease push", "Maintenance", "Merge preview",
                                        "SSH signatures", "Safe paths", "Status v2"}));
    EXPECT_TRUE(backendCapabilityLabels({}).empty());
}

} // namespace git_configuration_panel_tests
} // namespace vandrel
