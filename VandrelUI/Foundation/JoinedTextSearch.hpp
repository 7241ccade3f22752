#pragma once

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Texts searched as one: each entry followed by a NUL, and where each entry ends. An entry may hold
// parts of its own, each also followed by a NUL: a match inside any of them is the entry's. A search
// list of many rows runs one search over this text instead of one per row.
template <class Text>
struct JoinedSearchText {
    Text text;
    std::vector<std::size_t> ends;

    // Adds a part to the entry being made; `endEntry` closes it.
    template <class Part>
    void addPart(const Part& part) {
        text += part;
        text += typename Text::value_type{};
    }
    void endEntry() {
        const auto size = static_cast<std::size_t>(text.size());
        ends.push_back(size == 0 ? 0 : size - 1);
    }
};

namespace joined_text_search_detail {

inline std::optional<std::size_t> findFrom(QStringView text, QStringView needle, std::size_t from) {
    const qsizetype found = text.indexOf(needle, static_cast<qsizetype>(from));
    return found < 0 ? std::nullopt : std::optional(static_cast<std::size_t>(found));
}

inline std::optional<std::size_t> findFrom(std::string_view text, std::string_view needle, std::size_t from) {
    const std::size_t found = text.find(needle, from);
    return found == std::string_view::npos ? std::nullopt : std::optional(found);
}

} // namespace joined_text_search_detail

// Marks in `matched` (one flag per entry) each entry of `joined` that holds `needle`: one search runs
// over all of the entries and skips to the next entry at each match. No entry holds a NUL of its own,
// so a needle without one never matches across two parts, and a needle with one matches none.
template <class View>
void markEntriesHolding(View joined, const std::vector<std::size_t>& ends, View needle,
                        std::vector<char>& matched) {
    using Unit = typename View::value_type;
    if (needle.empty() || std::find(needle.begin(), needle.end(), Unit{}) != needle.end()) {
        return;
    }
    std::size_t entry = 0;
    std::size_t from = 0;
    while (entry < ends.size()) {
        const std::optional<std::size_t> at = joined_text_search_detail::findFrom(joined, needle, from);
        if (!at) {
            return;
        }
        while (ends[entry] < *at) {
            ++entry;
        }
        matched[entry] = 1;
        from = ends[entry] + 1;
        ++entry;
    }
}

} // namespace vandrel
