#pragma once

#include <functional>

namespace vandrel {

// Runs `work` on the main thread once the first window has been drawn and its frame handed to the
// display, or after a second without any window drawn. For work that no first frame needs and that
// would otherwise share the processor with it. Does nothing without an application object.
void runAfterFirstFrame(std::function<void()> work);

} // namespace vandrel
