/*
 * Implements a copy-on-write list: copies share one vector until `edit()` separates them. A null
 * pointer stands for an empty list, and reading, comparing and hashing go through `items()`, which
 * hides the difference.
 */
#include "VandrelDomain/History/GitReferenceList.hpp"

#include <utility>

namespace vandrel {

namespace {

const std::vector<GitReference>& noReferences() noexcept {
    static const std::vector<GitReference> none;
    return none;
}

} // namespace

// The emptiness test runs before the move, so an empty vector allocates nothing.
GitReferenceList::GitReferenceList(std::vector<GitReference> references)
    : shared_(references.empty() ? nullptr
                                 : std::make_shared<std::vector<GitReference>>(std::move(references))) {}

GitReferenceList::GitReferenceList(std::initializer_list<GitReference> references)
    : GitReferenceList(std::vector<GitReference>(references)) {}

GitReferenceList& GitReferenceList::operator=(std::vector<GitReference> references) {
    *this = GitReferenceList(std::move(references));
    return *this;
}

GitReferenceList& GitReferenceList::operator=(std::initializer_list<GitReference> references) {
    *this = GitReferenceList(references);
    return *this;
}

const std::vector<GitReference>& GitReferenceList::items() const noexcept {
    return shared_ ? *shared_ : noReferences();
}

// A sole owner changes its vector in place; a shared one is copied first. Don't keep the returned
// reference across a copy of this list: writing through it would then change both.
std::vector<GitReference>& GitReferenceList::edit() {
    if (!shared_) {
        shared_ = std::make_shared<std::vector<GitReference>>();
    } else if (shared_.use_count() > 1) {
        shared_ = std::make_shared<std::vector<GitReference>>(*shared_);
    }
    return *shared_;
}

// A null list equals an allocated empty one: their pointers differ, but their items match.
bool operator==(const GitReferenceList& left, const GitReferenceList& right) {
    return left.sharesWith(right) || left.items() == right.items();
}

JSON JSONCoding<GitReferenceList>::encode(const GitReferenceList& references, const JSONEncoder& encoder) {
    return encoder.encode(references.items());
}

GitReferenceList JSONCoding<GitReferenceList>::decode(const JSON& json, JSONDecoder& decoder) {
    return GitReferenceList(decoder.decode<std::vector<GitReference>>(json));
}

} // namespace vandrel

std::size_t
std::hash<vandrel::GitReferenceList>::operator()(const vandrel::GitReferenceList& references) const noexcept {
    return vandrel::hashValue(references.items());
}
