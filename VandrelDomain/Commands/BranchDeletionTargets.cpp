#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"

// Every member is inline; this source keeps the header compiling on its own.
