/*
 * Decides once, at construction, whether a width can be restored: an unusable width or the
 * operation section gives an intent that starts out retired.
 */
#include "VandrelUI/Foundation/RepositoryContentPaneRestorationIntent.hpp"

#include <cmath>

namespace vandrel {

// The flag is stored apart because requiredWindow turns null when its window is destroyed, which
// would otherwise look as if none had been required.
RepositoryContentPaneRestorationIntent::RepositoryContentPaneRestorationIntent(RepositorySection section,
                                                                               QWidget* requiredWindow,
                                                                               double width)
    : section(section), width(width),
      phase(std::isfinite(width) && width > 0 && section != RepositorySection::operation ? Phase::pending
                                                                                         : Phase::retired),
      requiredWindow(requiredWindow), requiresWindowMatch(requiredWindow != nullptr) {}

} // namespace vandrel
