/*
 * Checks what assistive technology can read and do through the accessibility layer: names, values,
 * roles, children, actions and spoken notices. The tests build ordinary Qt widgets, usually opt
 * them in through calls such as addItemAccessibleActions() or setHiddenFromAccessibility(), and
 * then read them back through QAccessible as a client would. Actions are run by name and leave
 * their mark in local counters or lists, which shows whether a trigger really ran. Several tests
 * query a widget before it opts in, or change it after its element was obtained, because elements
 * are cached and must still give current answers.
 */
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QAccessibleTableInterface>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace vandrel {
namespace item_accessibility_tests {

using testing::accessibleActionNames;
using testing::doAccessibleAction;
using testing::findAccessibleNamed;

// Three files with a path in column 0 and a status of "M" in column 1. The caller owns the model
// and declares it before the view, so the view is destroyed first.
std::unique_ptr<QStandardItemModel> fileModel() {
    auto model = std::make_unique<QStandardItemModel>(0, 2);
    model->setHorizontalHeaderLabels({QStringLiteral("Path"), QStringLiteral("Status")});
    for (const char* path : {"README.md", "src/main.cpp", "src/view.cpp"}) {
        model->appendRow(
            {new QStandardItem(QString::fromUtf8(path)), new QStandardItem(QStringLiteral("M"))});
    }
    return model;
}

TEST(ItemAccessibility, RowActionsReachTheirCallbackAndOverridesReplaceTheModelsTexts) {
    const auto model = fileModel();
    QTableView view;
    view.setModel(model.get());
    view.verticalHeader()->hide();
    std::vector<QString> copied;
    // The callback is asked about a particular cell but looks up column 0 of its row, so the
    // status cell offers the same path as the path cell. The path is captured as text, which keeps
    // the trigger independent of the index.
    addItemAccessibleActions(&view, [&](const QModelIndex& index) {
        const QString path = index.siblingAtColumn(0).data().toString();
        return AccessibleActionList{
            {.name = QStringLiteral("Copy File Path"),
             .trigger = [&copied, path] { copied.push_back(path); }},
            {.name = QStringLiteral("Discard"),
             .enabled = false,
             .trigger = [&copied] { copied.push_back("x"); }},
        };
    });
    // For column 0 the item is returned untouched, and an unset field leaves the model's own text
    // in place. That is why the path cells can still be found by their file names below.
    addItemAccessibility(&view, [](const QModelIndex& index) {
        AccessibleItem item;
        if (index.column() == 1) {
            item.name = QStringLiteral("Modified");
            item.value = QStringLiteral("unstaged");
            item.description = QStringLiteral("Changed in the working tree");
            item.role = QAccessible::Graphic;
        }
        return item;
    });
    view.resize(400, 300);
    view.show();

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->role(), QAccessible::Table);
    ASSERT_NE(table->tableInterface(), nullptr);
    EXPECT_EQ(table->tableInterface()->rowCount(), 3);
    EXPECT_EQ(table->tableInterface()->columnCount(), 2);
    // The header row and the hidden row headers come first, as in the view's own focus events.
    EXPECT_EQ(table->childCount(), 12);
    // The twelve children are four lines of three: child 0 is the corner, 1 and 2 are the column
    // headers, and 3 is the header of the first row, present but invisible because the vertical
    // header is hidden.
    EXPECT_EQ(table->child(1)->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(table->child(1)->text(QAccessible::Name), QStringLiteral("Path"));
    EXPECT_TRUE(table->child(3)->state().invisible);

    QAccessibleInterface* cell = findAccessibleNamed(&view, QStringLiteral("src/main.cpp"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell, table->tableInterface()->cellAt(1, 0));
    // Row 1, column 0 gives (1 + 1) * 3 + 0 + 1 = 7.
    EXPECT_EQ(table->indexOfChild(cell), 7);
    // A table's focus events name the cell at (row, column) as child (row + 1) * (columns + 1) + column + 1,
    // counting both headers whether they are shown or not: that child is the cell.
    for (int row = 0; row < 3; ++row) {
        // The highest index reached is (2 + 1) * 3 + 1 + 1 = 11, the last of the twelve children.
        for (int column = 0; column < 2; ++column) {
            EXPECT_EQ(table->child((row + 1) * 3 + column + 1), table->tableInterface()->cellAt(row, column))
                << row << ", " << column;
        }
    }
    EXPECT_EQ(cell->role(), QAccessible::Cell);
    // The disabled action is listed as well, and the layer's toggle action follows the ones the
    // callback supplied.
    EXPECT_EQ(accessibleActionNames(cell),
              QStringList({QStringLiteral("Copy File Path"), QStringLiteral("Discard"),
                           QAccessibleActionInterface::toggleAction()}));
    // A disabled action must not run. If it did, "x" would appear in the list ahead of the path.
    doAccessibleAction(cell, QStringLiteral("Discard"));
    doAccessibleAction(cell, QStringLiteral("Copy File Path"));
    EXPECT_EQ(copied, std::vector<QString>({QStringLiteral("src/main.cpp")}));
    // Toggling goes through the view's real selection model, and the same cell element reports the
    // new state both times without being fetched again.
    doAccessibleAction(cell, QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(view.selectionModel()->isSelected(model->index(1, 0)));
    EXPECT_TRUE(cell->state().selected);
    doAccessibleAction(cell, QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(cell->state().selected);

    // The model holds "M" here, so each of these texts and the role can come only from the
    // override callback.
    QAccessibleInterface* status = table->tableInterface()->cellAt(2, 1);
    EXPECT_EQ(status->text(QAccessible::Name), QStringLiteral("Modified"));
    EXPECT_EQ(status->text(QAccessible::Value), QStringLiteral("unstaged"));
    EXPECT_EQ(status->text(QAccessible::Description), QStringLiteral("Changed in the working tree"));
    EXPECT_EQ(status->role(), QAccessible::Graphic);
    // What the bus reads as each cell's text: its name, followed by its value when it has one.
    for (const auto& [shown, text] : {std::pair(status, QStringLiteral("Modified, unstaged")),
                                      std::pair(cell, QStringLiteral("src/main.cpp"))}) {
        ASSERT_NE(shown->textInterface(), nullptr) << text.toStdString();
        EXPECT_EQ(shown->textInterface()->text(0, shown->textInterface()->characterCount()), text);
    }

    // A row removed takes its cells with it; what is asked again is made anew for the rows left.
    model->removeRow(0);
    EXPECT_EQ(table->tableInterface()->rowCount(), 2);
    // "src/main.cpp" was in row 1 and has moved up to row 0. The cell is asked for again instead
    // of using the pointer obtained before the removal.
    EXPECT_EQ(table->tableInterface()->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("src/main.cpp"));
}

TEST(ItemAccessibility, TreeRowsFollowExpansionAndListRowsAreItems) {
    QStandardItemModel model;
    auto* folder = new QStandardItem(QStringLiteral("src"));
    folder->appendRow(new QStandardItem(QStringLiteral("main.cpp")));
    folder->appendRow(new QStandardItem(QStringLiteral("view.cpp")));
    model.appendRow(folder);
    model.appendRow(new QStandardItem(QStringLiteral("README.md")));
    QTreeView tree;
    tree.setModel(&model);
    QString pressed;
    addItemAccessibleActions(&tree, [&](const QModelIndex& index) {
        return AccessibleActionList{{.name = QStringLiteral("Copy Filename"),
                                     .trigger = [&pressed, index] { pressed = index.data().toString(); }}};
    });
    tree.show();
    QAccessibleInterface* outline = QAccessible::queryAccessibleInterface(&tree);
    EXPECT_EQ(outline->role(), QAccessible::Tree);
    // Rows are counted as the tree shows them. Collapsed, only "src" and "README.md" count;
    // expanded, the order is src, main.cpp, view.cpp, README.md, which makes four rows and puts
    // view.cpp at row 2.
    EXPECT_EQ(outline->tableInterface()->rowCount(), 2);
    EXPECT_TRUE(outline->tableInterface()->cellAt(0, 0)->state().collapsed);
    tree.expandAll();
    tree.expand(model.index(0, 0));
    EXPECT_EQ(outline->tableInterface()->rowCount(), 4);
    QAccessibleInterface* view = outline->tableInterface()->cellAt(2, 0);
    EXPECT_EQ(view->role(), QAccessible::TreeItem);
    EXPECT_EQ(view->text(QAccessible::Name), QStringLiteral("view.cpp"));
    doAccessibleAction(view, QStringLiteral("Copy Filename"));
    EXPECT_EQ(pressed, QStringLiteral("view.cpp"));

    // The list shows just the top level of the same model, so it has two items, with no header
    // children before them.
    QListView list;
    list.setModel(&model);
    // An empty action list is still enough to opt the view in; its role and its items' names do
    // not depend on having actions.
    addItemAccessibleActions(&list, [](const QModelIndex&) { return AccessibleActionList{}; });
    QAccessibleInterface* items = QAccessible::queryAccessibleInterface(&list);
    EXPECT_EQ(items->role(), QAccessible::List);
    EXPECT_EQ(items->childCount(), 2);
    EXPECT_EQ(items->child(1)->role(), QAccessible::ListItem);
    EXPECT_EQ(items->child(1)->text(QAccessible::Name), QStringLiteral("README.md"));
}

TEST(ItemAccessibility, WidgetsKeepTheirNameRoleAndPressBesideTheirActions) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("src/main.cpp"));
    // The ampersand marks a keyboard mnemonic and must not reach the accessible name, which is
    // looked up as "Stage All" below.
    auto* button = new QPushButton(QStringLiteral("Stage &All"));
    layout->addWidget(label);
    layout->addWidget(button);
    // An interface Qt made before the label opted in gives way to the layer's.
    ASSERT_NE(QAccessible::queryAccessibleInterface(label), nullptr);
    int copies = 0;
    bool enabled = false;
    // The callback reads the flag by reference each time it is asked. Changing the flag later
    // therefore enables the action without registering it again, so the same element refuses the
    // first call and obeys the second.
    addAccessibleActions(label, [&] {
        return AccessibleActionList{{.name = QStringLiteral("Copy File Path"),
                                     .enabled = enabled,
                                     .trigger = [&copies] { ++copies; }}};
    });
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    // This action has no trigger; the test checks only that it is listed, after the button's own
    // press action.
    addAccessibleActions(button, [] { return AccessibleActionList{{.name = QStringLiteral("Show Menu")}}; });
    window.show();

    QAccessibleInterface* path = findAccessibleNamed(&window, QStringLiteral("src/main.cpp"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->role(), QAccessible::StaticText);
    // Only the first name is compared, which leaves room for further actions that the label's
    // element may list itself.
    EXPECT_EQ(accessibleActionNames(path).first(), QStringLiteral("Copy File Path"));
    doAccessibleAction(path, QStringLiteral("Copy File Path"));
    EXPECT_EQ(copies, 0);
    enabled = true;
    doAccessibleAction(path, QStringLiteral("Copy File Path"));
    EXPECT_EQ(copies, 1);

    QAccessibleInterface* stage = findAccessibleNamed(&window, QStringLiteral("Stage All"));
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->role(), QAccessible::Button);
    EXPECT_EQ(accessibleActionNames(stage).mid(0, 2),
              QStringList({QAccessibleActionInterface::pressAction(), QStringLiteral("Show Menu")}));
    // The press has to reach the real button, so it is counted through the clicked signal.
    doAccessibleAction(stage, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks, 1);

    // A popup that opted in is listed under its parent while it is shown.
    auto* popup = new QFrame(label, Qt::Popup);
    popup->setAccessibleName(QStringLiteral("Commit Details"));
    // Giving the popup a role is what opts it in. It is a window of its own on screen, but its
    // parent widget is the label, so it must appear as the label's last child, and only once
    // shown.
    setAccessibleRole(popup, QAccessible::Dialog);
    EXPECT_EQ(findAccessibleNamed(&window, QStringLiteral("Commit Details")), nullptr);
    popup->show();
    QAccessibleInterface* shown = findAccessibleNamed(&window, QStringLiteral("Commit Details"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->role(), QAccessible::Dialog);
    EXPECT_EQ(shown->parent(), path);
    EXPECT_EQ(path->indexOfChild(shown), path->childCount() - 1);
    popup->close();
}

// Covers children that have no widget or model behind them. The owner asks for a count, makes an
// element when an index is first read, and keeps it until the generation number changes.
TEST(ItemAccessibility, ElementsAreMadeWhenReadAndOutliveTheirGeneration) {
    QWidget strip;
    strip.resize(100, 1000);
    // Stands for the state of the content: raising it tells the layer that the elements made so
    // far are out of date.
    std::uint64_t generation = 1;
    int made = 0;
    std::vector<std::pair<std::uint64_t, int>> pressed;
    // The factory counts its calls and stores the generation it ran in, so a later press reveals
    // which element, old or new, was really used. Line n is 20 pixels high and starts at n * 20.
    setAccessibleChildren(
        &strip, AccessibleChildren{.count = [] { return 10'000; },
                                   .make =
                                       [&](int index) {
                                           ++made;
                                           const std::uint64_t at = generation;
                                           return AccessibleElement{
                                               .role = QAccessible::Button,
                                               .name = QStringLiteral("Line %1").arg(index),
                                               .rect = [index] { return QRect(0, index * 20, 100, 20); },
                                               .actions = {{.name = QAccessibleActionInterface::pressAction(),
                                                            .trigger = [&pressed, at, index] {
                                                                pressed.emplace_back(at, index);
                                                            }}}};
                                       },
                                   .generation = [&] { return generation; }});
    strip.show();
    QAccessibleInterface* owner = QAccessible::queryAccessibleInterface(&strip);
    EXPECT_EQ(owner->childCount(), 10'000);
    // Counting ten thousand children must not make a single one, or a long strip would cost far
    // too much to inspect.
    EXPECT_EQ(made, 0);
    QAccessibleInterface* line = owner->child(7);
    ASSERT_NE(line, nullptr);
    // The second read returns the same pointer and the counter stays at one, so the element was
    // kept and not rebuilt.
    EXPECT_EQ(line, owner->child(7));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(line->text(QAccessible::Name), QStringLiteral("Line 7"));
    EXPECT_EQ(line->parent(), owner);
    EXPECT_EQ(owner->indexOfChild(line), 7);
    EXPECT_EQ(line->rect().topLeft(), strip.mapToGlobal(QPoint(0, 140)));
    EXPECT_EQ(owner->childAt(strip.mapToGlobal(QPoint(5, 145)).x(), strip.mapToGlobal(QPoint(5, 145)).y()),
              line);

    // No notification is sent. The next read compares generations itself and makes a new element
    // for index 7, while the old one no longer counts as a child of the strip.
    ++generation;
    QAccessibleInterface* again = owner->child(7);
    EXPECT_NE(again, line);
    EXPECT_EQ(owner->indexOfChild(line), -1);
    // The element of the earlier generation is still safe to use; it runs what it was made with.
    EXPECT_TRUE(line->isValid());
    doAccessibleAction(line, QAccessibleActionInterface::pressAction());
    doAccessibleAction(again, QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, (std::vector<std::pair<std::uint64_t, int>>{{1, 7}, {2, 7}}));
}

// Whatever a widget opted in with, in whichever order, adds up in the one element the layer makes of it.
TEST(ItemAccessibility, HidingNamingAndActionsAddUpInOneElementInEitherOrder) {
    // Both orders run the same checks, so neither call may overwrite what the other registered.
    for (const bool hiddenFirst : {true, false}) {
        SCOPED_TRACE(hiddenFirst ? "hidden first" : "actions first");
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* badge = new QLabel(QStringLiteral("3 conflicts"));
        layout->addWidget(badge);
        int copies = 0;
        const auto addCopy = [&] {
            addAccessibleActions(badge, [&copies] {
                return AccessibleActionList{
                    {.name = QStringLiteral("Copy Count"), .trigger = [&copies] { ++copies; }}};
            });
        };
        if (hiddenFirst) {
            // Passing false opts the label in without hiding it, so the text and role must stay
            // those of a plain label.
            setHiddenFromAccessibility(*badge, false);
            addCopy();
        } else {
            addCopy();
            setHiddenFromAccessibility(*badge, false);
        }
        window.show();

        QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(badge);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->role(), QAccessible::StaticText);
        EXPECT_EQ(shown->text(QAccessible::Name), QStringLiteral("3 conflicts"));
        EXPECT_TRUE(accessibleActionNames(shown).contains(QStringLiteral("Copy Count")));
        doAccessibleAction(shown, QStringLiteral("Copy Count"));
        EXPECT_EQ(copies, 1);

        // Hiding happens after the element has already been read, so the element must follow the
        // change and not keep its earlier answers.
        setHiddenFromAccessibility(*badge, true);
        QAccessibleInterface* hidden = QAccessible::queryAccessibleInterface(badge);
        EXPECT_TRUE(hidden->state().invisible);
        EXPECT_TRUE(hidden->text(QAccessible::Name).isEmpty());
        EXPECT_TRUE(accessibleActionNames(hidden).isEmpty());
        // The action is called by name although it is no longer listed, as a client with an old
        // list might do. It must have no effect, so the count stays at one. The element still has
        // to offer an action interface while hidden.
        hidden->actionInterface()->doAction(QStringLiteral("Copy Count"));
        EXPECT_EQ(copies, 1);

        // The action was not registered again: hiding only suppresses it, and showing the label
        // brings it back.
        setHiddenFromAccessibility(*badge, false);
        doAccessibleAction(QAccessible::queryAccessibleInterface(badge), QStringLiteral("Copy Count"));
        EXPECT_EQ(copies, 2);
    }
}

// A picker named by its accessible name reads its current choice as its value and as its text, keeps its
// list and menu beside actions of its own, and an element Qt made of a widget before it opted in (for an
// event while it was being built) gives way to the layer's.
TEST(ItemAccessibility, NamedPickersAndHiddenWidgetsReplaceWhatQtMadeBefore) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* picker = new QComboBox;
    picker->addItems({QStringLiteral("Working tree"), QStringLiteral("Two commits")});
    picker->setAccessibleName(QStringLiteral("Comparison"));
    auto* symbol = new QLabel(QStringLiteral("*"));
    layout->addWidget(picker);
    layout->addWidget(symbol);
    // These two queries are made so that Qt creates and caches its own elements first. Without
    // them the test would not cover replacing an element that already exists.
    ASSERT_NE(QAccessible::queryAccessibleInterface(picker), nullptr);
    ASSERT_NE(QAccessible::queryAccessibleInterface(symbol), nullptr);
    nameComboBoxByItsAccessibleName(*picker);
    bool swapped = false;
    addAccessibleActions(picker, [&swapped] {
        return AccessibleActionList{
            {.name = QStringLiteral("Swap Sides"), .trigger = [&swapped] { swapped = true; }}};
    });
    setHiddenFromAccessibility(*symbol, true);
    window.show();

    QAccessibleInterface* comparison = QAccessible::queryAccessibleInterface(picker);
    EXPECT_EQ(comparison->role(), QAccessible::ComboBox);
    EXPECT_EQ(comparison->text(QAccessible::Name), QStringLiteral("Comparison"));
    // The single child is the picker's list, identified by the view object behind it.
    ASSERT_EQ(comparison->childCount(), 1);
    EXPECT_EQ(comparison->child(0)->object(), picker->view());
    // The built-in actions come first and the added one last, so adding an action takes nothing
    // away from the picker.
    EXPECT_EQ(accessibleActionNames(comparison),
              QStringList({QAccessibleActionInterface::showMenuAction(),
                           QAccessibleActionInterface::pressAction(), QStringLiteral("Swap Sides")}));
    doAccessibleAction(comparison, QStringLiteral("Swap Sides"));
    EXPECT_TRUE(swapped);
    // The element obtained before the change is read again, so its value and text must be looked
    // up at the time of asking.
    picker->setCurrentIndex(1);
    EXPECT_EQ(comparison->text(QAccessible::Value), QStringLiteral("Two commits"));
    ASSERT_NE(comparison->textInterface(), nullptr);
    EXPECT_EQ(comparison->textInterface()->text(0, comparison->textInterface()->characterCount()),
              QStringLiteral("Two commits"));

    QAccessibleInterface* hidden = QAccessible::queryAccessibleInterface(symbol);
    EXPECT_TRUE(hidden->state().invisible);
    EXPECT_TRUE(hidden->text(QAccessible::Name).isEmpty());
    // Shown as an indicator, a label is nameless: its text is a symbol, not what it says.
    setHiddenFromAccessibility(*symbol, false, QAccessible::Indicator);
    // The same element is reused after the label is shown again. Its visibility, role and name are
    // therefore read live from what the widget was last set to.
    EXPECT_FALSE(hidden->state().invisible);
    EXPECT_EQ(hidden->role(), QAccessible::Indicator);
    EXPECT_TRUE(hidden->text(QAccessible::Name).isEmpty());
}

// A line edit's text is one run of attributes, so a reader that splits what it reads by the runs reads
// a field shown filled in whole, up to its last character, and reads a password field's text as hidden.
TEST(ItemAccessibility, ALineEditsTextIsOneRunReadWhole) {
    // This test makes no opt-in call for its fields, so the layer is installed explicitly before
    // any element is queried.
    installItemAccessibility();
    // The second value contains a space. Runs that stopped at word boundaries would pass for
    // "HEAD" but end too early for "Ada Walker".
    for (const QString& value : {QStringLiteral("HEAD"), QStringLiteral("Ada Walker")}) {
        QLineEdit field(value);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&field);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->role(), QAccessible::EditableText);
        EXPECT_EQ(element->text(QAccessible::Value), value);
        QAccessibleTextInterface* text = element->textInterface();
        ASSERT_NE(text, nullptr);
        ASSERT_NE(element->editableTextInterface(), nullptr);
        ASSERT_EQ(text->characterCount(), value.size());
        for (int offset = 0; offset < text->characterCount(); ++offset) {
            // Starting at -1 makes an end that is never filled in fail the check. The end is one
            // past the last character: every offset from 0 to 9 in "Ada Walker" must report 10.
            int start = -1;
            int end = -1;
            text->attributes(offset, &start, &end);
            EXPECT_LE(start, offset) << offset;
            EXPECT_EQ(end, value.size()) << offset;
        }
        int start = -1;
        int end = -1;
        // Asked at the last character, the line must still come back whole, with that character
        // included.
        EXPECT_EQ(text->textAtOffset(value.size() - 1, QAccessible::LineBoundary, &start, &end), value);
        EXPECT_EQ(text->text(0, text->characterCount()), value);
        // The text interface is kept while the echo mode changes, so it must notice that the field
        // now hides its text and return nothing.
        field.setEchoMode(QLineEdit::Password);
        EXPECT_TRUE(text->text(0, text->characterCount()).isEmpty());
        EXPECT_TRUE(element->state().passwordEdit);
    }
}

// A named picker's choice, made by its arrows while it holds the keyboard, is told once a choice, and
// nothing is told of it as its window opens.
TEST(ItemAccessibility, ANamedPickerTellsEachChoiceOnceAndNothingAsItsWindowOpens) {
    // Created before the window, so that anything announced while the window is built and opened
    // is recorded too.
    testing::ToldToAScreenReader told;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* picker = new QComboBox;
    picker->addItems({QStringLiteral("Working tree"), QStringLiteral("Two commits")});
    picker->setAccessibleName(QStringLiteral("Comparison"));
    layout->addWidget(picker);
    nameComboBoxByItsAccessibleName(*picker);
    // A widget gets the keyboard focus only in an active window, so activation comes first. The
    // wait for the focus is an assertion because the key presses below mean nothing without it.
    testing::activate(window);
    picker->setFocus();
    ASSERT_TRUE(testing::eventually([&] { return picker->hasFocus(); }));
    EXPECT_TRUE(told.statuses().empty());

    // The picker starts at its first entry, so Down chooses the second and Up returns to the
    // first. The record keeps growing, and comparing the whole list also catches a choice that was
    // told twice.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(told.statuses(), std::vector<QString>({QStringLiteral("Two commits")}));
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(told.statuses(),
              std::vector<QString>({QStringLiteral("Two commits"), QStringLiteral("Working tree")}));
}

// A receipt is told once when it is told, not also as it shows; told again, once again.
TEST(ItemAccessibility, AReceiptIsToldOnceEachTimeItIsTold) {
    testing::ToldToAScreenReader told;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* receipt = new QLabel;
    receipt->hide();
    layout->addWidget(receipt);
    testing::activate(window);
    for (const QString& text : {QStringLiteral("Merged topic into main"), QStringLiteral("Rebased topic")}) {
        // Each round starts with an empty record and a hidden label, so the second text is judged
        // by itself and the label really goes from hidden to shown again.
        told.clear();
        receipt->hide();
        receipt->setText(text);
        bool toldOnce = false;
        tellReceipt(receipt, false, [&toldOnce] { toldOnce = true; });
        // Shown after the telling was requested but before it is known to have happened, so an
        // extra notice caused by the showing would appear in the record beside the intended one.
        receipt->show();
        // The callback reports when the telling is done; reading the record earlier could find it
        // still empty.
        ASSERT_TRUE(testing::eventually([&] { return toldOnce; }));
        EXPECT_EQ(told.statuses(), std::vector<QString>({text}));
    }
}

// A page stack is layout: nothing between a window and a control inside one of its pages reads as a
// layered pane, which a screen reader would name on every arrival there.
TEST(ItemAccessibility, APageStackReadsAsAFillerNotALayeredPane) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pages = new QStackedWidget;
    auto* button = new QPushButton(QStringLiteral("Show All Activity"));
    pages->addWidget(new QLabel(QStringLiteral("Loading")));
    pages->addWidget(button);
    // The button is itself a page, not a widget inside one, so the stack is its direct parent.
    pages->setCurrentWidget(button);
    layout->addWidget(pages);
    window.show();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(element, nullptr);
    int ancestors = 0;
    // Walks up from the button's parent and stops at the window, whose own role is not of interest
    // here.
    for (element = element->parent(); element != nullptr && element->object() != &window;
         element = element->parent()) {
        EXPECT_NE(element->role(), QAccessible::LayeredPane);
        ++ancestors;
    }
    // Guards the loop above: had it met no ancestor, its role check would have passed without
    // testing anything. The one expected is the stack.
    EXPECT_EQ(ancestors, 1);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(pages)->role(), QAccessible::Client);
}

} // namespace item_accessibility_tests
} // namespace vandrel
