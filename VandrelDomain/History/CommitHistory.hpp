#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/GitObjectIDList.hpp"
#include "VandrelPlatform/Date.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

// Whose history to read.
struct HistoryScope {
    // Reachable from any local branch, remote-tracking branch, tag or HEAD.
    struct AllHistory {
        static constexpr std::string_view jsonCaseName = "allHistory";
        friend bool operator==(const AllHistory&, const AllHistory&) = default;
    };
    struct Head {
        static constexpr std::string_view jsonCaseName = "head";
        friend bool operator==(const Head&, const Head&) = default;
    };
    struct Reference {
        static constexpr std::string_view jsonCaseName = "reference";
        GitReferenceName name;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Reference&, const Reference&) = default;
    };

    using Value = std::variant<AllHistory, Head, Reference>;
    Value value;

    static HistoryScope allHistory() { return {AllHistory{}}; }
    static HistoryScope head() { return {Head{}}; }
    static HistoryScope reference(GitReferenceName name) { return {Reference{std::move(name)}}; }

    friend bool operator==(const HistoryScope&, const HistoryScope&) = default;
};

extern template struct JSONForm<HistoryScope>;

// The order in which Git lists a scope's commits.
enum class HistoryOrder {
    // No commit before any of its children, otherwise newest commit date first (`--date-order`).
    // Without a commit-graph file Git walks the whole scope before it lists the first commit.
    date,
    // The order of Git's walk: newest commit date first, listed as the walk meets them, so a page comes
    // at once. A parent dated after its child (clock skew) may come before the child.
    walk,
};

constexpr auto rawValueTable(HistoryOrder) {
    return std::array{std::pair{HistoryOrder::date, std::string_view("date")},
                      std::pair{HistoryOrder::walk, std::string_view("walk")}};
}

// One page of a scope's history.
struct HistoryRequest {
    HistoryScope scope;
    // The most rows to return, kept as given: the Git runner asks Git for at least one row, since Git
    // reads a negative count as "no limit", which would load the whole history in place of one page.
    std::int64_t limit = 0;
    // How many rows, in Git's order, to pass over before the first row returned.
    std::int64_t skip = 0;
    // Absent: `date`.
    std::optional<HistoryOrder> order = std::nullopt;

    // Built from its fields, every one kept unchanged (0 and negative numbers included).
    static HistoryRequest make(HistoryScope scope, std::int64_t limit, std::int64_t skip);

    HistoryOrder effectiveOrder() const noexcept { return order.value_or(HistoryOrder::date); }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const HistoryRequest&, const HistoryRequest&) = default;
};

extern template struct JSONForm<HistoryRequest>;

// The result of Git's signature check of a commit; the letters of Git's "%G?" placeholder.
enum class SignatureStatus {
    good,
    goodUnknownValidity,
    bad,
    expired,
    expiredKey,
    revokedKey,
    missingKey,
    cannotCheck,
    // The case `unsigned`, renamed because the word is a C++ keyword.
    unsigned_,
    unknown,
};

constexpr auto rawValueTable(SignatureStatus) {
    return std::array{
        std::pair{SignatureStatus::good, std::string_view("G")},
        std::pair{SignatureStatus::goodUnknownValidity, std::string_view("U")},
        std::pair{SignatureStatus::bad, std::string_view("B")},
        std::pair{SignatureStatus::expired, std::string_view("X")},
        std::pair{SignatureStatus::expiredKey, std::string_view("Y")},
        std::pair{SignatureStatus::revokedKey, std::string_view("R")},
        std::pair{SignatureStatus::missingKey, std::string_view("E")},
        std::pair{SignatureStatus::cannotCheck, std::string_view("C")},
        std::pair{SignatureStatus::unsigned_, std::string_view("N")},
        std::pair{SignatureStatus::unknown, std::string_view("?")},
    };
}

// One history row.
struct CommitSummary {
    GitObjectID objectID;
    // Git's order: empty for a root commit, two or more for a merge.
    GitObjectIDList parentIDs;
    std::string authorName;
    std::string authorEmail;
    // Whole seconds as Git reports them.
    Date authoredAt;
    // Absent when Git gives no value or one that is not a number.
    std::optional<Date> committedAt;
    // Full reference names as Git decorates ("HEAD -> refs/heads/main", "tag: refs/tags/v1"), one
    // trimmed entry per comma-separated item.
    std::vector<std::string> decorations;
    std::string subject;
    SignatureStatus signatureStatus = SignatureStatus::unknown;

    // The committer date is taken last, after the signature status, unlike the field order.
    static CommitSummary make(GitObjectID objectID, GitObjectIDList parentIDs, std::string authorName,
                              std::string authorEmail, Date authoredAt, std::vector<std::string> decorations,
                              std::string subject, SignatureStatus signatureStatus,
                              std::optional<Date> committedAt = std::nullopt);

    const GitObjectID& id() const noexcept { return objectID; }
    // The committer date when known, else the author date.
    Date effectiveDate() const noexcept { return committedAt.value_or(authoredAt); }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const CommitSummary&, const CommitSummary&) = default;
};

extern template struct JSONForm<CommitSummary>;

// Whether the rows keep the order a history is shown in (`HistoryOrder::date`) as far as they tell on
// their own: no commit stands above one of its children among them, and none is newer than a commit
// above it. A page in the order of Git's walk keeps it unless the walk met a parent dated after its
// child; such a page may hold a commit before a child that Git's ordered read puts above it.
bool keepsShownHistoryOrder(std::span<const CommitSummary> rows);

} // namespace vandrel
