#pragma once

#include <filesystem>

namespace vandrel {

// The folder of this program's executable file, with symbolic links resolved (the target of
// /proc/self/exe); the application's auxiliary executables are found relative to it. Throws
// std::filesystem::filesystem_error when the link cannot be read.
std::filesystem::path runningExecutableFolder();

} // namespace vandrel
