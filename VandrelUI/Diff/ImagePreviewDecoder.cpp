/*
 * Decodes image bytes into a preview, one decode at a time per decoder, and keeps recent results
 * in a cache limited by bytes. `decode` checks the input size, waits for its turn and hands over
 * to `decodeImage`, which looks in the cache before it decodes a raster image or renders an SVG.
 * `mutex_` guards the queue and `cacheMutex_` the cache, so the cache can be read while a decode
 * is running. The stop token is checked between the costly steps, and a stopped call ends with an
 * exception instead of a result.
 */
#include "VandrelUI/Diff/ImagePreviewDecoder.hpp"

#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Sha256.hpp"
#include "VandrelUI/Diff/ImagePreviewRaster.hpp"
#include "VandrelUI/Diff/SVGPreviewValidation.hpp"

#include <algorithm>
#include <utility>

namespace vandrel {

namespace {

// The extension of the last path component, lower-cased: what follows its last dot.
std::string lowercaseExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A leading dot counts here, so a file named just ".svg" has the extension "svg".
    if (dot == std::string::npos) {
        return {};
    }
    std::string extension = name.substr(dot + 1);
    for (char& character : extension) {
        if (character >= 'A' && character <= 'Z') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return extension;
}

// The cost is the stored row length, padding included, times the height. Adding and evicting both
// use this figure, so `cachedBytes_` stays equal to the sum over the cached previews.
std::int64_t bitmapCost(const DecodedImagePreview& preview) {
    return static_cast<std::int64_t>(preview.image.bytesPerLine()) * preview.image.height();
}

// Joins the reduced-resolution notice to the one the preview already has.
void addReducedResolutionNotice(DecodedImagePreview& preview) {
    const int width = preview.image.width();
    const int height = preview.image.height();
    if (width >= preview.originalWidth && height >= preview.originalHeight) {
        return;
    }
    const std::string reduced = "Reduced-resolution preview: " + std::to_string(preview.originalWidth) + " \u00D7 " +
                                std::to_string(preview.originalHeight) + " \u2192 " + std::to_string(width) +
                                " \u00D7 " + std::to_string(height) + " pixels";
    // A reduced SVG reads "Static SVG preview. Reduced-resolution preview: ...", while a preview
    // without a notice gets the second sentence alone.
    preview.notice = preview.notice ? *preview.notice + ". " + reduced : reduced;
}

} // namespace

ImagePreviewDecoder::ImagePreviewDecoder(bool svgEnabled, std::int64_t cacheByteLimit,
                                         SVGPreviewRenderSettings svgRendering)
    : svgEnabled_(svgEnabled), cacheByteLimit_(std::max<std::int64_t>(cacheByteLimit, 0)),
      svgRendering_(std::move(svgRendering)) {}

std::shared_ptr<ImagePreviewDecoder> ImagePreviewDecoder::shared() {
    // The static is initialised once even when threads race for it, so callers of `shared` wait in
    // one queue and use one cache.
    static const std::shared_ptr<ImagePreviewDecoder> decoder =
        std::make_shared<ImagePreviewDecoder>(true, sharedCacheByteLimit);
    return decoder;
}

DecodedImagePreview ImagePreviewDecoder::decodeImage(const ByteBuffer& bytes, const std::string& path,
                                                     std::stop_token stop) {
    const std::string_view data(reinterpret_cast<const char*>(bytes.bytes.data()), bytes.bytes.size());
    const std::optional<std::string> sniffed = imagePreviewSniffType(data);
    // SVG by name only when the bytes are no known image: PNG bytes named ".svg" are decoded as PNG,
    // and SVG text under any other name is refused as a raster image, never drawn.
    const bool svg = lowercaseExtension(path) == "svg" && (!sniffed || *sniffed == "public.svg-image");
    // The key comes from the content, not the path, so equal bytes under two raster names share an
    // entry. The prefix keeps a result drawn as SVG apart from a raster result for the same bytes.
    const std::string key = (svg ? "svg:" : "raster:") + sha256Hex(data);
    if (std::optional<DecodedImagePreview> hit = cached(key)) {
        return std::move(*hit);
    }
    DecodedImagePreview preview;
    if (!svg) {
        preview = imagePreviewDecodeRaster(data, stop);
        throwIfStopRequested(stop);
    } else {
        // Validation runs before the check of `svgEnabled_`, so an error it throws takes
        // precedence over `svgUnavailable`.
        const ValidatedSVGPreview document = validateSVGPreview(data, stop);
        if (!svgEnabled_) {
            throw ImagePreviewError(ImagePreviewError::Kind::svgUnavailable);
        }
        throwIfStopRequested(stop);
        const ImagePreviewSize size = imagePreviewSVGSize(document.width, document.height);
        const QImage rendered = renderSVGPreview(document, size, svgRendering_, stop);
        throwIfStopRequested(stop);
        preview = DecodedImagePreview{
            .image = imagePreviewRedraw(rendered, std::min(size.width, rendered.width()),
                                        std::min(size.height, rendered.height())),
            .format = "SVG",
            .originalWidth = document.width,
            .originalHeight = document.height,
            .byteCount = static_cast<std::int64_t>(data.size()),
            .imageCount = 1,
            .notice = "Static SVG preview",
        };
        throwIfStopRequested(stop);
    }
    addReducedResolutionNotice(preview);
    // Stored only after the notice is complete, because a cache hit returns the entry as it is. A
    // decode that throws never gets here and leaves no entry.
    store(key, preview);
    return preview;
}

std::optional<DecodedImagePreview> ImagePreviewDecoder::cached(const std::string& key) {
    const std::lock_guard lock(cacheMutex_);
    const auto found = cache_.find(key);
    if (found == cache_.end()) {
        return std::nullopt;
    }
    // Moving the key to the back marks it as used last; `store` evicts from the front.
    recency_.remove(key);
    recency_.push_back(key);
    return found->second;
}

void ImagePreviewDecoder::store(const std::string& key, const DecodedImagePreview& preview) {
    const std::int64_t cost = bitmapCost(preview);
    const std::lock_guard lock(cacheMutex_);
    // Leaves before evicting, so a preview too large for the cache does not empty it for nothing.
    if (cost > cacheByteLimit_) {
        return;
    }
    // The check above keeps `cacheByteLimit_ - cost` from going negative. With a limit of 100,
    // entries of 30 and 50 and a new cost of 40, 80 exceeds 60, so the 30 goes; 50 then fits and
    // the total ends at 90.
    while (cachedBytes_ > cacheByteLimit_ - cost && !recency_.empty()) {
        const std::string oldest = recency_.front();
        recency_.pop_front();
        if (const auto found = cache_.find(oldest); found != cache_.end()) {
            cachedBytes_ -= bitmapCost(found->second);
            cache_.erase(found);
        }
    }
    // An entry under the same key gives back its cost and its place first, or its bytes would be
    // counted twice and the key listed twice.
    if (const auto replaced = cache_.find(key); replaced != cache_.end()) {
        cachedBytes_ -= bitmapCost(replaced->second);
        recency_.remove(key);
        cache_.erase(replaced);
    }
    cache_.emplace(key, preview);
    recency_.push_back(key);
    cachedBytes_ += cost;
}

std::vector<std::string> ImagePreviewDecoder::cacheKeys() const {
    const std::lock_guard lock(cacheMutex_);
    return {recency_.begin(), recency_.end()};
}

std::int64_t ImagePreviewDecoder::cachedBytes() const {
    const std::lock_guard lock(cacheMutex_);
    return cachedBytes_;
}

void ImagePreviewDecoder::clearCache() {
    const std::lock_guard lock(cacheMutex_);
    cache_.clear();
    recency_.clear();
    cachedBytes_ = 0;
}

DecodedImagePreview ImagePreviewDecoder::decode(const ByteBuffer& bytes, const std::string& path,
                                                std::stop_token stop) {
    throwIfStopRequested(stop);
    // Oversized input fails at once, without waiting in the queue.
    if (static_cast<std::int64_t>(bytes.bytes.size()) > maximumInputBytes) {
        throw ImagePreviewError(ImagePreviewError::Kind::byteLimit);
    }
    if (!awaitTurn(stop)) {
        throw CancellationError();
    }
    // The destructor gives the turn back on return and on exceptions alike. Otherwise `decoding_`
    // would stay set and later callers would wait until they were stopped.
    struct TurnEnd {
        ImagePreviewDecoder& decoder;
        ~TurnEnd() { decoder.endTurn(); }
    } const turnEnd{*this};
    // `awaitTurn` can grant the turn even though a stop was requested, if the caller was first in
    // line at that moment, so the token is checked again before the work starts.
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
    // Tickets are numbered under the lock, so turns are granted in order of arrival. The caller's
    // own ticket is in the list while it waits, which keeps `waiting_.front()` valid in the
    // condition below.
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
    // The wait condition has just shown that the front ticket is this caller's, and the lock is
    // still held, so no other caller can take the turn in between.
    waiting_.pop_front();
    decoding_ = true;
    return true;
}

void ImagePreviewDecoder::endTurn() {
    {
        const std::lock_guard lock(mutex_);
        decoding_ = false;
    }
    // All waiters are woken because only the one with the front ticket can go on; waking a single
    // one might pick another, which would go back to sleep and leave the queue standing.
    turnChanged_.notify_all();
}

} // namespace vandrel
