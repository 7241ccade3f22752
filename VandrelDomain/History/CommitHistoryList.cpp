#include "VandrelDomain/History/CommitHistoryList.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Varint.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vandrel {

// Authors and e-mails of the rows appended to one list, each kept once. A page names the entries it uses
// by address, so readers never look into the table itself: only appending pages does, under the lock,
// since copies of one list may append on different threads.
class CommitHistoryList::NameTable {
public:
    const std::string* intern(std::string_view name) {
        const std::lock_guard lock(mutex_);
        if (const auto found = byText_.find(name); found != byText_.end()) {
            return found->second;
        }
        // A deque never moves what it holds, so the addresses pages keep stay good.
        const std::string& kept = names_.emplace_back(name);
        byText_.emplace(std::string_view(kept), &kept);
        return &kept;
    }

private:
    std::mutex mutex_;
    std::deque<std::string> names_;
    std::unordered_map<std::string_view, const std::string*> byText_;
};

namespace {

// A row's encoding, in order: a header byte (`RowHeader`), the commit ID, the parent count and IDs unless the
// only parent is the next row (a parent that is a row of the page is named by its distance from the row
// rather than by its ID), the author's and the e-mail's numbers in the page's name list, the author date, the
// committer date when there is one other than the author date, the decoration count and decorations, and the
// subject. Counts and lengths are variable-length integers; an ID is a kind byte followed by its binary form
// (a full lowercase SHA-1 or SHA-256 name) or by its text as it was given. A date of whole seconds is the
// variable-length integer of its signed distance from a base: for an author date, the author date of the row
// before in the same group of rows when that is whole seconds, else 0 (commits listed one after another were
// mostly made close together); for a committer date, the row's author date when that is whole seconds, else
// 0.
enum RowHeader : std::uint8_t {
    // The low four bits: the signature status.
    signatureBits = 0x0F,
    // The date is not a whole number of seconds and is kept as the eight bytes of its double.
    authoredAsDouble = 0x10,
    // Two bits: no committer date, the author date again (bit for bit, not written), whole seconds or a
    // double.
    committedBits = 0x60,
    committedAsAuthored = 0x20,
    committedAsWhole = 0x40,
    committedAsDouble = 0x60,
    // The only parent is the next row of the page: neither a parent count nor an ID is written.
    onlyParentIsNextRow = 0x80,
};
static_assert(static_cast<int>(SignatureStatus::unknown) <= signatureBits);

// Only for a parent: `nextRowID`, the ID of the next row of the page, which in a history listed newest
// first is nearly every commit's only parent; `pageRowID`, followed by the variable-length integer of
// the signed distance to a row of the page that has the ID. In a wide history most parents lie a few
// rows to a few hundred rows further down the page: a byte or three instead of the ID's twenty-one.
enum IDKind : std::uint8_t { textID = 0, sha1ID = 1, sha256ID = 2, nextRowID = 3, pageRowID = 4 };

void putText(std::string& bytes, std::string_view text) {
    putVarint(bytes, text.size());
    bytes.append(text);
}

std::string_view getText(const char*& at) noexcept {
    const auto size = static_cast<std::size_t>(getVarint(at));
    const std::string_view text(at, size);
    at += size;
    return text;
}

int hexValue(char digit) noexcept {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

constexpr char hexDigits[] = "0123456789abcdef";

// Only lowercase digits come back the same from binary; any other text is kept as it is.
bool keptAsBinary(std::string_view text) noexcept {
    return (text.size() == 40 || text.size() == 64) &&
           std::all_of(text.begin(), text.end(), [](char digit) { return hexValue(digit) >= 0; });
}

void putID(std::string& bytes, const GitObjectID& id) {
    const std::string_view text = id.rawValue.view();
    if (!keptAsBinary(text)) {
        bytes.push_back(static_cast<char>(textID));
        putText(bytes, text);
        return;
    }
    bytes.push_back(static_cast<char>(text.size() == 40 ? sha1ID : sha256ID));
    for (std::size_t index = 0; index < text.size(); index += 2) {
        bytes.push_back(static_cast<char>(hexValue(text[index]) << 4 | hexValue(text[index + 1])));
    }
}

GitObjectID getID(const char*& at) {
    const auto kind = static_cast<IDKind>(*at++);
    if (kind == textID) {
        return GitObjectID{ObjectIDText(getText(at))};
    }
    const std::size_t size = kind == sha1ID ? 20 : 32;
    char text[64];
    for (std::size_t index = 0; index < size; ++index) {
        const auto byte = static_cast<unsigned char>(at[index]);
        text[2 * index] = hexDigits[byte >> 4];
        text[2 * index + 1] = hexDigits[byte & 0x0F];
    }
    at += size;
    return GitObjectID{ObjectIDText(std::string_view(text, 2 * size))};
}

// Moves `at` past an ID written by `putID`.
void skipID(const char*& at) noexcept {
    const auto kind = static_cast<IDKind>(*at++);
    if (kind == textID) {
        (void)getText(at);
    } else {
        at += kind == sha1ID ? 20 : 32;
    }
}

// Moves `at` past a parent: an ID, the next row or the distance to a row of the page.
void skipParent(const char*& at) noexcept {
    const auto kind = static_cast<IDKind>(*at);
    if (kind == nextRowID) {
        ++at;
    } else if (kind == pageRowID) {
        ++at;
        (void)getVarint(at);
    } else {
        skipID(at);
    }
}

// Whole seconds within a double's exact integers are kept as an integer; anything else (a fraction,
// -0, infinities, NaN) as its double, bit for bit.
bool isWholeSeconds(double seconds) noexcept {
    return std::isfinite(seconds) && std::trunc(seconds) == seconds && std::fabs(seconds) < 0x1p53 &&
           !(seconds == 0 && std::signbit(seconds));
}

std::uint64_t zigzag(std::int64_t value) noexcept {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) noexcept {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// A date of whole seconds as its distance from `base`, any other as its double.
void putDate(std::string& bytes, Date date, std::int64_t base) {
    if (isWholeSeconds(date.secondsSince2001)) {
        putVarint(bytes, zigzag(static_cast<std::int64_t>(date.secondsSince2001) - base));
        return;
    }
    char raw[sizeof(double)];
    std::memcpy(raw, &date.secondsSince2001, sizeof raw);
    bytes.append(raw, sizeof raw);
}

Date getDate(const char*& at, bool asDouble, std::int64_t base) noexcept {
    if (asDouble) {
        double seconds = 0;
        std::memcpy(&seconds, at, sizeof seconds);
        at += sizeof seconds;
        return Date{seconds};
    }
    return Date{static_cast<double>(base + unzigzag(getVarint(at)))};
}

} // namespace

// One appended batch of rows, encoded (see `RowHeader`) and never changed after it is made. Only every
// `rowsPerGroup`th row's start is kept: a row is found by reading past the rows before it in its group,
// which costs less than the rest of making it, and four bytes a row less to hold.
class CommitHistoryList::Page {
public:
    static constexpr std::size_t rowsPerGroup = 16;

    Page(std::vector<CommitSummary> rows, std::shared_ptr<NameTable> names)
        : rowCount_(rows.size()), names_(std::move(names)) {
        groupStarts_.reserve((rows.size() + rowsPerGroup - 1) / rowsPerGroup);
        std::unordered_map<const std::string*, std::uint32_t> numbers;
        const auto number = [&](const std::string& name) -> std::uint64_t {
            const std::string* kept = names_->intern(name);
            const auto [entry, added] =
                numbers.try_emplace(kept, static_cast<std::uint32_t>(pageNames_.size()));
            if (added) {
                pageNames_.push_back(kept);
            }
            return entry->second;
        };
        // The page's rows by the hash of their IDs, for parents that are rows of the page; of a commit
        // listed twice, either row will do.
        std::vector<IndexEntry> rowsByID;
        rowsByID.reserve(rows.size());
        for (std::size_t index = 0; index < rows.size(); ++index) {
            rowsByID.push_back(
                {.hash = hashOf(rows[index].objectID), .row = static_cast<std::uint32_t>(index)});
        }
        std::sort(rowsByID.begin(), rowsByID.end());
        const auto pageRow = [&](const GitObjectID& id) -> std::optional<std::size_t> {
            const std::uint32_t hash = hashOf(id);
            for (auto entry = std::lower_bound(rowsByID.begin(), rowsByID.end(), IndexEntry{.hash = hash});
                 entry != rowsByID.end() && entry->hash == hash; ++entry) {
                if (rows[entry->row].objectID == id) {
                    return entry->row;
                }
            }
            return std::nullopt;
        };
        // Most rows take 45 to 90 bytes; a close guess saves regrowing the block many times.
        bytes_.reserve(rows.size() * 64);
        std::int64_t authoredBase = 0;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const CommitSummary& row = rows[index];
            if (bytes_.size() > std::numeric_limits<std::uint32_t>::max()) {
                throw std::length_error("history page: too many rows");
            }
            if (index % rowsPerGroup == 0) {
                groupStarts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
                authoredBase = 0;
            }
            const bool authoredWhole = isWholeSeconds(row.authoredAt.secondsSince2001);
            auto header = static_cast<std::uint8_t>(static_cast<std::uint8_t>(row.signatureStatus) |
                                                    (authoredWhole ? 0 : authoredAsDouble));
            if (row.committedAt && std::memcmp(&row.committedAt->secondsSince2001,
                                               &row.authoredAt.secondsSince2001, sizeof(double)) == 0) {
                header |= committedAsAuthored;
            } else if (row.committedAt) {
                header |=
                    isWholeSeconds(row.committedAt->secondsSince2001) ? committedAsWhole : committedAsDouble;
            }
            const auto isNextRow = [&](const GitObjectID& parent) {
                return index + 1 < rows.size() && parent == rows[index + 1].objectID;
            };
            const bool onlyNext = row.parentIDs.size() == 1 && isNextRow(row.parentIDs.front());
            if (onlyNext) {
                header |= onlyParentIsNextRow;
            }
            bytes_.push_back(static_cast<char>(header));
            putID(bytes_, row.objectID);
            if (!onlyNext) {
                putVarint(bytes_, row.parentIDs.size());
                for (const GitObjectID& parent : row.parentIDs) {
                    if (isNextRow(parent)) {
                        bytes_.push_back(static_cast<char>(nextRowID));
                    } else if (const std::optional<std::size_t> found = pageRow(parent)) {
                        bytes_.push_back(static_cast<char>(pageRowID));
                        putVarint(bytes_, zigzag(static_cast<std::int64_t>(*found) -
                                                 static_cast<std::int64_t>(index)));
                    } else {
                        putID(bytes_, parent);
                    }
                }
            }
            putVarint(bytes_, number(row.authorName));
            putVarint(bytes_, number(row.authorEmail));
            putDate(bytes_, row.authoredAt, authoredBase);
            const std::int64_t authoredSeconds =
                authoredWhole ? static_cast<std::int64_t>(row.authoredAt.secondsSince2001) : 0;
            authoredBase = authoredSeconds;
            if ((header & committedBits) == committedAsWhole ||
                (header & committedBits) == committedAsDouble) {
                putDate(bytes_, *row.committedAt, authoredSeconds);
            }
            putVarint(bytes_, row.decorations.size());
            for (const std::string& decoration : row.decorations) {
                putText(bytes_, decoration);
            }
            putText(bytes_, row.subject);
        }
        if (bytes_.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::length_error("history page: too many rows");
        }
        bytes_.shrink_to_fit();
        pageNames_.shrink_to_fit();
    }

    std::size_t size() const noexcept { return rowCount_; }

    CommitSummary row(std::size_t index) const {
        auto [at, authoredBase] = rowStart(index);
        const auto header = static_cast<std::uint8_t>(*at++);
        CommitSummary row;
        row.signatureStatus = static_cast<SignatureStatus>(header & signatureBits);
        row.objectID = getID(at);
        // Parents that are the next row are read once this row is, where the next row begins.
        const char* const parentsAt = at;
        bool hasNextRowParent = (header & onlyParentIsNextRow) != 0;
        if (hasNextRowParent) {
            row.parentIDs.push_back(GitObjectID{});
        } else {
            for (std::uint64_t parents = getVarint(at); parents > 0; --parents) {
                const auto kind = static_cast<IDKind>(*at);
                if (kind == nextRowID) {
                    ++at;
                    hasNextRowParent = true;
                    row.parentIDs.push_back(GitObjectID{});
                } else if (kind == pageRowID) {
                    ++at;
                    const std::int64_t distance = unzigzag(getVarint(at));
                    row.parentIDs.push_back(
                        objectID(static_cast<std::size_t>(static_cast<std::int64_t>(index) + distance)));
                } else {
                    row.parentIDs.push_back(getID(at));
                }
            }
        }
        row.authorName = *pageNames_[getVarint(at)];
        row.authorEmail = *pageNames_[getVarint(at)];
        const bool authoredWhole = (header & authoredAsDouble) == 0;
        row.authoredAt = getDate(at, !authoredWhole, authoredBase);
        const std::int64_t authoredSeconds =
            authoredWhole ? static_cast<std::int64_t>(row.authoredAt.secondsSince2001) : 0;
        switch (header & committedBits) {
        case committedAsAuthored:
            row.committedAt = row.authoredAt;
            break;
        case committedAsWhole:
        case committedAsDouble:
            row.committedAt = getDate(at, (header & committedBits) == committedAsDouble, authoredSeconds);
            break;
        default:
            break;
        }
        const std::uint64_t decorations = getVarint(at);
        row.decorations.reserve(decorations);
        for (std::uint64_t decoration = 0; decoration < decorations; ++decoration) {
            row.decorations.emplace_back(getText(at));
        }
        row.subject = getText(at);
        if (hasNextRowParent) {
            // Past the next row's header.
            ++at;
            const GitObjectID next = getID(at);
            if ((header & onlyParentIsNextRow) != 0) {
                row.parentIDs[0] = next;
            } else {
                const char* parentAt = parentsAt;
                const std::uint64_t parents = getVarint(parentAt);
                for (std::size_t parent = 0; parent < parents; ++parent) {
                    if (static_cast<IDKind>(*parentAt) == nextRowID) {
                        ++parentAt;
                        row.parentIDs[parent] = next;
                    } else {
                        skipParent(parentAt);
                    }
                }
            }
        }
        return row;
    }

    GitObjectID objectID(std::size_t index) const {
        const char* at = rowStart(index).at + 1;
        return getID(at);
    }

private:
    // Where a row begins, and the base of its author date.
    struct RowStart {
        const char* at = nullptr;
        std::int64_t authoredBase = 0;
    };

    RowStart rowStart(std::size_t index) const noexcept {
        RowStart start{.at = bytes_.data() + groupStarts_[index / rowsPerGroup]};
        for (std::size_t skipped = index % rowsPerGroup; skipped > 0; --skipped) {
            skipRow(start);
        }
        return start;
    }

    // Moves past one row, to the next row's start and its author date's base.
    static void skipRow(RowStart& start) noexcept {
        const char*& at = start.at;
        const auto header = static_cast<std::uint8_t>(*at++);
        skipID(at);
        if ((header & onlyParentIsNextRow) == 0) {
            for (std::uint64_t parents = getVarint(at); parents > 0; --parents) {
                skipParent(at);
            }
        }
        (void)getVarint(at);
        (void)getVarint(at);
        if ((header & authoredAsDouble) != 0) {
            at += sizeof(double);
            start.authoredBase = 0;
        } else {
            start.authoredBase += unzigzag(getVarint(at));
        }
        if ((header & committedBits) == committedAsWhole) {
            (void)getVarint(at);
        } else if ((header & committedBits) == committedAsDouble) {
            at += sizeof(double);
        }
        for (std::uint64_t decorations = getVarint(at); decorations > 0; --decorations) {
            (void)getText(at);
        }
        (void)getText(at);
    }

    std::size_t rowCount_ = 0;
    std::string bytes_;
    // Where every `rowsPerGroup`th row starts in `bytes_`.
    std::vector<std::uint32_t> groupStarts_;
    // The names the rows use, numbered in the order the page met them.
    std::vector<const std::string*> pageNames_;
    std::shared_ptr<NameTable> names_;
};

CommitHistoryList::CommitHistoryList(std::vector<CommitSummary> commits) {
    append(std::move(commits));
}

CommitHistoryList::CommitHistoryList(std::initializer_list<CommitSummary> commits)
    : CommitHistoryList(std::vector<CommitSummary>(commits)) {}

std::pair<const CommitHistoryList::Page*, std::size_t> CommitHistoryList::locate(std::size_t index) const {
    const std::vector<std::size_t>& ends = pages_->ends;
    const auto page =
        static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), index) - ends.begin());
    const std::size_t start = page == 0 ? 0 : ends[page - 1];
    return {pages_->pages[page].get(), index - start};
}

