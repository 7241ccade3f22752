#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/FilePreview.hpp"
#include "VandrelUI/Diff/FilePreviewFamily.hpp"
#include "VandrelUI/Diff/ImagePreviewDecoder.hpp"

#include <QObject>
#include <QUuid>
#include <array>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vandrel {

class WorkerPool;

// Which version of the file the canvas shows. Text forms by rawValue, enumerationFromRawValue and
// allCases.
enum class ImagePreviewVersion { before, after };

constexpr auto rawValueTable(ImagePreviewVersion) {
    using enum ImagePreviewVersion;
    return std::array{
        std::pair{before, std::string_view("before")},
        std::pair{after, std::string_view("after")},
    };
}

// What the canvas draws behind the picture.
enum class ImagePreviewBackground { checkerboard, light, dark };

constexpr auto rawValueTable(ImagePreviewBackground) {
    using enum ImagePreviewBackground;
    return std::array{
        std::pair{checkerboard, std::string_view("checkerboard")},
        std::pair{light, std::string_view("light")},
        std::pair{dark, std::string_view("dark")},
    };
}

// The zoom the user chose: a scale of their own (1.0 is 100 %), the canvas's fit, or 100 %.
struct ImagePreviewZoom {
    struct Custom {
        double scale = 1.0;
        // Scales by ==, so a NaN scale equals nothing, itself included.
        friend bool operator==(const Custom&, const Custom&) = default;
    };
    struct Fit {
        friend bool operator==(const Fit&, const Fit&) = default;
    };
    struct Actual {
        friend bool operator==(const Actual&, const Actual&) = default;
    };

    using Value = std::variant<Custom, Fit, Actual>;
    Value value{Fit{}};

    static ImagePreviewZoom custom(double scale) { return {Custom{scale}}; }
    static ImagePreviewZoom fit() { return {Fit{}}; }
    static ImagePreviewZoom actual() { return {Actual{}}; }

    bool isFit() const noexcept { return std::holds_alternative<Fit>(value); }
    bool isActual() const noexcept { return std::holds_alternative<Actual>(value); }
    // The scale of a custom zoom; none for fit and actual.
    std::optional<double> customScale() const noexcept {
        const auto* custom = std::get_if<Custom>(&value);
        return custom != nullptr ? std::optional<double>(custom->scale) : std::nullopt;
    }

    friend bool operator==(const ImagePreviewZoom&, const ImagePreviewZoom&) = default;
};

// The state of one version: decoded, not previewable (with the sentence that says why), not in this
// version of the file, or being decoded.
struct ImagePreviewLoadState {
    struct Ready {
        DecodedImagePreview preview;
    };
    struct Unavailable {
        std::string message;
    };
    struct Absent {};
    struct Loading {};

    using Value = std::variant<Ready, Unavailable, Absent, Loading>;
    Value value{Absent{}};

    static ImagePreviewLoadState ready(DecodedImagePreview preview) { return {Ready{std::move(preview)}}; }
    static ImagePreviewLoadState unavailable(std::string message) {
        return {Unavailable{std::move(message)}};
    }
    static ImagePreviewLoadState absent() { return {Absent{}}; }
    static ImagePreviewLoadState loading() { return {Loading{}}; }

    bool isAbsent() const noexcept { return std::holds_alternative<Absent>(value); }
    bool isLoading() const noexcept { return std::holds_alternative<Loading>(value); }
    // The decoded preview of a ready side; null otherwise.
    const DecodedImagePreview* readyPreview() const noexcept {
        const auto* ready = std::get_if<Ready>(&value);
        return ready != nullptr ? &ready->preview : nullptr;
    }
    // The sentence of an unavailable side; null otherwise.
    const std::string* unavailableMessage() const noexcept {
        const auto* unavailable = std::get_if<Unavailable>(&value);
        return unavailable != nullptr ? &unavailable->message : nullptr;
    }
};

// The before and after pictures of the one image or SVG file under review, with the side, zoom and
// background the canvas shows them at. Main thread only. The sides are decoded one after the other on
// the worker pool; a decode that ends after the store moved to another snapshot, was reset, closed or
// destroyed changes nothing.
class RepositoryImagePreviewStore final : public QObject {
    Q_OBJECT

public:
    // The bounds `zoomBy` keeps a scale within (a scale already outside is never moved back in), and
    // the factors of the options menu's zoom in and zoom out.
    static constexpr double minimumZoomScale = 0.05;
    static constexpr double maximumZoomScale = 8.0;
    static constexpr double zoomInFactor = 1.25;
    static constexpr double zoomOutFactor = 0.8;

    // The decoder is shared (normally ImagePreviewDecoder::shared()); the pool must outlive the
    // store's work, the shared pool when null.
    explicit RepositoryImagePreviewStore(std::shared_ptr<ImagePreviewDecoder> decoder,
                                         WorkerPool* pool = nullptr, QObject* parent = nullptr);
    // Stops the running decode.
    ~RepositoryImagePreviewStore() override;

    const std::optional<FilePreviewSnapshot>& snapshot() const noexcept { return snapshot_; }
    const ImagePreviewLoadState& before() const noexcept { return before_; }
    const ImagePreviewLoadState& after() const noexcept { return after_; }
    ImagePreviewVersion version() const noexcept { return version_; }
    ImagePreviewBackground background() const noexcept { return background_; }
    const ImagePreviewZoom& zoom() const noexcept { return zoom_; }
    double effectiveZoom() const noexcept { return effectiveZoom_; }
    // True when some side is ready and no ready side is a reduced-resolution preview.
    bool canShowActualSize() const;

    // Shows the snapshot and decodes its sides, unless it has the identity of the one shown. Another
    // file (either side's path changed) returns to fit and the after side; a deleted file opens on
    // its before side.
    void load(const FilePreviewSnapshot& snapshot);
    // Forgets the snapshot and stops decoding: both sides absent, fit, the after side. The background
    // and the effective zoom stay.
    void reset();
    // Multiplies the current scale by `factor` into a custom zoom, within the zoom bounds.
    void zoomBy(double factor);

    // Store the value as given; only a different value is announced.
    void setVersion(ImagePreviewVersion version);
    void setBackground(ImagePreviewBackground background);
    void setZoom(const ImagePreviewZoom& zoom);
    // The scale the canvas last drew at (the fit scale under fit).
    void setEffectiveZoom(double scale);

    // Resets the store for good: `load` does nothing afterwards. The owning review calls it when it
    // closes.
    void close();
    bool isClosed() const noexcept { return closed_; }

signals:
    // Any value the preview surface shows changed.
    void changed();

private:
    // One side's decode ended under `generation`: applied only while nothing moved the store on.
    void finishSide(ImagePreviewVersion side, ImagePreviewLoadState state, const QUuid& generation,
                    const std::stop_token& stop);
    void cancelTask();

    std::optional<FilePreviewSnapshot> snapshot_;
    ImagePreviewLoadState before_;
    ImagePreviewLoadState after_;
    ImagePreviewVersion version_ = ImagePreviewVersion::after;
    ImagePreviewBackground background_ = ImagePreviewBackground::checkerboard;
    ImagePreviewZoom zoom_;
    double effectiveZoom_ = 1.0;
    // The running load's cancellation; none before the first load.
    std::optional<std::stop_source> task_;
    // Replaced by every load that starts work and by every reset, so that a late decode is dropped.
    QUuid generation_ = QUuid::createUuid();
    std::shared_ptr<ImagePreviewDecoder> decoder_;
    WorkerPool* pool_ = nullptr;
    bool closed_ = false;
};

} // namespace vandrel
