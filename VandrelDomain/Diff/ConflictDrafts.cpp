/*
 * Keeps unsaved result texts by path: an edit stores or removes the path's entry, and a save
 * removes it only if the draft still matches what was saved. The sorted list is rebuilt on each
 * call, because the map has no order of its own.
 */
#include "VandrelDomain/Diff/ConflictDrafts.hpp"

#include <algorithm>

namespace vandrel {

void ConflictDrafts::update(const std::optional<ConflictDocument>& document, const std::string& text) {
    if (!document) {
        return;
    }
    if (text == document->workingTreeText().value_or(std::string())) {
        entries.erase(document->path);
        return;
    }
    entries.insert_or_assign(document->path, Draft{.document = *document, .text = text});
}

void ConflictDrafts::discardSavedDraft(const ConflictDocument& saved, std::span<const std::uint8_t> result) {
    const auto found = entries.find(saved.path);
    if (found == entries.end()) {
        return;
    }
    const Draft& draft = found->second;
    // `char` may be signed: without the cast, byte 0xE9 would compare as -23 against 233 and equal
    // text would look different.
    const bool sameBytes =
        std::equal(draft.text.begin(), draft.text.end(), result.begin(), result.end(),
                   [](char text, std::uint8_t byte) { return static_cast<std::uint8_t>(text) == byte; });
    // Text edited since the save, or a document read again with another token, keeps its draft.
    // Two absent tokens count as equal.
    if (draft.document.resolutionToken == saved.resolutionToken && sameBytes) {
        entries.erase(found);
    }
}

std::vector<RepositoryPath> ConflictDrafts::sortedPaths() const {
    std::vector<std::pair<std::string, RepositoryPath>> keyed;
    keyed.reserve(entries.size());
    for (const auto& entry : entries) {
        keyed.emplace_back(entry.first.text(), entry.first);
    }
    // Ties between different byte paths with one display text fall back to the bytes, so the order is
    // the same on every read.
    std::sort(keyed.begin(), keyed.end(), [](const auto& left, const auto& right) {
        return left.first != right.first ? left.first < right.first : left.second.bytes < right.second.bytes;
    });
    std::vector<RepositoryPath> paths;
    paths.reserve(keyed.size());
    for (auto& entry : keyed) {
        paths.push_back(std::move(entry.second));
    }
    return paths;
}

} // namespace vandrel
