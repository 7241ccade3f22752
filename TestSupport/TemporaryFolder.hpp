#pragma once

#include <filesystem>
#include <string_view>

namespace vandrel::testing {

/// A fresh folder under $TMPDIR (or /tmp), or in a given folder, removed with everything in it when this
/// object ends.
class TemporaryFolder {
public:
    /// `prefix` starts the folder's name; the rest is random. The folder is made in `parent` when one
    /// is given (another file system, say), otherwise in the temporary folder.
    explicit TemporaryFolder(std::string_view prefix = "vandrel-test",
                             const std::filesystem::path& parent = {});
    ~TemporaryFolder();
    TemporaryFolder(TemporaryFolder&& other) noexcept;
    TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    /// The canonical path (no symbolic links), so it compares equal to the paths git prints.
    const std::filesystem::path& path() const { return path_; }

private:
    void remove() noexcept;

    std::filesystem::path path_;
};

} // namespace vandrel::testing
