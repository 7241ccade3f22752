#include "VandrelUI/Diff/ImagePreviewHeifCodedSize.hpp"

#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

// Reads just enough of an ISO base media file's item boxes to find the HEVC parameter sets, the AV1
// sequence headers and the canvases of the primary image, and just enough of each parameter set and
// sequence header to find its picture size.
namespace vandrel {

namespace {

[[noreturn]] void unreadable() {
    throw ImagePreviewHeifUnreadable();
}

// Big-endian fields read in order from a span of bytes, refused past its end.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    bool atEnd() const { return offset_ == bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - offset_; }

    std::uint64_t number(std::size_t width) {
        if (width > 8 || remaining() < width) {
            unreadable();
        }
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < width; ++index) {
            value = (value << 8) | static_cast<unsigned char>(bytes_[offset_ + index]);
        }
        offset_ += width;
        return value;
    }
    std::uint8_t u8() { return static_cast<std::uint8_t>(number(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }

    std::string_view take(std::uint64_t count) {
        if (count > remaining()) {
            unreadable();
        }
        const std::string_view taken = bytes_.substr(offset_, static_cast<std::size_t>(count));
        offset_ += static_cast<std::size_t>(count);
        return taken;
    }

private:
    std::string_view bytes_;
    std::size_t offset_ = 0;
};

struct Box {
    std::string_view type;
    std::string_view payload;
};

// The next of the boxes one after another in `reader`: a 32-bit size, a 64-bit size where that is 1, or
// the rest of the container where it is 0.
Box nextBox(ByteReader& reader) {
    const std::size_t left = reader.remaining();
    std::uint64_t size = reader.u32();
    const std::string_view type = reader.take(4);
    std::uint64_t header = 8;
    if (size == 1) {
        size = reader.number(8);
        header = 16;
    } else if (size == 0) {
        size = left;
    }
    if (size < header) {
        unreadable();
    }
    return Box{.type = type, .payload = reader.take(size - header)};
}

std::vector<Box> boxesIn(std::string_view bytes) {
    std::vector<Box> boxes;
    ByteReader reader(bytes);
    while (!reader.atEnd()) {
        boxes.push_back(nextBox(reader));
    }
    return boxes;
}

// The first box of that type; the boxes after it are not read, so that what follows the meta box in a
// file (its media data, anything appended) is not looked at.
std::optional<std::string_view> firstBox(std::string_view bytes, std::string_view type) {
    ByteReader reader(bytes);
    while (!reader.atEnd()) {
        const Box box = nextBox(reader);
        if (box.type == type) {
            return box.payload;
        }
    }
    return std::nullopt;
}

using ItemID = std::uint32_t;

// Exp-Golomb and fixed-width fields of a bitstream: an HEVC one with its emulation prevention bytes
// removed, or an AV1 one.
class BitReader {
public:
    explicit BitReader(std::string bytes) : bytes_(std::move(bytes)) {}

    // At most 32 bits.
    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int index = 0; index < count; ++index) {
            if (position_ >= bytes_.size() * 8) {
                unreadable();
            }
            const auto byte = static_cast<unsigned char>(bytes_[position_ / 8]);
            value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1U);
            ++position_;
        }
        return value;
    }
    void skip(std::size_t count) {
        if (count > bytes_.size() * 8 - position_) {
            unreadable();
        }
        position_ += count;
    }
    std::uint64_t unsignedExpGolomb() {
        int zeros = 0;
        while (bits(1) == 0) {
            // A field of 32 bits or more is not one the standard allows.
            if (++zeros > 31) {
                unreadable();
            }
        }
        return ((std::uint64_t{1} << zeros) - 1) + std::uint64_t{bits(zeros)};
    }

private:
    std::string bytes_;
    std::size_t position_ = 0;
};

constexpr int spsNalUnitType = 33;

// The picture size lies in a sequence parameter set's first 140 bytes or so, however many sub-layers it
// describes and whatever emulation prevention bytes it holds; what follows it is not read.
constexpr std::size_t parameterSetPrefix = 1'024;

