/*
 * Finds a helper program by going up two levels from the running executable and down into
 * libexec/vandrel, then checks that candidate on disk.
 */
#include "GitCLI/Environment/AuxiliaryExecutables.hpp"

#include <system_error>
#include <unistd.h>

namespace vandrel {

namespace {

std::optional<FileURL> executableIn(const std::filesystem::path& folder, std::string_view name) {
    const std::filesystem::path candidate = folder / name;
    std::error_code error;
    // X_OK on a folder only means it can be searched, so the regular-file test is needed too.
    if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
        return FileURL::fromPath(candidate.lexically_normal().string());
    }
    return std::nullopt;
}

} // namespace

std::optional<FileURL> auxiliaryExecutableURL(std::string_view name,
                                              const std::filesystem::path& runningExecutable) {
    // For /opt/v/bin/app the folder is /opt/v/libexec/vandrel.
    return executableIn(runningExecutable.parent_path().parent_path() / "libexec" / "vandrel", name);
}

std::optional<FileURL> auxiliaryExecutableURL(std::string_view name) {
    std::error_code error;
    // The link gives the real executable, whatever argv[0] says.
    const std::filesystem::path running = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return auxiliaryExecutableURL(name, running);
}

} // namespace vandrel
