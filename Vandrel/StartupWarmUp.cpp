#include "Vandrel/StartupWarmUp.hpp"

#include "VandrelUI/Foundation/VandrelAssetColor.hpp"
#include "VandrelUI/Foundation/VandrelResourceBundle.hpp"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QThread>
#include <QThreadPool>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <string_view>

namespace vandrel {

std::vector<std::filesystem::path>
PlatformPluginWarmUp::pluginsFor(std::span<const char* const> arguments,
                                 const ProcessEnvironment& environment,
                                 const std::filesystem::path& pluginFolder) {
    for (const char* argument : arguments) {
        if (argument != nullptr &&
            (std::string_view(argument) == "-platform" || std::string_view(argument) == "--platform" ||
             std::string_view(argument).starts_with("-platform="))) {
            return {};
        }
    }
    const auto isSet = [&](std::string_view name) {
        const std::optional<std::string_view> value = environment.value(name);
        return value && !value->empty();
    };
    if (isSet("QT_PLUGIN_PATH") || isSet("QT_QPA_PLATFORM_PLUGIN_PATH")) {
        return {};
    }
    bool isX11 = false;
    if (const std::optional<std::string_view> named = environment.value("QT_QPA_PLATFORM");
        named && !named->empty()) {
        // The first of a list tried in order, without its options.
        const std::string_view first = named->substr(0, named->find_first_of(";:"));
        isX11 = first == "xcb";
    } else {
        isX11 = isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY") &&
                environment.value("XDG_SESSION_TYPE") != std::optional<std::string_view>("wayland");
    }
    if (!isX11) {
        return {};
    }
    std::vector<std::filesystem::path> plugins{pluginFolder / "platforms" / "libqxcb.so"};
    if (const std::optional<std::string_view> method = environment.value("QT_IM_MODULE");
        !method || method->empty() || *method == "compose") {
        plugins.push_back(pluginFolder / "platforminputcontexts" / "libcomposeplatforminputcontextplugin.so");
    }
    return plugins;
}

PlatformPluginWarmUp::PlatformPluginWarmUp(int argc, char** argv) {
    std::vector<std::filesystem::path> plugins = pluginsFor(
        std::span<const char* const>(argv, static_cast<std::size_t>(argc)), ProcessEnvironment::capture(),
        QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString());
    if (plugins.empty()) {
        return;
    }
    thread_ = std::jthread([plugins = std::move(plugins)] {
        for (const std::filesystem::path& plugin : plugins) {
            // Kept for the whole program: the application object's own loading finds it loaded. A file
            // that is not there is left for that loading to report.
            static_cast<void>(::dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL));
        }
    });
}

FontConfigurationWarmUp::FontConfigurationWarmUp()
    // The library sets its configuration once, atomically: a read that loses a race is dropped.
    : thread_([] { static_cast<void>(FcInit()); }) {}

void claimQtMainThread() {
    static_cast<void>(QThread::currentThread());
}

ColorAssetWarmUp::ColorAssetWarmUp(QString bundleRoot) {
    claimQtMainThread();
    thread_ = std::jthread([root = std::move(bundleRoot)] { VandrelAssetColor::decodeAll(root); });
}

void leaveQtsSharedPoolToDrawing() {
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

// Both are safe from any thread: the database is guarded by Qt, and the connection is made on Qt's own
// bus thread whoever asks for it.
ApplicationWarmUp::ApplicationWarmUp()
    : fonts_([] { static_cast<void>(QFontDatabase::families()); }),
      bus_([] { static_cast<void>(QDBusConnection::sessionBus().isConnected()); }) {}

} // namespace vandrel
