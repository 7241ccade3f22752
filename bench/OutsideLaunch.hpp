#pragma once

// A program timed from outside, as a user waits for it: started as a process of its own on a private X
// display, with a fresh home and XDG folders, and watched through the screen's pixels until they settle.
//
// The screen (the root window) is read whenever the X server reports drawing on it (its damage
// events; every few milliseconds where the server has none) and compared with the frame before: read
// unasked every few milliseconds, a whole screen keeps the server from the program's own requests and
// slows the start being measured. The moment of a change is when its drawing was reported. A launch has
// settled at the last change of the pixels after which they stay the same for the settle
// period. A screen that stays the same while the program is still loading (a status of seconds behind
// a window that shows its loading state) is not taken for the end: a launch given the frame it must end
// on (the settled frame of an earlier run that waited for all of the program's Git to end) keeps
// watching until the screen shows that frame and then stays quiet.
//
// Git: the program finds its Git at /usr/local/bin/git first. A launch given a folder holding the
// recording `git` (bench/RecordingGit.cpp) starts the program in a mount namespace of its own in which
// that folder stands over /usr/local/bin, so the program runs its own Git command lines through the
// recorder and nothing is installed on the machine. That needs root or unprivileged user namespaces.

#include "bench/GitCallLog.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vandrel::bench {

// The pixels of the screen, 32 bits each, row after row.
struct ScreenFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    // How many pixels differ from `other`'s; every one when the sizes differ.
    std::size_t differingPixels(const ScreenFrame& other) const;
    // Written as a binary PPM image, for a look at what a run ended on.
    void writePPM(const std::filesystem::path& file) const;
};

// An X server of the benchmark's own (Xvfb on a free display number), or the display named by
// $VANDREL_BENCH_DISPLAY. The server ends with this object.
class PrivateDisplay {
public:
    PrivateDisplay(int width, int height);
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N".
    const std::string& name() const { return name_; }

private:
    std::string name_;
    pid_t server_ = -1;
};

// A rectangle, in pixels.
struct ScreenRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct OutsideLaunchOptions {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    // Entries ("NAME=value") added to the program's environment.
    std::vector<std::string> environment{};
    // Becomes HOME; the XDG folders are made inside it (XDG_RUNTIME_DIR with mode 700). What it already
    // holds (a seeded data folder) stays.
    std::filesystem::path home;
    // A folder holding the recording `git`, put over /usr/local/bin for the program; its log is
    // "git-calls.log" in it and is emptied before the start.
    std::optional<std::filesystem::path> recordingGitFolder{};
    std::chrono::milliseconds settlePeriod{1000};
    // Gives the program's window the input focus when it first shows, as a window manager would: the
    // program then counts as the active application (a private display has no window manager).
    bool focusesWindow = false;
    // The frame the settled screen must show; a screen that is quiet on anything else is still loading.
    const ScreenFrame* expectedFrame = nullptr;
    // After the pixels settled, keep the program running until every recorded Git run has ended and none
    // started for `gitQuietPeriod` (at most `gitLimit`), watching the screen on.
    bool waitsForGit = false;
    std::chrono::milliseconds gitQuietPeriod{1500};
    std::chrono::seconds gitLimit{120};
    // The whole launch fails past this.
    std::chrono::seconds limit{180};
    // Called once the pixels settled (and the Git waited for), before the program is ended: keys pressed
    // in it are followed by another settle period.
    std::function<void()> afterSettling{};
    // Called again and again after that, as a user holding a key down: each call presses the key once
    // and says whether the program (its process id given) is still at work. The calls end once the
    // screen has stayed the same for `holdSettlePeriod` while the program was not at work.
    std::function<bool(pid_t program)> holdingKey{};
    std::chrono::milliseconds holdSettlePeriod{3000};
    // Called with the program's process id just before it is ended, for a look at the running process.
    std::function<void(pid_t program)> beforeEnding{};
    // A part of the program's window (the largest shown), from its top left corner, timed on its own:
    // when its pixels last changed before the screen settled.
    std::optional<ScreenRegion> watchedRegion{};
    // What a user does once the launch settled (and its Git ended, with `waitsForGit`), one step after
    // another, before `afterSettling`: each step sends its input (a click, a key) and returns the moment
    // it sent it. After each, the screen is watched until it has stayed the same for the settle period
    // and, with a recording `git`, every Git run has ended and none started for `gitQuietPeriod`.
    std::vector<std::function<std::chrono::steady_clock::time_point()>> steps{};
};

