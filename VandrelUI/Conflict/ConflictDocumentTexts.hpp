#pragma once

#include "VandrelDomain/Diff/ConflictDocument.hpp"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

class ConflictEditorText;

// UTF-8 bytes as the conflict resolver holds them, every unit kept: a leading byte-order mark too, as
// U+FEFF (Qt's own decoding drops it), so that the text turns back into the same bytes.
QString conflictTextOf(std::string_view utf8);

// A conflicted file's versions as the resolver shows them, made once per document where the document
// is read (off the main thread) and shared by the store, the resolver's editors and its marker
// navigation, none of which decodes or checks the versions again.
struct ConflictDocumentTexts {
    // Whether the document cannot be resolved as text, as ConflictDocument::isBinary tells.
    bool isBinary = false;
    // The length of the markers Git wrote into the file (its conflict-marker-size).
    std::int64_t markerSize = defaultConflictMarkerSize;
    // The working file as strict UTF-8, empty when there is none or it is not valid UTF-8: what a
    // Result is compared with to tell whether it is unsaved.
    std::string workingText;
    // The versions decoded by conflictTextOf, none for a binary document; `working` is absent without a
    // working file.
    std::optional<QString> working;
    QString ours;
    QString theirs;
    QString base;
    // The same texts in the form the editors take them.
    std::shared_ptr<const ConflictEditorText> workingForm;
    std::shared_ptr<const ConflictEditorText> oursForm;
    std::shared_ptr<const ConflictEditorText> theirsForm;
    std::shared_ptr<const ConflictEditorText> baseForm;

    // A pass over each version to tell whether it is text, and, for a text document, one to decode it
    // and one to make its editor form, the versions side by side on the worker pool.
    static std::shared_ptr<const ConflictDocumentTexts> make(const ConflictDocument& document);
};

} // namespace vandrel
