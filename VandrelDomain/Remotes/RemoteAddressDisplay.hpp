#pragma once

// The only form in which a remote's address is ever shown.

#include <string>
#include <string_view>

namespace vandrel {

class RemoteAddressDisplay {
public:
    RemoteAddressDisplay() = delete;

    // Stands in for an address that is not recognised as a local path, a URL of a known scheme or an
    // scp-like address.
    static constexpr std::string_view hiddenAddressText = "Remote address hidden";

    // The address as a user may see it: scheme, host, port and path, plus the user of an SSH URL or an
    // scp-like address; never a password, the user of another scheme, a query or a fragment, and
    // nothing the credential redactor recognises. A local path ("/", "./", "../", "~/") is shown whole.
    // Any control or format character hides the whole address. Pure and thread-safe; never fails.
    static std::string displayText(std::string_view address);
};

} // namespace vandrel
