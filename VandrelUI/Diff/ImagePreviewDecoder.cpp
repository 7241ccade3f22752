#include "VandrelUI/Diff/ImagePreviewDecoder.hpp"

#include "VandrelPlatform/CancellationError.hpp"

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

std::string describe(ImagePreviewError::Kind kind, const std::string& reason) {
    using Kind = ImagePreviewError::Kind;
    switch (kind) {
    case Kind::unsupportedFormat:
        return "This image format does not support Preview. Raw remains available.";
    case Kind::invalidImage:
        return "The image is incomplete or could not be decoded. Raw remains available.";
    case Kind::byteLimit:
        return "The image exceeds the preview size limit (20 MiB for images, 2 MiB for SVG).";
    case Kind::dimensionLimit:
        return "The image dimensions exceed the safe preview limit. Raw remains available.";
    case Kind::svgUnavailable:
        return "Safe SVG preview is unavailable. Raw remains available.";
    case Kind::renderFailed:
        return "The image preview could not be rendered. Raw remains available.";
    case Kind::renderTimedOut:
        return "The image preview took too long to render. Raw remains available.";
    case Kind::unsupportedSVG:
        return "This SVG cannot be previewed safely: " + reason + ". Raw remains available.";
    }
    return "The image preview could not be rendered. Raw remains available.";
}

// Decodes nothing: every version is refused as unsupported. Repository bytes are untrusted input, and
// handing them to a general image reader without bounds on the input's pixel count, memory and time is
// unsafe; a decoder that enforces those bounds replaces this one.
class RefusingImagePreviewDecoder final : public ImagePreviewDecoder {
public:
    RefusingImagePreviewDecoder() : ImagePreviewDecoder(true, sharedCacheByteLimit) {}

protected:
    DecodedImagePreview decodeImage(const ByteBuffer& /*bytes*/, const std::string& /*path*/,
                                    std::stop_token /*stop*/) override {
        throw ImagePreviewError(ImagePreviewError::Kind::unsupportedFormat);
    }
};

} // namespace

ImagePreviewError::ImagePreviewError(Kind kind) : ImagePreviewError(kind, {}) {}

ImagePreviewError::ImagePreviewError(Kind kind, std::string reason)
    : kind_(kind), reason_(std::move(reason)), description_(describe(kind_, reason_)) {}

ImagePreviewError ImagePreviewError::unsupportedSVG(std::string reason) {
    return ImagePreviewError(Kind::unsupportedSVG, std::move(reason));
}

ImagePreviewDecoder::ImagePreviewDecoder(bool svgEnabled, std::int64_t cacheByteLimit)
    : svgEnabled_(svgEnabled), cacheByteLimit_(std::max<std::int64_t>(cacheByteLimit, 0)) {}

std::shared_ptr<ImagePreviewDecoder> ImagePreviewDecoder::shared() {
    static const std::shared_ptr<ImagePreviewDecoder> decoder =
        std::make_shared<RefusingImagePreviewDecoder>();
    return decoder;
}

DecodedImagePreview ImagePreviewDecoder::decode(const ByteBuffer& bytes, const std::string& path,
                                                std::stop_token stop) {
    throwIfStopRequested(stop);
    if (static_cast<std::int64_t>(bytes.bytes.size()) > maximumInputBytes) {
        throw ImagePreviewError(ImagePreviewError::Kind::byteLimit);
    }
    if (!awaitTurn(stop)) {
        throw CancellationError();
    }
    struct TurnEnd {
        ImagePreviewDecoder& decoder;
        ~TurnEnd() { decoder.endTurn(); }
    } const turnEnd{*this};
    throwIfStopRequested(stop);
    DecodedImagePreview preview = decodeImage(bytes, path, stop);
    // A caller that gave up meanwhile must not take a result it no longer belongs to.
    throwIfStopRequested(stop);
    return preview;
}

std::size_t ImagePreviewDecoder::waitingCount() const {
    const std::lock_guard lock(mutex_);
    return waiting_.size();
}

bool ImagePreviewDecoder::awaitTurn(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = ++lastTicket_;
    waiting_.push_back(ticket);
    const bool granted =
        turnChanged_.wait(lock, stop, [&] { return !decoding_ && waiting_.front() == ticket; });
    if (!granted) {
        // The next caller may be first in line now.
        waiting_.remove(ticket);
        lock.unlock();
        turnChanged_.notify_all();
        return false;
    }
    waiting_.pop_front();
    decoding_ = true;
    return true;
}

void ImagePreviewDecoder::endTurn() {
    {
        const std::lock_guard lock(mutex_);
        decoding_ = false;
    }
    turnChanged_.notify_all();
}

} // namespace vandrel
