#pragma once

#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace vandrel::testing {

// Presses `key` where the keyboard is once `sheet` is the active window: on the control of the sheet that
// holds the focus. Fails, pressing nothing, when no control of the sheet holds it.
[[nodiscard]] inline ::testing::AssertionResult
pressWhereTheKeyboardIs(QWidget& sheet, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    activate(sheet);
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || !sheet.isAncestorOf(focused)) {
        return ::testing::AssertionFailure()
               << "no control of the sheet holds the keyboard; it is with "
               << (focused != nullptr ? focused->objectName().toStdString() : std::string("nothing"));
    }
    QTest::keyClick(focused, key, modifiers);
    return ::testing::AssertionSuccess();
}

// Types `text` where the keyboard is in `sheet`, as `pressWhereTheKeyboardIs` presses a key.
[[nodiscard]] inline ::testing::AssertionResult typeWhereTheKeyboardIs(QWidget& sheet, const QString& text) {
    activate(sheet);
    QWidget* focused = QApplication::focusWidget();
    if (focused == nullptr || !sheet.isAncestorOf(focused)) {
        return ::testing::AssertionFailure() << "no control of the sheet holds the keyboard";
    }
    QTest::keyClicks(focused, text);
    return ::testing::AssertionSuccess();
}

} // namespace vandrel::testing
