#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/History/CommitHistory.hpp"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace vandrel {

// The loaded history rows of a snapshot, used like a read-only `std::vector<CommitSummary>`. Rows are
// kept in immutable pages shared between copies: a copy costs one reference count, and appending a
// page shares every earlier page, so publishing a snapshot per page read does not copy the history
// loaded so far.
class CommitHistoryList {
public:
    using value_type = CommitSummary;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using const_reference = const CommitSummary&;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = CommitSummary;
        using difference_type = std::ptrdiff_t;
        using pointer = const CommitSummary*;
        using reference = const CommitSummary&;

        const_iterator() = default;

        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        reference operator[](difference_type offset) const {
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
    // A row by position; reads within a page are direct, finding the page is a binary search.
    const CommitSummary& operator[](std::size_t index) const;
    const CommitSummary& front() const { return (*this)[0]; }
    const CommitSummary& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const noexcept { return {this, 0}; }
    const_iterator end() const noexcept { return {this, size()}; }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    // Appends the rows as one more page; copies made before keep their own length.
    void append(std::vector<CommitSummary> page);
    // Whether the list begins with every row of `other`, in order; pages the two share are compared
    // by identity, without reading their rows.
    bool startsWith(const CommitHistoryList& other) const;

    std::vector<CommitSummary> toVector() const { return {begin(), end()}; }

    friend bool operator==(const CommitHistoryList& a, const CommitHistoryList& b);

private:
    using Page = std::vector<CommitSummary>;
    struct Pages {
        std::vector<std::shared_ptr<const Page>> pages;
        // The number of rows up to and including each page; never empty pages.
        std::vector<std::size_t> ends;
    };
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
