#pragma once

#include "VandrelPlatform/FileURL.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace vandrel::testing {

// Writes an executable shell script (the tests' stand-in for a program; the code under test never runs
// a shell itself).
inline std::filesystem::path writeScript(const std::filesystem::path& path, std::string_view body) {
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream << "#!/bin/sh\n" << body;
    }
    ::chmod(path.c_str(), 0755);
    return path;
}

inline FileURL fileURL(const std::filesystem::path& path) {
    return FileURL::fromPath(path.string()).value();
}

} // namespace vandrel::testing
