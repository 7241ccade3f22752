#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/KeyboardCurrentTreeView.hpp"
#include "VandrelUI/Foundation/SettledStatusAnnouncer.hpp"
#include "VandrelUI/Foundation/TextFindBar.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityEventTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QAccessibleTableInterface>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {
namespace spoken_focus_tests {

using testing::eventually;
using testing::HeardAccessibilityEvents;

// An accessibility event as the bridge would send it: what it is about, read when it was sent.
struct Told {
    QAccessible::Event type;
    QObject* object;
    QString name;
};

std::vector<Told> heardFrom(QAccessibleEvent& event, std::vector<Told> told) {
    QAccessibleInterface* about = event.accessibleInterface();
    told.push_back(
        {event.type(), event.object(), about != nullptr ? about->text(QAccessible::Name) : QString()});
    return told;
}

// A window with a line edit and a three-column table whose middle column says most.
struct TableWindow {
    TableWindow() {
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        field->setAccessibleName(QStringLiteral("Filter"));
        layout->addWidget(field);
        table = new QTableView(&window);
        table->setAccessibleName(QStringLiteral("Rows"));
        model.setColumnCount(3);
        for (int row = 0; row < 4; ++row) {
            model.appendRow({new QStandardItem(QStringLiteral("lane %1").arg(row)),
                             new QStandardItem(QStringLiteral("subject %1").arg(row)),
                             new QStandardItem(QStringLiteral("author %1").arg(row))});
        }
        table->setModel(&model);
        table->verticalHeader()->hide();
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        addItemAccessibility(table, [](const QModelIndex&) { return AccessibleItem{}; });
        layout->addWidget(table);
        window.resize(500, 400);
        testing::activate(window);
    }

    QWidget window;
    QLineEdit* field = nullptr;
    QTableView* table = nullptr;
    QStandardItemModel model;
};

// A view that takes the focus tells of its current cell after itself, so that a screen reader speaks
// the row the keyboard is on (the first one, on the first arrival) and not the table alone.
TEST(SpokenFocus, AViewTakingTheFocusTellsItsCurrentCellAfterItself) {
    TableWindow shown;
    shown.field->setFocus();
    shown.table->setCurrentIndex(shown.model.index(2, 1));
    ASSERT_TRUE(eventually([&] { return shown.field->hasFocus(); }));
    std::vector<Told> told;
    {
        const HeardAccessibilityEvents heard([&](QAccessibleEvent& event) {
            if (event.type() == QAccessible::Focus) {
                told = heardFrom(event, std::move(told));
            }
        });
        shown.table->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(eventually([&] { return !told.empty() && told.back().name == "subject 2"; }));
    }
    ASSERT_GE(told.size(), 2U);
    EXPECT_EQ(told[told.size() - 2].name, "Rows");
    EXPECT_EQ(told.back().object, shown.table);
}

// A tree whose current row follows a store while the keyboard is elsewhere tells no focus of it, which
// would take a screen reader away from where the user types; it tells the row once it takes the focus.
TEST(SpokenFocus, ATreesCurrentRowIsToldOnlyWhileItHasTheKeyboard) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    auto* tree = new KeyboardCurrentTreeView(&window);
    tree->setAccessibleName(QStringLiteral("Files"));
    QStandardItemModel model;
    for (const char* name : {"alpha", "beta", "gamma"}) {
        model.appendRow(new QStandardItem(QString::fromLatin1(name)));
    }
    tree->setModel(&model);
    addItemAccessibility(tree, [](const QModelIndex&) { return AccessibleItem{}; });
    layout->addWidget(tree);
    window.resize(300, 300);
    testing::activate(window);
    field->setFocus();
    ASSERT_TRUE(eventually([&] { return field->hasFocus(); }));

    std::vector<Told> told;
    const auto onTheTree = [&](QAccessibleEvent& event) {
        if (event.type() == QAccessible::Focus && event.object() == tree) {
            told = heardFrom(event, std::move(told));
        }
    };
    {
        const HeardAccessibilityEvents heard(onTheTree);
        tree->setCurrentIndex(model.index(1, 0));
        tree->setCurrentIndex(model.index(2, 0));
        QTest::qWait(50);
    }
    EXPECT_TRUE(told.empty()) << told.size() << " focus events, the last naming "
                              << told.back().name.toStdString();
    EXPECT_EQ(tree->currentIndex(), model.index(2, 0));
    {
        const HeardAccessibilityEvents heard(onTheTree);
        tree->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(eventually([&] { return !told.empty() && told.back().name == "gamma"; }));
        told.clear();
        tree->setCurrentIndex(model.index(0, 0));
        ASSERT_TRUE(eventually([&] { return !told.empty() && told.back().name == "alpha"; }));
    }
}

