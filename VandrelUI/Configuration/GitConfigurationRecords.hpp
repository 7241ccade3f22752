#pragma once

#include "RepositoryEngine/Session/ConfigurationImportReview.hpp"
#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

namespace GitConfigurationText {
inline constexpr std::string_view readingFile = "Reading Git configuration…";
inline constexpr std::string_view importing = "Importing global Git configuration…";
inline constexpr std::string_view exporting = "Exporting global Git configuration…";
inline constexpr std::string_view importedPrefix = "Imported ";
inline constexpr std::string_view exportedPrefix = "Exported ";
inline constexpr std::string_view transferSuffix = " global configuration values";
inline constexpr std::string_view oneTransferSuffix = " global configuration value";
// What the editor shows when the window would not start the write at all.
inline constexpr std::string_view changeRefused =
    "The value was not saved: the window is closing or another action is open. Try again once it ends.";

inline constexpr std::string_view sourceOverride = "Next commit override";
inline constexpr std::string_view sourceCommand = "Command settings";
inline constexpr std::string_view sourceRepository = "Repository settings";
inline constexpr std::string_view sourceGlobal = "Global settings";
inline constexpr std::string_view sourceSystem = "System settings";
inline constexpr std::string_view sourceUnknown = "Git settings";
inline constexpr std::string_view sourceMixed = "Mixed Git settings";
inline constexpr std::string_view sourceNotConfigured = "Not configured";
} // namespace GitConfigurationText

// Entries read from a file the user chose, waiting for the user's confirmation before they are merged
// into the global configuration, with the values among them that run programs or read other files.
struct ConfigurationImportPreview {
    FileURL sourceURL;
    std::vector<GitConfigurationEntry> entries;
    ConfigurationImportReview review;

    // The number of distinct keys, compared byte for byte.
    std::int64_t uniqueKeyCount() const;

    friend bool operator==(const ConfigurationImportPreview&, const ConfigurationImportPreview&) = default;
};

// A value being edited in the configuration panel.
struct ConfigurationDraft {
    UUID id = UUID::random();
    std::string key;
    std::string value;
    ConfigurationScope scope = ConfigurationScope::local;
    // The listed entry it was made from; none for a new value.
    std::optional<GitConfigurationEntry> originalEntry;

    // A fresh draft of a listed entry: worktree and global keep their scope, every other scope is
    // overridden in the repository.
    static ConfigurationDraft editing(const GitConfigurationEntry& entry);

    friend bool operator==(const ConfigurationDraft&, const ConfigurationDraft&) = default;
};

// The scope a listed entry can be written back to, or none (command line, system, unknown).
std::optional<ConfigurationScope> writableScope(GitConfigurationEntry::Scope scope);

} // namespace vandrel
