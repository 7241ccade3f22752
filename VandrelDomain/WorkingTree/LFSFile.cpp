// The value is header-only; this file keeps the header compiling on its own.
#include "VandrelDomain/WorkingTree/LFSFile.hpp"
