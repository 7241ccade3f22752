#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/Runtime/PerformanceProbe.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

// What data a view is expected to show.
struct NativePresentationIdentity {
    // The repository snapshot generation shown; 0 where no snapshot is involved.
    std::uint64_t generation = 0;
    // The snapshot's publication revision, or a row publication counter.
    std::optional<std::uint64_t> publication;
    // Present for history measurements only.
    std::optional<HistoryScope> scope;

    friend bool operator==(const NativePresentationIdentity&, const NativePresentationIdentity&) = default;
};

// One measured interval from a trigger until the widget showing its result has really been drawn.
// Accepting the identity of the data to be shown issues a revision token; only a draw that reports
// the last token, while the identity still matches, finishes it as succeeded. Main thread only.
class NativePresentationMeasurement {
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    NativePresentationMeasurement(ConstructionKey, std::shared_ptr<PerformanceSpan> span);

    // None when the probe has no recorder. Without a correlation identifier the span gets a fresh one;
    // with another span's, it shares it.
    [[nodiscard]] static std::shared_ptr<NativePresentationMeasurement>
    begin(const PerformanceProbe& probe, PerformanceOperation operation, PerformanceStage stage,
          const std::optional<UUID>& correlationID);

    // Issues a new token unless this very identity is already accepted (then the token stays).
    void accept(const NativePresentationIdentity& identity, std::int64_t items);
    // Finishes as succeeded when the token is the accepted one and the identity still matches; answers
    // whether this call finished the span.
    bool finishIfCurrent(const UUID& revision, const NativePresentationIdentity& identity,
                         std::int64_t items);
    void finish(PerformanceOutcome outcome);

    const PerformanceSpan& span() const { return *span_; }
    bool isFinished() const { return span_->isFinished(); }
    const std::optional<UUID>& acceptedRevision() const { return acceptedRevision_; }
    const std::optional<NativePresentationIdentity>& acceptedIdentity() const { return acceptedIdentity_; }
    std::int64_t acceptedItems() const { return acceptedItems_; }

private:
    std::shared_ptr<PerformanceSpan> span_;
    std::optional<UUID> acceptedRevision_;
    std::optional<NativePresentationIdentity> acceptedIdentity_;
    std::int64_t acceptedItems_ = 0;
};

// Whether the widget is really on screen: in a shown, exposed, not minimised window, shown itself with
// all its ancestors, and with a visible area of some width and height.
bool nativeViewIsVisiblyPresented(const QWidget* view);

// A transparent overlay that takes no clicks, laid over the widget whose drawing is measured: whenever
// it is painted while visibly presented, it reports the token it carries. Repeated reports are harmless,
// since a finished span ignores them.
class NativePresentationObserverView final : public QWidget {
    Q_OBJECT
public:
    using Observe = std::function<void(const UUID&)>;

    // Covers `observed` and follows its size.
    explicit NativePresentationObserverView(QWidget* observed);

    void setRevision(std::optional<UUID> revision, Observe observe);
    void dismantle() { setRevision(std::nullopt, {}); }
    const std::optional<UUID>& revision() const { return revision_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<UUID> revision_;
    Observe observe_;
};

} // namespace vandrel
