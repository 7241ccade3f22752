// What a plain Qt window costs to show the text of a launch's first screen, for the launch benchmarks
// timed from outside: a main window of a given size with a menu bar, a list beside a table of one line a
// row whose second column takes the width left, in the application's default font, every line and row
// read from a file the benchmark wrote before timing.
// Usage: vandrel_text_window WIDTH HEIGHT FILE
// Each line of FILE is a kind, a tab and its fields, separated by tabs: "M" a menu title, "S" an entry
// of the list beside, "H" the table's column titles, "R" one row of the table.
#include <QApplication>
#include <QFile>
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
    QFile file(QString::fromLocal8Bit(argv[3]));
    if (!file.open(QIODevice::ReadOnly)) {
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
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 2) {
            continue;
        }
        QStringList texts;
        for (qsizetype field = 1; field < fields.size(); ++field) {
            texts.append(QString::fromUtf8(fields[field]));
        }
        const auto items = [&texts] {
            QList<QStandardItem*> cells;
            for (const QString& text : texts) {
                cells.append(new QStandardItem(text));
            }
            return cells;
        };
        if (fields[0] == "M") {
            window.menuBar()->addMenu(texts.front());
        } else if (fields[0] == "S") {
            entries->appendRow(items());
        } else if (fields[0] == "H") {
            rows->setHorizontalHeaderLabels(texts);
        } else {
            rows->appendRow(items());
        }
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
