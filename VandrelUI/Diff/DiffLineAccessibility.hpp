#pragma once

#include "VandrelDomain/Diff/DiffDocument.hpp"

#include <QString>
#include <cstdint>
#include <string_view>

namespace vandrel {

class DiffTableView;

namespace DiffLineAccessibilityText {
inline constexpr std::string_view code = "Diff code";
} // namespace DiffLineAccessibilityText

// What a screen reader hears for a changed line of a gutter: "Stage added line 12: return x" (or
// "Unstage deleted line 7: return y") while the line can be staged from there, else "Added, new line 12,
// return x" / "Deleted, old line 7, return y". `text` is the line after its marker.
QString diffLineAccessibleLabel(DiffLineKind kind, std::int64_t number, const QString& text, bool interactive,
                                bool staged);

// Gives each gutter of the table one element per added or deleted line of its pane, made only when read:
// a button while lines can be staged (static text otherwise) whose press hands the line to the table's
// line action, as a click on its marker does, and does nothing once the table shows another
// configuration. Names the code beside each gutter "Diff code".
void installDiffLineAccessibility(DiffTableView& table);

} // namespace vandrel
