// Feeds any bytes to the parser: only its own typed refusals may leave it.
#include "GitCLI/Parsers/GitOutputRecords.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)vandrel::parseCommitRecords(bytes);
    (void)vandrel::parseObjectIDLines(bytes);
    (void)vandrel::validatedReferenceName(bytes);
    return 0;
}
