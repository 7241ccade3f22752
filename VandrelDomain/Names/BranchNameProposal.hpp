#pragma once

// Free text typed as the name of a new local branch is never refused outright: it becomes the nearest
// valid branch name, or one reason why no name can be used. The engine computes the proposal again
// before it creates the branch, so both sides agree on the exact name.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace vandrel {

// True when the UTF-8 bytes of the two texts are identical: canonically equivalent texts with other
// bytes (a precomposed and a decomposed accent) differ, and letter case counts.
bool utf8BytesEqual(std::string_view a, std::string_view b) noexcept;

// True when the UTF-8 bytes of `text` begin with all the bytes of `prefix`; an empty prefix always
// matches.
bool utf8HasPrefix(std::string_view prefix, std::string_view text) noexcept;

// True when any Unicode scalar of the text has the White_Space property. Ill-formed bytes are never
// white space.
bool containsWhitespace(std::string_view text);

// Neither value is ever encoded; the field tables serve equality-consistent hashing only.
struct BranchNameProposal {
    struct BlockingReason {
        // Normalisation left nothing.
        struct Empty {
            static constexpr std::string_view jsonCaseName = "empty";
            friend bool operator==(const Empty&, const Empty&) = default;
        };
        // The proposed name is exactly "HEAD".
        struct ReservedName {
            static constexpr std::string_view jsonCaseName = "reservedName";
            friend bool operator==(const ReservedName&, const ReservedName&) = default;
        };
        // Normalisation left a name that is still no valid branch name.
        struct InvalidName {
            static constexpr std::string_view jsonCaseName = "invalidName";
            friend bool operator==(const InvalidName&, const InvalidName&) = default;
        };
        // An existing local branch has exactly this name; `existing` is that name as listed.
        struct Duplicate {
            static constexpr std::string_view jsonCaseName = "duplicate";
            std::string existing;
            static constexpr auto jsonFields();
            using JSONFieldsOutOfLine = void;
            friend bool operator==(const Duplicate&, const Duplicate&) = default;
        };
        // The proposed name lies under an existing branch's path, or an existing branch under the
        // proposed name's path: Git cannot hold both "a" and "a/b" as references.
        struct PrefixConflict {
            static constexpr std::string_view jsonCaseName = "prefixConflict";
            std::string existing;
            static constexpr auto jsonFields();
            using JSONFieldsOutOfLine = void;
            friend bool operator==(const PrefixConflict&, const PrefixConflict&) = default;
        };

        using Value = std::variant<Empty, ReservedName, InvalidName, Duplicate, PrefixConflict>;
        Value value;

        friend bool operator==(const BlockingReason&, const BlockingReason&) = default;
    };

    // The text as typed, unchanged.
    std::string rawInput;
    // `normalize(rawInput)`; may be empty.
    std::string proposedName;
    // Present exactly when `blockingReason` is absent.
    std::optional<GitBranchName> branchName;
    std::optional<BlockingReason> blockingReason;

    // The proposal for `rawInput` among the repository's local branches (short names, any order).
    static BranchNameProposal make(std::string_view rawInput,
                                   std::span<const std::string> existingBranchNames);

    // The nearest valid branch name to the text; empty when nothing usable is left. A text that already
    // is a valid name without white space comes back unchanged. Ill-formed UTF-8 in a text that has to be
    // rewritten comes back as U+FFFD, as the editor would have shown it.
    static std::string normalize(std::string_view rawInput);

    // One "/"-separated component cleaned of leading dots and trailing ".lock" (and, for the last
    // component, of trailing dots), repeatedly, so "a.lock.lock" and a last "a.lock." both become "a".
    static std::string normalizeComponent(std::string_view component, bool isLast);

    // The typed text was adjusted: the proposed name differs from it byte for byte.
    bool isChanged() const noexcept { return !utf8BytesEqual(proposedName, rawInput); }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const BranchNameProposal&, const BranchNameProposal&) = default;
};

extern template std::size_t JSONForm<BranchNameProposal>::hash(const BranchNameProposal&);

} // namespace vandrel
