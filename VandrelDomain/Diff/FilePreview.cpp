#include "VandrelDomain/Diff/FilePreview.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

template struct JSONForm<FilePreviewRequest>;
template struct JSONForm<FilePreviewContent>;
template struct JSONForm<FilePreviewSide>;
template struct JSONForm<FilePreviewSnapshot>;
template struct JSONForm<FilePreviewAttributeValue>;
template struct JSONForm<FilePreviewRawRequest>;
template struct JSONForm<FilePreviewChange>;

} // namespace vandrel