// The table interface reads a row in the order given, while the cells keep the numbering as children
// that the view's own focus events use: child n is still the cell the view names n.
TEST(SpokenFocus, AReadingOrderReordersTheTablesColumnsButNotItsChildren) {
    TableWindow shown;
    setAccessibleReadingOrder(shown.table, {1, 2});
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(shown.table);
    ASSERT_NE(table, nullptr);
    QAccessibleTableInterface* cells = table->tableInterface();
    ASSERT_NE(cells, nullptr);
    std::vector<QString> read;
    for (int column = 0; column < cells->columnCount(); ++column) {
        QAccessibleInterface* cell = cells->cellAt(1, column);
        ASSERT_NE(cell, nullptr) << column;
        read.push_back(cell->text(QAccessible::Name));
        EXPECT_EQ(cell->tableCellInterface()->columnIndex(), column);
        EXPECT_EQ(cell->tableCellInterface()->rowIndex(), 1);
    }
    EXPECT_EQ(read, (std::vector<QString>{"subject 1", "author 1", "lane 1"}));
    EXPECT_EQ(cells->columnDescription(0), shown.model.headerData(1, Qt::Horizontal).toString());
    // Both headers counted: a row of four children (row header column first), the column headers first.
    EXPECT_EQ(table->child((1 + 1) * 4 + 0 + 1)->text(QAccessible::Name), "lane 1");
    EXPECT_EQ(table->indexOfChild(cells->cellAt(1, 0)), (1 + 1) * 4 + 1 + 1);
}

// A line edit tells of its cursor again after its focus: a screen reader that heard the cursor of the
// field before its focus took the field silently as its focus and then passed over the focus event.
TEST(SpokenFocus, ALineEditTellsItsCursorAgainAfterItsFocus) {
    TableWindow shown;
    shown.table->setFocus();
    ASSERT_TRUE(eventually([&] { return shown.table->hasFocus(); }));
    std::vector<Told> told;
    {
        const HeardAccessibilityEvents heard([&](QAccessibleEvent& event) {
            if (event.object() == shown.field) {
                told = heardFrom(event, std::move(told));
            }
        });
        shown.field->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(
            eventually([&] { return !told.empty() && told.back().type == QAccessible::TextCaretMoved; }));
    }
    const auto focus = std::find_if(told.begin(), told.end(),
                                    [](const Told& event) { return event.type == QAccessible::Focus; });
    ASSERT_NE(focus, told.end());
    EXPECT_EQ(told.back().type, QAccessible::TextCaretMoved);
    EXPECT_LT(focus - told.begin(), static_cast<std::ptrdiff_t>(told.size()) - 1);
}

// A status is told of as shown again each time it says something new, and not while it is hidden; the
// find bar's count is such a status, told of when the count changes, and not shown while it is empty.
TEST(SpokenFocus, AStatusIsToldOfAsShownAgainAndTheFindCountIsOne) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* status = new QLabel(QStringLiteral("Committed"), &window);
    setAccessibleRole(status, QAccessible::Notification);
    layout->addWidget(status);
    auto* bar = new TextFindBar(&window);
    layout->addWidget(bar);
    window.resize(600, 200);
    testing::activate(window);
    bar->show();
    auto* count = bar->findChild<QLabel*>(QStringLiteral("vandrel.find.count"));
    ASSERT_NE(count, nullptr);
    QAccessibleInterface* countElement = QAccessible::queryAccessibleInterface(count);
    ASSERT_NE(countElement, nullptr);
    EXPECT_EQ(countElement->role(), QAccessible::Notification);

    const auto result = [](std::size_t matches, std::optional<std::size_t> current) {
        std::vector<TextFindMatch> found;
        for (std::size_t match = 0; match < matches; ++match) {
            found.push_back({.unit = static_cast<std::int64_t>(match), .length = 5});
        }
        return TextFindResult{.query = {.text = QStringLiteral("round")},
                              .matches = std::make_shared<const std::vector<TextFindMatch>>(found),
                              .current = current};
    };
    std::vector<Told> told;
    {
        const HeardAccessibilityEvents heard([&](QAccessibleEvent& event) {
            if (event.type() == QAccessible::ObjectShow &&
                (event.object() == status || event.object() == count)) {
                told = heardFrom(event, std::move(told));
            }
        });
        // The bar opening with no query shows no empty count.
        bar->hide();
        bar->show();
        announceAccessibleStatus(status);
        status->hide();
        announceAccessibleStatus(status);
        bar->showResult(result(2, 0));
        bar->showResult(result(2, 0));
        bar->showResult(result(2, 1));
        bar->showResult(result(0, std::nullopt));
    }
    std::vector<QString> names;
    for (const Told& event : told) {
        names.push_back(event.name);
    }
    EXPECT_EQ(names, (std::vector<QString>{"Committed", "1 of 2", "2 of 2", "No matches"}));
}

