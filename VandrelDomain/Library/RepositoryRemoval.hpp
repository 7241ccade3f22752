#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Library/RepositoryLauncherSummary.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace vandrel {

// How long a removal receipt is kept unless a request says otherwise: 30 days of 86,400 seconds,
// counted as a plain offset, not in calendar days.
inline constexpr double removalReceiptLifetimeSeconds = 30 * 86'400.0;

// The library's request to remove one repository from the library.
struct RepositoryRemovalRequest {
    UUID repositoryID;
    // Becomes the receipt's `removedAt`.
    Date requestedAt;
    // Becomes the receipt's `expiresAt`.
    Date receiptExpiresAt;

    // Without an expiry the receipt lives for `removalReceiptLifetimeSeconds`. A given expiry is kept
    // as it is, even one before `requestedAt`.
    static RepositoryRemovalRequest make(UUID repositoryID, Date requestedAt,
                                         std::optional<Date> receiptExpiresAt = std::nullopt);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RepositoryRemovalRequest&, const RepositoryRemovalRequest&) = default;
};

extern template struct JSONForm<RepositoryRemovalRequest>;

// What one removal took out of the library, kept until it expires so that the repository can be put
// back with the same library ID, name, alias, group and position.
struct RemovedRepositoryReceipt {
    // New for every removal; the receipt's identity.
    UUID id;
    UUID repositoryID;
    // Where the folder was when it was removed.
    FileURL repositoryURL;
    // Where the folder went in the Trash; absent when only the library entry was removed.
    std::optional<FileURL> resultingTrashURL;
    std::string displayName;
    std::optional<std::string> alias;
    std::optional<UUID> groupID;
    std::optional<double> order;
    Date removedAt;
    Date expiresAt;
    // The Git operation that was in progress when the folder went to the Trash, as its last summary
    // recorded it; always absent for a removal from the library only.
    std::optional<RepositoryLauncherOperationSummary> operation;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const RemovedRepositoryReceipt&, const RemovedRepositoryReceipt&) = default;
};

extern template struct JSONForm<RemovedRepositoryReceipt>;

// What a removal or a restoration did. A removal yields `removed` or `notFound`; a restoration
// `restored`, `alreadyPresent` or `notFound`.
struct RepositoryRemovalOutcome {
    // The repository left the library and this receipt was kept.
    struct Removed {
        static constexpr std::string_view jsonCaseName = "removed";
        RemovedRepositoryReceipt receipt;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Removed&, const Removed&) = default;
    };
    // The repository is back under this ID.
    struct Restored {
        static constexpr std::string_view jsonCaseName = "restored";
        UUID repositoryID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Restored&, const Restored&) = default;
    };
    // Nothing changed: the library already holds the repository (by the receipt's ID or folder); this is
    // the ID of the one found.
    struct AlreadyPresent {
        static constexpr std::string_view jsonCaseName = "alreadyPresent";
        UUID repositoryID;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const AlreadyPresent&, const AlreadyPresent&) = default;
    };
    // No such repository to remove, or no such receipt to restore from.
    struct NotFound {
        static constexpr std::string_view jsonCaseName = "notFound";
        friend bool operator==(const NotFound&, const NotFound&) = default;
    };

    using Value = std::variant<Removed, Restored, AlreadyPresent, NotFound>;
    Value value;

    friend bool operator==(const RepositoryRemovalOutcome&, const RepositoryRemovalOutcome&) = default;
};

extern template struct JSONForm<RepositoryRemovalOutcome>;

} // namespace vandrel
