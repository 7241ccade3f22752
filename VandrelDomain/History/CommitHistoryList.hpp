#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/History/CommitHistory.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vandrel {

// The loaded history rows of a snapshot, read like a read-only `std::vector<CommitSummary>` whose rows
// are made when they are read: a whole history of hundreds of thousands of commits is held compactly.
// Rows are kept in immutable pages shared between copies: a copy costs one reference count, and
// appending a page shares every earlier page, so publishing a snapshot per page read does not copy the
// history loaded so far. A page holds its rows encoded in one block of bytes: full object IDs as binary,
// dates as integers, authors and e-mails as numbers into a table of names shared by every page appended
// to the list. The pages are never changed once made, so copies are read on any thread without locks.
class CommitHistoryList {
public:
    using value_type = CommitSummary;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using const_reference = CommitSummary;

    class const_iterator {
    public:
        // Rows are made on reading, so the iterator gives values; only C++20 algorithms see it as
        // random access.
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = CommitSummary;
        using difference_type = std::ptrdiff_t;
        using reference = CommitSummary;

        // Holds the row made for `->`.
        class pointer {
        public:
            const CommitSummary* operator->() const noexcept { return &row_; }

        private:
            friend class const_iterator;
            explicit pointer(CommitSummary row) : row_(std::move(row)) {}
            CommitSummary row_;
        };

        const_iterator() = default;

        CommitSummary operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return pointer((*list_)[index_]); }
        CommitSummary operator[](difference_type offset) const {
            return (*list_)[static_cast<std::size_t>(static_cast<difference_type>(index_) + offset)];
        }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        const_iterator& operator--() {
            --index_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --index_;
            return before;
        }
        const_iterator& operator+=(difference_type offset) {
            index_ = static_cast<std::size_t>(static_cast<difference_type>(index_) + offset);
            return *this;
        }
        const_iterator& operator-=(difference_type offset) { return *this += -offset; }
        friend const_iterator operator+(const_iterator it, difference_type offset) { return it += offset; }
        friend const_iterator operator+(difference_type offset, const_iterator it) { return it += offset; }
        friend const_iterator operator-(const_iterator it, difference_type offset) { return it -= offset; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.index_ <=> b.index_;
        }

    private:
        friend class CommitHistoryList;
        const_iterator(const CommitHistoryList* list, std::size_t index) : list_(list), index_(index) {}
        const CommitHistoryList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;

    CommitHistoryList() = default;
    CommitHistoryList(std::vector<CommitSummary> commits);
    CommitHistoryList(std::initializer_list<CommitSummary> commits);

    std::size_t size() const noexcept { return pages_ ? pages_->ends.back() : 0; }
    bool empty() const noexcept { return size() == 0; }
    // A row by position, made from its page; finding the page is a binary search.
    CommitSummary operator[](std::size_t index) const;
    CommitSummary front() const { return (*this)[0]; }
    CommitSummary back() const { return (*this)[size() - 1]; }
    // A row's commit ID alone, without making the rest of the row.
    GitObjectID objectIDAt(std::size_t index) const;
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size()}; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    // The lowest row holding the commit, or none. Every copy answers from an index shared through the
    // pages (eight bytes a row), so finding a commit never scans a list that grows to the whole history.
    std::optional<std::size_t> rowOf(const GitObjectID& id) const;

    // Appends the rows as one more page; copies made before keep their own length.
    void append(std::vector<CommitSummary> page);
    // Whether the list begins with every row of `other`, in order; pages the two share are compared
    // by identity, without reading their rows.
    bool startsWith(const CommitHistoryList& other) const;
    // The number of rows in the leading pages both lists hold, the same pages rather than equal ones.
    std::size_t sharedLeadingRows(const CommitHistoryList& other) const noexcept;

    std::vector<CommitSummary> toVector() const;

    friend bool operator==(const CommitHistoryList& a, const CommitHistoryList& b);

    class Page;
    class NameTable;

private:
    // Rows by a 32-bit hash of their ID, sorted by hash: one run per merge of appended pages.
    struct IndexEntry {
        std::uint32_t hash = 0;
        std::uint32_t row = 0;
        friend auto operator<=>(const IndexEntry&, const IndexEntry&) = default;
    };
    using IndexRun = std::vector<IndexEntry>;
    struct Pages {
        std::vector<std::shared_ptr<const Page>> pages;
        // The number of rows up to and including each page; never empty pages.
        std::vector<std::size_t> ends;
        // Together they index every row once. Runs grow by merging two of like size, so a list of n rows
        // has about log2(n / page size) of them and an appended page merges rows a logarithmic number
        // of times.
        std::vector<std::shared_ptr<const IndexRun>> index;
        std::shared_ptr<NameTable> names;
    };
    static std::uint32_t hashOf(const GitObjectID& id) noexcept;
    // The page holding a row and the row's place in it.
    std::pair<const Page*, std::size_t> locate(std::size_t index) const;
    // Whether the first `count` rows of both lists are equal; both hold at least that many.
    bool equalRows(const CommitHistoryList& other, std::size_t count) const;

    std::shared_ptr<const Pages> pages_;
};

template <>
struct JSONCoding<CommitHistoryList> {
    static JSON encode(const CommitHistoryList& commits, const JSONEncoder& encoder);
    static CommitHistoryList decode(const JSON& json, JSONDecoder& decoder);
};

} // namespace vandrel

// The same hash as the rows held in a `std::vector<CommitSummary>`.
template <>
struct std::hash<vandrel::CommitHistoryList> {
    std::size_t operator()(const vandrel::CommitHistoryList& commits) const noexcept;
};
