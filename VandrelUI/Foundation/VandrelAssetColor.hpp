#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QColor>
#include <QString>
#include <optional>
#include <string_view>

namespace vandrel::VandrelAssetColor {

// The colour of the asset's description file ("Colors.xcassets/<name>.colorset/Contents.json" under the
// bundle root) that fits the appearance, or none when the file is missing, undecodable or has no fitting
// entry. A file that decodes is read once per process; one that does not is tried again next time.
// Safe from any thread.
std::optional<QColor> color(std::string_view assetName, const VandrelAppearance& appearance,
                            const QString& bundleRoot);

// Reads and decodes every asset's description file under the bundle root, as color() would on its
// first call for each: a launch does it beside the first window, whose widgets then find them decoded.
void decodeAll(const QString& bundleRoot);

// One colour component of a description file: "0x" (lower case only) followed by a base-16 integer
// counts in 255ths, any other text is read as a plain decimal number, unscaled; what does not read is 0.
double componentValue(std::string_view text);

} // namespace vandrel::VandrelAssetColor
