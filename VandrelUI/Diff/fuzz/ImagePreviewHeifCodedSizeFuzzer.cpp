// Feeds any bytes to the HEIF reader: only its own refusal may leave it, and neither its time nor its
// memory may grow past what the bytes hold (the runner's time-out and memory limit catch both).
#include "VandrelUI/Diff/ImagePreviewHeifCodedSize.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        (void)vandrel::imagePreviewHeifCodedSizes(
            std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const vandrel::ImagePreviewHeifUnreadable&) {
    }
    return 0;
}
