/*
 * Takes the program's folder from the kernel's link, afresh each call.
 */
#include "VandrelPlatform/RunningExecutable.hpp"

namespace vandrel {

std::filesystem::path runningExecutableFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

} // namespace vandrel
