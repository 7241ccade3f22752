#pragma once

#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

namespace vandrel::testing {

// Whether `widget` is `ancestor` or inside it.
inline bool isInside(const QWidget* widget, const QWidget* ancestor) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget == ancestor) {
            return true;
        }
    }
    return false;
}

// What a screen reader meets once `popup` has opened over `owner`: the owner's interface lists it among
// its children, with `role` and `name`, and a parent that leads back to the owner; the keyboard focus is
// inside it; Escape closes it, after which the owner no longer lists it and the focus is back on
// `before` (where it was when the popup opened; nullptr: not checked).
inline void expectPopupOnTheBusWithTheFocus(QWidget* owner, QWidget* popup, QAccessible::Role role,
                                            const QString& name, QWidget* before) {
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(popup, nullptr);
    // A popup a failed check leaves open would hold the input of the tests after this one.
    struct Closer {
        QPointer<QWidget> popup;
        ~Closer() {
            if (popup && popup->isVisible()) {
                popup->close();
            }
        }
    } closer{popup};
    ASSERT_TRUE(eventually([&] { return popup->isVisible(); })) << name.toStdString();
    QAccessibleInterface* ownerInterface = QAccessible::queryAccessibleInterface(owner);
    QAccessibleInterface* popupInterface = QAccessible::queryAccessibleInterface(popup);
    ASSERT_NE(ownerInterface, nullptr);
    ASSERT_NE(popupInterface, nullptr);
    const int index = ownerInterface->indexOfChild(popupInterface);
    ASSERT_GE(index, 0) << name.toStdString() << " is not listed under " << owner->metaObject()->className();
    ASSERT_NE(ownerInterface->child(index), nullptr);
    EXPECT_EQ(ownerInterface->child(index)->object(), popup);
    ASSERT_NE(popupInterface->parent(), nullptr);
    EXPECT_EQ(popupInterface->parent()->object(), owner);
    EXPECT_EQ(popupInterface->role(), role) << name.toStdString();
    EXPECT_EQ(popupInterface->text(QAccessible::Name), name);

    ASSERT_TRUE(eventually([&] { return isInside(QApplication::focusWidget(), popup); }))
        << "the focus is on "
        << (QApplication::focusWidget() != nullptr ? QApplication::focusWidget()->objectName().toStdString()
                                                   : std::string("nothing"))
        << ", not in " << name.toStdString();

    // A popup that deletes itself on closing may be gone after Escape.
    const QPointer<QWidget>& open = closer.popup;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(eventually([&] { return open.isNull() || !open->isVisible(); }))
        << "Escape left " << name.toStdString() << " open";
    if (!open.isNull()) {
        EXPECT_EQ(ownerInterface->indexOfChild(popupInterface), -1);
    }
    if (before != nullptr) {
        EXPECT_TRUE(eventually([&] { return QApplication::focusWidget() == before; }))
            << "after Escape the focus is on "
            << (QApplication::focusWidget() != nullptr
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : std::string("nothing"))
            << ", not back on " << before->objectName().toStdString();
    }
}

} // namespace vandrel::testing
