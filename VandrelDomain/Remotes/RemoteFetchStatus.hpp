#pragma once

#include "VandrelPlatform/Date.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vandrel {

// What a window knows about the last or running fetch of one remote.
struct RemoteFetchStatus {
    // The latest progress line, when one was reported.
    struct Fetching {
        std::optional<std::string> message;
        friend bool operator==(const Fetching&, const Fetching&) = default;
    };
    // Automatic fetch cannot run; the reason is a full sentence.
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
    Value value;

    bool isFetching() const noexcept { return std::holds_alternative<Fetching>(value); }

    // The status a window store names in text ("fetching", "unavailable", "succeeded", "idle",
    // "authenticationRequired", "offline", "failed"); the success time is the remote's last successful
    // fetch. Unknown names read as no known status.
    static std::optional<RemoteFetchStatus> fromName(std::string_view name,
                                                     const std::optional<Date>& succeededAt);

    friend bool operator==(const RemoteFetchStatus&, const RemoteFetchStatus&) = default;
};

inline std::optional<RemoteFetchStatus> RemoteFetchStatus::fromName(std::string_view name,
                                                                    const std::optional<Date>& succeededAt) {
    if (name == "fetching") {
        return RemoteFetchStatus{Fetching{}};
    }
    if (name == "unavailable") {
        return RemoteFetchStatus{Unavailable{}};
    }
    if (name == "succeeded") {
        return succeededAt ? std::optional(RemoteFetchStatus{Succeeded{*succeededAt}}) : std::nullopt;
    }
    if (name == "idle") {
        return RemoteFetchStatus{Idle{}};
    }
    if (name == "authenticationRequired") {
        return RemoteFetchStatus{AuthenticationRequired{}};
    }
    if (name == "offline") {
        return RemoteFetchStatus{Offline{}};
    }
    if (name == "failed") {
        return RemoteFetchStatus{Failed{}};
    }
    return std::nullopt;
}

} // namespace vandrel
