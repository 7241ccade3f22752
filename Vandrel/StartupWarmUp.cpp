#include "Vandrel/StartupWarmUp.hpp"

#include "Vandrel/AfterFirstFrame.hpp"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QImageReader>
#include <QThreadPool>
#include <fontconfig/fontconfig.h>

namespace vandrel {

FontConfigurationWarmUp::FontConfigurationWarmUp()
    // The library sets its configuration once, atomically: a read that loses a race is dropped.
    : thread_([] { static_cast<void>(FcInit()); }) {}

FontConfigurationWarmUp::~FontConfigurationWarmUp() {
    thread_.join();
}

namespace {

void readImageFormats() {
    static_cast<void>(QImageReader::supportedImageFormats());
}

} // namespace

// All are safe from any thread: the database is guarded by Qt, the connection is made on Qt's own bus
// thread whoever asks for it, and the plugins are loaded under their loader's lock.
ApplicationWarmUp::ApplicationWarmUp()
    : fonts_([] { static_cast<void>(QFontDatabase::families()); }),
      bus_([] { static_cast<void>(QDBusConnection::sessionBus().isConnected()); }) {}

void ApplicationWarmUp::loadImageFormats(ImageFormats when) {
    if (images_.joinable()) {
        return;
    }
    if (when == ImageFormats::besideFirstWindow) {
        images_ = std::thread(readImageFormats);
    } else {
        runAfterFirstFrame([] { QThreadPool::globalInstance()->start(readImageFormats); });
    }
}

ApplicationWarmUp::~ApplicationWarmUp() {
    fonts_.join();
    bus_.join();
    if (images_.joinable()) {
        images_.join();
    }
}

} // namespace vandrel
