#pragma once

#include <QString>

namespace vandrel {

// The user-interface resources (the colour sets of Colors.xcassets) are compiled into the library as
// Qt resources under this root, so unlike a bundle on disk they cannot go missing at run time: there is
// no search and no stop for an absent bundle.
class VandrelResourceBundle {
public:
    static constexpr const char* name = "VandrelCore_VandrelUI";

    // The resource root, ":/VandrelCore_VandrelUI". The first call registers the resources of the
    // static library (which the linker would otherwise leave unregistered); later calls only return.
    static const QString& root();
};

} // namespace vandrel
