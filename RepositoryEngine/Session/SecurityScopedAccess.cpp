/*
 * Tests the folder with access(2), which judges by the real user ID, not the effective one.
 */
#include "RepositoryEngine/Session/SecurityScopedAccess.hpp"

#include <unistd.h>

namespace vandrel {

bool DirectFolderAccess::startAccessing(const FileURL& folder) {
    return ::access(folder.path().c_str(), R_OK | X_OK) == 0;
}

} // namespace vandrel
