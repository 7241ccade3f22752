#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel {

// Fetches the body of "http://127.0.0.1:<port>/<path>" with one HTTP/1.0 GET. Only the IPv4 loopback
// address is ever contacted; any other URL is refused before a connection is made. Anything but a 200
// answer, a body longer than `limit` or shorter than its Content-Length, or silence for `timeout`,
// throws std::runtime_error. Whoever listens on the port is not authenticated: callers verify what they
// receive.
std::string fetchLoopbackHTTP(std::string_view url, std::size_t limit,
                              std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace vandrel
