// The least a Qt program needs to show the text of a launch's first screen, for the launch benchmarks
// timed from outside: one widget of a given size painting, with QPainter in the application's default
// font, the text of the same file bench/TextWindow.cpp shows: the menu titles along the top, the list's
// entries down the left, the table's column titles and as many of its rows as the height holds, the
// second column taking the width the others leave. No menu bar, item view or model: what those cost is
// what this window leaves out.
// Usage: vandrel_painted_window WIDTH HEIGHT FILE   (FILE as bench/FirstScreenFile.hpp reads it)
#include "bench/FirstScreenFile.hpp"

#include <QApplication>
#include <QFontMetrics>
#include <QList>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace {

// Each table column but the second is as wide as a table view's default column.
constexpr int columnWidth = 100;
// The list beside the table, about as wide as the program's sidebar.
constexpr int listWidth = 240;
constexpr int padding = 4;

class PaintedScreen final : public QWidget {
public:
    vandrel::bench::FirstScreen text;

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        const QFontMetrics metrics = fontMetrics();
        const int lineHeight = metrics.height() + 2 * padding;
        const int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

        // The menu titles.
        painter.fillRect(0, 0, width(), lineHeight, palette().button());
        int x = 2 * padding;
        for (const QString& menu : text.menus) {
            const int advance = metrics.horizontalAdvance(menu);
            painter.drawText(QRect(x, 0, advance, lineHeight), textFlags, menu);
            x += advance + 4 * padding;
        }

        // The list's entries, as many as the height holds.
        const int top = lineHeight;
        painter.fillRect(0, top, listWidth, height() - top, palette().base());
        int y = top;
        for (const QString& entry : text.entries) {
            if (y >= height()) {
                break;
            }
            painter.drawText(QRect(padding, y, listWidth - 2 * padding, lineHeight), textFlags, entry);
            y += lineHeight;
        }

        // The table: its column titles over its rows, each cell clipped to its column.
        const int tableLeft = listWidth + 1;
        const int tableWidth = width() - tableLeft;
        const int stretched =
            std::max(columnWidth, tableWidth - columnWidth * (int(text.columns.size()) - 1));
        const auto cellLeft = [&](qsizetype column) {
            return tableLeft + int(column) * columnWidth + (column > 1 ? stretched - columnWidth : 0);
        };
        const auto cellWidth = [&](qsizetype column) { return column == 1 ? stretched : columnWidth; };
        const auto drawRow = [&](const QStringList& cells, int rowTop) {
            for (qsizetype column = 0; column < cells.size(); ++column) {
                painter.drawText(
                    QRect(cellLeft(column) + padding, rowTop, cellWidth(column) - 2 * padding, lineHeight),
                    textFlags, cells[column]);
            }
        };
        painter.fillRect(tableLeft, top, tableWidth, lineHeight, palette().button());
        drawRow(text.columns, top);
        painter.fillRect(tableLeft, top + lineHeight, tableWidth, height() - top - lineHeight,
                         palette().base());
        y = top + lineHeight;
        for (const QStringList& row : text.rows) {
            if (y >= height()) {
                break;
            }
            drawRow(row, y);
            y += lineHeight;
        }
    }
};

} // namespace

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
    PaintedScreen screen;
    screen.text = *text;
    screen.resize(std::atoi(argv[1]), std::atoi(argv[2]));
    screen.show();
    return QApplication::exec();
}
