#pragma once

#include <QImage>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vandrel {

// The layout of the 8-bit rows a decoder hands over: red, green, blue in that order, then alpha when
// there is one, which may already be multiplied in.
enum class ImagePreviewRowLayout { rgb, rgba, premultipliedRgba };

// Reduces a picture to a smaller size while its rows arrive one at a time, top to bottom, so that a
// decoder never holds more than a row of the full picture: each pixel of the result is the average of
// the source area it covers (partial pixels at its edges weighted by the part covered), alpha
// multiplied in before averaging so that transparent pixels lend no colour. The result is premultiplied
// RGBA in the bitmap's byte order, exactly the size asked for. Never enlarges: each side of the result
// is at most the source's.
class ImagePreviewRowReducer {
public:
    // An empty `bitmap()` when the result could not be allocated.
    ImagePreviewRowReducer(int sourceWidth, int sourceHeight, int width, int height,
                           ImagePreviewRowLayout layout);

    // The next source row, `sourceWidth` pixels of the layout given.
    void addRow(const std::uint8_t* row);
    // Rows added so far.
    int rowsAdded() const noexcept { return sourceRow_; }
    // The reduced picture, Format_RGBA8888_Premultiplied; complete once every source row was added.
    QImage& bitmap() noexcept { return bitmap_; }

private:
    // The first of the at most two result rows a source row falls in, and the parts of it that fall in
    // that one and in the next, in 256ths of a result row: the parts of each result row sum to 256.
    struct Share {
        int first;
        std::uint16_t firstWeight;
        std::uint16_t nextWeight;
    };
    static std::vector<Share> shares(int source, int result);
    void makeTaps();
    // The row as premultiplied RGBA: the row itself where it is that already, else `unpacked_`.
    const std::uint8_t* premultiplied(const std::uint8_t* row);
    void emitRow(int row);

    int sourceWidth_;
    int sourceHeight_;
    int width_;
    int height_;
    ImagePreviewRowLayout layout_;
    QImage bitmap_;
    // Down: each source row adds its share to the one or two result rows it falls in, all four channels
    // of every source pixel, into `accumulated_`, in 256ths of a level (at most 255 × 256, so that 16
    // bits hold it). Across, once a result row has all its parts: each result pixel is the weighted sum
    // of `tapCount_` accumulated pixels from `tapStarts_`, by `tapWeights_` in 65536ths, the unused ones
    // 0. The weights are laid out by pairs of result pixels, for each tap eight lanes: the weight of the
    // first pixel four times, one for each channel, then the second's; a missing second pixel has a
    // start and weights of 0.
    std::vector<Share> rows_;
    int tapCount_ = 1;
    std::vector<int> tapStarts_;
    std::vector<std::uint16_t> tapWeights_;
    std::vector<std::uint8_t> unpacked_;
    // With room for a last pixel's unused taps.
    std::vector<std::uint16_t> accumulated_[2];
    int sourceRow_ = 0;
    int nextRowOut_ = 0;
};

// Runs a reducer on a thread of its own beside the decoder that feeds it, so that the reduction of the
// rows decoded so far overlaps with decoding the next ones. The decoder writes batches of rows into
// memory the feed lends it, in order, and hands each over; the reducer takes them in the same order, so
// the result is the reducer's own, pixel for pixel. A few batches are lent at a time: a decoder ahead of
// the reduction waits for a batch to come free.
class ImagePreviewRowFeed {
public:
    // Batches of up to `rowsPerBatch` rows of `rowBytes` bytes each, in the layout the reducer takes.
    // Throws std::bad_alloc when their memory cannot be had, std::system_error when the thread cannot
    // start.
    ImagePreviewRowFeed(ImagePreviewRowReducer& reducer, std::size_t rowBytes, int rowsPerBatch);
    // Stops the reduction where it is, when `finish` was not called.
    ~ImagePreviewRowFeed();
    ImagePreviewRowFeed(const ImagePreviewRowFeed&) = delete;
    ImagePreviewRowFeed& operator=(const ImagePreviewRowFeed&) = delete;

    int rowsPerBatch() const noexcept { return rowsPerBatch_; }
    std::size_t rowBytes() const noexcept { return rowBytes_; }
    // The memory of the next batch, `rowsPerBatch` rows `rowBytes` apart, once the reducer is done with
    // it. Each call lends the batch after the one handed over last.
    std::uint8_t* nextBatch();
    // The first `rows` rows of the batch last lent go to the reducer.
    void hand(int rows);
    // Returns once the reducer has taken every row handed over.
    void finish();

private:
    static constexpr int batchCount = 4;

    void reduce();

    ImagePreviewRowReducer& reducer_;
    std::size_t rowBytes_;
    int rowsPerBatch_;
    std::vector<std::uint8_t> memory_;
    // The rows each batch holds, set when it is handed over.
    int rowsIn_[batchCount] = {};
    std::mutex mutex_;
    std::condition_variable changed_;
    // Batches handed over and batches reduced, each counted from the start.
    std::uint64_t handed_ = 0;
    std::uint64_t reduced_ = 0;
    bool stopping_ = false;
    // Started last, so that everything it reads is there before it runs.
    std::jthread reduction_;
};

} // namespace vandrel
