#include "VandrelUI/Diff/ImagePreviewReduction.hpp"

#include <algorithm>
#include <cmath>

namespace vandrel {

ImagePreviewRowReducer::ImagePreviewRowReducer(int sourceWidth, int sourceHeight, int width, int height,
                                               ImagePreviewRowLayout layout)
    : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), width_(std::min(width, sourceWidth)),
      height_(std::min(height, sourceHeight)), layout_(layout),
      bitmap_(width_, height_, QImage::Format_RGBA8888_Premultiplied) {
    if (layout_ != ImagePreviewRowLayout::premultipliedRgba) {
        unpacked_.resize(4 * static_cast<std::size_t>(sourceWidth_));
    }
    if (bitmap_.isNull() || (width_ == sourceWidth_ && height_ == sourceHeight_)) {
        // Nothing to reduce: the rows are copied as they come.
        return;
    }
    rows_ = shares(sourceHeight_, height_);
    makeTaps();
}

void ImagePreviewRowReducer::makeTaps() {
    // Result pixel x covers the source from x × ratio to (x + 1) × ratio: whole pixels inside, parts of
    // those at its ends, each weighted by the part covered, all divided by the ratio.
    const double ratio = static_cast<double>(sourceWidth_) / width_;
    struct Span {
        int first;
        int last;
        double start;
        double end;
    };
    std::vector<Span> spans(static_cast<std::size_t>(width_));
    for (int x = 0; x < width_; ++x) {
        const double start = x * ratio;
        const double end = std::min((x + 1) * ratio, static_cast<double>(sourceWidth_));
        const int first = std::clamp(static_cast<int>(std::floor(start)), 0, sourceWidth_ - 1);
        const int last = std::clamp(static_cast<int>(std::ceil(end)) - 1, first, sourceWidth_ - 1);
        spans[static_cast<std::size_t>(x)] = Span{first, last, start, end};
        tapCount_ = std::max(tapCount_, last - first + 1);
    }
    tapStarts_.resize(spans.size());
    tapWeights_.assign(spans.size() * static_cast<std::size_t>(tapCount_), 0.0f);
    for (std::size_t x = 0; x < spans.size(); ++x) {
        const Span& span = spans[x];
        tapStarts_[x] = span.first;
        float* weights = tapWeights_.data() + x * static_cast<std::size_t>(tapCount_);
        for (int source = span.first; source <= span.last; ++source) {
            const double covered =
                std::min<double>(source + 1, span.end) - std::max<double>(source, span.start);
            // The accumulated values are in 256ths of a level.
            weights[source - span.first] = static_cast<float>(std::max(covered, 0.0) / ratio / 256.0);
        }
    }
    // The taps of the last pixels may reach past the row; those read zeros with no weight.
    for (std::vector<std::uint16_t>& row : accumulated_) {
        row.assign(4 * (static_cast<std::size_t>(sourceWidth_) + static_cast<std::size_t>(tapCount_)), 0);
    }
}

std::vector<ImagePreviewRowReducer::Share> ImagePreviewRowReducer::shares(int source, int result) {
    // Result row r covers the source from r × ratio to (r + 1) × ratio. A source boundary at y within
    // it lies at `position` 256ths of the way; each source row's part is the difference of the positions
    // of its two boundaries, so that the parts of a result row sum to exactly 256.
    const double ratio = static_cast<double>(source) / result;
    const auto position = [&](int row, double y) {
        const double start = row * ratio;
        return static_cast<int>(std::lround(std::clamp((y - start) / ratio, 0.0, 1.0) * 256.0));
    };
    std::vector<Share> shares(static_cast<std::size_t>(std::max(source, 0)));
    for (int index = 0; index < source; ++index) {
        const int first = std::clamp(static_cast<int>(std::floor(index / ratio)), 0, result - 1);
        Share& share = shares[static_cast<std::size_t>(index)];
        share.first = first;
        share.firstWeight = static_cast<std::uint16_t>(position(first, index + 1) - position(first, index));
        share.nextWeight =
            first + 1 < result
                ? static_cast<std::uint16_t>(position(first + 1, index + 1) - position(first + 1, index))
                : std::uint16_t{0};
    }
    return shares;
}

const std::uint8_t* ImagePreviewRowReducer::premultiplied(const std::uint8_t* row) {
    const std::size_t count = static_cast<std::size_t>(sourceWidth_);
    std::uint8_t* out = unpacked_.data();
    switch (layout_) {
    case ImagePreviewRowLayout::rgb:
        for (std::size_t x = 0; x < count; ++x) {
            out[4 * x] = row[3 * x];
            out[4 * x + 1] = row[3 * x + 1];
            out[4 * x + 2] = row[3 * x + 2];
            out[4 * x + 3] = 255;
        }
        return out;
    case ImagePreviewRowLayout::rgba:
        for (std::size_t x = 0; x < count; ++x) {
            // Rounded as Qt premultiplies; every step fits 16 bits.
            const auto alpha = static_cast<std::uint16_t>(row[4 * x + 3]);
            const auto red = static_cast<std::uint16_t>(row[4 * x] * alpha + 128);
            const auto green = static_cast<std::uint16_t>(row[4 * x + 1] * alpha + 128);
            const auto blue = static_cast<std::uint16_t>(row[4 * x + 2] * alpha + 128);
            out[4 * x] = static_cast<std::uint8_t>((red + (red >> 8)) >> 8);
            out[4 * x + 1] = static_cast<std::uint8_t>((green + (green >> 8)) >> 8);
            out[4 * x + 2] = static_cast<std::uint8_t>((blue + (blue >> 8)) >> 8);
            out[4 * x + 3] = static_cast<std::uint8_t>(alpha);
        }
        return out;
    case ImagePreviewRowLayout::premultipliedRgba:
        return row;
    }
    return row;
}