CommitSummary CommitHistoryList::operator[](std::size_t index) const {
    const auto [page, row] = locate(index);
    return page->row(row);
}

GitObjectID CommitHistoryList::objectIDAt(std::size_t index) const {
    const auto [page, row] = locate(index);
    return page->objectID(row);
}

std::vector<CommitSummary> CommitHistoryList::toVector() const {
    std::vector<CommitSummary> rows;
    rows.reserve(size());
    if (pages_) {
        for (const std::shared_ptr<const Page>& page : pages_->pages) {
            for (std::size_t row = 0; row < page->size(); ++row) {
                rows.push_back(page->row(row));
            }
        }
    }
    return rows;
}

std::uint32_t CommitHistoryList::hashOf(const GitObjectID& id) noexcept {
    const std::size_t hash = std::hash<GitObjectID>{}(id);
    // Both halves take part, whatever the width of the standard hash.
    return static_cast<std::uint32_t>(hash ^ (static_cast<std::uint64_t>(hash) >> 32));
}

std::optional<std::size_t> CommitHistoryList::rowOf(const GitObjectID& id) const {
    if (!pages_) {
        return std::nullopt;
    }
    const std::uint32_t hash = hashOf(id);
    std::optional<std::size_t> found;
    for (const std::shared_ptr<const IndexRun>& run : pages_->index) {
        // Entries of one hash lie together in row order, so the first whose ID matches is the run's
        // lowest row of the commit.
        for (auto entry = std::lower_bound(run->begin(), run->end(), IndexEntry{.hash = hash, .row = 0});
             entry != run->end() && entry->hash == hash && (!found || entry->row < *found); ++entry) {
            if (objectIDAt(entry->row) == id) {
                found = entry->row;
                break;
            }
        }
    }
    return found;
}