// The picture size of a sequence parameter set: a NAL unit with its two-byte header, of which only
// the first `parameterSetPrefix` bytes are looked at.
ImagePreviewCodedSize spsCodedSize(std::string_view nalUnit) {
    if (nalUnit.size() < 2) {
        unreadable();
    }
    // Emulation prevention: 0x000003 stands for 0x0000 followed by what comes after the 3.
    std::string payload;
    int zeros = 0;
    for (const char byte : nalUnit.substr(2, parameterSetPrefix - 2)) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        payload.push_back(byte);
    }
    BitReader reader(std::move(payload));
    reader.skip(4); // sps_video_parameter_set_id
    const auto maxSubLayersMinus1 = static_cast<int>(reader.bits(3));
    reader.skip(1); // sps_temporal_id_nesting_flag
    // profile_tier_level: the general profile (88 bits) and level (8 bits), then each sub-layer's.
    reader.skip(88 + 8);
    std::vector<std::pair<bool, bool>> present;
    for (int layer = 0; layer < maxSubLayersMinus1; ++layer) {
        const bool profile = reader.bits(1) != 0;
        const bool level = reader.bits(1) != 0;
        present.emplace_back(profile, level);
    }
    if (maxSubLayersMinus1 > 0) {
        reader.skip(2 * static_cast<std::size_t>(8 - maxSubLayersMinus1));
    }
    for (const auto& [profile, level] : present) {
        reader.skip((profile ? 88 : 0) + (level ? 8 : 0));
    }
    (void)reader.unsignedExpGolomb(); // sps_seq_parameter_set_id
    if (reader.unsignedExpGolomb() == 3) {
        reader.skip(1); // separate_colour_plane_flag
    }
    const auto width = static_cast<std::int64_t>(reader.unsignedExpGolomb());
    const auto height = static_cast<std::int64_t>(reader.unsignedExpGolomb());
    if (width == 0 || height == 0) {
        unreadable();
    }
    return ImagePreviewCodedSize{.width = width, .height = height};
}

// An AV1 sequence header's largest frame, from its payload. A reduced still picture header codes its one
// frame at the maximum size; under a full header each frame may code a size of its own in as many bits
// as the maximum's fields take, which the decoder allocates without holding it to the maximum: the size
// is then the largest those bits can say.
ImagePreviewCodedSize av1SequenceHeaderCodedSize(std::string payload) {
    BitReader reader(std::move(payload));
    reader.skip(3 + 1); // seq_profile, still_picture
    const bool reducedStillPictureHeader = reader.bits(1) != 0;
    if (reducedStillPictureHeader) {
        reader.skip(5); // seq_level_idx[0]
    } else {
        bool decoderModelInfo = false;
        std::size_t bufferDelayLength = 0;
        if (reader.bits(1) != 0) {
            reader.skip(32 + 32); // num_units_in_display_tick, time_scale
            if (reader.bits(1) != 0) {
                // num_ticks_per_picture_minus_1, coded as an unsigned Exp-Golomb number.
                static_cast<void>(reader.unsignedExpGolomb());
            }
            decoderModelInfo = reader.bits(1) != 0;
            if (decoderModelInfo) {
                bufferDelayLength = reader.bits(5) + 1;
                reader.skip(32 + 5 + 5); // num_units_in_decoding_tick, two lengths
            }
        }
        const bool initialDisplayDelay = reader.bits(1) != 0;
        const std::uint32_t operatingPoints = reader.bits(5) + 1;
        for (std::uint32_t point = 0; point < operatingPoints; ++point) {
            reader.skip(12); // operating_point_idc
            if (reader.bits(5) > 7) {
                reader.skip(1); // seq_tier
            }
            if (decoderModelInfo && reader.bits(1) != 0) {
                reader.skip(2 * bufferDelayLength + 1); // the buffer delays, low_delay_mode_flag
            }
            if (initialDisplayDelay && reader.bits(1) != 0) {
                reader.skip(4);
            }
        }
    }
    const auto widthBits = static_cast<int>(reader.bits(4)) + 1;
    const auto heightBits = static_cast<int>(reader.bits(4)) + 1;
    const std::int64_t maximumWidth = std::int64_t{reader.bits(widthBits)} + 1;
    const std::int64_t maximumHeight = std::int64_t{reader.bits(heightBits)} + 1;
    if (reducedStillPictureHeader) {
        return ImagePreviewCodedSize{.width = maximumWidth, .height = maximumHeight};
    }
    return ImagePreviewCodedSize{.width = std::int64_t{1} << widthBits,
                                 .height = std::int64_t{1} << heightBits};
}

