#pragma once

#include "VandrelPlatform/FileURL.hpp"

namespace vandrel {

// Access to a folder the user chose, asked for when a session opens it and given up when the session
// ends. Linux has no sandbox grants; the default only checks that the folder can be entered and read,
// so a session on a folder that vanished or lost its permissions says so from the start.
class SecurityScopedAccess {
public:
    virtual ~SecurityScopedAccess() = default;
    // Whether access was granted.
    virtual bool startAccessing(const FileURL& folder) = 0;
    virtual void stopAccessing(const FileURL& folder) = 0;
};

class DirectFolderAccess final : public SecurityScopedAccess {
public:
    bool startAccessing(const FileURL& folder) override;
    void stopAccessing(const FileURL&) override {}
};

} // namespace vandrel