void CommitHistoryList::append(std::vector<CommitSummary> page) {
    if (page.empty()) {
        return;
    }
    const std::size_t before = size();
    if (before + page.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("history list: too many rows");
    }
    // The page directory is copied (a few pointers per page), never the rows: earlier copies keep theirs.
    auto next = std::make_shared<Pages>();
    if (pages_) {
        next->pages.reserve(pages_->pages.size() + 1);
        next->ends.reserve(pages_->ends.size() + 1);
        next->pages = pages_->pages;
        next->ends = pages_->ends;
        next->index = pages_->index;
        next->names = pages_->names;
    } else {
        next->names = std::make_shared<NameTable>();
    }
    auto run = std::make_shared<IndexRun>();
    run->reserve(page.size());
    for (std::size_t row = 0; row < page.size(); ++row) {
        run->push_back(
            IndexEntry{.hash = hashOf(page[row].objectID), .row = static_cast<std::uint32_t>(before + row)});
    }
    std::sort(run->begin(), run->end());
    std::shared_ptr<const IndexRun> merged = std::move(run);
    while (!next->index.empty() && next->index.back()->size() <= merged->size()) {
        auto both = std::make_shared<IndexRun>();
        both->reserve(next->index.back()->size() + merged->size());
        std::merge(next->index.back()->begin(), next->index.back()->end(), merged->begin(), merged->end(),
                   std::back_inserter(*both));
        next->index.pop_back();
        merged = std::move(both);
    }
    next->index.push_back(std::move(merged));
    next->ends.push_back(before + page.size());
    next->pages.push_back(std::make_shared<const Page>(std::move(page), next->names));
    pages_ = std::move(next);
}

