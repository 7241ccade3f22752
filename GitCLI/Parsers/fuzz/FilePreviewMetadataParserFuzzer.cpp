// Feeds any bytes to the parser: only its own typed refusals may leave it.
#include "GitCLI/Parsers/FilePreviewMetadataParser.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Puts one input through three parser calls. The first two each have their own try, so a
// FilePreviewMetadataError from one does not keep the input from the next; the patch parser stands
// outside any try, so an exception from it ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const auto path = vandrel::RepositoryPath::fromBytes("f.txt");
    try {
        (void)vandrel::parseFilePreviewAttributes(bytes, path);
    } catch (const vandrel::FilePreviewMetadataError&) {
    }
    try {
        (void)vandrel::parseFilePreviewChanges(bytes);
    } catch (const vandrel::FilePreviewMetadataError&) {
    }
    const vandrel::FilePreviewRawRequest request{
        .oldPath = path, .newPath = path, .context = vandrel::DiffContext{vandrel::DiffContext::WholeFile{}}};
    (void)vandrel::parseFilePreviewPatch(bytes, request);
    return 0;
}
