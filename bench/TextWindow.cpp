// What a plain Qt window costs to show the text of a launch's first screen, for the launch benchmarks
// timed from outside: a main window of a given size with a menu bar, a list beside a table of one line a
// row whose second column takes the width left, in the application's default font, every line and row
// read from a file the benchmark wrote before timing.
// Usage: vandrel_text_window WIDTH HEIGHT FILE   (FILE as bench/FirstScreenFile.hpp reads it)
#include "bench/FirstScreenFile.hpp"

#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenuBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 4) {
        return 2;
    }
    const std::optional<vandrel::bench::FirstScreen> text =
        vandrel::bench::readFirstScreen(QString::fromLocal8Bit(argv[3]));
    if (!text) {
        return 2;
    }
    QMainWindow window;
    auto* split = new QSplitter;
    auto* list = new QTreeView;
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    // Rows of one height, measured once rather than each.
    list->setUniformRowHeights(true);
    auto* entries = new QStandardItemModel(list);
    auto* table = new QTableView;
    table->verticalHeader()->hide();
    // One line a row, the second column taking the width the others leave, as the program's lists do.
    table->setWordWrap(false);
    auto* rows = new QStandardItemModel(table);
    const auto items = [](const QStringList& texts) {
        QList<QStandardItem*> cells;
        for (const QString& cell : texts) {
            cells.append(new QStandardItem(cell));
        }
        return cells;
    };
    for (const QString& menu : text->menus) {
        window.menuBar()->addMenu(menu);
    }
    for (const QString& entry : text->entries) {
        entries->appendRow(items({entry}));
    }
    rows->setHorizontalHeaderLabels(text->columns);
    for (const QStringList& row : text->rows) {
        rows->appendRow(items(row));
    }
    list->setModel(entries);
    table->setModel(rows);
    if (rows->columnCount() > 1) {
        table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    }
    split->addWidget(list);
    split->addWidget(table);
    split->setStretchFactor(1, 1);
    window.setCentralWidget(split);
    window.resize(std::atoi(argv[1]), std::atoi(argv[2]));
    window.show();
    return QApplication::exec();
}
