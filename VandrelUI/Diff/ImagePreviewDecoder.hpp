#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelUI/Diff/ImagePreviewValues.hpp"
#include "VandrelUI/Diff/SVGPreviewRasterizer.hpp"

#include <QImage>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <unordered_map>
#include <vector>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace vandrel {

// Turns the bytes of one image or SVG version into a preview. One decode runs at a time per decoder;
// the other callers wait their turn, first come, first served. `decode` blocks its caller, so it is
// called from a worker thread, never from the main thread. Recent previews are kept in memory by the
// SHA-256 of their bytes, up to a limit on the bitmaps' bytes, the least recently used going first.
class ImagePreviewDecoder {
public:
    // The largest input decoded: 20 MiB exactly.
    static constexpr std::int64_t maximumInputBytes = 20 * 1024 * 1024;
    // The cache limit of the application's decoder: 128 MiB.
    static constexpr std::int64_t sharedCacheByteLimit = 128 * 1024 * 1024;

    // A negative cache limit counts as 0.
    ImagePreviewDecoder(bool svgEnabled, std::int64_t cacheByteLimit, SVGPreviewRenderSettings svgRendering = {});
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

    // The cache's keys ("raster:" or "svg:" and the bytes' SHA-256), least recently used first, and the
    // bytes their bitmaps hold.
    std::vector<std::string> cacheKeys() const;
    std::int64_t cachedBytes() const;
    void clearCache();

protected:
    // Decodes one version during the caller's turn: the family by the path's extension and the bytes'
    // signature, then the cache, then the raster reader or the SVG validation and render. A decode
    // stopped midway throws CancellationError and leaves a preview it stored in the cache.
    virtual DecodedImagePreview decodeImage(const ByteBuffer& bytes, const std::string& path,
                                            std::stop_token stop);

private:
    // Waits until the caller is first in line and no decode runs; false when stopped while waiting.
    bool awaitTurn(std::stop_token stop);
    void endTurn();

    std::optional<DecodedImagePreview> cached(const std::string& key);
    void store(const std::string& key, const DecodedImagePreview& preview);

    const bool svgEnabled_;
    const std::int64_t cacheByteLimit_;
    const SVGPreviewRenderSettings svgRendering_;
    mutable std::mutex cacheMutex_;
    std::unordered_map<std::string, DecodedImagePreview> cache_;
    std::list<std::string> recency_;
    std::int64_t cachedBytes_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable_any turnChanged_;
    std::list<std::uint64_t> waiting_;
    std::uint64_t lastTicket_ = 0;
    bool decoding_ = false;
};

} // namespace vandrel
