#pragma once

#include <cstdint>
#include <exception>
#include <stop_token>
#include <string_view>
#include <vector>

// A reader of HEIF boxes, HEVC parameter sets and AV1 sequence headers in the standard library alone, so
// that it can be fed any bytes by a fuzz target of its own.
namespace vandrel {

// The size in luma samples that an HEVC sequence parameter set codes its pictures at, before its
// conformance window crops them; the largest an AV1 sequence header lets its frames be coded at; or the
// canvas a grid or overlay is pasted into.
struct ImagePreviewCodedSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const ImagePreviewCodedSize&, const ImagePreviewCodedSize&) = default;
};

// Thrown where the boxes or a parameter set cannot be read, where an item's data lies outside the file
// or overlaps itself, where the item locations could be read otherwise by libheif (an item located
// twice, a field of a width libheif does not read, more extents for an item than libheif takes), or
// where the items would have the reader (and the decoder after it) look at more data than the file could
// hold twice.
class ImagePreviewHeifUnreadable : public std::exception {
public:
    const char* what() const noexcept override { return "The HEIF file's items cannot be read."; }
};

// The sizes of the pictures that decoding the HEIF file's primary image allocates: the coded size of
// every HEVC sequence parameter set and AV1 sequence header handed to the decoder for the primary item,
// for the tiles and sources it is derived from, and for the auxiliary pictures (alpha) that refer to any
// of them, each from its configuration box and from the item's own data, as libheif passes both to the
// decoder; and the canvas of each grid and overlay among them, which libheif allocates whole before
// pasting anything into it. Each item is read as libheif decodes it, by its type: an HEVC picture as
// type hvc1, an AV1 picture as av01, a grid, an overlay, and an identity-derived item (iden) as its
// source. The file's item size box tells only what the file claims; the decoder allocates what the
// parameter sets, the sequence headers and the canvases say. An item of any other type, and an AV1
// picture without a sequence header, cannot be sized and is refused.
//
// Only the locations of the items the primary image needs are kept. Each item's data is walked where it
// lies, every unit of it, and refused if its extents overlap or run past the file; all the data the
// reader walks, counted once for every item it belongs to and each extent as it is read, must fit in
// twice the file's size. Throws ImagePreviewHeifUnreadable, or CancellationError once `stop` is stopped
// (which is looked at before each item location and each item).
std::vector<ImagePreviewCodedSize> imagePreviewHeifCodedSizes(std::string_view bytes,
                                                              std::stop_token stop = {});

} // namespace vandrel
