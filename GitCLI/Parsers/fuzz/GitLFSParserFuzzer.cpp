// Feeds any bytes to the parser: only its own typed refusals may leave it.
#include "GitCLI/Parsers/GitLFSParser.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        (void)vandrel::GitLFSParser::parse(bytes);
    } catch (const vandrel::DecodingError&) {
    }
    return 0;
}