// The type of a NAL unit, from the first byte of its header.
int nalUnitType(char header) {
    return (static_cast<unsigned char>(header) >> 1) & 0x3F;
}

// The sequence parameter sets of an HEVC configuration box: after its 22 bytes of settings, arrays of
// NAL units, each unit after a two-byte length.
void addConfigurationSizes(std::string_view configuration, std::vector<ImagePreviewCodedSize>& sizes) {
    ByteReader reader(configuration);
    (void)reader.take(22);
    const std::uint8_t arrays = reader.u8();
    for (std::uint8_t array = 0; array < arrays; ++array) {
        (void)reader.u8(); // completeness and the units' type, which each unit repeats
        const std::uint16_t units = reader.u16();
        for (std::uint16_t unit = 0; unit < units; ++unit) {
            const std::string_view nalUnit = reader.take(reader.u16());
            if (!nalUnit.empty() && nalUnitType(nalUnit[0]) == spsNalUnitType) {
                sizes.push_back(spsCodedSize(nalUnit));
            }
        }
    }
}

// How much data the reader may walk: the items' data and the configurations, each counted for every item
// that it belongs to. A file's own items fit in its size however they are laid out; items that name the
// same data again and again (a grid takes 4,096 tiles) would have the reader, and then the decoder,
// go through the file thousands of times, and are refused at the first extent past the budget.
class WorkBudget {
public:
    explicit WorkBudget(std::uint64_t bytes) : left_(bytes) {}

    void spend(std::uint64_t bytes) {
        if (bytes > left_) {
            unreadable();
        }
        left_ -= bytes;
    }

private:
    std::uint64_t left_;
};

// An item's data where it lies, in the file or the meta box's data box: its extents in order, each
// within its source, empty ones left out.
struct ItemLocation {
    std::vector<std::string_view> extents;
};

// The most extents libheif takes for one item: it refuses a file with an item of more.
constexpr std::uint16_t maximumItemExtents = 32;

