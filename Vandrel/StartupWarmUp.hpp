#pragma once

#include "VandrelPlatform/Process.hpp"
#include "VandrelUI/Foundation/VandrelResourceBundle.hpp"

#include <QString>
#include <filesystem>
#include <span>
#include <thread>
#include <vector>

namespace vandrel {

// Leaves Qt's shared thread pool one thread, for Qt's own drawing. Qt's raster drawing splits many of
// its fills (the style's gradients, lines and frames) of more than 96 scanlines into a pool task per 64
// of them and waits for them all; the pool starts a thread per processor as the first frame asks for
// them, and each such fill then wakes a thread per task. For the few thousand pixels of a scroll bar or
// a header, those hand-overs cost the main thread more than the drawing itself. The program's own
// background work runs on its worker pool instead: a task of its own on this pool would hold up every
// drawing behind it. Once the application object exists.
void leaveQtsSharedPoolToDrawing();

// What the first window would otherwise wait for on the main thread, read beside it instead. Each read
// is kept by its library for the whole program, so the main thread finds it ready, or waits only for
// the rest of a read already under way.

// The font configuration, which the first text measured would read in full: it needs no application
// object, so it is read while that object is made. Joined when it ends; the read itself is short.
class FontConfigurationWarmUp {
public:
    FontConfigurationWarmUp();

private:
    std::jthread thread_;
};

// Makes the calling thread the one Qt takes for the program's main thread. Qt takes the first thread
// that uses its thread data (any QObject, a QFile among them) and keeps it while that thread runs: a
// thread of the launch that used Qt before the main thread made the application object on a thread Qt
// did not count as its main thread, whose event loop then took no window system events.
void claimQtMainThread();

// The program's colour assets, which the first window's widgets read as they are made: decoded while the
// application object is made. They need neither it nor the event loop. Made on the main thread, which
// it first claims for Qt: the decoding uses Qt. Joined when it ends.
class ColorAssetWarmUp {
public:
    explicit ColorAssetWarmUp(QString bundleRoot = VandrelResourceBundle::root());

private:
    std::jthread thread_;
};

// The plugins the application object loads as it starts on an X11 display (the platform plugin and its
// libraries, and the standard input method), loaded beside the work that comes before it. Binding a
// library rewrites pages of it; once the launch's other threads run, each rewrite also interrupts
// every processor they run on, which makes the same loading several times slower on the main thread.
// Loaded from the folder the application object will look in, only where it will look there for these
// very files; a guess that turns out wrong loads what is then never used. Joined when it ends.
class PlatformPluginWarmUp {
public:
    PlatformPluginWarmUp(int argc, char** argv);

    // The files, in `pluginFolder`: none when the arguments name a platform, a plugin folder is set
    // in the environment, or the platform is not X11 (one named in QT_QPA_PLATFORM, else a Wayland
    // session or no DISPLAY); the input method's plugin only when none other is asked for.
    static std::vector<std::filesystem::path> pluginsFor(std::span<const char* const> arguments,
                                                         const ProcessEnvironment& environment,
                                                         const std::filesystem::path& pluginFolder);

private:
    std::jthread thread_;
};

// Once the application object exists: the application's font database, and the session bus connection
// that the accessibility bridge makes and waits for when the first widget is shown (without a running
// bus, that wait includes trying to start one). The image format plugins are not among them: they are
// loaded only for a window that asks for them (ImageFormatsAhead). Made after the application object
// and ended before it: the destructor waits for the threads it started.
class ApplicationWarmUp {
public:
    ApplicationWarmUp();

private:
    std::jthread fonts_;
    std::jthread bus_;
};

} // namespace vandrel
