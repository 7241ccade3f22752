#include "VandrelDomain/Remotes/CloneRequest.hpp"

// Every member is inline; this source keeps the header compiling on its own.
