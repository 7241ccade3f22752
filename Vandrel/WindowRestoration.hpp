#pragma once

#include "Vandrel/CommandLine.hpp"
#include "VandrelUI/Scenes/ShownWindows.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel {

// The windows a production run had open, kept in a file of its data folder so that its next start
// without folders opens them again (the desktop restores no windows of its own). The file follows the
// windows as they open and close, so a run that is killed or crashes leaves what it showed last; a
// change that leaves no window open is not kept, so the windows a quit closes, and the last window
// whose closing ends the run, are those the next start reopens.
class KeptWindows {
public:
    static constexpr std::string_view fileName = "windows.json";

    explicit KeptWindows(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const noexcept { return file_; }
    // What the file holds; none when it is absent or cannot be read. Each folder comes normalized.
    std::optional<ShownWindows> read() const;
    // Writes what is shown now, unless it holds no window or was written last. A write that fails
    // leaves the file as it was: the next start opens what it held.
    void keep(const ShownWindows& shown);

private:
    std::filesystem::path file_;
    std::optional<ShownWindows> written_;
};

// The kept folders whose windows open again: each folder that is still a repository's top, as Git
// finds it from there (`findTop`, as for a folder named on the command line); any other (one that is
// gone, no longer holds a repository, or now lies inside another) is refused as a folder named is.
NamedFolders sortKeptFolders(const std::vector<FileURL>& folders,
                             const VandrelDependencies::FindWorkingTreeTop& findTop);

} // namespace vandrel
