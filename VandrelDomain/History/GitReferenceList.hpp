#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/History/GitReference.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

namespace vandrel {

// The references of a snapshot, read like a `const std::vector<GitReference>&`: one list shared by every
// copy of the snapshot (the session's, the window's and each of its stores'), so that a copy costs a
// reference count rather than a list of hundreds of references. A list is never changed once shared:
// `edit()` gives this copy a list of its own first. Copies are read on any thread without locks.
class GitReferenceList {
public:
    using value_type = GitReference;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using const_reference = const GitReference&;
    using reference = const GitReference&;
    using const_iterator = std::vector<GitReference>::const_iterator;
    using iterator = const_iterator;

    GitReferenceList() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): a list of references stands where one is expected.
    GitReferenceList(std::vector<GitReference> references);
    GitReferenceList(std::initializer_list<GitReference> references);
    GitReferenceList& operator=(std::vector<GitReference> references);
    GitReferenceList& operator=(std::initializer_list<GitReference> references);

    const std::vector<GitReference>& items() const noexcept;
    // NOLINTNEXTLINE(google-explicit-constructor): read wherever the list itself is read.
    operator const std::vector<GitReference>&() const noexcept { return items(); }

    const_iterator begin() const noexcept { return items().begin(); }
    const_iterator end() const noexcept { return items().end(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    std::size_t size() const noexcept { return items().size(); }
    bool empty() const noexcept { return items().empty(); }
    const GitReference& operator[](std::size_t index) const { return items()[index]; }
    const GitReference& front() const { return items().front(); }
    const GitReference& back() const { return items().back(); }

    // The list to change in place; other copies keep what they held.
    std::vector<GitReference>& edit();
    void clear() noexcept { shared_.reset(); }
    // Whether both copies share one list (then they are equal without comparing a reference).
    bool sharesWith(const GitReferenceList& other) const noexcept { return shared_ == other.shared_; }

    friend bool operator==(const GitReferenceList& left, const GitReferenceList& right);
    friend bool operator==(const GitReferenceList& left, const std::vector<GitReference>& right) {
        return left.items() == right;
    }

private:
    std::shared_ptr<std::vector<GitReference>> shared_;
};

// Some references of a shared list, in an order of their own, read like a `const std::vector<GitReference>&`:
// a store that lists a part of a snapshot's references keeps the snapshot's list and an index for each
// reference it shows, rather than a copy of each reference's names, object and tip.
class GitReferenceSelection {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = GitReference;
        using difference_type = std::ptrdiff_t;
        using pointer = const GitReference*;
        using reference = const GitReference&;

        const_iterator() = default;
        const_iterator(const std::vector<GitReference>* items, const std::uint32_t* index) noexcept
            : items_(items), index_(index) {}
        const GitReference& operator*() const { return (*items_)[*index_]; }
        const GitReference* operator->() const { return &**this; }
        const_iterator& operator++() noexcept {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const const_iterator& left, const const_iterator& right) noexcept {
            return left.index_ == right.index_;
        }

    private:
        const std::vector<GitReference>* items_ = nullptr;
        const std::uint32_t* index_ = nullptr;
    };
    using value_type = GitReference;
    using size_type = std::size_t;
    using iterator = const_iterator;

    GitReferenceSelection() = default;
    // The references of `list` at `indexes`, in that order; every index lies inside the list.
    GitReferenceSelection(GitReferenceList list, std::vector<std::uint32_t> indexes)
        : list_(std::move(list)), indexes_(std::move(indexes)) {}

    const_iterator begin() const noexcept { return {&list_.items(), indexes_.data()}; }
    const_iterator end() const noexcept { return {&list_.items(), indexes_.data() + indexes_.size()}; }
    std::size_t size() const noexcept { return indexes_.size(); }
    bool empty() const noexcept { return indexes_.empty(); }
    const GitReference& operator[](std::size_t position) const { return list_[indexes_[position]]; }
    const GitReference& front() const { return (*this)[0]; }
    const GitReference& back() const { return (*this)[indexes_.size() - 1]; }
    // The chosen references copied, for a caller that keeps them apart from the list.
    std::vector<GitReference> copied() const { return {begin(), end()}; }

    friend bool operator==(const GitReferenceSelection& left, const GitReferenceSelection& right) {
        return (left.list_.sharesWith(right.list_) && left.indexes_ == right.indexes_) ||
               std::equal(left.begin(), left.end(), right.begin(), right.end());
    }
    friend bool operator==(const GitReferenceSelection& left, const std::vector<GitReference>& right) {
        return std::equal(left.begin(), left.end(), right.begin(), right.end());
    }

private:
    GitReferenceList list_;
    std::vector<std::uint32_t> indexes_;
};

template <>
struct JSONCoding<GitReferenceList> {
    static JSON encode(const GitReferenceList& references, const JSONEncoder& encoder);
    static GitReferenceList decode(const JSON& json, JSONDecoder& decoder);
};

} // namespace vandrel

// The same hash as the references held in a `std::vector<GitReference>`.
template <>
struct std::hash<vandrel::GitReferenceList> {
    std::size_t operator()(const vandrel::GitReferenceList& references) const noexcept;
};
