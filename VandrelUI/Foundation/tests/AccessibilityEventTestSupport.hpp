#pragma once

// The accessibility events the program sends, heard in the test process as the platform bridge hears
// them.

#include <QAccessible>
#include <functional>
#include <utility>

// Qt's platform accessibility, which forwards events only while a client has asked for them. Under the
// offscreen platform no client ever does; its switch is reached through Qt's exported platform interface.
class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility* accessibility() const;
};

namespace vandrel::testing {

// While it lives, every accessibility event reaches `heard` (and no platform bridge).
class HeardAccessibilityEvents {
public:
    explicit HeardAccessibilityEvents(std::function<void(QAccessibleEvent&)> heard) {
        listener() = std::move(heard);
        platformAccessibility()->setActive(true);
        QAccessible::installUpdateHandler(&forward);
    }
    HeardAccessibilityEvents(const HeardAccessibilityEvents&) = delete;
    HeardAccessibilityEvents& operator=(const HeardAccessibilityEvents&) = delete;
    ~HeardAccessibilityEvents() {
        QAccessible::installUpdateHandler(nullptr);
        platformAccessibility()->setActive(false);
        listener() = nullptr;
    }

private:
    static std::function<void(QAccessibleEvent&)>& listener() {
        static std::function<void(QAccessibleEvent&)> heard;
        return heard;
    }
    static void forward(QAccessibleEvent* event) {
        if (listener()) {
            listener()(*event);
        }
    }
    // The base integration's answer, which the offscreen platform keeps: one object for the process.
    static QPlatformAccessibility* platformAccessibility() {
        alignas(QPlatformIntegration) static const char integration[sizeof(void*)] = {};
        return reinterpret_cast<const QPlatformIntegration*>(integration)->accessibility();
    }
};

} // namespace vandrel::testing
