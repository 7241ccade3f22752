#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Library/RepositoryRemoval.hpp"
#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace vandrel {

// Which activity records a reader wants. The journal applies it; this value only carries it.
struct ActivityQuery {
    // Only records of the repository whose identity has this stable ID; absent for all.
    std::optional<UUID> repositoryID;
    // Empty means any.
    std::set<RepositoryActivitySource> sources;
    std::set<RepositoryActivityOutcome> outcomes;
    // Text a record must contain, compared without letter case by the journal. Never empty and never
    // with white space at either end when built through `make`.
    std::optional<std::string> search;

    // The search text loses white space and line breaks at both ends; what is left empty means no
    // search. Inner white space and letter case stay.
    static ActivityQuery make(std::optional<UUID> repositoryID, std::set<RepositoryActivitySource> sources,
                              std::set<RepositoryActivityOutcome> outcomes,
                              std::optional<std::string_view> search = std::nullopt);

    // Every record of every repository.
    static ActivityQuery all() { return ActivityQuery{}; }

    friend bool operator==(const ActivityQuery&, const ActivityQuery&) = default;
};

// Where the previous page ended: the start time and ID of its last record.
struct ActivityCursor {
    Date startedAt;
    UUID recordID;

    static ActivityCursor at(const RepositoryActivityRecord& record) {
        return ActivityCursor{.startedAt = record.startedAt, .recordID = record.id};
    }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const ActivityCursor&, const ActivityCursor&) = default;
};

extern template struct JSONForm<ActivityCursor>;

// The order of the activity feed: later start first; at equal start times, the higher ID text first.
// The ID text is the upper-case canonical form, compared character by character.
bool precedesInActivityFeed(Date startedAt, const UUID& id, Date otherStartedAt, const UUID& otherID);
bool precedesInActivityFeed(const RepositoryActivityRecord& record, const RepositoryActivityRecord& other);

// Whether an entry lies strictly after the cursor in feed order. The entry the cursor names does not.
bool liesAfterCursor(const ActivityCursor& cursor, Date startedAt, const UUID& id);

// One page of the activity feed.
struct ActivityPage {
    // In feed order.
    std::vector<RepositoryActivityRecord> records;
    // Present exactly when more matching records follow; names this page's last record.
    std::optional<ActivityCursor> nextCursor;
    // The matching records from this page's first on: this page's and all that follow.
    std::int64_t totalCount;

    // Stores a count below 0 as 0; decoding keeps the count it reads.
    static ActivityPage make(std::vector<RepositoryActivityRecord> records,
                             std::optional<ActivityCursor> nextCursor, std::int64_t totalCount);

    // The page that follows the cursor (or the first page without one) among records that already
    // match the reader's query, in any order. A limit below 1 counts as 1; there is no upper bound,
    // because readers that ask for the whole journal in one page rely on getting it.
    static ActivityPage paging(std::vector<RepositoryActivityRecord> matchingRecords,
                               const std::optional<ActivityCursor>& cursor, std::int64_t limit);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const ActivityPage&, const ActivityPage&) = default;
};

extern template struct JSONForm<ActivityPage>;

// One entry of the mixed activity feed: an activity record, or a repository removed from the library.
struct ActivityFeedItem {
    struct Activity {
        static constexpr std::string_view jsonCaseName = "activity";
        RepositoryActivityRecord record;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Activity&, const Activity&) = default;
    };
    struct RemovedRepository {
        static constexpr std::string_view jsonCaseName = "removedRepository";
        RemovedRepositoryReceipt receipt;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const RemovedRepository&, const RemovedRepository&) = default;
    };

    using Value = std::variant<Activity, RemovedRepository>;
    Value value;

    // "activity:" or "removed:" followed by the upper-case text of the record's or receipt's ID, so a
    // record and a receipt that share a UUID still differ.
    std::string id() const;

    friend bool operator==(const ActivityFeedItem&, const ActivityFeedItem&) = default;
};

extern template struct JSONForm<ActivityFeedItem>;

} // namespace vandrel

template <>
struct std::hash<vandrel::ActivityQuery> {
    std::size_t operator()(const vandrel::ActivityQuery& query) const {
        std::size_t seed = vandrel::hashValue(query.repositoryID);
        vandrel::hashCombine(seed, vandrel::hashValue(query.sources));
        vandrel::hashCombine(seed, vandrel::hashValue(query.outcomes));
        vandrel::hashCombine(seed, vandrel::hashValue(query.search));
        return seed;
    }
};
