#include "VandrelDomain/History/CommitHistoryList.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>

namespace vandrel {

CommitHistoryList::CommitHistoryList(std::vector<CommitSummary> commits) {
    append(std::move(commits));
}

CommitHistoryList::CommitHistoryList(std::initializer_list<CommitSummary> commits)
    : CommitHistoryList(std::vector<CommitSummary>(commits)) {}

const CommitSummary& CommitHistoryList::operator[](std::size_t index) const {
    const std::vector<std::size_t>& ends = pages_->ends;
    const auto page =
        static_cast<std::size_t>(std::upper_bound(ends.begin(), ends.end(), index) - ends.begin());
    const std::size_t start = page == 0 ? 0 : ends[page - 1];
    return (*pages_->pages[page])[index - start];
}

void CommitHistoryList::append(std::vector<CommitSummary> page) {
    if (page.empty()) {
        return;
    }
    // The page directory is copied (one pointer per page), never the rows: earlier copies keep theirs.
    auto next = std::make_shared<Pages>();
    if (pages_) {
        next->pages.reserve(pages_->pages.size() + 1);
        next->ends.reserve(pages_->ends.size() + 1);
        next->pages = pages_->pages;
        next->ends = pages_->ends;
    }
    const std::size_t before = size();
    next->ends.push_back(before + page.size());
    next->pages.push_back(std::make_shared<const Page>(std::move(page)));
    pages_ = std::move(next);
}

bool CommitHistoryList::equalRows(const CommitHistoryList& other, std::size_t count) const {
    std::size_t index = 0;
    if (pages_ && other.pages_) {
        // Leading pages that both lists share are equal without a look at their rows.
        const std::size_t shared = std::min(pages_->pages.size(), other.pages_->pages.size());
        for (std::size_t page = 0;
             page < shared && pages_->pages[page] == other.pages_->pages[page] && pages_->ends[page] <= count;
             ++page) {
            index = pages_->ends[page];
        }
    }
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
