#pragma once

#include <QColor>
#include <QFont>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <vector>

// A paint device that draws nothing and keeps what was painted on it: each text run with the point it
// starts at, its font and colour, and how many shapes (paths, lines, ellipses, rectangles, polygons)
// were drawn. A delegate painted onto it shows which texts a row really draws, elided or whole, and
// whether it drew a symbol.
namespace vandrel::testing {

class PaintedTextRecorder final : public QPaintDevice {
public:
    struct Text {
        QString text;
        QPointF origin;
        // The font and the pen's colour it was drawn in.
        QFont font;
        QColor colour;
    };

    explicit PaintedTextRecorder(QSize size) : size_(size) {}

    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<Text>& texts() const noexcept { return engine_.texts; }
    int shapeCount() const noexcept { return engine_.shapes; }
    bool hasText(const QString& text) const {
        for (const Text& drawn : engine_.texts) {
            if (drawn.text == text) {
                return true;
            }
        }
        return false;
    }
    // The first text that begins with `prefix`, or an empty one.
    Text textStartingWith(const QString& prefix) const {
        for (const Text& drawn : engine_.texts) {
            if (drawn.text.startsWith(prefix)) {
                return drawn;
            }
        }
        return {};
    }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmWidthMM:
            return size_.width() * 254 / 960;
        case PdmHeightMM:
            return size_.height() * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & QPaintEngine::DirtyTransform) {
                transform_ = state.transform();
            }
            if (state.state() & QPaintEngine::DirtyPen) {
                pen_ = state.pen().color();
            }
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawTextItem(const QPointF& origin, const QTextItem& item) override {
            texts.push_back({item.text(), transform_.map(origin), item.font(), pen_});
        }
        void drawPath(const QPainterPath&) override { ++shapes; }
        void drawLines(const QLineF*, int count) override { shapes += count; }
        void drawLines(const QLine*, int count) override { shapes += count; }
        void drawEllipse(const QRectF&) override { ++shapes; }
        void drawEllipse(const QRect&) override { ++shapes; }
        void drawRects(const QRectF*, int count) override { shapes += count; }
        void drawRects(const QRect*, int count) override { shapes += count; }
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override { ++shapes; }
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override { ++shapes; }
        Type type() const override { return QPaintEngine::User; }

        std::vector<Text> texts;
        int shapes = 0;

    private:
        QTransform transform_;
        // A painter's pen starts black, and only a changed pen is reported.
        QColor pen_ = QColor(Qt::black);
    };

    QSize size_;
    mutable Engine engine_;
};

} // namespace vandrel::testing
