/*
 * Binds the preview types to their JSON keys and instantiates their JSON forms for the whole
 * program. The tables nest: a snapshot's sides go through the side table, and a side's content
 * through the variant whose payload cases have tables of their own.
 */
#include "VandrelDomain/Diff/FilePreview.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto FilePreviewRequest::jsonFields() {
    return std::tuple{jsonField("comparison", &FilePreviewRequest::comparison),
                      jsonField("path", &FilePreviewRequest::path)};
}

// Absent carries nothing and has no table, while a file of zero bytes is still a Data case with
// empty bytes, so the two stay apart.
constexpr auto FilePreviewContent::Data::jsonFields() {
    return std::tuple{jsonField("_0", &Data::bytes)};
}

constexpr auto FilePreviewContent::Unavailable::jsonFields() {
    return std::tuple{jsonField("_0", &Unavailable::reason)};
}

constexpr auto FilePreviewSide::jsonFields() {
    using S = FilePreviewSide;
    return std::tuple{jsonField("label", &S::label), jsonField("path", &S::path),
                      jsonField("content", &S::content), jsonField("identity", &S::identity),
                      jsonField("mode", &S::mode)};
}

constexpr auto FilePreviewSnapshot::jsonFields() {
    using S = FilePreviewSnapshot;
    return std::tuple{jsonField("identity", &S::identity), jsonField("before", &S::before),
                      jsonField("after", &S::after),
                      jsonField("allowsPartialStaging", &S::allowsPartialStaging)};
}

// Both byte buffers are optional, so a version that does not exist differs from one that is empty.
constexpr auto FilePreviewRawRequest::jsonFields() {
    using R = FilePreviewRawRequest;
    return std::tuple{jsonField("before", &R::before),   jsonField("after", &R::after),
                      jsonField("oldPath", &R::oldPath), jsonField("newPath", &R::newPath),
                      jsonField("oldMode", &R::oldMode), jsonField("newMode", &R::newMode),
                      jsonField("context", &R::context), jsonField("whitespace", &R::whitespace)};
}

// The modes are plain strings while paths and object IDs are optional: for an added file oldMode
// is "000000", and oldPath and oldObjectID are absent.
constexpr auto FilePreviewChange::jsonFields() {
    using C = FilePreviewChange;
    return std::tuple{jsonField("oldPath", &C::oldPath),         jsonField("newPath", &C::newPath),
                      jsonField("oldObjectID", &C::oldObjectID), jsonField("newObjectID", &C::newObjectID),
                      jsonField("oldMode", &C::oldMode),         jsonField("newMode", &C::newMode)};
}

template struct JSONForm<FilePreviewRequest>;
template struct JSONForm<FilePreviewContent>;
template struct JSONForm<FilePreviewSide>;
template struct JSONForm<FilePreviewSnapshot>;
// This type's table is defined inline in the header, unlike the others, so only its form is
// instantiated here.
template struct JSONForm<FilePreviewAttributeValue>;
template struct JSONForm<FilePreviewRawRequest>;
template struct JSONForm<FilePreviewChange>;

} // namespace vandrel
