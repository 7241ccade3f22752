#include "VandrelUI/Foundation/PlainTextDisplay.hpp"

#include "VandrelUI/Foundation/QtText.hpp"

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextDocument>

namespace vandrel {

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) {
        return text;
    }
    // As HTML, runs of spaces and line breaks would collapse: the paragraph keeps them, and a line break
    // at the very start, which HTML drops, survives as an explicit break.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

QString plainToolTip(std::string_view text) {
    return plainToolTip(qtText(text));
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
    box.setInformativeText(informativeText);
    // A label the box let go of lingers until its deletion: every one of that name is set.
    for (QLabel* label : box.findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
}

QString typedPlainText(const QPlainTextEdit& editor) {
    QString text = editor.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

} // namespace vandrel
