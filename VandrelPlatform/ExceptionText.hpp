#pragma once

#include "VandrelPlatform/CancellationError.hpp"

#include <exception>
#include <string>
#include <string_view>

namespace vandrel {

// What a caught failure says of itself, for a log line or an error line; `unknown` for a failure that
// is no std::exception.
inline std::string describeException(const std::exception_ptr& error,
                                     std::string_view unknown = "Unknown error.") {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return std::string(unknown);
    }
}

// Whether the failure is work that gave up because it was stopped.
inline bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vandrel
