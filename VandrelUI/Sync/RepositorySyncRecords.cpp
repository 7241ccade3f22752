/*
 * Writes the sync restoration state as JSON text and reads it back. Reading is all or nothing: the
 * first value of the wrong type rejects the whole text, so a caller never gets a partly filled
 * state.
 */
#include "VandrelUI/Sync/RepositorySyncRecords.hpp"

#include <nlohmann/json.hpp>

namespace vandrel {

std::string RepositorySyncRestorationState::encoded() const {
    // Readers depend on no order of the members.
    nlohmann::json object = nlohmann::json::object();
    object["version"] = version;
    nlohmann::json dates = nlohmann::json::object();
    for (const auto& [remote, date] : lastSuccessfulFetchByRemote) {
        dates[remote] = date.secondsSince2001;
    }
    object["lastSuccessfulFetchByRemote"] = std::move(dates);
    // A missing map writes no member, while an empty map writes an empty object, so decode can
    // tell the two apart.
    if (fetchConfigurationFingerprintByRemote) {
        nlohmann::json fingerprints = nlohmann::json::object();
        for (const auto& [remote, fingerprint] : *fetchConfigurationFingerprintByRemote) {
            fingerprints[remote] = fingerprint;
        }
        object["fetchConfigurationFingerprintByRemote"] = std::move(fingerprints);
    }
    // dump throws if a remote name or fingerprint is not valid UTF-8.
    return object.dump();
}

std::optional<RepositorySyncRestorationState> RepositorySyncRestorationState::decode(std::string_view bytes) {
    // With the last argument false, malformed text gives a discarded value instead of an
    // exception.
    const nlohmann::json object = nlohmann::json::parse(bytes, nullptr, false);
    if (object.is_discarded() || !object.is_object()) {
        return std::nullopt;
    }
    const auto version = object.find("version");
    const auto dates = object.find("lastSuccessfulFetchByRemote");
    if (version == object.end() || !version->is_number_integer() || dates == object.end() ||
        !dates->is_object()) {
        return std::nullopt;
    }
    // A version other than currentVersion still decodes; the number is kept for the caller to look
    // at.
    RepositorySyncRestorationState state{.version = version->get<int>(),
                                         .lastSuccessfulFetchByRemote = {},
                                         .fetchConfigurationFingerprintByRemote = std::nullopt};
    for (const auto& [remote, date] : dates->items()) {
        if (!date.is_number()) {
            return std::nullopt;
        }
        state.lastSuccessfulFetchByRemote[remote] = Date{date.get<double>()};
    }
    const auto fingerprints = object.find("fetchConfigurationFingerprintByRemote");
    // A null member counts as absent, just like a missing one.
    if (fingerprints != object.end() && !fingerprints->is_null()) {
        if (!fingerprints->is_object()) {
            return std::nullopt;
        }
        std::map<std::string, std::string> map;
        for (const auto& [remote, fingerprint] : fingerprints->items()) {
            if (!fingerprint.is_string()) {
                return std::nullopt;
            }
            map[remote] = fingerprint.get<std::string>();
        }
        state.fetchConfigurationFingerprintByRemote = std::move(map);
    }
    return state;
}

} // namespace vandrel
