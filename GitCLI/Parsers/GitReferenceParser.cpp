/*
 * Turns the record output of a Git reference listing into GitReference values. Both entry points
 * share one path: parse frames the records and hands their fields to parseRecord, and parseListing
 * runs parse and then revises upstream states against the full set of names. A record that yields
 * no reference is dropped without an error. The fields borrow the input bytes, while the results
 * hold decoded copies.
 */
#include "GitCLI/Parsers/GitReferenceParser.hpp"

#include "GitCLI/Parsers/GitOutputRecords.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>

namespace vandrel::GitReferenceParser {
namespace {

// Must equal the number of NUL-ended fields in both format strings, because the reader stops after
// this many and the date is taken from the tenth.
constexpr std::size_t referenceFieldCount = 10;
constexpr std::array<std::string_view, 3> shortenedPrefixes = {"refs/heads/", "refs/remotes/", "refs/tags/"};

// The name without the first of the three prefixes that begins it and leaves something.
std::optional<std::string> withoutReferencePrefix(std::string_view name) {
    // "refs/remotes/origin/main" gives "origin/main"; "refs/stash" and a bare "refs/heads/" give
    // nothing, so the caller picks its own fallback.
    for (const std::string_view prefix : shortenedPrefixes) {
        if (name.starts_with(prefix) && name.size() > prefix.size()) {
            return std::string(name.substr(prefix.size()));
        }
    }
    return std::nullopt;
}

std::optional<std::string> nonEmptyText(std::string_view field) {
    if (field.empty()) {
        return std::nullopt;
    }
    return decodedText(field);
}

bool mentionsGone(std::string_view text) {
    const auto lower = [](char character) {
        // tolower is undefined for most negative values, and a non-ASCII byte may be negative as a
        // plain char.
        return static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    };
    constexpr std::string_view gone = "gone";
    return std::search(text.begin(), text.end(), gone.begin(), gone.end(),
                       [&](char left, char right) { return lower(left) == right; }) != text.end();
}

} // namespace

// Brackets and commas are removed first so that each count is a word of its own: "[ahead 2, behind
// 1]" becomes "ahead 2 behind 1" and gives {2, 1}. "[gone]" leaves a single word, forms no pair
// and gives {0, 0}.
std::pair<std::int64_t, std::int64_t> aheadBehindCounts(std::string_view trackingText) {
    std::string cleaned;
    cleaned.reserve(trackingText.size());
    for (const char character : trackingText) {
        if (character != '[' && character != ']' && character != ',') {
            cleaned.push_back(character);
        }
    }
    std::vector<std::string_view> words;
    std::size_t position = 0;
    const std::string_view text = cleaned;
    while (position < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t\n\r\v\f", position);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(text.find_first_of(" \t\n\r\v\f", start), text.size());
        words.push_back(text.substr(start, end - start));
        position = end;
    }
    std::int64_t ahead = 0;
    std::int64_t behind = 0;
    // Looks at each word together with the one after it. Comparing index + 1 with the size, not
    // index with size - 1, keeps an empty list from wrapping around.
    for (std::size_t index = 0; index + 1 < words.size(); ++index) {
        const auto count = parseSignedInteger(words[index + 1]);
        if (!count) {
            continue;
        }
        if (words[index] == "ahead") {
            ahead = *count;
        } else if (words[index] == "behind") {
            behind = *count;
        }
    }
    return {std::max<std::int64_t>(ahead, 0), std::max<std::int64_t>(behind, 0)};
}

std::optional<GitReference> parseRecord(const std::vector<std::string_view>& fields) {
    if (fields.size() < 3) {
        return std::nullopt;
    }
    const std::string fullName(trimWhitespaceAndNewlines(decodedText(fields[0])));
    if (fullName.empty() || fields[2].empty()) {
        return std::nullopt;
    }
    // A record cut short reads as if its missing fields were empty, so only the first three must
    // be present.
    const auto field = [&](std::size_t index) {
        return index < fields.size() ? fields[index] : std::string_view();
    };
    const std::string upstreamFullName = decodedText(field(5));
    const auto upstreamReference = GitReferenceName::make(upstreamFullName);
    std::optional<std::string> upstream;
    // The full name is shortened here when it is valid; Git's own short form in field 3 is only
    // the fallback.
    if (upstreamReference) {
        upstream = withoutReferencePrefix(upstreamReference->text()).value_or(upstreamReference->text());
    } else {
        upstream = nonEmptyText(field(3));
    }
    const std::string trackingText = decodedText(field(6));
    BranchUpstreamState upstreamState = BranchUpstreamState::none();
    // Tested before the name, because a gone upstream can still have a valid full name and would
    // otherwise become tracked.
    if (mentionsGone(trackingText)) {
        upstreamState = BranchUpstreamState::gone(upstreamReference);
    } else if (upstreamReference) {
        upstreamState = BranchUpstreamState::tracked(*upstreamReference);
    }
    const auto [ahead, behind] = aheadBehindCounts(trackingText);
    std::optional<Date> tipDate;
    if (fields.size() >= referenceFieldCount) {
        tipDate = parseUnixDate(fields[9]);
    }
    std::string shortName = withoutReferencePrefix(fullName).value_or(decodedText(fields[1]));
    GitReferenceKind kind = gitReferenceKindOf(fullName);
    return GitReference{
        .fullName = fullName,
        .shortName = std::move(shortName),
        .objectID = GitObjectID{decodedText(fields[2])},
        .upstream = std::move(upstream),
        .symbolicTarget = nonEmptyText(field(4)),
        .kind = kind,
        .sync =
            BranchSyncMetadata::make(std::move(upstreamState), GitReferenceName::make(decodedText(field(7))),
                                     ahead, behind, nonEmptyText(field(8)), tipDate),
    };
}

std::vector<GitReference> parse(std::string_view bytes) {
    // Reserved for its records, counted first: a list grown one reference at a time holds its old room and
    // twice that at once, a megabyte for a repository of a thousand references.
    std::size_t recordCount = 0;
    // Uses the same framing as the second pass, so the count is never below the number of
    // references kept and the list does not reallocate.
    for (SeparatedRecordReader counter(bytes, referenceFieldCount); counter.next();) {
        ++recordCount;
    }
    std::vector<GitReference> references;
    references.reserve(recordCount);
    SeparatedRecordReader reader(bytes, referenceFieldCount);
    while (auto record = reader.next()) {
        // When the output ends inside a field, the part that arrived still counts as a field; an
        // empty tail adds none.
        if (record->unterminatedTail && !record->unterminatedTail->empty()) {
            record->fields.push_back(*record->unterminatedTail);
        }
        if (auto reference = parseRecord(record->fields)) {
            references.push_back(std::move(*reference));
        }
    }
    return references;
}

std::vector<GitReference> parseListing(std::string_view bytes) {
    std::vector<GitReference> references = parse(bytes);
    // The views point into the fullName strings of `references`, so the list must not grow and the
    // names must not change while the set is in use. It is filled before any lookup, since an
    // upstream may be listed after the branch that tracks it.
    std::unordered_set<std::string_view> listed;
    for (const GitReference& reference : references) {
        listed.insert(reference.fullName);
    }
    for (GitReference& reference : references) {
        const auto* tracked = std::get_if<BranchUpstreamState::Tracked>(&reference.sync.upstreamState.value);
        if (tracked == nullptr) {
            continue;
        }
        const std::string_view upstream = tracked->upstream.text();
        // Absence from the list counts only for these two prefixes; any other upstream stays
        // tracked.
        const bool isListedKind =
            upstream.starts_with("refs/heads/") || upstream.starts_with("refs/remotes/");
        if (isListedKind && !listed.contains(upstream)) {
            reference.sync.upstreamState = BranchUpstreamState::gone(tracked->upstream);
        }
    }
    return references;
}

} // namespace vandrel::GitReferenceParser
