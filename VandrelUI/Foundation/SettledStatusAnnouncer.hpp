#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace vandrel {

// Tells statuses to a screen reader (through `announce`, which calls announceAccessibleStatus) once the
// program has come to rest after the change that made them. A change such as a stage sets off a burst of
// events: the lists and the diff are read again and each of their updates is told to the accessibility bus,
// and a screen reader still working through such a burst drops every status it is not focused on (Orca does
// while more than 50 events wait for it, and at once when more than 100 do). The burst lasts as long as the
// machine makes it last, so the wait follows the burst rather than a clock: it ends once nothing has been
// delivered to the program for `quietTime` (no result of background work, no queued signal and no question of
// an assistive technology reading the window, which all come in as queued calls) and `stillChanging` says
// that nothing the change set off still runs. `announce` then runs once however often it was asked for,
// each status reading what it shows by then. What keeps the program from resting (a tool asking the bus
// without a pause) holds the statuses back for `longestWait` at most. Main thread only.
class SettledStatusAnnouncer final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds quietTime{150};
    static constexpr std::chrono::milliseconds longestWait{10000};

    // The quiet time of announcers made from now on; a test that acts between a status's coming and its
    // telling lengthens it, so that a busy machine cannot tell it before the test's own keys.
    static void setQuietTimeOfNewAnnouncers(std::chrono::milliseconds time);

    SettledStatusAnnouncer(std::function<bool()> stillChanging, std::function<void()> announce,
                           QObject* parent = nullptr);
    ~SettledStatusAnnouncer() override;
    SettledStatusAnnouncer(const SettledStatusAnnouncer&) = delete;
    SettledStatusAnnouncer& operator=(const SettledStatusAnnouncer&) = delete;

    // Runs `announce` once the program rests.
    void request();
    // Whether `announce` waits to run.
    bool isWaiting() const noexcept { return longest_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tell();

    std::function<bool()> stillChanging_;
    std::function<void()> announce_;
    QTimer quiet_;
    QTimer longest_;
};

} // namespace vandrel