std::size_t CommitHistoryList::sharedLeadingRows(const CommitHistoryList& other) const noexcept {
    std::size_t rows = 0;
    if (pages_ && other.pages_) {
        const std::size_t shared = std::min(pages_->pages.size(), other.pages_->pages.size());
        for (std::size_t page = 0; page < shared && pages_->pages[page] == other.pages_->pages[page];
             ++page) {
            rows = pages_->ends[page];
        }
    }
    return rows;
}

bool CommitHistoryList::equalRows(const CommitHistoryList& other, std::size_t count) const {
    // Leading pages that both lists share are equal without a look at their rows.
    const std::size_t index = std::min(sharedLeadingRows(other), count);
    return std::equal(begin() + static_cast<difference_type>(index),
                      begin() + static_cast<difference_type>(count),
                      other.begin() + static_cast<difference_type>(index));
}

bool CommitHistoryList::startsWith(const CommitHistoryList& other) const {
    return other.size() <= size() && equalRows(other, other.size());
}

bool operator==(const CommitHistoryList& a, const CommitHistoryList& b) {
    return a.pages_ == b.pages_ || (a.size() == b.size() && a.equalRows(b, a.size()));
}

JSON JSONCoding<CommitHistoryList>::encode(const CommitHistoryList& commits, const JSONEncoder& encoder) {
    return encoder.encode(commits.toVector());
}

CommitHistoryList JSONCoding<CommitHistoryList>::decode(const JSON& json, JSONDecoder& decoder) {
    return CommitHistoryList(decoder.decode<std::vector<CommitSummary>>(json));
}

} // namespace vandrel

std::size_t
std::hash<vandrel::CommitHistoryList>::operator()(const vandrel::CommitHistoryList& commits) const noexcept {
    std::size_t seed = commits.size();
    for (const vandrel::CommitSummary& commit : commits) {
        vandrel::hashCombine(seed, vandrel::hashValue(commit));
    }
    return seed;
}