// Where the data of each of the `needed` items lies: the file (construction method 0) or the meta box's
// data box (method 1), as extents of an offset and a length (0: to the end of the source).
//
// Every entry is read, as libheif reads them all, and must be one that libheif reads alike: fields of
// 0, 4 or 8 bytes (it reads a field of any other width as none), at most 32 extents (it refuses the file
// for more), and one entry an item (it reads an item located twice from the first). An entry takes
// at least six bytes of the box and stands for at most 32 extents, however narrow its fields, so that
// what is read is bounded by the box's size. Only the needed items' extents are kept, each spent from
// `budget` as it is read; they must lie within their source and must not overlap, so that an item is
// never more than its source: libheif copies every extent for the decoder, each of them the whole file
// where its length is 0. The stop is looked at before each entry.
std::map<ItemID, ItemLocation> itemLocations(std::string_view iloc, const std::set<ItemID>& needed,
                                             std::string_view file, std::string_view idat, WorkBudget& budget,
                                             const std::stop_token& stop) {
    ByteReader reader(iloc);
    const std::uint8_t version = reader.u8();
    (void)reader.take(3);
    if (version > 2) {
        unreadable();
    }
    const std::uint8_t sizes = reader.u8();
    const std::uint8_t moreSizes = reader.u8();
    const std::size_t offsetSize = sizes >> 4;
    const std::size_t lengthSize = sizes & 0x0F;
    const std::size_t baseOffsetSize = moreSizes >> 4;
    const std::size_t indexSize = version >= 1 ? (moreSizes & 0x0F) : 0;
    for (const std::size_t width : {offsetSize, lengthSize, baseOffsetSize, indexSize}) {
        if (width != 0 && width != 4 && width != 8) {
            unreadable();
        }
    }
    const std::uint32_t count = version < 2 ? reader.u16() : reader.u32();
    std::vector<ItemID> located;
    std::map<ItemID, ItemLocation> locations;
    for (std::uint32_t index = 0; index < count; ++index) {
        throwIfStopRequested(stop);
        const auto item = static_cast<ItemID>(version < 2 ? reader.u16() : reader.u32());
        located.push_back(item);
        int constructionMethod = 0;
        if (version >= 1) {
            constructionMethod = reader.u16() & 0x0F;
        }
        (void)reader.u16(); // data_reference_index
        const std::uint64_t base = reader.number(baseOffsetSize);
        const std::uint16_t extents = reader.u16();
        if (extents > maximumItemExtents) {
            unreadable();
        }
        const bool kept = needed.contains(item);
        if (kept && constructionMethod > 1) {
            // Data made from another item's: libheif reads no such item either.
            unreadable();
        }
        const std::string_view source = constructionMethod == 0 ? file : idat;
        ItemLocation location;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
        for (std::uint16_t extent = 0; extent < extents; ++extent) {
            (void)reader.number(indexSize);
            const std::uint64_t offset = reader.number(offsetSize);
            const std::uint64_t length = reader.number(lengthSize);
            if (!kept) {
                continue;
            }
            if (offset > UINT64_MAX - base) {
                unreadable();
            }
            const std::uint64_t start = base + offset;
            if (start > source.size() || length > source.size() - start) {
                unreadable();
            }
            const std::uint64_t end = length == 0 ? source.size() : start + length;
            budget.spend(end - start);
            if (end > start) {
                spans.emplace_back(start, end);
                location.extents.push_back(
                    source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
            }
        }
        if (!kept) {
            continue;
        }
        std::sort(spans.begin(), spans.end());
        for (std::size_t span = 1; span < spans.size(); ++span) {
            if (spans[span].first < spans[span - 1].second) {
                unreadable();
            }
        }
        locations.emplace(item, std::move(location));
    }
    std::sort(located.begin(), located.end());
    if (std::adjacent_find(located.begin(), located.end()) != located.end()) {
        unreadable();
    }
    return locations;
}

// An item's data read in order as one run of bytes, never copied together.
class ItemData {
public:
    explicit ItemData(const ItemLocation& location) : extents_(location.extents) {
        for (const std::string_view extent : extents_) {
            remaining_ += extent.size();
        }
    }

    std::uint64_t remaining() const { return remaining_; }

    char peek() const {
        if (remaining_ == 0) {
            unreadable();
        }
        return extents_[extent_][offset_];
    }

    // At most 8 bytes, big-endian.
    std::uint64_t number(std::size_t width) {
        if (remaining_ < width) {
            unreadable();
        }
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < width; ++index) {
            value = (value << 8) | static_cast<unsigned char>(peek());
            skip(1);
        }
        return value;
    }

    // The next `count` bytes, which may lie in several extents.
    std::string copy(std::size_t count) {
        if (count > remaining_) {
            unreadable();
        }
        std::string copied;
        while (copied.size() < count) {
            const std::string_view piece = extents_[extent_].substr(offset_, count - copied.size());
            copied.append(piece);
            skip(piece.size());
        }
        return copied;
    }

    void skip(std::uint64_t count) {
        if (count > remaining_) {
            unreadable();
        }
        remaining_ -= count;
        while (count > 0) {
            const std::size_t left = extents_[extent_].size() - offset_;
            if (count < left) {
                offset_ += static_cast<std::size_t>(count);
                return;
            }
            count -= left;
            ++extent_;
            offset_ = 0;
        }
    }

private:
    std::vector<std::string_view> extents_;
    std::size_t extent_ = 0;
    std::size_t offset_ = 0;
    std::uint64_t remaining_ = 0;
};

