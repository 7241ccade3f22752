/*
 * Turns the listed remote names and the configuration into the ordered list of remotes to fetch.
 * Names are first made unique and sorted, then each is checked against its last skip setting,
 * whose text is read as a boolean word or an integer. One unreadable deciding value ends the whole
 * selection with an exception, so no partial list is returned.
 */
#include "RepositoryEngine/Sync/FetchAllSelection.hpp"

#include "VandrelDomain/Remotes/AutomaticFetch.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <utility>

namespace vandrel::FetchAllSelection {

namespace {

// Changes A to Z only, whatever the locale; bytes of other characters stay as they are.
std::string asciiLowercased(std::string_view text) {
    std::string lowered(text);
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return lowered;
}

// A decimal integer of at most 32 bits, with an optional sign and nothing else.
std::optional<std::int32_t> int32Value(std::string_view text) {
    // std::from_chars takes a minus but no plus, so the plus is removed here. Without the second
    // test "+-5" would be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses values out of range, such as "2147483648", and trailing text, as in "1k".
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<bool> skipValue(std::string_view value) {
    const std::string lowered = asciiLowercased(value);
    if (lowered.empty() || lowered == "true" || lowered == "yes" || lowered == "on") {
        return true;
    }
    if (lowered == "false" || lowered == "no" || lowered == "off") {
        return false;
    }
    // "0" and "-0" do not skip; any other integer does, negative ones included.
    if (const std::optional<std::int32_t> number = int32Value(lowered)) {
        return *number != 0;
    }
    return std::nullopt;
}

std::vector<GitRemoteName> eligibleRemotes(const std::vector<std::string>& remoteNames,
                                           const std::vector<GitConfigurationEntry>& entries) {
    // Sorted by the composed form's scalar values, which UTF-8's byte order gives; the name itself
    // breaks ties between names of one composed form, so the order never depends on the listing's.
    std::vector<std::pair<std::string, std::string>> names;
    std::set<std::string> seen;
    for (const std::string& name : remoteNames) {
        // Compares the names byte by byte, so two spellings with the same composed form both stay.
        if (seen.insert(name).second) {
            names.emplace_back(canonicallyComposed(name), name);
        }
    }
    std::sort(names.begin(), names.end());

    std::vector<GitRemoteName> eligible;
    for (const auto& [composed, name] : names) {
        std::optional<GitRemoteName> remote = GitRemoteName::make(name);
        // Comes before the settings are read, so a bad skip value of a refused name cannot throw.
        if (!remote) {
            continue;
        }
        const std::string skipFetchAll = "remote." + name + ".skipfetchall";
        const std::string skipDefaultUpdate = "remote." + name + ".skipdefaultupdate";
        // Both keys are searched in one pass, so the later entry wins whichever key it has:
        // skipfetchall=true followed by skipdefaultupdate=false leaves the remote in.
        const auto deciding =
            std::find_if(entries.rbegin(), entries.rend(), [&](const GitConfigurationEntry& entry) {
                return entry.key == skipFetchAll || entry.key == skipDefaultUpdate;
            });
        if (deciding != entries.rend()) {
            const std::optional<bool> skips = skipValue(deciding->value);
            if (!skips) {
                throw AutomaticFetchUnavailable(std::string(invalidSkipSettingReason));
            }
            if (*skips) {
                continue;
            }
        }
        eligible.push_back(std::move(*remote));
    }
    return eligible;
}

} // namespace vandrel::FetchAllSelection
