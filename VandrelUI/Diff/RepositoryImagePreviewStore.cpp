/*
 * Tracks what each side of a before-and-after picture view can show and decodes the pictures away
 * from the calling thread. A load first gives both sides a starting state, then hands one job with
 * its own values to the pool, and the job posts each finished side back through the application's
 * event loop. Two marks tie a result to its load: the stop token ends work early, and the
 * generation is compared when the result arrives. View settings change apart from decoding and are
 * announced by the same signal.
 */
#include "VandrelUI/Diff/RepositoryImagePreviewStore.hpp"

#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <cmath>
#include <exception>

namespace vandrel {

namespace {

// Loading is given to exactly the sides that `sidesToDecode` picks. If the two tests drifted
// apart, a side could wait in loading with no decode to end it.
ImagePreviewLoadState initialState(const FilePreviewContent& content) {
    if (std::holds_alternative<FilePreviewContent::Data>(content.value)) {
        return ImagePreviewLoadState::loading();
    }
    if (const auto* unavailable = std::get_if<FilePreviewContent::Unavailable>(&content.value)) {
        return ImagePreviewLoadState::unavailable(unavailable->reason);
    }
    return ImagePreviewLoadState::absent();
}

// One side to decode: its bytes and its path as text.
struct PendingSide {
    ImagePreviewVersion version;
    ByteBuffer bytes;
    std::string path;
};

std::vector<PendingSide> sidesToDecode(const FilePreviewSnapshot& snapshot) {
    std::vector<PendingSide> sides;
    // The pairs hold pointers, so building this list copies neither side. Before comes first and
    // is therefore decoded first.
    for (const auto& [version, side] : {std::pair{ImagePreviewVersion::before, &snapshot.before},
                                        std::pair{ImagePreviewVersion::after, &snapshot.after}}) {
        if (const auto* data = std::get_if<FilePreviewContent::Data>(&side->content.value)) {
            sides.push_back(PendingSide{.version = version,
                                        .bytes = data->bytes,
                                        .path = side->path ? side->path->text() : std::string()});
        }
    }
    return sides;
}

} // namespace

RepositoryImagePreviewStore::RepositoryImagePreviewStore(std::shared_ptr<ImagePreviewDecoder> decoder,
                                                         WorkerPool* pool, QObject* parent)
    : QObject(parent), decoder_(std::move(decoder)), pool_(pool != nullptr ? pool : &WorkerPool::shared()) {}

RepositoryImagePreviewStore::~RepositoryImagePreviewStore() {
    // Only asks the job to stop and does not wait for it. A result already posted finds its
    // guarded pointer null and is dropped.
    cancelTask();
}

bool RepositoryImagePreviewStore::canShowActualSize() const {
    bool anyReady = false;
    // One reduced side is enough for false: a 4000 by 3000 picture decoded to 2000 by 1500 rules
    // it out even when the other side is full size. A side that is not ready has no say.
    for (const ImagePreviewLoadState* state : {&before_, &after_}) {
        if (const DecodedImagePreview* preview = state->readyPreview()) {
            anyReady = true;
            if (preview->image.width() < preview->originalWidth ||
                preview->image.height() < preview->originalHeight) {
                return false;
            }
        }
    }
    return anyReady;
}

void RepositoryImagePreviewStore::cancelTask() {
    if (task_) {
        task_->request_stop();
    }
}

void RepositoryImagePreviewStore::load(const FilePreviewSnapshot& snapshot) {
    if (closed_) {
        return;
    }
    // A decode in progress goes on undisturbed here, and a side that failed is not tried again;
    // after a reset the same identity loads afresh.
    if (snapshot_ && snapshot_->identity == snapshot.identity) {
        // The same versions under other captions: only the captions change.
        if (snapshot_->before.label != snapshot.before.label ||
            snapshot_->after.label != snapshot.after.label) {
            snapshot_->before.label = snapshot.before.label;
            snapshot_->after.label = snapshot.after.label;
            emit changed();
        }
        return;
    }
    cancelTask();
    generation_ = QUuid::createUuid();
    // Compared before `snapshot_` is overwritten below, since afterwards the paths would always
    // match.
    const bool pathsChanged = !snapshot_ || snapshot_->before.path != snapshot.before.path ||
                              snapshot_->after.path != snapshot.after.path;
    if (pathsChanged) {
        zoom_ = ImagePreviewZoom::fit();
        version_ = ImagePreviewVersion::after;
    }
    snapshot_ = snapshot;
    before_ = initialState(snapshot.before.content);
    after_ = initialState(snapshot.after.content);
    // Applies with unchanged paths too, so an earlier choice of after gives way once that side is
    // absent. The reverse is not done: a chosen before side stays chosen even when it is absent.
    if (after_.isAbsent() && version_ == ImagePreviewVersion::after) {
        // A deleted file opens on its last version.
        version_ = ImagePreviewVersion::before;
    }
    // The snapshot and both sides were assigned, so there is always something to announce.
    emit changed();

    std::stop_source stop;
    // Replaces the previous stop source, which has to be stopped by now because the store keeps no
    // other handle to it.
    task_ = stop;
    std::vector<PendingSide> sides = sidesToDecode(snapshot);
    if (sides.empty()) {
        return;
    }
    // The job shares ownership of the decoder, so decoding can finish after the store is gone. The
    // worker only passes `owner` along; it is read in the posted call.
    pool_->submit([owner = QPointer<RepositoryImagePreviewStore>(this), decoder = decoder_,
                   sides = std::move(sides), generation = generation_, stop = stop.get_token()]() {
        // One side after the other, so that a review holds at most one turn at the decoder.
        for (const PendingSide& side : sides) {
            if (stop.stop_requested()) {
                return;
            }
            ImagePreviewLoadState state;
            try {
                state = ImagePreviewLoadState::ready(decoder->decode(side.bytes, side.path, stop));
            } catch (const CancellationError&) {
                // Ends the whole job and posts nothing, because the load or reset that asked for
                // the stop sets both sides itself. Caught ahead of the general handlers, which
                // would turn a cancellation into an error sentence.
                return;
            } catch (const std::exception& error) {
                // A failure belongs to its own side, and the loop goes on to the next one.
                state = ImagePreviewLoadState::unavailable(error.what());
            } catch (...) {
                state = ImagePreviewLoadState::unavailable(
                    std::string(ImagePreviewError(ImagePreviewError::Kind::renderFailed).what()));
            }
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) {
                return;
            }
            // The application is the context object, not the store, which the main thread may be
            // destroying at this moment. The queued call runs on the application's thread, where
            // the store can be checked and used without a race.
            QMetaObject::invokeMethod(
                application,
                [owner, decoded = side.version, state = std::move(state), generation, stop]() mutable {
                    if (RepositoryImagePreviewStore* store = owner.data()) {
                        store->finishSide(decoded, std::move(state), generation, stop);
                    }
                },
                Qt::QueuedConnection);
        }
    });
}

