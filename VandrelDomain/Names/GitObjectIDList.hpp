#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace vandrel {

// A short list of object names, used like a `std::vector<GitObjectID>`: the parents of a commit. Nearly
// every commit has one parent, so a list of up to one name holds it inline; a merge's names go to the
// heap together.
class GitObjectIDList {
public:
    using value_type = GitObjectID;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = GitObjectID&;
    using const_reference = const GitObjectID&;
    using iterator = GitObjectID*;
    using const_iterator = const GitObjectID*;

    GitObjectIDList() noexcept : one_() {}
    GitObjectIDList(std::initializer_list<GitObjectID> ids);
    GitObjectIDList(const std::vector<GitObjectID>& ids);
    GitObjectIDList(std::vector<GitObjectID>&& ids);
    GitObjectIDList(const GitObjectIDList& other);
    GitObjectIDList(GitObjectIDList&& other) noexcept;
    GitObjectIDList& operator=(const GitObjectIDList& other);
    GitObjectIDList& operator=(GitObjectIDList&& other) noexcept;
    ~GitObjectIDList();

    std::size_t size() const noexcept { return onHeap_ ? many_->size() : inlineCount_; }
    bool empty() const noexcept { return size() == 0; }
    GitObjectID* data() noexcept { return onHeap_ ? many_->data() : &one_; }
    const GitObjectID* data() const noexcept { return onHeap_ ? many_->data() : &one_; }
    iterator begin() noexcept { return data(); }
    iterator end() noexcept { return data() + size(); }
    const_iterator begin() const noexcept { return data(); }
    const_iterator end() const noexcept { return data() + size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
    GitObjectID& operator[](std::size_t index) noexcept { return data()[index]; }
    const GitObjectID& operator[](std::size_t index) const noexcept { return data()[index]; }
    GitObjectID& front() noexcept { return data()[0]; }
    const GitObjectID& front() const noexcept { return data()[0]; }
    GitObjectID& back() noexcept { return data()[size() - 1]; }
    const GitObjectID& back() const noexcept { return data()[size() - 1]; }

    // Taken by value, so that adding a name already in the list is safe while the list moves to the
    // heap.
    void push_back(GitObjectID id);
    void clear() noexcept;

    std::vector<GitObjectID> toVector() const { return {begin(), end()}; }

    friend bool operator==(const GitObjectIDList& a, const GitObjectIDList& b) noexcept;
    friend bool operator==(const GitObjectIDList& a, const std::vector<GitObjectID>& b) noexcept;

private:
    void becomeEmpty() noexcept;

    union {
        GitObjectID one_;
        std::unique_ptr<std::vector<GitObjectID>> many_;
    };
    bool onHeap_ = false;
    // How many of `one_` are in the list (0 or 1) while the names are inline.
    std::uint8_t inlineCount_ = 0;
};

// An array of bare strings, the form of a `std::vector<GitObjectID>`.
template <>
struct JSONCoding<GitObjectIDList> {
    static JSON encode(const GitObjectIDList& ids, const JSONEncoder& encoder);
    static GitObjectIDList decode(const JSON& json, JSONDecoder& decoder);
};

} // namespace vandrel

// The same hash as the names held in a `std::vector<GitObjectID>`.
template <>
struct std::hash<vandrel::GitObjectIDList> {
    std::size_t operator()(const vandrel::GitObjectIDList& ids) const noexcept;
};
