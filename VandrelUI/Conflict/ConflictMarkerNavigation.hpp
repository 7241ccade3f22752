#pragma once

#ifndef Q_MOC_RUN
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelUI/Conflict/ConflictDocumentTexts.hpp"
#include "VandrelUI/Conflict/ConflictMarkerIndex.hpp"
#endif

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace vandrel {

class RepositoryStoreScheduler;
class ScheduledCall;
class WorkerPool;

// A one-shot request to an editor to select a range of its text and scroll it into view. An editor
// applies each id once and ignores requests for another document.
struct ConflictMarkerReveal {
    std::uint64_t id = 0;
    RepositoryPath documentID{};
    ConflictTextRange range{};
    bool focusesEditor = false;

    friend bool operator==(const ConflictMarkerReveal&, const ConflictMarkerReveal&) = default;
};

// Keeps the marker index of the Result being edited current without blocking the main thread, steps
// through its marker lines and, for each step, asks the Result editor and (when the block is found
// exactly) the two source panes to reveal it. Scans and block location run on the worker pool; their
// results are applied only while the generation and the document still match. Main thread only.
class ConflictMarkerNavigation final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds editDebounce{100};

    ConflictMarkerNavigation(std::shared_ptr<RepositoryStoreScheduler> scheduler, WorkerPool& pool,
                             QObject* parent = nullptr);
    ~ConflictMarkerNavigation() override;

    const ConflictMarkerIndex& index() const noexcept { return index_; }
    bool isScanning() const noexcept { return isScanning_; }
    std::int64_t selectedLocation() const noexcept { return selectedLocation_; }
    // The caret of the Result editor lands here too.
    void setSelectedLocation(std::int64_t location);
    const std::optional<ConflictMarkerReveal>& reveal() const noexcept { return reveal_; }
    const std::optional<ConflictMarkerReveal>& oursReveal() const noexcept { return oursReveal_; }
    const std::optional<ConflictMarkerReveal>& theirsReveal() const noexcept { return theirsReveal_; }
    bool isAligningSources() const noexcept { return isAligningSources_; }
    bool hasExactSourceLocations() const noexcept { return hasExactSourceLocations_; }
    // The length of the markers Git wrote into the document's file.
    std::int64_t markerSize() const;

    // A new document is scanned at once; an edit of the same one 0.1 s after the last change, keeping
    // the old index and selection meanwhile.
    void update(const RepositoryPath& document, const QString& text,
                const std::shared_ptr<const ConflictDocumentTexts>& source);
    // Ends every running scan and alignment and drops the reveals; the document, its text, the index
    // and the selection stay.
    void stop();
    // Stops, and the next update opens its document afresh: scanned at once, and on the marker that was
    // chosen when it is the same file read again and that marker is still there, else on its first.
    void forgetDocument();
    void selectMarker(const ConflictMarkerIndex::Marker& marker, bool focusesEditor);
    void move(bool forward);
    bool canMovePrevious() const;
    bool canMoveNext() const;

signals:
    void changed();
    // A scan's index was applied, with the selection of a newly opened document's first marker: after
    // the `changed` of every field it set.
    void scanApplied();

private:
    // Finds the block of the marker at `location` in Ours and Theirs, for the reveal of `revision`.
    void alignSources(std::int64_t location, std::uint64_t revision);
    template <class Value>
    void assign(Value& field, Value value) {
        if (field == value) {
            return;
        }
        field = std::move(value);
        emit changed();
    }
    void startScan(std::uint64_t generation, bool documentChanged);
    void applyScan(std::uint64_t generation, const RepositoryPath& document, bool documentChanged,
                   ConflictMarkerIndex index, const QString& text);
    void cancelScan();
    void cancelSources();

    std::shared_ptr<RepositoryStoreScheduler> scheduler_;
    WorkerPool& pool_;

    ConflictMarkerIndex index_ = ConflictMarkerIndex::empty();
    bool isScanning_ = false;
    std::int64_t selectedLocation_ = -1;
    std::optional<ConflictMarkerReveal> reveal_;
    std::optional<ConflictMarkerReveal> oursReveal_;
    std::optional<ConflictMarkerReveal> theirsReveal_;
    bool isAligningSources_ = false;
    bool hasExactSourceLocations_ = false;

    QString text_;
    // The text `index_` was scanned from, while it belongs to the stored document.
    std::optional<QString> indexedText_;
    std::optional<RepositoryPath> documentID_;
    // The versions beside the Result, decoded where the document was read; shared with the alignment
    // tasks, which thus copy no version of the file.
    std::shared_ptr<const ConflictDocumentTexts> sourceTexts_;
    std::uint64_t generation_ = 0;
    std::uint64_t revealRevision_ = 0;
    // Set from the first update until `stop`, finished or not.
    bool hasScanTask_ = false;
    // The file forgotten last and the location of the marker chosen in it.
    std::optional<std::pair<RepositoryPath, std::int64_t>> forgottenPlace_;
    std::stop_source scanStop_;
    std::shared_ptr<ScheduledCall> scanDelay_;
    std::stop_source sourceStop_;
};

} // namespace vandrel
