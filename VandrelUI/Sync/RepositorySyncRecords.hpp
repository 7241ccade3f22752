#pragma once

#include "VandrelPlatform/Date.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vandrel {

// What a window knows about the last or running fetch of one remote.
struct RemoteFetchStatus {
    // A fetch runs; the latest progress line when one was reported.
    struct Fetching {
        std::optional<std::string> progress;
        friend bool operator==(const Fetching&, const Fetching&) = default;
    };
    // Automatic fetch cannot run for the remote; the reason is a whole sentence.
    struct Unavailable {
        std::string reason;
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };
    struct Succeeded {
        Date at;
        friend bool operator==(const Succeeded&, const Succeeded&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct AuthenticationRequired {
        friend bool operator==(const AuthenticationRequired&, const AuthenticationRequired&) = default;
    };
    struct Offline {
        friend bool operator==(const Offline&, const Offline&) = default;
    };
    struct Failed {
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    using Value =
        std::variant<Fetching, Unavailable, Succeeded, Idle, AuthenticationRequired, Offline, Failed>;
    Value value = Idle{};

    static RemoteFetchStatus fetching(std::optional<std::string> progress = std::nullopt) {
        return {Fetching{std::move(progress)}};
    }
    static RemoteFetchStatus unavailable(std::string reason) { return {Unavailable{std::move(reason)}}; }
    static RemoteFetchStatus succeeded(Date at) { return {Succeeded{at}}; }
    static RemoteFetchStatus idle() { return {Idle{}}; }
    static RemoteFetchStatus authenticationRequired() { return {AuthenticationRequired{}}; }
    static RemoteFetchStatus offline() { return {Offline{}}; }
    static RemoteFetchStatus failed() { return {Failed{}}; }

    bool isFetching() const noexcept { return std::holds_alternative<Fetching>(value); }
    // The case's name, followed by ":" and its text payload when it has one; what the sidebar is
    // handed.
    std::string summary() const;

    friend bool operator==(const RemoteFetchStatus&, const RemoteFetchStatus&) = default;
};

// The last successful fetch of each remote, with the fetch configuration it ran under, carried from one
// opening of a repository window to the next.
struct RepositorySyncRestorationState {
    static constexpr int currentVersion = 1;

    int version = currentVersion;
    std::map<std::string, Date> lastSuccessfulFetchByRemote;
    std::optional<std::map<std::string, std::string>> fetchConfigurationFingerprintByRemote;

    // Compact JSON in the repository record's form: dates as seconds since 1 January 2001 UTC, members
    // in no defined order.
    std::string encoded() const;
    // None for anything that is not such an object: text that is no JSON, a missing "version" or
    // "lastSuccessfulFetchByRemote", a value of the wrong type. Other members are ignored.
    static std::optional<RepositorySyncRestorationState> decode(std::string_view bytes);

    friend bool operator==(const RepositorySyncRestorationState&,
                           const RepositorySyncRestorationState&) = default;
};

} // namespace vandrel
