#pragma once

#include "VandrelPlatform/Date.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vandrel {

// What a window knows about the last or running fetch of one remote.
struct RemoteFetchStatus {
    // The latest progress line, when one was reported.
    struct Fetching {
        std::optional<std::string> progress;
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

    // The case's name, followed by ":" and its text payload when it has one ("fetching:Receiving
    // objects", "unavailable:<sentence>"): what a window store hands the sidebar.
    std::string summary() const;

    // The status a summary names ("fetching", "unavailable", "succeeded", "idle",
    // "authenticationRequired", "offline", "failed", each optionally followed by ":" and its text); the
    // success time is the remote's last successful fetch. Unknown names read as no known status.
    static std::optional<RemoteFetchStatus> fromName(std::string_view name,
                                                     const std::optional<Date>& succeededAt);

    friend bool operator==(const RemoteFetchStatus&, const RemoteFetchStatus&) = default;
};

inline std::string RemoteFetchStatus::summary() const {
    return std::visit(
        [](const auto& status) -> std::string {
            using T = std::decay_t<decltype(status)>;
            if constexpr (std::is_same_v<T, Fetching>) {
                return status.progress ? "fetching:" + *status.progress : "fetching";
            } else if constexpr (std::is_same_v<T, Unavailable>) {
                return "unavailable:" + status.reason;
            } else if constexpr (std::is_same_v<T, Succeeded>) {
                return "succeeded";
            } else if constexpr (std::is_same_v<T, Idle>) {
                return "idle";
            } else if constexpr (std::is_same_v<T, AuthenticationRequired>) {
                return "authenticationRequired";
            } else if constexpr (std::is_same_v<T, Offline>) {
                return "offline";
            } else {
                return "failed";
            }
        },
        value);
}

inline std::optional<RemoteFetchStatus> RemoteFetchStatus::fromName(std::string_view summary,
                                                                    const std::optional<Date>& succeededAt) {
    const std::size_t colon = summary.find(':');
    const std::string_view name = summary.substr(0, colon);
    const std::optional<std::string> payload = colon == std::string_view::npos
                                                   ? std::nullopt
                                                   : std::optional(std::string(summary.substr(colon + 1)));
    if (name == "fetching") {
        return fetching(payload);
    }
    if (name == "unavailable") {
        return unavailable(payload.value_or(std::string()));
    }
    if (name == "succeeded") {
        return succeededAt ? std::optional(succeeded(*succeededAt)) : std::nullopt;
    }
    if (name == "idle") {
        return idle();
    }
    if (name == "authenticationRequired") {
        return authenticationRequired();
    }
    if (name == "offline") {
        return offline();
    }
    if (name == "failed") {
        return failed();
    }
    return std::nullopt;
}

} // namespace vandrel
