#include "VandrelDomain/WorkingTree/LFSFile.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"

// Everything else is inline in the header; the JSON form and the hash are compiled here, once.

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto LFSFile::jsonFields() {
    return std::tuple{jsonField("path", &LFSFile::path), jsonField("objectID", &LFSFile::objectID),
                      jsonField("isPointerPresent", &LFSFile::isPointerPresent)};
}

template struct JSONForm<LFSFile>;

} // namespace vandrel
