// Feeds any bytes to the parser: only its own typed refusals may leave it.
#include "GitCLI/Parsers/GitStashObjectParser.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Puts one input through three parser calls, the tree-entry one in both of its modes. Each call
// has its own try, so a GitCommandFailure from one does not keep the input from the rest, while an
// exception of another type ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    namespace parser = vandrel::GitStashObjectParser;
    for (const bool isTreeListing : {true, false}) {
        try {
            (void)parser::parseTreeEntries(bytes, isTreeListing);
        } catch (const vandrel::GitCommandFailure&) {
        }
    }
    try {
        (void)parser::parseIntentToAddPaths(bytes);
    } catch (const vandrel::GitCommandFailure&) {
    }
    try {
        (void)parser::isIntentToAdd(bytes);
    } catch (const vandrel::GitCommandFailure&) {
    }
    return 0;
}
