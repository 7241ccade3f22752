#pragma once

#include "VandrelDomain/Diff/DiffDocument.hpp"
#include "VandrelUI/Diff/DiffSurfaceValues.hpp"
#include "VandrelUI/Foundation/TextFindBar.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace vandrel {

// Every match of the query in the lines of the file as the diff table shows them in `mode`, hunks not
// yet drawn included: each as of its visual row, on side 1 for the new pane of a split row (an unchanged
// line stands in both panes, and is found in both), in the order of the rows. Pure, for a worker;
// stops with none once `superseded` says that a newer search has begun.
std::optional<std::vector<TextFindMatch>> findInDiff(const FileDiff& file, DiffPresentationMode mode,
                                                     const TextFindQuery& query,
                                                     const std::function<bool()>& superseded);

} // namespace vandrel
