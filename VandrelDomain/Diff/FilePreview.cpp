#include "VandrelDomain/Diff/FilePreview.hpp"

// The file preview values are plain data: construction, equality, hashing and the JSON form come from
// their declarations.
