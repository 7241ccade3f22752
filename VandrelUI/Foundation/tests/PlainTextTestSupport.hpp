#pragma once

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

// Texts of a repository or of the user that Qt would read as markup or as shortcut marks, and what the
// real widgets make of them: a label's text as its format reads it, the tool tip a widget shows, the
// title a menu item or button shows, each as UTF-8 text.
namespace vandrel::testing {

// Markup, an HTML comment that would hide what follows, an ampersand, an arrow, and a long line that
// opens with markup. Every one is a valid file path; the branch names among them are checked by Git.
inline const std::vector<std::string>& hostileTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> all{"<b>x</b>", "<img src=x>", "<!--", "R&D", "a -> b"};
        std::string line;
        while (line.size() < 2000) {
            line += "<i>" + std::string(90, 'l') + "</i>&";
        }
        line.resize(2000);
        all.push_back(line);
        return all;
    }();
    return texts;
}

// The text a label shows, read as the label reads it: as HTML when its format says so, or when its
// format is automatic and the text looks like markup.
inline std::string shownText(const QLabel& label) {
    const QString text = label.text();
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) {
        return text.toStdString();
    }
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText().toStdString();
}

// The tool tip label Qt shows, when one shows.
inline QLabel* shownToolTipLabel() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QStringLiteral("qtooltip_label") && window->isVisible()) {
            return qobject_cast<QLabel*>(window);
        }
    }
    return nullptr;
}

inline void hideToolTip() {
    if (QLabel* shown = shownToolTipLabel()) {
        shown->hide();
    }
}

// What the tool tip of `widget` at `position` shows, asked for as the pointer resting there asks for
// it; "<no tool tip>" when none shows.
inline std::string shownToolTip(QWidget& widget, QPoint position) {
    hideToolTip();
    QHelpEvent event(QEvent::ToolTip, position, widget.mapToGlobal(position));
    QApplication::sendEvent(&widget, &event);
    const QLabel* label = shownToolTipLabel();
    return label != nullptr ? shownText(*label) : "<no tool tip>";
}

inline std::string shownToolTip(QWidget& widget) {
    return shownToolTip(widget, widget.rect().center());
}

// What a tool tip of the text shows, shown as a menu shows its items' tool tips.
inline std::string shownToolTip(const QString& toolTip) {
    hideToolTip();
    QToolTip::showText(QPoint(0, 0), toolTip);
    const QLabel* label = shownToolTipLabel();
    return label != nullptr ? shownText(*label) : "<no tool tip>";
}

// The title a menu item or button shows: a doubled "&" is one "&", a single one marks the next letter
// as the shortcut and is not shown.
inline std::string shownTitle(const QString& title) {
    QString shown;
    for (qsizetype index = 0; index < title.size(); ++index) {
        if (title[index] == QLatin1Char('&') && index + 1 < title.size()) {
            ++index;
        }
        shown += title[index];
    }
    return shown.toStdString();
}

// Whether `shown` is `text`, or `text` shortened with one ellipsis: its start before the ellipsis and
// its end after it.
inline bool showsWholeOrElided(const std::string& shown, const std::string& text) {
    if (shown == text) {
        return true;
    }
    const std::string_view ellipsis = "\u2026";
    const std::size_t at = shown.find(ellipsis);
    return at != std::string::npos && shown.find(ellipsis, at + 1) == std::string::npos &&
           text.starts_with(shown.substr(0, at)) && text.ends_with(shown.substr(at + ellipsis.size()));
}

} // namespace vandrel::testing
