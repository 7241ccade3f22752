#include "Vandrel/WindowRestoration.hpp"

#include "VandrelPlatform/AtomicFile.hpp"
#include "VandrelUI/Scenes/VandrelSceneInputs.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace vandrel {

namespace {

// The file holds one object: "library" and "activity" (Booleans) and "repositories", the folders'
// URLs as text (percent-encoded, so a path that is not UTF-8 keeps its bytes).
constexpr std::string_view libraryKey = "library";
constexpr std::string_view repositoriesKey = "repositories";
constexpr std::string_view activityKey = "activity";

} // namespace

std::optional<ShownWindows> KeptWindows::read() const {
    std::ifstream stream(file_, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto flag = [&json](std::string_view key) {
        const auto found = json.find(key);
        return found != json.end() && found->is_boolean() && found->get<bool>();
    };
    ShownWindows shown;
    shown.library = flag(libraryKey);
    shown.activity = flag(activityKey);
    if (const auto found = json.find(repositoriesKey); found != json.end() && found->is_array()) {
        for (const nlohmann::json& entry : *found) {
            if (!entry.is_string()) {
                continue;
            }
            if (const std::optional<FileURL> url = FileURL::parse(entry.get<std::string>())) {
                const FileURL normalized = normalizedRepositoryURL(*url);
                if (std::ranges::find(shown.repositories, normalized) == shown.repositories.end()) {
                    shown.repositories.push_back(normalized);
                }
            }
        }
    }
    return shown;
}

void KeptWindows::keep(const ShownWindows& shown) {
    if (shown.empty() || written_ == shown) {
        return;
    }
    nlohmann::json repositories = nlohmann::json::array();
    for (const FileURL& url : shown.repositories) {
        repositories.push_back(url.text());
    }
    const nlohmann::json json = {{libraryKey, shown.library},
                                 {repositoriesKey, std::move(repositories)},
                                 {activityKey, shown.activity}};
    try {
        // Written as each window opens or closes: the file is in place for a process killed from then
        // on, without holding the window up for the disk.
        writeFileAtomically(file_, json.dump(), 0600, AtomicWriteDurability::written);
        written_ = shown;
    } catch (const std::exception&) {
        // The windows open now are not worth a failure: the next change tries again.
    }
}

NamedFolders sortKeptFolders(const std::vector<FileURL>& folders,
                             const VandrelDependencies::FindWorkingTreeTop& findTop) {
    NamedFolders sorted;
    for (const FileURL& folder : folders) {
        const std::string path = folder.fileSystemPath();
        const NamedFolders found = sortNamedFolders({path}, findTop);
        std::optional<FileURL> top;
        if (found.repositories.size() == 1) {
            top = FileURL::fromPath(found.repositories.front());
        }
        if (top && normalizedRepositoryURL(*top) == normalizedRepositoryURL(folder)) {
            sorted.repositories.push_back(path);
        } else {
            sorted.refused.push_back(path);
        }
    }
    return sorted;
}

} // namespace vandrel
