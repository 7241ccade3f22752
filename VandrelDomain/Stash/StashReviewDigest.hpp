#pragma once

#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Diff/FilePreview.hpp"

#include <span>
#include <string>
#include <vector>

namespace vandrel {

// The digests a stash review token pins, so that a changed configuration or attribute, which changes
// how Git converts the saved files, invalidates the review. Both are SHA-256 (64 lower-case hexadecimal
// digits) of the values' JSON form with sorted keys. A text that is not valid UTF-8 is written as its
// bytes in Base64 under the key with "Bytes" appended, rather than repaired, so that two different
// byte strings never give the same digest; for UTF-8 input the text fed to the digest is the plain
// JSON form.

// Over the configuration entries in the order they were read.
std::string canonicalJSONDigest(std::span<const GitConfigurationEntry> entries);

// Over one list of attribute values per pinned path, in the order of the token's paths. With no paths
// it is the digest of an empty list.
std::string canonicalJSONDigest(std::span<const std::vector<FilePreviewAttributeValue>> attributesByPath);

} // namespace vandrel
