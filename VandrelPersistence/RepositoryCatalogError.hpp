/*
 * Describes each failure as a case of a variant, with the data that belongs to it, inside a single
 * exception type. The text is made from the case once, at construction, while handlers tell cases
 * apart through `value`. Equality and hashing work on the variant and not on the text.
 */
#pragma once

#include "VandrelPlatform/UUID.hpp"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

namespace vandrel {

// The catalog's own failures. The message (`what()`) is the error's localized description; the UUID
// payloads never appear in it.
class RepositoryCatalogError : public std::runtime_error {
public:
    struct InvalidGroupName {
        friend bool operator==(const InvalidGroupName&, const InvalidGroupName&) = default;
    };
    // Holds the trimmed name that was asked for, not the spelling of the group already there:
    // asking for "work" beside "Work" reports "work".
    struct DuplicateGroupName {
        std::string name;
        friend bool operator==(const DuplicateGroupName&, const DuplicateGroupName&) = default;
    };
    // Thrown for a position that is infinite or not a number.
    struct InvalidOrder {
        friend bool operator==(const InvalidOrder&, const InvalidOrder&) = default;
    };
    struct GroupNotFound {
        UUID groupID;
        friend bool operator==(const GroupNotFound&, const GroupNotFound&) = default;
    };
    struct RepositoryNotFound {
        UUID repositoryID;
        friend bool operator==(const RepositoryNotFound&, const RepositoryNotFound&) = default;
    };
    struct CorruptedRemovalReceipt {
        UUID receiptID;
        friend bool operator==(const CorruptedRemovalReceipt&, const CorruptedRemovalReceipt&) = default;
    };
    // Holds the standardized path, which may differ from the one the caller passed.
    struct DuplicateRepositoryPath {
        std::string path;
        friend bool operator==(const DuplicateRepositoryPath&, const DuplicateRepositoryPath&) = default;
    };

    using Value = std::variant<InvalidGroupName, DuplicateGroupName, InvalidOrder, GroupNotFound,
                               RepositoryNotFound, CorruptedRemovalReceipt, DuplicateRepositoryPath>;

    explicit RepositoryCatalogError(Value value);

    // Texts of the cases that need no data; the two that quote a name or a path are put together
    // in `message`.
    static constexpr const char* invalidGroupNameMessage = "Group name cannot be empty.";
    static constexpr const char* invalidOrderMessage = "The requested library order is invalid.";
    static constexpr const char* groupNotFoundMessage = "The repository group no longer exists.";
    static constexpr const char* repositoryNotFoundMessage = "The repository is no longer in Vandrel.";
    static constexpr const char* corruptedRemovalReceiptMessage =
        "Vandrel cannot restore this removed repository because its receipt is damaged.";

    // Static because the constructor needs the text for the base class before `value` exists.
    static std::string message(const Value& value);

    Value value;

    // Two `GroupNotFound` errors for different groups have the same text but are not equal.
    friend bool operator==(const RepositoryCatalogError& lhs, const RepositoryCatalogError& rhs) {
        return lhs.value == rhs.value;
    }
};

} // namespace vandrel

// The case's position, then its payload.
template <>
struct std::hash<vandrel::RepositoryCatalogError> {
    // Agrees with `==`: equal errors have the same case and payload, and so the same hash.
    std::size_t operator()(const vandrel::RepositoryCatalogError& error) const noexcept;
};
