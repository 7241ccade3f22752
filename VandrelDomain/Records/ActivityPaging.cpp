/*
 * Cuts the activity feed into pages: records up to the cursor are dropped, the rest sorted and
 * counted, and the list is then shortened to the limit. One ordering function serves both the
 * cursor test and the sort, so consecutive pages neither repeat nor skip a record as long as the
 * records stay the same. The JSON field tables and the text IDs of feed items are defined here
 * too.
 */
#include "VandrelDomain/Records/ActivityPaging.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <utility>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto ActivityCursor::jsonFields() {
    // The strings are the JSON keys, so a member can be renamed without changing the JSON, but a
    // key cannot.
    return std::tuple{jsonField("startedAt", &ActivityCursor::startedAt),
                      jsonField("recordID", &ActivityCursor::recordID)};
}

constexpr auto ActivityPage::jsonFields() {
    return std::tuple{jsonField("records", &ActivityPage::records),
                      jsonField("nextCursor", &ActivityPage::nextCursor),
                      jsonField("totalCount", &ActivityPage::totalCount)};
}

constexpr auto ActivityFeedItem::Activity::jsonFields() {
    return std::tuple{jsonField("_0", &Activity::record)};
}

constexpr auto ActivityFeedItem::RemovedRepository::jsonFields() {
    return std::tuple{jsonField("_0", &RemovedRepository::receipt)};
}

ActivityQuery ActivityQuery::make(std::optional<UUID> repositoryID,
                                  std::set<RepositoryActivitySource> sources,
                                  std::set<RepositoryActivityOutcome> outcomes,
                                  std::optional<std::string_view> search) {
    // `"  fix \n"` becomes `fix`, and text of white space alone leaves this absent. The result is
    // copied into its own string, so the query does not depend on the caller's buffer.
    std::optional<std::string> trimmed;
    if (search) {
        if (const auto text = trimWhitespaceAndNewlines(*search); !text.empty()) {
            trimmed = std::string(text);
        }
    }
    return ActivityQuery{.repositoryID = repositoryID,
                         .sources = std::move(sources),
                         .outcomes = std::move(outcomes),
                         .search = std::move(trimmed)};
}

bool precedesInActivityFeed(Date startedAt, const UUID& id, Date otherStartedAt, const UUID& otherID) {
    if (startedAt != otherStartedAt) {
        // The comparison is turned round to put the newest first. Two entries equal in both time
        // and ID do not precede each other, as `std::stable_sort` requires of its ordering.
        return startedAt > otherStartedAt;
    }
    // The upper-case text puts digits before letters, as the bytes do, and its hyphens stand at fixed
    // places; comparing the bytes is comparing the text.
    return id > otherID;
}

bool precedesInActivityFeed(const RepositoryActivityRecord& record, const RepositoryActivityRecord& other) {
    return precedesInActivityFeed(record.startedAt, record.id, other.startedAt, other.id);
}

bool liesAfterCursor(const ActivityCursor& cursor, Date startedAt, const UUID& id) {
    // Asks whether the cursor precedes the entry, so the record the cursor names gives false and
    // does not open the next page again.
    return precedesInActivityFeed(cursor.startedAt, cursor.recordID, startedAt, id);
}

namespace {

// Tells `slicePage` where an entry keeps its start time and ID; another entry type needs only a
// struct with these two functions.
struct RecordPlace {
    static Date date(const RepositoryActivityRecord& record) { return record.startedAt; }
    static const UUID& uuid(const RepositoryActivityRecord& record) { return record.id; }
};

struct Slice {
    std::optional<ActivityCursor> nextCursor;
    std::int64_t totalCount = 0;
};

// Leaves in `entries` exactly the page, in feed order, and says what follows it.
template <class Place, class Entry>
Slice slicePage(std::vector<Entry>& entries, const std::optional<ActivityCursor>& cursor,
                std::int64_t limit) {
    if (cursor) {
        std::erase_if(entries, [&](const Entry& entry) {
            return !liesAfterCursor(*cursor, Place::date(entry), Place::uuid(entry));
        });
    }
    // Stable, so that entries the order cannot tell apart keep the order they came in.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return precedesInActivityFeed(Place::date(a), Place::uuid(a), Place::date(b), Place::uuid(b));
    });
    // Counted after the cursor filter but before the cut. With five records and a limit of 2, the
    // pages report totals of 5, 3 and 1.
    const auto matching = entries.size();
    // The limit is raised to 1 before the cast, because a negative value would turn into a huge
    // unsigned one.
    const auto pageSize = static_cast<std::size_t>(std::max<std::int64_t>(limit, 1));
    // The minimum makes sure this only shrinks the list; a larger size would append empty entries.
    entries.resize(std::min(matching, pageSize));

    Slice slice{.nextCursor = std::nullopt, .totalCount = static_cast<std::int64_t>(matching)};
    // A full page gets no cursor when nothing is left: two matches with a limit of 2 end the feed.
    // The last entry is the right one to name only because the list is already sorted.
    if (!entries.empty() && entries.size() < matching) {
        slice.nextCursor =
            ActivityCursor{.startedAt = Place::date(entries.back()), .recordID = Place::uuid(entries.back())};
    }
    return slice;
}

} // namespace

ActivityPage ActivityPage::make(std::vector<RepositoryActivityRecord> records,
                                std::optional<ActivityCursor> nextCursor, std::int64_t totalCount) {
    return ActivityPage{.records = std::move(records),
                        .nextCursor = std::move(nextCursor),
                        .totalCount = std::max<std::int64_t>(totalCount, 0)};
}

ActivityPage ActivityPage::paging(std::vector<RepositoryActivityRecord> matchingRecords,
                                  const std::optional<ActivityCursor>& cursor, std::int64_t limit) {
    // Rewrites `matchingRecords` in place, so it has to finish before the list is moved into the
    // page.
    auto slice = slicePage<RecordPlace>(matchingRecords, cursor, limit);
    return make(std::move(matchingRecords), std::move(slice.nextCursor), slice.totalCount);
}

std::string ActivityFeedItem::id() const {
    if (const auto* activity = std::get_if<Activity>(&value)) {
        return "activity:" + activity->record.id.text();
    }
    // With two alternatives, whatever is not an `Activity` is a removed repository. A third one
    // added to `Value` would make `std::get` throw here.
    return "removed:" + std::get<RemovedRepository>(value).receipt.id.text();
}

// These match the `extern template` lines in the header and must come after the field tables,
// whose `auto` return types are known only once their bodies have been seen.
template struct JSONForm<ActivityCursor>;
template struct JSONForm<ActivityPage>;
template struct JSONForm<ActivityFeedItem>;

} // namespace vandrel
