#include "VandrelDomain/MergeOperationMetadata.hpp"

// The type is header-only; this unit checks that the header stands on its own.
