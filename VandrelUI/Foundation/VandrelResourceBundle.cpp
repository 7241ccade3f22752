#include "VandrelUI/Foundation/VandrelResourceBundle.hpp"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function at global scope, so it cannot be used inside the namespace.
static void registerVandrelUIResources() {
    Q_INIT_RESOURCE(VandrelCore_VandrelUI);
}

namespace vandrel {

const QString& VandrelResourceBundle::root() {
    static const QString located = [] {
        registerVandrelUIResources();
        return QStringLiteral(":/") + QString::fromLatin1(name);
    }();
    return located;
}

} // namespace vandrel
