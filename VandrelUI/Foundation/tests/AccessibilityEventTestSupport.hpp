#pragma once

// The accessibility events the program sends, heard in the test process as the platform bridge hears
// them.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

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

// What a screen reader was told while it lives: the elements the focus went to (a focus event's child
// where it names one) and the statuses told of as shown again, each read as its event was sent.
class ToldToAScreenReader {
public:
    ToldToAScreenReader()
        : heard_([this](QAccessibleEvent& event) {
              QAccessibleInterface* about = event.accessibleInterface();
              if (about == nullptr) {
                  return;
              }
              if (event.type() == QAccessible::Focus) {
                  focuses_.push_back(about->text(QAccessible::Name));
              } else if (event.type() == QAccessible::ObjectShow &&
                         about->role() == QAccessible::Notification) {
                  statuses_.push_back(about->text(QAccessible::Name));
              }
          }) {}

    const std::vector<QString>& focuses() const { return focuses_; }
    const std::vector<QString>& statuses() const { return statuses_; }
    // The last element the focus was told to go to; empty when none was.
    QString lastFocus() const { return focuses_.empty() ? QString() : focuses_.back(); }
    bool toldStatus(const QString& text) const {
        for (const QString& status : statuses_) {
            if (status.contains(text)) {
                return true;
            }
        }
        return false;
    }
    void clear() {
        focuses_.clear();
        statuses_.clear();
    }

private:
    std::vector<QString> focuses_;
    std::vector<QString> statuses_;
    HeardAccessibilityEvents heard_;
};

} // namespace vandrel::testing
