#pragma once

#include <array>
#include <string_view>

namespace vandrel {

// The variables of the environment that Git reads beside its configuration when it fetches over HTTP
// and that may make it ask the credential helpers: the proxies (an upper-case "HTTP_PROXY" is read
// neither by Git nor by curl) and the password-protected client certificates. The answer to the
// automatic-fetch configuration read ends with one entry for each that is set where Git runs: the
// variable's name as the key, which no configuration key can be (each holds a "."), its value as it
// stands, and `origin` as the origin.
struct AutomaticFetchEnvironment {
    AutomaticFetchEnvironment() = delete;

    static constexpr std::string_view origin = "environment";
    static constexpr std::array<std::string_view, 5> proxyVariables = {
        "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
    static constexpr std::array<std::string_view, 2> certificateVariables = {
        "GIT_SSL_CERT_PASSWORD_PROTECTED", "GIT_PROXY_SSL_CERT_PASSWORD_PROTECTED"};
};

} // namespace vandrel
