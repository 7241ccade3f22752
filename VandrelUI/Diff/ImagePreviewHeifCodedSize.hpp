#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vandrel {

// The size in luma samples that an HEVC sequence parameter set codes its pictures at, before its
// conformance window crops them.
struct ImagePreviewCodedSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const ImagePreviewCodedSize&, const ImagePreviewCodedSize&) = default;
};

// The coded sizes of every HEVC sequence parameter set that decoding the HEIF file's primary image hands
// the decoder: those of the primary item, of the tiles and sources it is derived from, and of the
// auxiliary pictures (alpha) that refer to any of them, each from its configuration box and from the
// item's own data, as libheif passes both to the decoder. The file's item size box tells only what the
// file claims; the decoder allocates what the parameter sets say. Items coded otherwise give no size.
// Throws ImagePreviewError `invalidImage` where the boxes or a parameter set cannot be read.
std::vector<ImagePreviewCodedSize> imagePreviewHeifCodedSizes(std::string_view bytes);

} // namespace vandrel
