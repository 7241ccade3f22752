#include "Vandrel/StartupWarmUp.hpp"

#include <QDBusConnection>
#include <QFontDatabase>
#include <fontconfig/fontconfig.h>

namespace vandrel {

FontConfigurationWarmUp::FontConfigurationWarmUp()
    // The library sets its configuration once, atomically: a read that loses a race is dropped.
    : thread_([] { static_cast<void>(FcInit()); }) {}

FontConfigurationWarmUp::~FontConfigurationWarmUp() {
    thread_.join();
}

// Both are safe from any thread: the database is guarded by Qt, and the connection is made on Qt's own
// bus thread whoever asks for it.
ApplicationWarmUp::ApplicationWarmUp()
    : fonts_([] { static_cast<void>(QFontDatabase::families()); }),
      bus_([] { static_cast<void>(QDBusConnection::sessionBus().isConnected()); }) {}

ApplicationWarmUp::~ApplicationWarmUp() {
    fonts_.join();
    bus_.join();
}

} // namespace vandrel
