#pragma once

// A reviewed force push with lease, frozen as it was shown to the user, and what came of running it.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

namespace vandrel {

// Exactly what the user reviewed: which local commit replaces which remote commit, on which remote
// branch, through which push address. Nothing is checked on construction; the engine and the Git
// runner refuse a target that no longer matches the repository or is incomplete.
struct ForcePushTarget {
    PushTarget pushTarget;
    // The local commit that was reviewed and is pushed, never whatever the branch points at later.
    GitObjectID localObjectID;
    // The remote branch's commit at review time: the lease the push is made with.
    GitObjectID expectedRemoteObjectID;
    // The remote and the single push URL resolved at review time.
    TagPushDestination destination;
    // The repository folder with symbolic links resolved, to which the review belongs.
    std::string canonicalRepositoryPath;
    // Opaque fingerprint of the push-related configuration the review read; only equality matters.
    std::string configurationToken;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const ForcePushTarget&, const ForcePushTarget&) = default;
};

extern template struct JSONForm<ForcePushTarget>;

// The outcome of a force push that ran and was not refused. A push after which the remote branch does
// not hold the reviewed commit is an error, not a result.
//
// The result is never stored, so it has no JSON form; its alternatives are therefore not named `Value`,
// which would give it the generic JSON form and a hash that ignores the message.
struct ForcePushResult {
    // Git reported success and the remote branch was read back holding the reviewed local commit.
    struct Published {
        friend bool operator==(const Published&, const Published&) = default;
    };
    // The push ran but its outcome could not be confirmed. The message is a full sentence telling the
    // user what to check before a new review; nothing is retried automatically.
    struct Unconfirmed {
        std::string message;
        friend bool operator==(const Unconfirmed&, const Unconfirmed&) = default;
    };

    using Outcome = std::variant<Published, Unconfirmed>;
    Outcome outcome;

    static ForcePushResult published() { return {Published{}}; }
    static ForcePushResult unconfirmed(std::string message) { return {Unconfirmed{std::move(message)}}; }

    // The sentence of an unconfirmed result; no value for a published one.
    std::optional<std::string> message() const;

    friend bool operator==(const ForcePushResult&, const ForcePushResult&) = default;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::ForcePushResult> {
    std::size_t operator()(const vandrel::ForcePushResult& result) const noexcept;
};
