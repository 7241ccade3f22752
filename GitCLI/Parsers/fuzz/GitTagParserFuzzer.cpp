// Feeds any bytes to the parser: only its own typed refusals may leave it.
#include "GitCLI/Parsers/GitTagParser.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const auto reference = *vandrel::GitReferenceName::make("refs/tags/v1");
    (void)vandrel::GitTagParser::parseTagDetails(bytes, reference);
    try {
        (void)vandrel::GitTagParser::parseRemoteObjectID(bytes, "refs/tags/v1");
    } catch (const vandrel::GitTagParser::ParseFailure&) {
    }
    return 0;
}
