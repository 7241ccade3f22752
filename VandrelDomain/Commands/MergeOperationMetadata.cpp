#include "VandrelDomain/Commands/MergeOperationMetadata.hpp"

// The type is header-only; this unit checks that the header stands on its own.