// A popup that opted in takes the keyboard focus while its window stays the active one. When the popup's
// platform window then takes the platform focus (as under X once it has shown), Qt tells of the window's
// active state, which reads active: a screen reader hears the window activated after the popup's focus.
// The popup's focused widget is told of again after that, so the reader ends in the popup; once the
// popup is closed, the window's activation tells nothing of it.
TEST(SpokenFocus, APopupsFocusIsToldAgainAfterItsWindowIsToldOfAsActive) {
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.resize(400, 300);
    testing::activate(window);
    field->setFocus();
    auto* popup = new QFrame(&window, Qt::Popup);
    setAccessibleRole(popup, QAccessible::Dialog);
    auto* layout = new QVBoxLayout(popup);
    auto* subject = new QLabel(QStringLiteral("Describe the project"), popup);
    subject->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(subject);
    QStringListModel branches({QStringLiteral("main"), QStringLiteral("topic")});
    auto* choices = new QListView(popup);
    choices->setModel(&branches);
    layout->addWidget(choices);
    popup->resize(200, 200);

    const auto activatesWindow = [&](const Told& event) {
        return event.type == QAccessible::StateChanged && event.object == &window;
    };
    const auto focusesSubject = [&](const Told& event) {
        return event.type == QAccessible::Focus && event.object == subject;
    };
    std::vector<Told> told;
    const HeardAccessibilityEvents heard([&](QAccessibleEvent& event) {
        const bool activation = event.type() == QAccessible::StateChanged &&
                                static_cast<QAccessibleStateChangeEvent&>(event).changedStates().active;
        if (activation || event.type() == QAccessible::Focus) {
            told = heardFrom(event, std::move(told));
        }
    });
    popup->show();
    subject->setFocus(Qt::PopupFocusReason);
    popup->windowHandle()->requestActivate();
    ASSERT_TRUE(eventually([&] { return std::any_of(told.begin(), told.end(), activatesWindow); }));
    ASSERT_TRUE(eventually([&] {
        const auto activation = std::find_if(told.rbegin(), told.rend(), activatesWindow);
        return std::find_if(told.rbegin(), activation, focusesSubject) != activation;
    })) << "no focus on the popup's subject after the window's activation";
    EXPECT_TRUE(focusesSubject(told.back()));

    // A view is told of with its current cell, as Qt tells a view's focus.
    choices->setCurrentIndex(branches.index(1, 0));
    choices->setFocus(Qt::TabFocusReason);
    told.clear();
    window.windowHandle()->requestActivate();
    popup->windowHandle()->requestActivate();
    ASSERT_TRUE(eventually([&] { return std::any_of(told.begin(), told.end(), activatesWindow); }));
    ASSERT_TRUE(eventually([&] {
        const auto activation = std::find_if(told.rbegin(), told.rend(), activatesWindow);
        return activation != told.rbegin() && told.back().type == QAccessible::Focus &&
               told.back().object == choices;
    }));
    EXPECT_EQ(told.back().name, "topic");

    popup->hide();
    told.clear();
    window.windowHandle()->requestActivate();
    popup->windowHandle()->requestActivate();
    QTest::qWait(50);
    EXPECT_TRUE(std::none_of(told.begin(), told.end(), focusesSubject));
}

// A status asked for in the middle of a burst of queued calls (the results of background work, a screen
// reader's questions) is told once the burst has passed, however long the burst lasts, as it reads by
// then and once however often it was asked for; while the change it belongs to still runs, it waits on.
TEST(SpokenFocus, AStatusIsToldOnceTheBurstAroundItHasPassed) {
    QWidget window;
    auto* status = new QLabel(QStringLiteral("1 staged"), &window);
    setAccessibleRole(status, QAccessible::Notification);
    window.show();
    bool changing = true;
    int askedWhetherChanging = 0;
    SettledStatusAnnouncer announcer(
        [&] {
            ++askedWhetherChanging;
            return changing;
        },
        [&] { announceAccessibleStatus(status); });
    std::vector<std::string> told;
    std::optional<std::vector<std::string>> toldDuringBurst;
    {
        const HeardAccessibilityEvents heard([&](QAccessibleEvent& event) {
            if (event.type() == QAccessible::ObjectShow && event.object() == status) {
                told.push_back(event.accessibleInterface()->text(QAccessible::Name).toStdString());
            }
        });
        // Queued calls one after another for a second and a half, far longer than a fixed wait after the
        // change would be, each telling the bus of a change as a burst does.
        constexpr qint64 burstMilliseconds = 1500;
        QElapsedTimer burst;
        burst.start();
        int steps = 0;
        std::function<void()> step = [&] {
            ++steps;
            QAccessibleEvent changed(&window, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&changed);
            if (steps == 2) {
                announcer.request();
                status->setText(QStringLiteral("2 staged"));
                announcer.request();
            }
            if (burst.elapsed() < burstMilliseconds) {
                QMetaObject::invokeMethod(&window, step, Qt::QueuedConnection);
            } else {
                toldDuringBurst = told;
            }
        };
        QMetaObject::invokeMethod(&window, step, Qt::QueuedConnection);
        ASSERT_TRUE(eventually([&] { return toldDuringBurst.has_value(); }));
        EXPECT_EQ(toldDuringBurst, std::vector<std::string>{}) << "told during the burst";
        ASSERT_TRUE(eventually([&] { return askedWhetherChanging >= 3 || !announcer.isWaiting(); }));
        EXPECT_EQ(told, std::vector<std::string>{}) << "told while the change still ran";
        changing = false;
        ASSERT_TRUE(eventually([&] { return !announcer.isWaiting(); }));
    }
    EXPECT_EQ(told, std::vector<std::string>{"2 staged"});
}

} // namespace spoken_focus_tests
} // namespace vandrel
