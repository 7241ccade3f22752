/*
 * Turns text into forms that Qt's widgets and bidirectional layout show literally: HTML-escaped
 * tool tips, visible marks for direction controls, doubled "&" and labels set to plain text. The
 * std::string_view overloads convert with qtText and hand over to the QString ones, so each rule
 * is written once. A name is marked first and isolated second; a sentence built from such names
 * can then pass through visibleSentence, which leaves their isolates in place.
 */
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"

#include "VandrelUI/Foundation/QtText.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>

namespace vandrel {

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    // As HTML, runs of spaces and line breaks would collapse: the paragraph keeps them, and a line break
    // at the very start, which HTML drops, survives as an explicit break.
    QString escaped = text.toHtmlEscaped();
    // Escaping has to come before this: done afterwards, it would turn the inserted break tags
    // into literal text.
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

QString plainToolTip(std::string_view text) {
    return plainToolTip(qtText(text));
}

namespace {

bool reordersText(char16_t unit) {
    return (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069) || unit == 0x200E ||
           unit == 0x200F || unit == 0x061C;
}

QString visibleMark(QChar unit) {
    // The code unit is written in upper-case hexadecimal, padded to four digits: 0x061C becomes
    // "61c", then "61C", then "061C".
    return QStringLiteral("\u27E8U+") +
           QString::number(unit.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')) +
           QStringLiteral("\u27E9");
}

bool holdsReorderingControl(QStringView text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar unit) { return reordersText(unit.unicode()); });
}

} // namespace

QString visibleName(const QString& name) {
    if (!holdsReorderingControl(name)) {
        return name;
    }
    QString shown;
    shown.reserve(name.size() + 16);
    for (const QChar unit : name) {
        shown += reordersText(unit.unicode()) ? visibleMark(unit) : QString(unit);
    }
    return shown;
}

QString visibleSentence(const QString& sentence) {
    if (!holdsReorderingControl(sentence)) {
        return sentence;
    }
    constexpr char16_t firstStrongIsolate = 0x2068;
    constexpr char16_t popDirectionalIsolate = 0x2069;
    QString shown;
    shown.reserve(sentence.size() + 16);
    for (qsizetype index = 0; index < sentence.size(); ++index) {
        const QChar unit = sentence.at(index);
        if (unit.unicode() == firstStrongIsolate) {
            // The nearest U+2069 is taken as the partner. If there is none, or another control
            // lies between, this U+2068 becomes a mark and the scan goes on with the next unit. Of
            // two nested isolates, the inner pair therefore stays and the outer two units are
            // marked.
            const qsizetype end = sentence.indexOf(QChar(popDirectionalIsolate), index + 1);
            if (end >= 0 &&
                !holdsReorderingControl(QStringView(sentence).sliced(index + 1, end - index - 1))) {
                shown += QStringView(sentence).sliced(index, end - index + 1);
                // The loop's own increment then steps past the U+2069, which would be marked if it
                // were visited by itself.
                index = end;
                continue;
            }
        }
        shown += reordersText(unit.unicode()) ? visibleMark(unit) : QString(unit);
    }
    return shown;
}

QString visibleSentence(std::string_view sentence) {
    return visibleSentence(qtText(sentence));
}

QString visibleName(std::string_view name) {
    return visibleName(qtText(name));
}

QString isolated(const QString& text) {
    return QChar(0x2068) + text + QChar(0x2069);
}

QString isolatedName(std::string_view name) {
    // Marking comes before isolating: the other way round, visibleName would turn the two isolates
    // into marks as well.
    return isolated(visibleName(name));
}

QString isolatedName(const QString& name) {
    return isolated(visibleName(name));
}

std::string visibleNameText(std::string_view name) {
    return visibleName(name).toStdString();
}

std::string isolatedNameText(std::string_view name) {
    return isolatedName(name).toStdString();
}

QString literalTitle(const QString& text) {
    QString doubled = text;
    return doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString literalTitle(std::string_view text) {
    return literalTitle(qtText(text));
}

QLabel* plainTextLabel(const QString& text, QWidget* parent, bool selectable) {
    auto* label = new QLabel(parent);
    // The format is fixed before the text is set, so the label has no occasion to judge whether
    // the text is markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    return label;
}

void setPlainMessageTexts(QMessageBox& box, const QString& text, const QString& informativeText) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    setPlainInformativeText(box, informativeText);
}

void setPlainInformativeText(QMessageBox& box, const QString& informativeText) {
    // This call can create the informative label, so the search for it has to follow.
    box.setInformativeText(informativeText);
    // A label the box let go of lingers until its deletion: every one of that name is set.
    for (QLabel* label : box.findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
}

QString typedPlainText(const QPlainTextEdit& editor) {
    QString text = editor.document()->toRawText();
    // The raw text separates blocks with U+2029, so two typed paragraphs arrive with that unit
    // between them.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

} // namespace vandrel
