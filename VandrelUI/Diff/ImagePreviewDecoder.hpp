#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <QImage>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vandrel {

// One decoded version of an image or SVG file.
struct DecodedImagePreview {
    // What the canvas draws; it may be smaller than the source image.
    QImage image;
    // The format that was decoded, such as "PNG" or "SVG".
    std::string format;
    // The size of the source image in pixels.
    int originalWidth = 0;
    int originalHeight = 0;
    // The size of the decoded input.
    std::int64_t byteCount = 0;
    // Frames or pages in the input; the first one is shown.
    int imageCount = 1;
    // A sentence for the user about what the preview leaves out.
    std::optional<std::string> notice;
};

// Why a version cannot be previewed. `what()` is the sentence shown in place of the picture.
class ImagePreviewError : public std::exception {
public:
    enum class Kind {
        unsupportedFormat,
        invalidImage,
        byteLimit,
        dimensionLimit,
        svgUnavailable,
        renderFailed,
        renderTimedOut,
        unsupportedSVG,
    };

    // Every kind but `unsupportedSVG`, which states its reason.
    explicit ImagePreviewError(Kind kind);
    static ImagePreviewError unsupportedSVG(std::string reason);

    Kind kind() const noexcept { return kind_; }
    // The reason of an `unsupportedSVG` failure; empty for the others.
    const std::string& reason() const noexcept { return reason_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    ImagePreviewError(Kind kind, std::string reason);

    Kind kind_;
    std::string reason_;
    std::string description_;
};

// Turns the bytes of one image or SVG version into a preview. One decode runs at a time per decoder;
// the other callers wait their turn, first come, first served. `decode` blocks its caller, so it is
// called from a worker thread, never from the main thread.
class ImagePreviewDecoder {
public:
    // The largest input decoded: 20 MiB exactly.
    static constexpr std::int64_t maximumInputBytes = 20 * 1024 * 1024;
    // The cache limit of the application's decoder: 128 MiB.
    static constexpr std::int64_t sharedCacheByteLimit = 128 * 1024 * 1024;

    // A negative cache limit counts as 0.
    ImagePreviewDecoder(bool svgEnabled, std::int64_t cacheByteLimit);
    virtual ~ImagePreviewDecoder() = default;
    ImagePreviewDecoder(const ImagePreviewDecoder&) = delete;
    ImagePreviewDecoder& operator=(const ImagePreviewDecoder&) = delete;

    // The application's one decoder, made on first use.
    static std::shared_ptr<ImagePreviewDecoder> shared();

    bool svgEnabled() const noexcept { return svgEnabled_; }
    std::int64_t cacheByteLimit() const noexcept { return cacheByteLimit_; }

    // `path` is the version's repository path as text (empty without one); its extension chooses
    // between SVG and raster. Throws CancellationError when `stop` is stopped before the turn, while
    // waiting for it (the caller leaves the queue) or once the decode ended; ImagePreviewError with
    // `byteLimit` for more than `maximumInputBytes`, before waiting; and otherwise whatever the
    // decoding throws, an error whose `what()` is a sentence for the user.
    DecodedImagePreview decode(const ByteBuffer& bytes, const std::string& path, std::stop_token stop);

    // Callers waiting for their turn, the running decode not counted.
    std::size_t waitingCount() const;

protected:
    // Decodes one version during the caller's turn.
    virtual DecodedImagePreview decodeImage(const ByteBuffer& bytes, const std::string& path,
                                            std::stop_token stop) = 0;

private:
    // Waits until the caller is first in line and no decode runs; false when stopped while waiting.
    bool awaitTurn(std::stop_token stop);
    void endTurn();

    const bool svgEnabled_;
    const std::int64_t cacheByteLimit_;
    mutable std::mutex mutex_;
    std::condition_variable_any turnChanged_;
    std::list<std::uint64_t> waiting_;
    std::uint64_t lastTicket_ = 0;
    bool decoding_ = false;
};

} // namespace vandrel
