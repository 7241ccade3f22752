/*
 * Scans an edited text for conflict markers in the background, selects one marker at a time and
 * lines it up with two other versions of the file. An update starts a scan, its result may select
 * a marker, and a selection starts an alignment. Worker lambdas get copies or shared pointers, so
 * the members are touched on the main thread alone. Two stop sources cancel scans and alignments
 * separately, while the generation and the reveal revision reject results that were already queued
 * when the state moved on.
 */
#include "VandrelUI/Conflict/ConflictMarkerNavigation.hpp"

#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Repository/RepositoryStoreScheduler.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>

namespace vandrel {

namespace {

// Runs `work` on the pool and hands its value to `apply` on the main thread while `owner` lives.
template <class Value, class Work, class Apply>
void runOffMainThread(WorkerPool& pool, QObject* owner, Work work, Apply apply) {
    pool.submit(
        [owner = QPointer<QObject>(owner), work = std::move(work), apply = std::move(apply)]() mutable {
            Value value = work();
            QCoreApplication* application = QCoreApplication::instance();
            // Without an application object there is nothing to deliver the call, so the value is
            // dropped.
            if (application == nullptr) {
                return;
            }
            // Queued to the application rather than the owner, which may be destroyed on the main
            // thread while the worker runs. The QPointer is tested inside the queued call, where
            // the destructor cannot run in between.
            QMetaObject::invokeMethod(
                application,
                [owner, apply = std::move(apply), value = std::move(value)]() mutable {
                    if (owner) {
                        apply(std::move(value));
                    }
                },
                Qt::QueuedConnection);
        });
}

} // namespace

ConflictMarkerNavigation::ConflictMarkerNavigation(std::shared_ptr<RepositoryStoreScheduler> scheduler,
                                                   WorkerPool& pool, QObject* parent)
    : QObject(parent), scheduler_(std::move(scheduler)), pool_(pool) {}

ConflictMarkerNavigation::~ConflictMarkerNavigation() {
    // The delayed call captures a bare `this`, so it has to be cancelled here; the QPointer guards
    // pool results alone.
    cancelScan();
    cancelSources();
}

std::int64_t ConflictMarkerNavigation::markerSize() const {
    return sourceTexts_ ? sourceTexts_->markerSize : defaultConflictMarkerSize;
}

// Moves the starting point of `move` without a reveal or an alignment. A location of 0 or more set
// during an opening scan also keeps `applyScan` from choosing a marker.
void ConflictMarkerNavigation::setSelectedLocation(std::int64_t location) {
    assign(selectedLocation_, location);
}

void ConflictMarkerNavigation::cancelScan() {
    // A requested stop cannot be withdrawn, so a fresh source replaces the old one: tokens handed
    // out earlier stay stopped, later ones start clear.
    scanStop_.request_stop();
    scanStop_ = std::stop_source();
    if (scanDelay_) {
        scanDelay_->cancel();
        scanDelay_.reset();
    }
}

void ConflictMarkerNavigation::cancelSources() {
    sourceStop_.request_stop();
    sourceStop_ = std::stop_source();
}

// Takes one of three paths: nothing changed, only the side versions changed, or a new scan. The
// first two require `hasScanTask_`, so after `stop` even an unchanged text is scanned again.
void ConflictMarkerNavigation::update(const RepositoryPath& document, const QString& text,
                                      const std::shared_ptr<const ConflictDocumentTexts>& source) {
    const bool sameDocument = documentID_ && *documentID_ == document;
    // A document read again with the same content keeps its texts.
    const bool sameSource = source == sourceTexts_;
    const auto markerSizeOf = [](const std::shared_ptr<const ConflictDocumentTexts>& texts) {
        return texts ? texts->markerSize : defaultConflictMarkerSize;
    };
    // Markers of another length make the kept index wrong, whatever the text.
    const bool sameMarkerSize = markerSizeOf(source) == markerSize();
    // Must run after `sameMarkerSize` is computed, because `markerSize()` reads the `sourceTexts_`
    // replaced here.
    const auto keepSource = [&] {
        if (!sameSource) {
            sourceTexts_ = source;
        }
    };
    if (sameDocument && text == text_ && sameSource && hasScanTask_) {
        return;
    }
    // `generation_` and a scan in progress are left alone on this path, so that scan's result is
    // still accepted.
    if (sameDocument && text == text_ && sameMarkerSize && hasScanTask_) {
        // Only the versions beside the Result were read again: the markers stand, and the selected one
        // is lined up in the new versions.
        keepSource();
        cancelSources();
        assign(oursReveal_, std::optional<ConflictMarkerReveal>());
        assign(theirsReveal_, std::optional<ConflictMarkerReveal>());
        assign(hasExactSourceLocations_, false);
        assign(isAligningSources_, false);
        if (reveal_) {
            alignSources(reveal_->range.location, revealRevision_);
        }
        return;
    }
    documentID_ = document;
    text_ = text;
    keepSource();
    // Without `indexedText_` the scan covers the whole text; a rescan would carry over markers
    // found with the old size.
    if (!sameMarkerSize) {
        indexedText_.reset();
    }
    ++generation_;
    cancelScan();
    assign(reveal_, std::optional<ConflictMarkerReveal>());
    cancelSources();
    assign(oursReveal_, std::optional<ConflictMarkerReveal>());
    assign(theirsReveal_, std::optional<ConflictMarkerReveal>());
    assign(hasExactSourceLocations_, false);
    assign(isAligningSources_, false);
    assign(isScanning_, true);
    // The -1 lets `applyScan` pick a marker. After `forgetDocument` the same path counts as new
    // too, since `documentID_` is empty.
    if (!sameDocument) {
        assign(selectedLocation_, std::int64_t{-1});
        assign(index_, ConflictMarkerIndex::empty());
        indexedText_.reset();
    }
    hasScanTask_ = true;
    startScan(generation_, !sameDocument);
}

void ConflictMarkerNavigation::startScan(std::uint64_t generation, bool documentChanged) {
    // Reads the members when it runs, not when it is scheduled. A later edit cancels the waiting
    // call, so edits from A to B to C within 100 ms give one scan of C, compared with A if A was
    // indexed last.
    const auto run = [this, generation, documentChanged] {
        scanDelay_.reset();
        const std::stop_token stop = scanStop_.get_token();
        runOffMainThread<ConflictMarkerIndex>(
            pool_, this,
            // An edit is scanned from the index of the text before it: only the lines it touched.
            [text = text_, before = indexedText_,
             previous = std::optional<ConflictMarkerIndex>(
                 !documentChanged && indexedText_ ? std::optional(index_) : std::nullopt),
             stop, markerSize = markerSize()] {
                if (previous && before) {
                    return ConflictMarkerIndex::rescan(*before, *previous, text,
                                                       ConflictMarkerIndex::unitLimit,
                                                       ConflictMarkerIndex::markerLimit, stop, markerSize);
                }
                return ConflictMarkerIndex::scan(text, ConflictMarkerIndex::unitLimit,
                                                 ConflictMarkerIndex::markerLimit, stop, markerSize);
            },
            [this, generation, document = *documentID_, documentChanged, text = text_,
             stop](ConflictMarkerIndex index) {
                // A stopped scan may return a truncated index, which must not replace the current
                // one. Stops are requested on the main thread as well, so none can slip in between
                // this test and `applyScan`.
                if (!stop.stop_requested()) {
                    applyScan(generation, document, documentChanged, std::move(index), text);
                }
            });
    };
    if (documentChanged) {
        run();
        return;
    }
    scanDelay_ = scheduler_->schedule(editDebounce, run);
}

void ConflictMarkerNavigation::applyScan(std::uint64_t generation, const RepositoryPath& document,
                                         bool documentChanged, ConflictMarkerIndex index, const QString& text) {
    if (generation != generation_ || !documentID_ || *documentID_ != document) {
        return;
    }
    // Set together with `index_`, because `rescan` needs an index that belongs to the text it is
    // given.
    indexedText_ = text;
    assign(index_, std::move(index));
    assign(isScanning_, false);
    // With markers at 40, 120 and 300, a remembered 120 is chosen again; a remembered 125 matches
    // none, so 40 is taken.
    if (documentChanged && selectedLocation_ < 0 && !index_.markers.empty()) {
        const auto& markers = index_.markers;
        auto chosen = markers.begin();
        if (forgottenPlace_ && forgottenPlace_->first == document) {
            const std::int64_t location = forgottenPlace_->second;
            const auto kept = std::find_if(markers.begin(), markers.end(), [&](const auto& marker) {
                return marker.range.location == location;
            });
            if (kept != markers.end()) {
                chosen = kept;
            }
        }
        // Dropped whether or not it matched, so it cannot steer a later opening.
        forgottenPlace_.reset();
        selectMarker(*chosen, false);
    }
    emit scanApplied();
}

void ConflictMarkerNavigation::stop() {
    // Rejects scan and alignment results already waiting in the main thread's queue.
    ++generation_;
    cancelScan();
    cancelSources();
    // The document, its text, index and selection stay: shown again, the same file is scanned again
    // as an edit of it is, and keeps the marker the user was on.
    hasScanTask_ = false;
    assign(reveal_, std::optional<ConflictMarkerReveal>());
    assign(oursReveal_, std::optional<ConflictMarkerReveal>());
    assign(theirsReveal_, std::optional<ConflictMarkerReveal>());
    assign(isAligningSources_, false);
    assign(isScanning_, false);
}

void ConflictMarkerNavigation::forgetDocument() {
    // Dropped and read again, as a section switch does with the shown file, it comes back where it was.
    if (documentID_ && selectedLocation_ >= 0) {
        // This may be a caret position from `setSelectedLocation`; it is restored only if a marker
        // starts exactly there.
        forgottenPlace_ = std::pair(*documentID_, selectedLocation_);
    } else {
        forgottenPlace_.reset();
    }
    stop();
    documentID_.reset();
    text_.clear();
    sourceTexts_.reset();
}

void ConflictMarkerNavigation::selectMarker(const ConflictMarkerIndex::Marker& marker, bool focusesEditor) {
    if (!documentID_) {
        return;
    }
    // A new revision makes choosing the same marker twice give an unequal reveal, so `assign`
    // still emits `changed`.
    const std::uint64_t revision = ++revealRevision_;
    assign(selectedLocation_, marker.range.location);
    assign(reveal_, std::optional(ConflictMarkerReveal{.id = revision,
                                                       .documentID = *documentID_,
                                                       .range = marker.range,
                                                       .focusesEditor = focusesEditor}));
    // Has to precede `alignSources`, which takes its token from the current `sourceStop_`.
    cancelSources();
    assign(oursReveal_, std::optional<ConflictMarkerReveal>());
    assign(theirsReveal_, std::optional<ConflictMarkerReveal>());
    assign(hasExactSourceLocations_, false);
    alignSources(marker.range.location, revision);
}

void ConflictMarkerNavigation::alignSources(std::int64_t location, std::uint64_t revision) {
    if (!sourceTexts_ || !documentID_) {
        return;
    }
    assign(isAligningSources_, true);
    const std::stop_token stop = sourceStop_.get_token();
    const std::uint64_t generation = generation_;
    runOffMainThread<ConflictBlockLocation>(
        pool_, this,
        [text = text_, location, texts = sourceTexts_, stop, markerSize = markerSize()] {
            // The empty result still reaches the main thread, where it ends the aligning state and
            // leaves both side reveals empty.
            if (!texts->working) {
                return ConflictBlockLocation{};
            }
            return locateConflictBlock(text, location, *texts->working, texts->ours, texts->theirs,
                                       ConflictMarkerIndex::unitLimit, stop, markerSize);
        },
        [this, generation, revision, document = *documentID_, stop](ConflictBlockLocation found) {
            // A rejected result leaves `isAligningSources_` alone: `update` or `stop` has already
            // cleared it, or a newer alignment owns it.
            if (stop.stop_requested() || generation != generation_ || revision != revealRevision_ ||
                !documentID_ || *documentID_ != document) {
                return;
            }
            const auto revealOf = [&](const std::optional<ConflictTextRange>& range) {
                return range ? std::optional(ConflictMarkerReveal{.id = revision,
                                                                  .documentID = document,
                                                                  .range = *range,
                                                                  .focusesEditor = false})
                             : std::nullopt;
            };
            assign(isAligningSources_, false);
            // A side found alone still gets its reveal below; the flag needs both.
            assign(hasExactSourceLocations_, found.ours.has_value() && found.theirs.has_value());
            assign(oursReveal_, revealOf(found.ours));
            assign(theirsReveal_, revealOf(found.theirs));
        });
}

void ConflictMarkerNavigation::move(bool forward) {
    // Until the scan is applied, `index_` may describe an earlier text whose locations no longer
    // fit.
    if (isScanning_) {
        return;
    }
    // The selection may lie between markers: with 40, 120 and 300 and a caret at 200, forward
    // gives 300 and backward 120.
    if (const auto marker = index_.adjacentMarker(selectedLocation_, forward)) {
        selectMarker(*marker, true);
    }
}

bool ConflictMarkerNavigation::canMovePrevious() const {
    return !isScanning_ && index_.adjacentMarker(selectedLocation_, false).has_value();
}

bool ConflictMarkerNavigation::canMoveNext() const {
    // With nothing selected the search starts at -1, so even a marker at location 0 counts as
    // next.
    return !isScanning_ && index_.adjacentMarker(selectedLocation_, true).has_value();
}

} // namespace vandrel

#include "moc_ConflictMarkerNavigation.cpp"