// The sequence parameter sets among an item's coded data: NAL units each after a four-byte length,
// as libheif hands them to the decoder whatever length the configuration names. Every unit is looked
// at, each by its header alone unless it is a parameter set: one after the first slice is still
// decoded.
void addItemDataSizes(ItemData& data, std::vector<ImagePreviewCodedSize>& sizes) {
    while (data.remaining() >= 4) {
        const std::uint64_t length = data.number(4);
        if (length > data.remaining()) {
            // The decoder stops here as well, at a unit that runs past the data.
            return;
        }
        if (length > 0 && nalUnitType(data.peek()) == spsNalUnitType) {
            const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, parameterSetPrefix));
            sizes.push_back(spsCodedSize(data.copy(kept)));
            data.skip(length - kept);
        } else {
            data.skip(length);
        }
    }
}

constexpr int av1SequenceHeaderType = 1;

// An OBU's size: a little-endian base-128 number of at most eight bytes, which the decoders refuse
// beyond 32 bits.
std::uint64_t obuSize(ItemData& data) {
    std::uint64_t value = 0;
    for (int index = 0; index < 8; ++index) {
        const std::uint64_t byte = data.number(1);
        value |= (byte & 0x7F) << (7 * index);
        if ((byte & 0x80) == 0) {
            if (value > UINT32_MAX) {
                unreadable();
            }
            return value;
        }
    }
    unreadable();
}

// The sequence headers among AV1 OBUs, each after its header, its extension and its size (where the
// header says it has one; the rest of the data otherwise), as libheif hands the decoder those of the
// configuration followed by the item's data; whether any was met. The configuration's OBUs must lie
// within it, each of a size it names, so that they are read alike whatever data follows them.
bool addAv1Sizes(ItemData& data, bool configuration, std::vector<ImagePreviewCodedSize>& sizes) {
    bool sequenceHeaderMet = false;
    while (data.remaining() > 0) {
        const auto header = static_cast<std::uint8_t>(data.number(1));
        const int type = (header >> 3) & 0x0F;
        if ((header & 0x04) != 0) {
            data.skip(1); // temporal and spatial layer
        }
        std::uint64_t length = data.remaining();
        if ((header & 0x02) != 0) {
            length = obuSize(data);
        } else if (configuration) {
            unreadable();
        }
        if (length > data.remaining()) {
            if (configuration) {
                unreadable();
            }
            // The decoder stops here as well, at an OBU that runs past the data.
            return sequenceHeaderMet;
        }
        if (type == av1SequenceHeaderType) {
            const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(length, parameterSetPrefix));
            sizes.push_back(av1SequenceHeaderCodedSize(data.copy(kept)));
            data.skip(length - kept);
            sequenceHeaderMet = true;
        } else {
            data.skip(length);
        }
    }
    return sequenceHeaderMet;
}

// The sequence headers of an AV1 configuration box: after its four bytes of settings, OBUs.
bool addAv1ConfigurationSizes(std::string_view configuration, std::vector<ImagePreviewCodedSize>& sizes) {
    if (configuration.size() < 4) {
        unreadable();
    }
    ItemData data(ItemLocation{.extents = {configuration.substr(4)}});
    return addAv1Sizes(data, true, sizes);
}

// The canvas of a grid (after a version and flags, the rows and columns less one) or of an overlay
// (after a version and flags, a fill colour), each side of 16 bits or, where the flags' lowest bit is
// set, of 32.
ImagePreviewCodedSize canvasSize(ItemData& data, std::size_t before) {
    (void)data.number(1); // version
    const std::size_t width = (data.number(1) & 1) != 0 ? 4 : 2;
    (void)data.number(before);
    const auto canvasWidth = static_cast<std::int64_t>(data.number(width));
    const auto canvasHeight = static_cast<std::int64_t>(data.number(width));
    if (canvasWidth == 0 || canvasHeight == 0) {
        unreadable();
    }
    return ImagePreviewCodedSize{.width = canvasWidth, .height = canvasHeight};
}

