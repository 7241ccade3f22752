#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <optional>

class QWindow;

namespace vandrel {

// Keeps a window from learning that the pointer came into it until the window draws its first frame.
// While a window knows the pointer is inside, every widget shown in it asks the display server where the
// pointer is, each a round trip; a window filled in while its drawing is held shows many. The entry is
// handed on as it came just before the first frame is drawn, so that frame shows what lies under the
// pointer. A pointer that leaves meanwhile takes its entry with it; any other pointer event ends the
// hold, its entry handed on first. Main thread only.
class PointerEntryHold final : public QObject {
    Q_OBJECT

public:
    // Holds the entries `window` is sent from now on.
    explicit PointerEntryHold(QWindow* window, QObject* parent = nullptr);
    ~PointerEntryHold() override;
    PointerEntryHold(const PointerEntryHold&) = delete;
    PointerEntryHold& operator=(const PointerEntryHold&) = delete;

    // The window's next frame is its first: a held entry reaches the window just before it, and the
    // hold ends.
    void releaseBeforeNextFrame();
    // Whether the hold still watches the window.
    bool isHolding() const noexcept { return watching_; }
    // Whether an entry waits to be handed on.
    bool holdsEntry() const noexcept { return entry_.has_value(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointF position;
        QPointF globalPosition;
    };

    void end();
    // Ends the hold and sends the window the entry held, if any.
    void handOn();

    QPointer<QWindow> window_;
    std::optional<Entry> entry_;
    bool watching_ = false;
    bool releasing_ = false;
};

} // namespace vandrel
