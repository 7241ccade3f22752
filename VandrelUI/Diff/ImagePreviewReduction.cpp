#include "VandrelUI/Diff/ImagePreviewReduction.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Each weight in 65536ths of the pixel, the difference of the rounded positions of its two ends, so
    // that a pixel's weights sum to exactly 65536; a whole weight, which only an unreduced width gives,
    // is held as 65535, which still rounds every level back to itself.
    const std::size_t pairs = (spans.size() + 1) / 2;
    tapStarts_.assign(2 * pairs, 0);
    tapWeights_.assign(pairs * static_cast<std::size_t>(tapCount_) * 8, 0);
    for (std::size_t x = 0; x < spans.size(); ++x) {
        const Span& span = spans[x];
        tapStarts_[x] = span.first;
        const auto position = [&](double at) {
            return std::lround(std::clamp((at - span.start) / (span.end - span.start), 0.0, 1.0) * 65'536.0);
        };
        std::uint16_t* weights =
            tapWeights_.data() + (x / 2) * static_cast<std::size_t>(tapCount_) * 8 + (x % 2) * 4;
        for (int source = span.first; source <= span.last; ++source) {
            const long part = position(source + 1.0) - position(static_cast<double>(source));
            const auto weight = static_cast<std::uint16_t>(std::clamp(part, 0L, 65'535L));
            std::fill_n(weights + static_cast<std::size_t>(source - span.first) * 8, 4, weight);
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

// One channel of a result pixel from its accumulated source values (in 256ths of a level) and their
// weights (in 65536ths): each product rounded down, the sum rounded to a level. The weights of a pixel
// sum to at most 65536, so the sum fits 16 bits and is at most 255 levels; and as every product grows
// with its value, a premultiplied colour stays at most its alpha.
inline std::uint8_t reducedChannel(const std::uint16_t* values, const std::uint16_t* weights, int count) {
    std::uint32_t sum = 0;
    for (int tap = 0; tap < count; ++tap) {
        sum += (static_cast<std::uint32_t>(values[4 * tap]) * weights[8 * tap]) >> 16;
    }
    return static_cast<std::uint8_t>(std::min<std::uint32_t>((sum + 128) >> 8, 255));
}

// A row across, two result pixels at a time: for each tap, the four channels of both pixels' source
// pixels in one register, multiplied by their weights. The same arithmetic as reducedChannel.
void reduceRowAcross(const std::uint16_t* source, const int* starts, const std::uint16_t* weights, int width,
                     int count, std::uint8_t* out) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i half = _mm_set1_epi16(128);
    for (; x < width; x += 2, weights += 8 * count) {
        const std::uint16_t* first = source + 4 * static_cast<std::ptrdiff_t>(starts[x]);
        const std::uint16_t* second = source + 4 * static_cast<std::ptrdiff_t>(starts[x + 1]);
        __m128i sum = _mm_setzero_si128();
        for (int tap = 0; tap < count; ++tap) {
            const __m128i values =
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + 4 * tap)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second + 4 * tap)));
            const __m128i weight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 8 * tap));
            sum = _mm_add_epi16(sum, _mm_mulhi_epu16(values, weight));
        }
        const __m128i levels = _mm_srli_epi16(_mm_adds_epu16(sum, half), 8);
        const __m128i bytes = _mm_packus_epi16(levels, levels);
        if (x + 1 < width) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * static_cast<std::ptrdiff_t>(x)), bytes);
        } else {
            const int pixel = _mm_cvtsi128_si32(bytes);
            std::memcpy(out + 4 * static_cast<std::ptrdiff_t>(x), &pixel, 4);
        }
    }
#endif
    for (; x < width; ++x) {
        const std::uint16_t* pixel = source + 4 * static_cast<std::ptrdiff_t>(starts[x]);
        const std::uint16_t* pixelWeights =
            weights + (x / 2) * 8 * static_cast<std::ptrdiff_t>(count) + (x % 2) * 4;
        for (int channel = 0; channel < 4; ++channel) {
            out[4 * x + channel] = reducedChannel(pixel + channel, pixelWeights + channel, count);
        }
    }
}

} // namespace

void ImagePreviewRowReducer::emitRow(int row) {
    std::vector<std::uint16_t>& accumulated = accumulated_[row % 2];
    reduceRowAcross(accumulated.data(), tapStarts_.data(), tapWeights_.data(), width_, tapCount_,
                    bitmap_.scanLine(row));
    std::fill(accumulated.begin(), accumulated.end(), std::uint16_t{0});
}

ImagePreviewRowFeed::ImagePreviewRowFeed(ImagePreviewRowReducer& reducer, std::size_t rowBytes,
                                         int rowsPerBatch)
    : reducer_(reducer), rowBytes_(rowBytes), rowsPerBatch_(std::max(rowsPerBatch, 1)),
      memory_(rowBytes_ * static_cast<std::size_t>(rowsPerBatch_) * batchCount),
      reduction_([this] { reduce(); }) {}

ImagePreviewRowFeed::~ImagePreviewRowFeed() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The thread is joined as `reduction_` goes, before the memory it reads.
}

std::uint8_t* ImagePreviewRowFeed::nextBatch() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return handed_ - reduced_ < batchCount; });
    const std::size_t batch = handed_ % batchCount;
    return memory_.data() + batch * rowBytes_ * static_cast<std::size_t>(rowsPerBatch_);
}

void ImagePreviewRowFeed::hand(int rows) {
    {
        const std::lock_guard lock(mutex_);
        rowsIn_[handed_ % batchCount] = std::clamp(rows, 0, rowsPerBatch_);
        ++handed_;
    }
    changed_.notify_all();
}

void ImagePreviewRowFeed::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reduced_ == handed_; });
}

void ImagePreviewRowFeed::reduce() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || reduced_ < handed_; });
        if (stopping_) {
            return;
        }
        const std::size_t batch = reduced_ % batchCount;
        const int rows = rowsIn_[batch];
        lock.unlock();
        // The decoder writes other batches meanwhile; this one stays the reducer's until it is counted.
        const std::uint8_t* row =
            memory_.data() + batch * rowBytes_ * static_cast<std::size_t>(rowsPerBatch_);
        for (int index = 0; index < rows; ++index, row += rowBytes_) {
            reducer_.addRow(row);
        }
        lock.lock();
        ++reduced_;
        changed_.notify_all();
    }
}

} // namespace vandrel