// The properties each item is associated with, as indexes from 1 into the property container.
std::map<ItemID, std::vector<std::size_t>> itemProperties(const std::vector<std::string_view>& associations) {
    std::map<ItemID, std::vector<std::size_t>> properties;
    for (const std::string_view ipma : associations) {
        ByteReader reader(ipma);
        const std::uint8_t version = reader.u8();
        const auto flags = static_cast<std::uint32_t>(reader.number(3));
        const std::uint32_t entries = reader.u32();
        for (std::uint32_t entry = 0; entry < entries; ++entry) {
            const auto item = static_cast<ItemID>(version < 1 ? reader.u16() : reader.u32());
            const std::uint8_t count = reader.u8();
            for (std::uint8_t association = 0; association < count; ++association) {
                // The top bit marks the property essential.
                const std::size_t property =
                    (flags & 1) != 0 ? (reader.u16() & 0x7FFF) : (reader.u8() & 0x7F);
                properties[item].push_back(property);
            }
        }
    }
    return properties;
}

struct ItemReferences {
    // Items each item is derived from: the tiles of a grid, the layers of an overlay, the source of an
    // identity-derived item.
    std::multimap<ItemID, ItemID> derivedFrom;
    // For each item, the auxiliary items (alpha, depth) that name it as their master.
    std::multimap<ItemID, ItemID> auxiliaries;
};

ItemReferences itemReferences(std::optional<std::string_view> iref) {
    ItemReferences references;
    if (!iref) {
        return references;
    }
    ByteReader header(*iref);
    const std::uint8_t version = header.u8();
    (void)header.take(3);
    for (const Box& reference : boxesIn(iref->substr(4))) {
        ByteReader reader(reference.payload);
        const auto from = static_cast<ItemID>(version == 0 ? reader.u16() : reader.u32());
        const std::uint16_t count = reader.u16();
        for (std::uint16_t index = 0; index < count; ++index) {
            const auto to = static_cast<ItemID>(version == 0 ? reader.u16() : reader.u32());
            if (reference.type == "dimg") {
                references.derivedFrom.emplace(from, to);
            } else if (reference.type == "auxl") {
                references.auxiliaries.emplace(to, from);
            }
        }
    }
    return references;
}

// The type of each item whose information entry names one (version 2 and later).
std::map<ItemID, std::string_view> itemTypes(std::optional<std::string_view> iinf) {
    std::map<ItemID, std::string_view> types;
    if (!iinf) {
        return types;
    }
    ByteReader header(*iinf);
    const std::uint8_t version = header.u8();
    (void)header.take(3);
    (void)header.take(version == 0 ? 2 : 4); // the entry count, which the boxes tell
    for (const Box& entry : boxesIn(iinf->substr(4 + (version == 0 ? 2 : 4)))) {
        if (entry.type != "infe") {
            continue;
        }
        ByteReader reader(entry.payload);
        const std::uint8_t entryVersion = reader.u8();
        (void)reader.take(3);
        if (entryVersion < 2) {
            continue;
        }
        const auto item = static_cast<ItemID>(entryVersion == 2 ? reader.u16() : reader.u32());
        (void)reader.u16(); // item_protection_index
        types.emplace(item, reader.take(4));
    }
    return types;
}

} // namespace

