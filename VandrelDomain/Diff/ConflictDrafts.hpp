#pragma once

#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vandrel {

// The unsaved Results of conflicted files, one per path, each kept with the document it was edited
// against so that a later save can tell whether the draft still belongs to the file on disk.
struct ConflictDrafts {
    struct Draft {
        ConflictDocument document{};
        std::string text{};

        friend bool operator==(const Draft&, const Draft&) = default;
    };

    std::unordered_map<RepositoryPath, Draft> entries;

    // Keeps `text` as the draft of the document's path, or drops that path's draft when the text equals
    // the working file as strict UTF-8 (empty when the file is missing or not valid UTF-8). Nothing
    // without a document.
    void update(const std::optional<ConflictDocument>& document, const std::string& text);
    // Drops the draft of the saved path when it was edited against an equal token and its text is
    // exactly what was saved.
    void discardSavedDraft(const ConflictDocument& saved, std::span<const std::uint8_t> result);

    // The paths in ascending order of their text (invalid UTF-8 shown as U+FFFD).
    std::vector<RepositoryPath> sortedPaths() const;

    friend bool operator==(const ConflictDrafts&, const ConflictDrafts&) = default;
};

} // namespace vandrel
