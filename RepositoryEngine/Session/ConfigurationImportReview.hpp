#pragma once

#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// A value an import would write to the user's global configuration that makes later Git runs start a
// program or read another file. A configuration file picked by the user must not plant such a value
// without the user having seen it: every later Git run of every repository would obey it.
struct ConfigurationImportRisk {
    enum class Kind {
        // Git or SSH runs the value, or a program the key names (core.sshCommand, credential helpers,
        // filters, shell aliases, hooks folders, pagers and editors).
        runsProgram,
        // Git reads another configuration file (include.path, includeIf.*.path).
        readsFile,
        // Git sends fetches or pushes of matching remotes elsewhere (url.*.insteadOf).
        redirectsRemote,
    };

    std::string key;
    std::string value;
    Kind kind = Kind::runsProgram;

    friend bool operator==(const ConfigurationImportRisk&, const ConfigurationImportRisk&) = default;
};

// What an import of configuration entries needs confirmed before anything is written: its risky
// values, in the order the import would write them. An import without risks needs no confirmation.
struct ConfigurationImportReview {
    std::vector<ConfigurationImportRisk> risks;

    static constexpr std::string_view unconfirmedRiskMessage =
        "Some imported settings run programs or read other files. Review them and confirm the import again.";

    bool needsConfirmation() const noexcept { return !risks.empty(); }

    friend bool operator==(const ConfigurationImportReview&, const ConfigurationImportReview&) = default;
};

// The keys of an import with all of their values, as the import writes them: keys in ascending byte
// order, each key's values in the order given. Entries with an empty key are left out; scope and
// origin play no part.
struct ConfigurationImportKey {
    std::string key;
    std::vector<std::string> values;
};
std::vector<ConfigurationImportKey>
collectConfigurationImportKeys(const std::vector<GitConfigurationEntry>& entries);

// The kind of risk of writing `value` to `key`, or nothing. Section and variable names are compared
// without regard to case, as Git reads them.
std::optional<ConfigurationImportRisk::Kind> configurationImportRiskKind(std::string_view key,
                                                                         std::string_view value);

ConfigurationImportReview reviewConfigurationImportKeys(const std::vector<ConfigurationImportKey>& keys);

} // namespace vandrel