std::vector<ImagePreviewCodedSize> imagePreviewHeifCodedSizes(std::string_view bytes, std::stop_token stop) {
    const std::optional<std::string_view> meta = firstBox(bytes, "meta");
    if (!meta || meta->size() < 4) {
        unreadable();
    }
    const std::string_view children = meta->substr(4);
    const std::optional<std::string_view> pitm = firstBox(children, "pitm");
    const std::optional<std::string_view> iloc = firstBox(children, "iloc");
    const std::optional<std::string_view> iprp = firstBox(children, "iprp");
    if (!pitm || !iloc || !iprp) {
        unreadable();
    }
    ByteReader primaryReader(*pitm);
    const std::uint8_t pitmVersion = primaryReader.u8();
    (void)primaryReader.take(3);
    const auto primary = static_cast<ItemID>(pitmVersion == 0 ? primaryReader.u16() : primaryReader.u32());

    // The property container's boxes in order; only the HEVC and AV1 configurations are kept.
    std::vector<std::optional<Box>> container;
    std::vector<std::string_view> associations;
    for (const Box& box : boxesIn(*iprp)) {
        if (box.type == "ipco" && container.empty()) {
            for (const Box& property : boxesIn(box.payload)) {
                container.push_back(property.type == "hvcC" || property.type == "av1C"
                                        ? std::optional(property)
                                        : std::nullopt);
            }
        } else if (box.type == "ipma") {
            associations.push_back(box.payload);
        }
    }
    const std::map<ItemID, std::vector<std::size_t>> properties = itemProperties(associations);
    const ItemReferences references = itemReferences(firstBox(children, "iref"));
    const std::map<ItemID, std::string_view> types = itemTypes(firstBox(children, "iinf"));
    const std::string_view idat = firstBox(children, "idat").value_or(std::string_view());

    // The primary item, what it is derived from, and their auxiliary pictures, each once however the
    // references loop.
    std::set<ItemID> decoded{primary};
    std::vector<ItemID> pending{primary};
    while (!pending.empty()) {
        const ItemID item = pending.back();
        pending.pop_back();
        for (const auto* related : {&references.derivedFrom, &references.auxiliaries}) {
            const auto [first, last] = related->equal_range(item);
            for (auto found = first; found != last; ++found) {
                if (decoded.insert(found->second).second) {
                    pending.push_back(found->second);
                }
            }
        }
    }

    WorkBudget budget(2 * static_cast<std::uint64_t>(bytes.size()));
    // Whatever its coding, an item's data is what libheif copies for the decoder: each is held to the
    // same rules, the ones this reader walks and the ones it does not.
    const std::map<ItemID, ItemLocation> locations = itemLocations(*iloc, decoded, bytes, idat, budget, stop);
    std::vector<ImagePreviewCodedSize> sizes;
    // A configuration that several items share is read once; whether it held a sequence header is kept.
    std::map<std::size_t, bool> configurationsRead;
    for (const ItemID item : decoded) {
        throwIfStopRequested(stop);
        // libheif decodes an item by its type alone: an HEVC configuration of a grid or an overlay is
        // never handed to the decoder, and its data is the descriptor of the canvas. An identity-derived
        // item is its source, which is among the items read; an item of any other type (a codec a
        // plugin may add) is one this reader cannot size.
        const auto type = types.find(item);
        const std::string_view itemType = type != types.end() ? type->second : std::string_view();
        const bool hevc = itemType == "hvc1";
        const bool av1 = itemType == "av01";
        if (!hevc && !av1 && itemType != "grid" && itemType != "iovl" && itemType != "iden") {
            unreadable();
        }
        // An AV1 picture is sized by its sequence header: one that has none cannot be.
        bool sequenceHeaderMet = false;
        if (const auto associated = properties.find(item); (hevc || av1) && associated != properties.end()) {
            for (const std::size_t property : associated->second) {
                if (property == 0 || property > container.size() || !container[property - 1] ||
                    container[property - 1]->type != (hevc ? "hvcC" : "av1C")) {
                    continue;
                }
                const std::string_view configuration = container[property - 1]->payload;
                const auto [read, first] = configurationsRead.try_emplace(property, false);
                if (first) {
                    budget.spend(configuration.size());
                    if (hevc) {
                        addConfigurationSizes(configuration, sizes);
                    } else {
                        read->second = addAv1ConfigurationSizes(configuration, sizes);
                    }
                }
                sequenceHeaderMet = sequenceHeaderMet || read->second;
            }
        }
        const auto location = locations.find(item);
        if (location == locations.end()) {
            if (hevc || av1) {
                unreadable();
            }
            continue;
        }
        ItemData data(location->second);
        if (hevc) {
            addItemDataSizes(data, sizes);
        } else if (av1) {
            sequenceHeaderMet = addAv1Sizes(data, false, sizes) || sequenceHeaderMet;
            if (!sequenceHeaderMet) {
                unreadable();
            }
        } else if (itemType == "grid") {
            sizes.push_back(canvasSize(data, 2));
        } else if (itemType == "iovl") {
            sizes.push_back(canvasSize(data, 8));
        }
    }
    return sizes;
}

} // namespace vandrel
