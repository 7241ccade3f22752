#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

namespace vandrel {

enum class OperationReceiptOutcome { completed, aborted, skipped };

constexpr auto rawValueTable(OperationReceiptOutcome) {
    using enum OperationReceiptOutcome;
    return std::array{
        std::pair{completed, std::string_view("completed")},
        std::pair{aborted, std::string_view("aborted")},
        std::pair{skipped, std::string_view("skipped")},
    };
}

// What an operation the user started here ended with. The `id` is the receipt's identifier; with
// `createdAt` it makes every receipt distinct, so observers see each ending even when two look alike.
struct OperationReceipt {
    UUID id;
    RepositoryOperationKind kind;
    OperationReceiptOutcome outcome;
    // For a rebase: the previewed source branch.
    std::optional<GitReferenceName> branchReference;
    // For a rebase: the previewed target.
    std::optional<GitReferenceName> targetReference;
    std::int64_t replayedCount;
    std::int64_t skippedCount;
    std::optional<GitObjectID> resultingHEAD;
    Date createdAt;

    // Builds a receipt with both counts raised to at least 0. The caller supplies a fresh UUID and the
    // current date.
    static OperationReceipt make(UUID id, RepositoryOperationKind kind, OperationReceiptOutcome outcome,
                                 std::optional<GitReferenceName> branchReference,
                                 std::optional<GitReferenceName> targetReference, std::int64_t replayedCount,
                                 std::int64_t skippedCount, std::optional<GitObjectID> resultingHEAD,
                                 Date createdAt);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const OperationReceipt&, const OperationReceipt&) = default;
};

extern template struct JSONForm<OperationReceipt>;

} // namespace vandrel
