// Feeds any bytes to the parser: only its own typed refusals may leave it.
#include "GitCLI/Parsers/GitConflictIndexParser.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const auto path = vandrel::RepositoryPath::fromBytes("c.txt");
    (void)vandrel::GitConflictIndexParser::parse(bytes, path, false);
    (void)vandrel::GitConflictIndexParser::parse(bytes, path, true);
    (void)vandrel::GitConflictIndexParser::markerSize(bytes, path);
    return 0;
}