// One of the launch's steps as the screen showed it.
struct OutsideLaunchStep {
    // When the step sent its input.
    std::chrono::steady_clock::time_point sent;
    // The last change of the pixels before they settled again, if any.
    std::optional<std::chrono::steady_clock::time_point> lastChange;
    // How many reads saw a change.
    int changes = 0;
    // The screen once it settled.
    ScreenFrame settledFrame;

    // Input to the last change, in seconds (0 when nothing changed).
    double settled() const {
        return lastChange ? std::chrono::duration<double>(*lastChange - sent).count() : 0;
    }
};

struct OutsideLaunchResult {
    std::chrono::steady_clock::time_point spawned;
    // Spawn to the first change of the screen (the window mapped) and to the last change before it
    // settled.
    double firstChange = 0;
    double settled = 0;
    // How many reads saw a change before the screen settled.
    int changes = 0;
    // With $VANDREL_BENCH_SCREENSHOTS set: each changed screen before it settled, and when it was seen.
    std::vector<std::pair<double, ScreenFrame>> changedFrames;
    ScreenFrame settledFrame;
    // With `waitsForGit`: the screen when the program's Git had ended, and the last change of the
    // pixels after the settled one (if any). With `holdingKey`: the screen once the key was let go.
    ScreenFrame finalFrame;
    std::optional<double> changedAfterSettling;
    // With `holdingKey`: how many reads saw the screen change while the key was held, and when the last
    // of them saw it.
    int changesWhileHolding = 0;
    std::optional<std::chrono::steady_clock::time_point> lastChangeWhileHolding;
    // With a watched region: spawn to the last change of its pixels before the screen settled (to the
    // first change of the screen when the region never changed).
    std::optional<double> regionSettled;
    // The largest window on the screen when it settled.
    int windowWidth = 0;
    int windowHeight = 0;
    // The steps, in the order they were taken.
    std::vector<OutsideLaunchStep> steps;
    // The Git runs the recorder logged.
    std::vector<GitCall> gitCalls;

    double since(std::chrono::steady_clock::time_point time) const {
        return std::chrono::duration<double>(time - spawned).count();
    }
};

// Starts the program, watches it as described above, then ends it (its whole process group) and waits
// for the Git runs it left. Throws when the program ends by itself, the screen does not settle on the
// expected frame within the limit, or the recorder cannot be put in place.
OutsideLaunchResult launchFromOutside(const PrivateDisplay& display, const OutsideLaunchOptions& options);

// Presses the keys together on the largest window of the display and lets them go, as a user's chord
// ("Control_L", "2"): the window is given the input focus first. Names are X key symbol names.
void pressChord(const PrivateDisplay& display, const std::vector<std::string>& keys);

// Clicks the first mouse button at the centre of the largest window of the display, which is given the
// input focus first.
void clickWindowCentre(const PrivateDisplay& display);

// Clicks the first mouse button at a point of the largest window of the display, from its top left
// corner; the window is given the input focus first.
void clickWindowAt(const PrivateDisplay& display, int x, int y);

// Presses and lets go of each key in turn, as typing does, on whichever window has the input focus (a
// dialog the program opened keeps it). Names are X key symbol names ("c", "space", "Return"). Returns
// when the first key was pressed (once the display was opened).
std::chrono::steady_clock::time_point typeKeys(const PrivateDisplay& display,
                                               const std::vector<std::string>& keys);

// Presses the key on whichever window has the input focus and keeps it down: each further call while
// it is down is one of its repeats, a press with no release between, which the program sees as an
// automatic repeat as it does for a key a user holds. `releaseKey` lets it go.
void holdKey(const PrivateDisplay& display, const std::string& key);
void releaseKey(const PrivateDisplay& display, const std::string& key);

// A fresh folder for one launch's home: `root`/`name`, emptied first.
std::filesystem::path freshHome(const std::filesystem::path& root, const std::string& name);

// Copies the recording `git` program into a new folder `folder` as "git".
void installRecordingGit(const std::filesystem::path& recorder, const std::filesystem::path& folder);

} // namespace vandrel::bench
