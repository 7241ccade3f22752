#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <string>
#include <tuple>

namespace vandrel {

// One file that Git LFS manages.
struct LFSFile {
    RepositoryPath path;
    // Git LFS's own object ID for the content, as it reports it; not a Git object name.
    std::string objectID;
    // Git LFS's checkout flag: true when the content is available locally, false when only the
    // pointer is.
    bool isPointerPresent = false;

    const RepositoryPath& id() const noexcept { return path; }

    friend bool operator==(const LFSFile&, const LFSFile&) = default;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
};

extern template struct JSONForm<LFSFile>;

} // namespace vandrel