void ImagePreviewRowReducer::addRow(const std::uint8_t* row) {
    if (bitmap_.isNull() || sourceRow_ >= sourceHeight_) {
        return;
    }
    const std::uint8_t* pixels = premultiplied(row);
    const std::size_t values = 4 * static_cast<std::size_t>(sourceWidth_);
    if (rows_.empty()) {
        std::copy(pixels, pixels + values, bitmap_.scanLine(sourceRow_));
        ++sourceRow_;
        return;
    }
    const Share& share = rows_[static_cast<std::size_t>(sourceRow_)];
    std::uint16_t* target = accumulated_[share.first % 2].data();
    const std::uint16_t firstWeight = share.firstWeight;
    for (std::size_t index = 0; index < values; ++index) {
        target[index] = static_cast<std::uint16_t>(target[index] + firstWeight * pixels[index]);
    }
    if (share.nextWeight > 0) {
        std::uint16_t* next = accumulated_[(share.first + 1) % 2].data();
        const std::uint16_t nextWeight = share.nextWeight;
        for (std::size_t index = 0; index < values; ++index) {
            next[index] = static_cast<std::uint16_t>(next[index] + nextWeight * pixels[index]);
        }
    }
    ++sourceRow_;
    // The result rows above the next source row's first one have all their parts.
    const int complete =
        sourceRow_ < sourceHeight_ ? rows_[static_cast<std::size_t>(sourceRow_)].first : height_;
    while (nextRowOut_ < complete) {
        emitRow(nextRowOut_++);
    }
}

namespace {

// One premultiplied result pixel from its four sums: alpha first, and no colour above it, which
// rounding alone could otherwise make.
template <bool opaque>
inline void storeReducedPixel(const float sum[4], std::uint8_t* out) {
    // Written as comparisons, which compile to minimum and maximum instructions without branches.
    float level[4];
    const float alpha = sum[3] < 0.0f ? 0.0f : sum[3];
    level[3] = opaque ? 255.0f : (alpha > 255.0f ? 255.0f : alpha);
    for (int channel = 0; channel < 3; ++channel) {
        const float value = sum[channel] < 0.0f ? 0.0f : sum[channel];
        level[channel] = value > level[3] ? level[3] : value;
    }
    for (int channel = 0; channel < 4; ++channel) {
        out[channel] = static_cast<std::uint8_t>(static_cast<int>(level[channel] + 0.5f));
    }
}

// Each result pixel of a row across: the weighted sum of `count` accumulated source pixels, `count`
// left zero when it varies.
template <int fixedCount, bool opaque>
void reduceRowAcross(const std::uint16_t* source, const int* starts, const float* weights, int width,
                     int varyingCount, std::uint8_t* out) {
    const int count = fixedCount > 0 ? fixedCount : varyingCount;
    for (int x = 0; x < width; ++x, weights += count, out += 4) {
        const std::uint16_t* pixel = source + 4 * static_cast<std::ptrdiff_t>(starts[x]);
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int tap = 0; tap < count; ++tap) {
            for (int channel = 0; channel < 4; ++channel) {
                sum[channel] += weights[tap] * static_cast<float>(pixel[4 * tap + channel]);
            }
        }
        storeReducedPixel<opaque>(sum, out);
    }
}

template <bool opaque>
void reduceRowAcrossByCount(const std::uint16_t* source, const int* starts, const float* weights, int width,
                            int count, std::uint8_t* out) {
    switch (count) {
    case 1:
        reduceRowAcross<1, opaque>(source, starts, weights, width, count, out);
        break;
    case 2:
        reduceRowAcross<2, opaque>(source, starts, weights, width, count, out);
        break;
    case 3:
        reduceRowAcross<3, opaque>(source, starts, weights, width, count, out);
        break;
    case 4:
        reduceRowAcross<4, opaque>(source, starts, weights, width, count, out);
        break;
    default:
        reduceRowAcross<0, opaque>(source, starts, weights, width, count, out);
        break;
    }
}

} // namespace

void ImagePreviewRowReducer::emitRow(int row) {
    std::vector<std::uint16_t>& accumulated = accumulated_[row % 2];
    if (layout_ == ImagePreviewRowLayout::rgb) {
        reduceRowAcrossByCount<true>(accumulated.data(), tapStarts_.data(), tapWeights_.data(), width_,
                                     tapCount_, bitmap_.scanLine(row));
    } else {
        reduceRowAcrossByCount<false>(accumulated.data(), tapStarts_.data(), tapWeights_.data(), width_,
                                      tapCount_, bitmap_.scanLine(row));
    }
    std::fill(accumulated.begin(), accumulated.end(), std::uint16_t{0});
}

} // namespace vandrel
