#pragma once

// The reading side of the first screen's text file that the launch benchmarks write
// (bench/FirstScreenText.hpp) for the plain windows they time beside the program: each line a kind, a
// tab and its fields, separated by tabs: "M" a menu title, "S" an entry of the list beside, "H" the
// table's column titles, "R" one row of the table. Lines without a field are skipped.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vandrel::bench {

struct FirstScreen {
    QStringList menus;
    QStringList entries;
    QStringList columns;
    QList<QStringList> rows;
};

// The screen the file at `path` describes, or nothing when it cannot be read.
inline std::optional<FirstScreen> readFirstScreen(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    FirstScreen screen;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 2) {
            continue;
        }
        QStringList texts;
        for (qsizetype field = 1; field < fields.size(); ++field) {
            texts.append(QString::fromUtf8(fields[field]));
        }
        if (fields[0] == "M") {
            screen.menus.append(texts.front());
        } else if (fields[0] == "S") {
            screen.entries.append(texts.front());
        } else if (fields[0] == "H") {
            screen.columns = texts;
        } else {
            screen.rows.append(texts);
        }
    }
    return screen;
}

} // namespace vandrel::bench
