#pragma once

#include <QTest>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace vandrel::testing {

// Runs the event loop until the condition holds, for at most `timeoutMilliseconds`. Qt's QTRY_ macros
// report through Qt's own test log and return silently, so Google Test would never see their failures.
[[nodiscard]] inline bool eventually(const std::function<bool()>& condition, int timeoutMilliseconds = 3000) {
    return QTest::qWaitFor(condition, timeoutMilliseconds);
}

// Shows the window and waits until it is the active window.
inline void activate(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

} // namespace vandrel::testing
