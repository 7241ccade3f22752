/*
 * Keeps a list of object names in one of two forms that share a union: a single name in place, or
 * a heap vector once there are two or more. `onHeap_` records which union member is alive, so a
 * change of form destroys one member, constructs the other and sets the flag to match. The
 * constructors start from the default one, which leaves `one_` alive with a count of zero, and the
 * move constructor then reuses move assignment.
 */
#include "VandrelDomain/Names/GitObjectIDList.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <utility>

namespace vandrel {

GitObjectIDList::GitObjectIDList(std::initializer_list<GitObjectID> ids) : GitObjectIDList() {
    if (ids.size() > 1) {
        *this = GitObjectIDList(std::vector<GitObjectID>(ids));
    } else if (ids.size() == 1) {
        // One name goes in directly, so no vector is allocated for it.
        push_back(*ids.begin());
    }
}

GitObjectIDList::GitObjectIDList(const std::vector<GitObjectID>& ids)
    : GitObjectIDList(std::vector<GitObjectID>(ids)) {}

GitObjectIDList::GitObjectIDList(std::vector<GitObjectID>&& ids) : GitObjectIDList() {
    if (ids.size() > 1) {
        // The default constructor left `one_` alive, and its lifetime must end before `many_` is
        // built in the same storage.
        std::destroy_at(&one_);
        std::construct_at(&many_, std::make_unique<std::vector<GitObjectID>>(std::move(ids)));
        onHeap_ = true;
    } else if (ids.size() == 1) {
        one_ = std::move(ids.front());
        inlineCount_ = 1;
    }
}

GitObjectIDList::GitObjectIDList(const GitObjectIDList& other) : GitObjectIDList() {
    // `many_` may be read only when the flag is set; otherwise those bytes hold a `GitObjectID`.
    if (other.onHeap_) {
        std::destroy_at(&one_);
        std::construct_at(&many_, std::make_unique<std::vector<GitObjectID>>(*other.many_));
        onHeap_ = true;
    } else {
        one_ = other.one_;
        inlineCount_ = other.inlineCount_;
    }
}

GitObjectIDList::GitObjectIDList(GitObjectIDList&& other) noexcept : GitObjectIDList() {
    *this = std::move(other);
}

GitObjectIDList& GitObjectIDList::operator=(const GitObjectIDList& other) {
    if (this != &other) {
        *this = GitObjectIDList(other);
    }
    return *this;
}

GitObjectIDList& GitObjectIDList::operator=(GitObjectIDList&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    // Drops the old names and leaves `one_` alive, which both branches below rely on.
    becomeEmpty();
    if (other.onHeap_) {
        std::destroy_at(&one_);
        std::construct_at(&many_, std::move(other.many_));
        onHeap_ = true;
        // `other.many_` is null after the move while its flag is still set, so `size()` would
        // dereference null. This puts `other` back in the inline form, empty and usable.
        other.becomeEmpty();
    } else {
        one_ = std::move(other.one_);
        inlineCount_ = other.inlineCount_;
        other.inlineCount_ = 0;
    }
    return *this;
}

GitObjectIDList::~GitObjectIDList() {
    if (onHeap_) {
        std::destroy_at(&many_);
    } else {
        std::destroy_at(&one_);
    }
}

void GitObjectIDList::becomeEmpty() noexcept {
    if (onHeap_) {
        std::destroy_at(&many_);
        std::construct_at(&one_);
        onHeap_ = false;
    } else {
        one_ = GitObjectID{};
    }
    inlineCount_ = 0;
}

void GitObjectIDList::push_back(GitObjectID id) {
    if (onHeap_) {
        many_->push_back(std::move(id));
    } else if (inlineCount_ == 0) {
        one_ = std::move(id);
        inlineCount_ = 1;
    } else {
        // Both allocations come before `one_` is touched, so if either throws the list still holds
        // its one name.
        auto many = std::make_unique<std::vector<GitObjectID>>();
        many->reserve(2);
        many->push_back(std::move(one_));
        many->push_back(std::move(id));
        std::destroy_at(&one_);
        std::construct_at(&many_, std::move(many));
        onHeap_ = true;
        inlineCount_ = 0;
    }
}

void GitObjectIDList::clear() noexcept {
    becomeEmpty();
}

bool operator==(const GitObjectIDList& a, const GitObjectIDList& b) noexcept {
    // The four-iterator form also compares lengths, so lists of different sizes are unequal and an
    // inline list can be compared with a heap one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

bool operator==(const GitObjectIDList& a, const std::vector<GitObjectID>& b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

JSON JSONCoding<GitObjectIDList>::encode(const GitObjectIDList& ids, const JSONEncoder& encoder) {
    JSON array = JSON::array();
    for (const GitObjectID& id : ids) {
        array.push_back(encoder.encode(id));
    }
    return array;
}

GitObjectIDList JSONCoding<GitObjectIDList>::decode(const JSON& json, JSONDecoder& decoder) {
    // Goes through a vector, so an array of one name ends up inline and a longer one keeps the
    // decoded vector.
    return GitObjectIDList(decoder.decode<std::vector<GitObjectID>>(json));
}

} // namespace vandrel

std::size_t
std::hash<vandrel::GitObjectIDList>::operator()(const vandrel::GitObjectIDList& ids) const noexcept {
    std::size_t seed = ids.size();
    for (const vandrel::GitObjectID& id : ids) {
        vandrel::hashCombine(seed, std::hash<vandrel::GitObjectID>{}(id));
    }
    return seed;
}