void RepositoryImagePreviewStore::finishSide(ImagePreviewVersion side, ImagePreviewLoadState state,
                                             const QUuid& generation, const std::stop_token& stop) {
    // The store may have moved on while the call waited in the event queue, so the test is made
    // here and not only in the worker. Without it a late picture would replace a side of the newer
    // snapshot.
    if (stop.stop_requested() || closed_ || generation != generation_) {
        return;
    }
    (side == ImagePreviewVersion::before ? before_ : after_) = std::move(state);
    emit changed();
}

void RepositoryImagePreviewStore::reset() {
    cancelTask();
    // A new generation also rejects results that were posted before the stop was requested.
    generation_ = QUuid::createUuid();
    snapshot_.reset();
    before_ = ImagePreviewLoadState::absent();
    after_ = ImagePreviewLoadState::absent();
    zoom_ = ImagePreviewZoom::fit();
    version_ = ImagePreviewVersion::after;
    emit changed();
}

void RepositoryImagePreviewStore::close() {
    if (closed_) {
        return;
    }
    reset();
    closed_ = true;
}

void RepositoryImagePreviewStore::zoomBy(double factor) {
    // Only a real enlargement or reduction zooms: a NaN or non-positive factor would leave a zoom that
    // no later factor can bring back.
    if (!std::isfinite(factor) || factor <= 0) {
        return;
    }
    // Stays 1.0 for the actual-size zoom. Under fit the scale last drawn is the start, so fit at
    // 0.4 times 1.25 becomes a custom 0.5.
    double current = 1.0;
    if (const std::optional<double> scale = zoom_.customScale()) {
        current = *scale;
    } else if (zoom_.isFit()) {
        current = effectiveZoom_;
    }
    // A canvas that has not drawn yet (or drew into no room) reports 0 or NaN as its fit scale, from
    // which no factor would ever zoom.
    if (!std::isfinite(current) || current <= 0) {
        current = 1.0;
    }
    // The bounds widen to take in the current scale, so zooming never jumps. From a fit scale of
    // 0.02, zooming in by 1.25 gives 0.025, while zooming out by 0.8 stays at 0.02 instead of
    // leaping up to 0.05.
    const double lower = std::min(current, minimumZoomScale);
    const double upper = std::max(current, maximumZoomScale);
    double scale = current * factor;
    if (scale < lower) {
        scale = lower;
    }
    if (scale > upper) {
        scale = upper;
    }
    // At a bound a custom zoom comes out equal and is not announced, while fit still turns into a
    // custom zoom of the same scale.
    setZoom(ImagePreviewZoom::custom(scale));
}

void RepositoryImagePreviewStore::setVersion(ImagePreviewVersion version) {
    if (version == version_) {
        return;
    }
    version_ = version;
    emit changed();
}

void RepositoryImagePreviewStore::setBackground(ImagePreviewBackground background) {
    if (background == background_) {
        return;
    }
    background_ = background;
    emit changed();
}

void RepositoryImagePreviewStore::setZoom(const ImagePreviewZoom& zoom) {
    // The kind counts as well as the scale: custom 1.0 and actual are different zooms.
    if (zoom == zoom_) {
        return;
    }
    zoom_ = zoom;
    emit changed();
}

void RepositoryImagePreviewStore::setEffectiveZoom(double scale) {
    // NaN never equals the stored value, so it is stored and announced like any new scale.
    if (scale == effectiveZoom_) {
        return;
    }
    effectiveZoom_ = scale;
    emit changed();
}

} // namespace vandrel

#include "moc_RepositoryImagePreviewStore.cpp"
