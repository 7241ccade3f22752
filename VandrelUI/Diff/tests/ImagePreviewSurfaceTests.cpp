/*
 * Pictures and SVGs are committed to a temporary repository, read back through the session as a
 * preview snapshot and loaded into a store, and the widgets built over that store are then checked
 * for geometry, texts, accessibility and pixels. The store is the shared state: zoom, version and
 * background set by a command or a click land in it, and the surface, its canvases and the options
 * button show what it holds. The canvas tests skip the repository and hand a canvas a bitmap of
 * noise, because they compare what a pan leaves on screen with a fresh draw of the same place.
 * Nearly every step that waits on decoding, layout or painting polls with a bounded wait, so a
 * check made before that wait could read an earlier state.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/ImagePreviewDecoder.hpp"
#include "VandrelUI/Diff/ImagePreviewSurface.hpp"
#include "VandrelUI/Diff/RepositoryImagePreviewStore.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/tests/AccessibleTreeTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <QAction>
#include <QBoxLayout>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>
#include <optional>

// The image preview surface offscreen, over previews that the real session read from commits of a real
// repository and the real decoder decoded.
namespace vandrel {
namespace image_preview_surface_tests {

using store_testing::CountingExecutor;
using store_testing::openSession;
using testing::eventually;
using testing::TemporaryRepository;

// Encodes into memory: the buffer writes straight into `bytes`, so the array is complete once
// `save` returns. The string serves as a byte container here, and zero bytes inside the PNG are
// kept because its length travels with it.
std::string png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A picture with transparent corners, a gradient disc and a bar, so that both versions differ visibly.
QImage artwork(int width, int height, QColor tint, bool withBar) {
    // A QImage made from a size has undefined pixels, so the transparent fill must come before the
    // painter. Without it the corners outside the disc would hold leftover memory and differ from
    // run to run.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The centre lies off the middle, which gives the disc a lit side: for 40 × 30 it is at (16,
    // 12) with a radius of 18, from the lighter tint at the centre to the plain tint at the rim.
    QRadialGradient gradient(width * 0.4, height * 0.4, std::min(width, height) * 0.6);
    gradient.setColorAt(0, tint.lighter(160));
    gradient.setColorAt(1, tint);
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(width * 0.1, height * 0.1, width * 0.8, height * 0.8));
    if (withBar) {
        // The bar is scaled with the picture: at 60 × 40 it starts at (9, 28) and is 42 wide and
        // 4.8 high. Being partly transparent, it lets the disc show through.
        painter.setBrush(QColor(40, 40, 40, 200));
        painter.drawRoundedRect(QRectF(width * 0.15, height * 0.7, width * 0.7, height * 0.12), 6, 6);
    }
    return image;
}

// Gives a test its own repository, session and store. GoogleTest builds a new fixture object for
// each test, so a zoom, version or background chosen in one does not reach the next. Surfaces and
// options are locals of the test bodies and take the store by reference, so they are gone before
// the fixture's members are.
class ImagePreviewSurfaceTests : public ::testing::Test {
protected:
    ImagePreviewSurfaceTests()
        : repository_(TemporaryRepository::create()),
          session_(openSession(repository_, std::make_shared<CountingExecutor>(repository_))) {}
    // Closes the session while the repository still exists; the members are destroyed only after
    // this body, the store first and the repository last.
    ~ImagePreviewSurfaceTests() override { session_->close(); }

    // The preview of `path` between two commits, or of a root commit when `parent` is empty.
    FilePreviewSnapshot preview(const std::string& parent, const std::string& commit,
                                const std::string& path) {
        // An empty `parent` becomes no parent at all rather than an object ID with empty text,
        // which is how a test asks for a file added in a root commit.
        return session_->readFilePreview(FilePreviewRequest{
            .comparison = DiffComparison{DiffComparison::Commit{
                .parent = parent.empty() ? std::nullopt : std::optional(GitObjectID{parent}),
                .commit = GitObjectID{commit}}},
            .path = RepositoryPath::fromText(path)});
    }

    // Loads the preview and waits until no side is loading.
    void load(const FilePreviewSnapshot& snapshot) {
        // Done means only that neither side is still loading: a side may end up ready, absent or
        // refused, so tests that need a bitmap check for it themselves. A fatal assertion in this
        // helper ends the helper and not the test that called it.
        store_.load(snapshot);
        ASSERT_TRUE(eventually([&] { return !store_.before().isLoading() && !store_.after().isLoading(); }));
    }

    // A modified picture: 40 × 30 before, 60 × 40 after.
    FilePreviewSnapshot changedPicture() {
        // Both commits write the same path, so the comparison between them is a modification with
        // a picture on either side. The sizes differ so that a test can tell from the pixel
        // dimensions which version a pane describes.
        const std::string first = repository_.commitFile(
            "art/logo.png", png(artwork(40, 30, QColor(200, 60, 60), false)), "Add logo");
        const std::string second = repository_.commitFile(
            "art/logo.png", png(artwork(60, 40, QColor(40, 110, 210), true)), "Recolour logo");
        return preview(first, second, "art/logo.png");
    }

    // The order of these members matters: the session is opened from the repository, so the
    // repository must be declared first, which also makes it the last to be destroyed.
    TemporaryRepository repository_;
    std::shared_ptr<RepositorySession> session_;
    RepositoryImagePreviewStore store_{std::make_shared<ImagePreviewDecoder>(true, 1 << 24)};
};

// A side named by a reference keeps its "&" as a character on the version picker.
TEST_F(ImagePreviewSurfaceTests, TheVersionPickerShowsAReferenceNamedSideAsItIs) {
    // The label is replaced in the snapshot before it is loaded, so a reference name can be tested
    // without creating that reference in the repository.
    FilePreviewSnapshot snapshot = changedPicture();
    snapshot.before.label = "refs/heads/art&design \u00B7 1a2b3c4d";
    load(snapshot);
    ImagePreviewSurface surface(store_);
    surface.resize(600, 400);
    surface.show();
    auto* pickBefore = surface.findChild<QToolButton*>("vandrel.imagePreview.versionPicker.before");
    ASSERT_NE(pickBefore, nullptr);
    // In a button's text Qt takes a single "&" as the mark of a keyboard mnemonic and swallows it.
    // Doubled, as in "art&&design", it is drawn as one "&", so the expected string is the escaped
    // form and not the label itself.
    EXPECT_EQ(pickBefore->text(), QStringLiteral("refs/heads/art&&design \u00B7 1a2b3c4d"));
}

// A side name wider than its pane or its picker segment keeps both ends, cut in the middle, and its help
// gives it whole.
TEST_F(ImagePreviewSurfaceTests, ALongSideNameIsCutInItsMiddleAndGivenWholeAsHelp) {
    FilePreviewSnapshot snapshot = changedPicture();
    // The name has 107 characters: 28 before the run of x, the 60 x, and 19 after it. Its two ends
    // are distinctive while the middle is uniform, so a cut at either end would be noticed.
    const std::string name =
        "refs/remotes/origin/feature/" + std::string(60, 'x') + "/the-end \u00B7 1a2b3c4d";
    snapshot.after.label = name;
    load(snapshot);
    ImagePreviewSurface surface(store_);
    const QString whole = QString::fromStdString(name);
    // The whole name would pass the checks on its start and end too, so the text must also differ
    // from it and contain the ellipsis U+2026. Together the four conditions accept only a name
    // shortened somewhere between its ends.
    const auto isCut = [&](const QString& shown) {
        return shown != whole && shown.startsWith(QStringLiteral("refs/remotes/")) &&
               shown.endsWith(QStringLiteral(" \u00B7 1a2b3c4d")) && shown.contains(QChar(0x2026));
    };

    // At 700 the surface is wide enough for two panes, so the pane title is the place where the
    // name is cut.
    surface.resize(700, 400);
    surface.show();
    const auto* title = surface.findChild<QLabel*>("vandrel.imagePreview.after.title");
    ASSERT_NE(title, nullptr);
    // The title is cut to the width the layout gives it, so nothing about its text is checked
    // while it still has no width.
    ASSERT_TRUE(eventually([&] { return title->width() > 0; }));
    EXPECT_TRUE(isCut(title->text())) << title->text().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());
    EXPECT_EQ(title->toolTip(), whole);

    // Below 680 the surface shows one pane and the picker, so the same name must now fit a picker
    // segment. Waiting for less than 250, half of the 500, keeps the check from running on a width
    // from before the layout.
    surface.resize(500, 400);
    auto* pickAfter = surface.findChild<QToolButton*>("vandrel.imagePreview.versionPicker.after");
    ASSERT_NE(pickAfter, nullptr);
    ASSERT_TRUE(eventually([&] { return pickAfter->isVisible() && pickAfter->width() < 250; }));
    EXPECT_TRUE(isCut(pickAfter->text())) << pickAfter->text().toStdString();
    EXPECT_LE(pickAfter->fontMetrics().horizontalAdvance(pickAfter->text()), pickAfter->width());
    EXPECT_EQ(pickAfter->toolTip(), whole);
}

// Checks both sides of the boundary: 680 is the first width with two panes, and 679 the last with
// one. The switch must not rebuild anything, which the canvas pointer taken along the way proves.
TEST_F(ImagePreviewSurfaceTests, AChangedPictureShowsSideBySideFrom680AndOnePaneWithThePickerBelow) {
    load(changedPicture());
    ASSERT_NE(store_.before().readyPreview(), nullptr);
    ASSERT_NE(store_.after().readyPreview(), nullptr);
    ImagePreviewSurface surface(store_);
    surface.resize(680, 400);
    surface.show();
    EXPECT_TRUE(surface.isPaneShown(ImagePreviewVersion::before));
    EXPECT_TRUE(surface.isPaneShown(ImagePreviewVersion::after));
    // `isVisibleTo` asks whether the picker would show whenever the surface does, so the answer
    // depends on the surface's own choice and not on the state of the window.
    EXPECT_FALSE(surface.versionPicker()->isVisibleTo(&surface));
    // The two panes together are one pixel short of the 680, and that pixel lies between them. A
    // wider gap or an overlap would change the sum.
    EXPECT_EQ(surface.pane(ImagePreviewVersion::before)->width() +
                  surface.pane(ImagePreviewVersion::after)->width(),
              679);
    const auto* details = surface.findChild<QLabel*>("vandrel.imagePreview.after.details");
    ASSERT_NE(details, nullptr);
    // Only the start and the end are compared. The start proves that the pane describes the later
    // version, 60 × 40, and not the earlier 40 × 30.
    EXPECT_TRUE(details->text().startsWith(QStringLiteral("60 \u00D7 40 \u00B7 ")))
        << details->text().toStdString();
    EXPECT_TRUE(details->text().endsWith(QStringLiteral(" \u00B7 PNG")));
    EXPECT_EQ(details->textFormat(), Qt::PlainText);

    // One pixel narrower, the pane left is the later version, although nothing has chosen a
    // version yet.
    surface.resize(679, 400);
    EXPECT_FALSE(surface.isPaneShown(ImagePreviewVersion::before));
    EXPECT_TRUE(surface.isPaneShown(ImagePreviewVersion::after));
    EXPECT_EQ(surface.pane(ImagePreviewVersion::after)->width(), 679);
    EXPECT_TRUE(surface.versionPicker()->isVisibleTo(&surface));
    // The hidden pane keeps its canvas.
    ImagePreviewCanvas* beforeCanvas = surface.canvas(ImagePreviewVersion::before);
    auto* pickBefore = surface.findChild<QToolButton*>("vandrel.imagePreview.versionPicker.before");
    ASSERT_NE(pickBefore, nullptr);
    EXPECT_EQ(pickBefore->text().toStdString(), store_.snapshot()->before.label);
    // The click goes the full way round: the button changes the version in the store, and the
    // surface follows the store by swapping the panes. The same canvas object must come back, so
    // what it holds outlives being hidden.
    pickBefore->click();
    EXPECT_EQ(store_.version(), ImagePreviewVersion::before);
    EXPECT_TRUE(surface.isPaneShown(ImagePreviewVersion::before));
    EXPECT_FALSE(surface.isPaneShown(ImagePreviewVersion::after));
    EXPECT_EQ(surface.canvas(ImagePreviewVersion::before), beforeCanvas);
}

TEST_F(ImagePreviewSurfaceTests, ASmallAddedPictureFitsEnlargedAndTheZoomCommandsStepFromTheRatioShown) {
    const std::string added =
        repository_.commitFile("dot.png", png(artwork(10, 10, Qt::darkGreen, false)), "Add dot");
    load(preview("", added, "dot.png"));
    // The empty parent makes this a root commit, so there is no earlier side to load, which the
    // store reports as absent and not as a failure.
    ASSERT_TRUE(store_.before().isAbsent());
    ImagePreviewSurface surface(store_);
    surface.resize(400, 300);
    surface.show();
    // 400 - 32 by 300 - 49 - 32: 368 × 219, so 21.9 points a pixel.
    EXPECT_DOUBLE_EQ(surface.fitScale(), 21.9);
    // At 400 the surface is well below 680, yet the picker stays hidden, because with one side
    // absent there is nothing to pick between.
    EXPECT_FALSE(surface.versionPicker()->isVisibleTo(&surface));
    ImagePreviewCanvas* canvas = surface.canvas(ImagePreviewVersion::after);
    // The ratio counts device pixels for one picture pixel, while the fit scale counts points. On
    // a screen with a backing scale of 2, the 21.9 points would be a ratio of 43.8.
    EXPECT_DOUBLE_EQ(canvas->ratioShown(), 21.9 * canvas->backingScale());
    // The zoom commands step from the ratio the canvas shows, so the store has to learn it from
    // the canvas. The equality is exact because no arithmetic is expected between the two values.
    ASSERT_TRUE(eventually([&] { return store_.effectiveZoom() == canvas->ratioShown(); }));
    // Centred in a document no larger than the visible area, nothing to scroll.
    EXPECT_EQ(canvas->scrollOrigin(), QPoint(0, 0));
    EXPECT_NEAR(canvas->imageRect().center().x(), canvas->viewport()->width() / 2.0, 0.5);

    ImagePreviewOptions options(store_, false);
    EXPECT_EQ(options.text(), QStringLiteral("Fit"));
    EXPECT_EQ(options.toolTip(), QStringLiteral("Preview Options \u00B7 Fit \u00B7 Zoom and Background"));
    EXPECT_TRUE(options.actualSizeAction()->isEnabled());
    // Stands in for a canvas that shows half size, which makes the next step predictable: zooming
    // in multiplies by 1.25, so 0.5 becomes 0.625, and the label rounds 62.5 up to 63%.
    store_.setEffectiveZoom(0.5);
    options.zoomInAction()->trigger();
    EXPECT_EQ(store_.zoom(), ImagePreviewZoom::custom(0.625));
    EXPECT_EQ(options.text(), QStringLiteral("63%"));
    options.actualSizeAction()->trigger();
    EXPECT_EQ(store_.zoom(), ImagePreviewZoom::actual());
    // After the actual size the step starts from 1.0 and gives 1.25, not from the 0.625 that was
    // chosen before it.
    options.zoomInAction()->trigger();
    EXPECT_EQ(store_.zoom(), ImagePreviewZoom::custom(1.25));
    options.backgroundAction(ImagePreviewBackground::dark)->trigger();
    EXPECT_EQ(store_.background(), ImagePreviewBackground::dark);

    // Enlarged past the view, the document scrolls; a smaller zoom keeps the origin, lowered into range.
    store_.setZoom(ImagePreviewZoom::custom(60.0 * canvas->backingScale()));
    // The factor of the backing scale cancels out, so the picture is drawn at 60 points a pixel on
    // any screen: 10 × 60 plus 32 of margin is 632.
    EXPECT_DOUBLE_EQ(canvas->documentSize().width(), 632);
    canvas->horizontalScrollBar()->setValue(canvas->horizontalScrollBar()->maximum());
    // The furthest origin is the document's width less the visible width, so at the maximum the
    // document's right edge meets the view's.
    EXPECT_EQ(canvas->scrollOrigin().x(), 632 - canvas->viewport()->width());
    store_.setZoom(ImagePreviewZoom::custom(40.0 * canvas->backingScale()));
    // The document is now 10 × 40 + 32 = 432 wide. The former origin lies beyond the new range, so
    // it comes down to the new maximum and not back to zero.
    EXPECT_EQ(canvas->scrollOrigin().x(), 432 - canvas->viewport()->width());
    // A pinch asks the store for the bounded ratio.
    store_.setZoom(ImagePreviewZoom::custom(7.0));
    // A pinch of 0.5 multiplies the ratio by 1.5, and 7 × 1.5 = 10.5 is over the upper bound, so
    // the store receives 8.
    canvas->magnify(0.5);
    EXPECT_EQ(store_.zoom(), ImagePreviewZoom::custom(8.0));
}

// The area of the paint events a widget receives.
class PaintedArea final : public QObject {
public:
    // Adds up over all events seen, so an area painted twice counts twice.
    long long pixels = 0;

protected:
    // The rectangles of a QRegion do not overlap, so their areas may simply be added. The event is
    // passed on to the base class, which does not consume it, so the watched widget still paints
    // as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) {
                pixels += static_cast<long long>(rect.width()) * rect.height();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Counts the pixels that the widgets under a scroll area's scroll bars paint beneath the bars.
class PaintedUnderBars final : public QObject {
public:
    // A scroll bar lies over two widgets, the scroll area and the bar's own parent, and both are
    // watched. The bars' places are recorded once, in each widget's own coordinates, so this
    // object must be made after the layout has settled. The area is visited for both bars: its
    // region grows to cover the two, and Qt keeps a filter that is installed twice as a single
    // one.
    explicit PaintedUnderBars(QAbstractScrollArea& area) {
        for (QScrollBar* bar : {area.horizontalScrollBar(), area.verticalScrollBar()}) {
            for (QWidget* under : {static_cast<QWidget*>(&area), bar->parentWidget()}) {
                areas_[under] += QRect(bar->mapTo(under, QPoint(0, 0)), bar->size());
                under->installEventFilter(this);
            }
        }
    }
    // The widgets live on after the count, so the filter is taken off each of them here.
    ~PaintedUnderBars() override {
        for (const auto& [under, region] : areas_) {
            under->removeEventFilter(this);
        }
    }
    long long pixels = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // The paint region and the stored region are both in the watched widget's coordinates,
            // so they can be intersected directly. The filter sits only on widgets that are keys
            // of the map, so this lookup adds no entry.
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region() & areas_[watched]) {
                pixels += static_cast<long long>(rect.width()) * rect.height();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::map<QObject*, QRegion> areas_;
};

// Noise, partly transparent unless `opaque`, so that a pixel out of place shows.
QImage noisePicture(int width, int height, bool opaque, QImage::Format format) {
    QImage noise(width, height, QImage::Format_ARGB32);
    // The fixed seed gives the same noise on every run, so a failing pixel comparison can be
    // repeated.
    QRandomGenerator random(11);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            const auto value = random.generate();
            // One random 32-bit number supplies all four channels, a byte each. Setting the low
            // six bits of the alpha keeps it at 63 or more, so no pixel is fully transparent and
            // its colour still counts once the picture is premultiplied.
            noise.setPixel(x, y,
                           qRgba(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                                 opaque ? 0xFF : (value >> 24) | 0x3F));
        }
    }
    // The pixels are written as plain ARGB and converted at the end, so premultiplied formats
    // receive valid values, with no colour above its alpha.
    return noise.convertToFormat(format);
}

// The largest difference of one channel between two pictures of one size.
int largestDifference(const QImage& left, const QImage& right) {
    // Both pictures are brought to one format first, so that the channels compare like with like
    // whatever the inputs were. The loops run over the left picture's size, so callers must pass
    // pictures of equal size.
    const QImage one = left.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage two = right.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int largest = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            const QRgb a = one.pixel(x, y);
            const QRgb b = two.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    }
    return largest;
}

// Two properties are tested for each format and scale: the enlargement agrees with Qt's own smooth
// scaling within a small rounding difference, and a piece made alone is bit for bit the same as
// that part of the whole. The second is what lets a pan add strips to pixels already drawn.
TEST(ImagePreviewCanvasTests, EnlargedPixelsAreQtsSmoothScalingAndStripsJoinTheWholeExactly) {
    struct Case {
        QImage::Format format;
        QSizeF scale;
        QPointF origin;
        // What comes out: the piece's own format, or for a byte-ordered one its word-ordered twin.
        QImage::Format enlarged;
    };
    const Case cases[] = {
        {QImage::Format_ARGB32_Premultiplied, {8, 8}, {-12, -9}, QImage::Format_ARGB32_Premultiplied},
        {QImage::Format_RGB32, {8, 8}, {3, 5}, QImage::Format_RGB32},
        // Scales and places that fall between device pixels.
        {QImage::Format_ARGB32_Premultiplied, {2.5, 2.5}, {3.25, -7.5}, QImage::Format_ARGB32_Premultiplied},
        {QImage::Format_RGB32, {1.6, 3.3}, {-0.4, 0.7}, QImage::Format_RGB32},
        // The decoder's bitmaps, read in place: red and blue must not trade places.
        {QImage::Format_RGBA8888_Premultiplied, {8, 8}, {-5, 2}, QImage::Format_ARGB32_Premultiplied},
        {QImage::Format_RGBX8888, {2.5, 3.3}, {0.6, -1.25}, QImage::Format_RGB32},
    };
    for (const Case& at : cases) {
        // These two formats carry no alpha, so their noise is made opaque from the start.
        const bool opaque = at.format == QImage::Format_RGB32 || at.format == QImage::Format_RGBX8888;
        const QImage piece = noisePicture(23, 17, opaque, at.format);
        const QRectF placed(at.origin,
                            QSizeF(piece.width() * at.scale.width(), piece.height() * at.scale.height()));
        // Every device pixel a fill of the picture's rectangle covers, edges included.
        const auto edge = [](double at) { return static_cast<int>(std::floor(at + 0.5)); };
        // An edge goes to the nearest device pixel, halves upwards. With scale 2.5 and origin
        // 3.25, the 23 columns run from 3.25 to 60.75, which become 3 and 61. QRect takes its
        // second corner as inclusive, hence the 1 taken off: columns 3 to 60, 58 in all.
        const QRect area(QPoint(edge(placed.left()), edge(placed.top())),
                         QPoint(edge(placed.right()) - 1, edge(placed.bottom()) - 1));
        const QImage whole = enlargedPixels(piece, at.origin, at.scale, area);
        ASSERT_EQ(whole.size(), area.size());
        EXPECT_EQ(whole.format(), at.enlarged);

        // What a smooth scaled draw of the whole picture gives there.
        QImage drawn(area.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so the ground is cleared before the reference draw.
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        // Source mode writes the scaled pixels with their alpha as they are, instead of blending
        // them with the ground.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moves the area's top left corner to (0, 0), so that pixel (x, y) means the same place in
        // both pictures.
        painter.drawImage(placed.translated(-area.topLeft()), piece);
        painter.end();
        // Qt blends in another order and rounds otherwise: up to 3 in a channel.
        EXPECT_LE(largestDifference(whole, drawn), 3) << at.scale.width() << " at " << at.origin.x();

        // Strips made apart, as pans make them, are the whole's own pixels: no seam anywhere.
        const int thirdWidth = area.width() / 3;
        const int thirdHeight = area.height() / 3;
        // The first two strips touch, so a seam between neighbours would show; the third crosses
        // the full width; the last covers the final four columns and three rows, where there are
        // no further pixels to interpolate with.
        for (const QRect strip : {QRect(area.left(), area.top(), thirdWidth, area.height()),
                                  QRect(area.left() + thirdWidth, area.top(), 7, area.height()),
                                  QRect(area.left(), area.top() + thirdHeight, area.width(), 5),
                                  QRect(area.right() - 3, area.bottom() - 2, 4, 3)}) {
            // Compared for equality, with no tolerance: even a difference of 1 would draw a
            // visible line once strips stand side by side.
            EXPECT_TRUE(enlargedPixels(piece, at.origin, at.scale, strip) ==
                        whole.copy(strip.translated(-area.topLeft())))
                << at.scale.width() << " strip at " << strip.x() << ", " << strip.y();
        }
    }
}

// After each pan the test checks how much was painted, that nothing beneath the scroll bars was,
// and that the screen shows the same as a second canvas which went to that place directly.
TEST(ImagePreviewCanvasTests, APanDrawsOnlyTheExposedStripsAndShowsWhatAWholeRedrawWould) {
    struct Case {
        ImagePreviewBackground background;
        bool opaque;
    };
    for (const Case picture :
         {Case{ImagePreviewBackground::checkerboard, false}, Case{ImagePreviewBackground::dark, false},
          Case{ImagePreviewBackground::light, true}}) {
        const DecodedImagePreview preview{
            .image = noisePicture(200, 150, picture.opaque, QImage::Format_RGBA8888_Premultiplied),
            .format = "PNG",
            .originalWidth = 200,
            .originalHeight = 150,
            .byteCount = 0,
            .imageCount = 1,
            .notice = std::nullopt,
            .opaque = picture.opaque};
        const ImagePreviewBackground background = picture.background;
        // Placed away from the window's corner, as in a pane, so that its pixels lie inside the window's.
        QWidget window;
        window.resize(350, 270);
        // The window owns the canvas as its child and deletes it. The preview is declared before
        // the window, so it outlives the canvas that was given its address.
        ImagePreviewCanvas& canvas = *new ImagePreviewCanvas(&window);
        canvas.setGeometry(17, 11, 320, 240);
        canvas.setPreview(&preview);
        canvas.setBackground(background);
        // At 8 points a pixel the document is 200 × 8 + 32 = 1632 by 150 × 8 + 32 = 1232, far
        // larger than the canvas, so there is room to pan both ways.
        canvas.setZoom(ImagePreviewZoom::custom(8.0 * canvas.backingScale()));
        window.show();
        ASSERT_TRUE(
            eventually([&] { return canvas.isVisible() && canvas.horizontalScrollBar()->maximum() > 0; }));
        canvas.horizontalScrollBar()->setValue(500);
        canvas.verticalScrollBar()->setValue(400);
        // Lets the jump to the starting place be painted now, so that its pixels are not counted
        // for the first pan.
        QCoreApplication::processEvents();

        // Small pans, larger ones, both ways at once, and one to the picture's far corner, where the
        // margin around it shows.
        QPoint at(500, 400);
        for (const QPoint step :
             {QPoint(37, -23), QPoint(200, 0), QPoint(0, 180), QPoint(-30, -30), QPoint(2000, 2000)}) {
            // The place is tracked here with the limit the scroll bars apply: (500, 400) goes to
            // (537, 377), (737, 377), (737, 557) and (707, 527), and the last step stops at both
            // maxima. No step comes near zero, so only the upper end needs a limit.
            at = QPoint(std::min(at.x() + step.x(), canvas.horizontalScrollBar()->maximum()),
                        std::min(at.y() + step.y(), canvas.verticalScrollBar()->maximum()));
            PaintedArea painted;
            canvas.viewport()->installEventFilter(&painted);
            // Held in an optional so that it can be ended before the grabs below, which paint
            // widgets again and would add to the count.
            std::optional<PaintedUnderBars> under(std::in_place, canvas);
            canvas.horizontalScrollBar()->setValue(at.x());
            canvas.verticalScrollBar()->setValue(at.y());
            // Both bars are moved before events are handled, so a diagonal pan is painted as one
            // change of place.
            QCoreApplication::processEvents();
            canvas.viewport()->removeEventFilter(&painted);
            // The count is read out before the next line destroys the object that holds it.
            const long long paintedUnder = under->pixels;
            under.reset();
            const QSize view = canvas.viewport()->size();
            // The strips the pan exposes, not the whole view.
            EXPECT_GT(painted.pixels, 0);
            // The bound is a vertical strip as wide as the horizontal step plus a horizontal strip
            // as high as the vertical one: for (37, -23), 37 view heights and 23 view widths. The
            // corner where they cross counts twice, which leaves it an upper bound. For the last
            // step, cut short by the maxima, it is loose.
            EXPECT_LE(painted.pixels, std::abs(step.x()) * view.height() + std::abs(step.y()) * view.width());
            // The scroll bars' moved handles are drawn over their own background, not over a repaint of
            // what lies under them.
            EXPECT_EQ(paintedUnder, 0) << "at " << at.x() << ", " << at.y();

            // What the window shows now, against a canvas that draws the same place directly.
            const QImage shown = window.screen()
                                     ->grabWindow(window.winId())
                                     .toImage()
                                     .copy(QRect(canvas.viewport()->mapTo(&window, QPoint(0, 0)), view));
            ImagePreviewCanvas direct;
            direct.resize(canvas.size());
            direct.setPreview(&preview);
            direct.setZoom(ImagePreviewZoom::custom(8.0 * direct.backingScale()));
            direct.show();
            ASSERT_TRUE(eventually([&] { return direct.horizontalScrollBar()->maximum() > 0; }));
            direct.horizontalScrollBar()->setValue(at.x());
            direct.verticalScrollBar()->setValue(at.y());
            // A change of background draws anew, not from what a pan drew ahead.
            direct.setBackground(background == ImagePreviewBackground::dark ? ImagePreviewBackground::light
                                                                            : ImagePreviewBackground::dark);
            direct.setBackground(background);
            const QImage redrawn = direct.viewport()->grab().toImage().convertToFormat(shown.format());
            ASSERT_EQ(shown.size(), redrawn.size());
            int largest = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb left = shown.pixel(x, y);
                    const QRgb right = redrawn.pixel(x, y);
                    // Alpha is left out, since what is compared is the finished picture over an
                    // opaque background.
                    largest = std::max({largest, std::abs(qRed(left) - qRed(right)),
                                        std::abs(qGreen(left) - qGreen(right)),
                                        std::abs(qBlue(left) - qBlue(right))});
                }
            }
            EXPECT_LE(largest, 1) << "at " << at.x() << ", " << at.y();
            if (picture.opaque) {
                // And against the whole bitmap drawn smoothly scaled into the image's rectangle over
                // the background and clipped to the view, as a plain scaled draw shows it (Qt's
                // rounding differs by up to 3).
                QImage plain(view, QImage::Format_RGB32);
                QPainter painter(&plain);
                // The one opaque case uses the light background, so a single flat colour is enough
                // as the ground for this reference.
                painter.fillRect(plain.rect(), QColor::fromRgbF(0.96f, 0.96f, 0.96f));
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(canvas.imageRect(), preview.image);
                painter.end();
                EXPECT_LE(largestDifference(shown, plain), 3) << "at " << at.x() << ", " << at.y();
            }
            // The scroll bars, which repaint only around their handles, look as a whole repaint would.
            const QImage windowShown = window.screen()->grabWindow(window.winId()).toImage();
            for (QScrollBar* bar : {canvas.horizontalScrollBar(), canvas.verticalScrollBar()}) {
                // The left side is what is on screen after partial repaints, the right side a full
                // draw of the same bar by its style. They must be identical, so a trace of the
                // handle's former place would fail.
                const QImage drawn = windowShown.copy(QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size()));
                EXPECT_TRUE(drawn == bar->grab().toImage().convertToFormat(drawn.format()))
                    << bar->orientation() << " at " << at.x() << ", " << at.y();
            }
        }
    }
}

// Fusion, counting the scroll bar handles it draws, and with `marksPlace` a mark on each handle whose
// colour follows the bar's value, so that a handle drawn at one place looks different at another. With
// `placesUnevenly` the handle stands up to 4 pixels further along than Fusion places it, by the value.
class HandleCountingStyle final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style it is given, which does the real drawing.
    HandleCountingStyle(bool marksPlace, bool placesUnevenly)
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), marksPlace_(marksPlace),
          placesUnevenly_(placesUnevenly) {}
    int handles = 0;

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        // Only the handle's rectangle is moved, and only along the bar's own direction. Position
        // 382 gives 382 % 5 = 2 pixels; the groove and the buttons keep their places.
        if (placesUnevenly_ && control == CC_ScrollBar && part == SC_ScrollBarSlider && slider != nullptr) {
            rect.translate(slider->orientation == Qt::Horizontal ? slider->sliderPosition % 5 : 0,
                           slider->orientation == Qt::Horizontal ? 0 : slider->sliderPosition % 5);
        }
        return rect;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        // A bar may be asked to draw only some of its parts. A draw without the handle is not
        // counted, since the test is about how often the handle itself is drawn.
        if (control != CC_ScrollBar || slider == nullptr || (slider->subControls & SC_ScrollBarSlider) == 0) {
            return;
        }
        // The drawing functions of a style are const, so the cast is needed to count. The styles
        // in these tests are not const objects, which makes the write well defined.
        ++const_cast<HandleCountingStyle*>(this)->handles;
        if (marksPlace_) {
            const QRect handle = subControlRect(CC_ScrollBar, slider, SC_ScrollBarSlider, widget);
            // The mark's red follows the position, for example 341 % 256 = 85 and 382 % 256 = 126,
            // so a handle copied from one place to another would carry the wrong shade.
            painter->fillRect(QRect(handle.center(), QSize(2, 2)),
                              QColor(slider->sliderPosition % 256, 0, 0));
        }
    }

private:
    bool marksPlace_;
    bool placesUnevenly_;
};

// The canvas may reuse a drawn handle only where the style draws it alike at every position. The
// three cases are a plain handle, one whose look changes with the position, and one that looks
// alike but stands unevenly.
TEST(ImagePreviewCanvasTests, AMovedHandleIsCopiedWhereTheStyleDrawsItAlikeEverywhereAndDrawnAnewElsewhere) {
    const DecodedImagePreview preview{.image =
                                          noisePicture(200, 150, true, QImage::Format_RGBA8888_Premultiplied),
                                      .format = "PNG",
                                      .originalWidth = 200,
                                      .originalHeight = 150,
                                      .byteCount = 0,
                                      .imageCount = 1,
                                      .notice = std::nullopt,
                                      .opaque = true};
    struct Case {
        bool marksPlace;
        bool placesUnevenly;
    };
    for (const auto [marksPlace, placesUnevenly] :
         {Case{false, false}, Case{true, false}, Case{false, true}}) {
        HandleCountingStyle style(marksPlace, placesUnevenly);
        ImagePreviewCanvas canvas;
        canvas.resize(320, 240);
        // A widget does not take ownership of a style set on it. The style is declared before the
        // canvas, so it is still alive whenever the bar draws.
        canvas.horizontalScrollBar()->setStyle(&style);
        canvas.setPreview(&preview);
        canvas.setZoom(ImagePreviewZoom::custom(8.0 * canvas.backingScale()));
        canvas.show();
        QScrollBar* bar = canvas.horizontalScrollBar();
        ASSERT_TRUE(eventually([&] { return canvas.isVisible() && bar->maximum() > 0; }));
        bar->setValue(300);
        QCoreApplication::processEvents();
        for (int pan = 1; pan <= 6; ++pan) {
            // Read anew for each pan, because the grab that ends a pass draws the handle too and
            // raises the count.
            const int handlesBefore = style.handles;
            // The positions are 341, 382, 423, 464, 505 and 546, whose remainders by 5 are 1, 2,
            // 3, 4, 0 and 1, so the unevenly placed handle meets every offset it can have.
            bar->setValue(300 + 41 * pan);
            QCoreApplication::processEvents();
            // The first pan draws the handle for its look; after it a handle drawn alike everywhere is
            // only copied, one that is not is drawn each time.
            if (pan > 1) {
                if (marksPlace) {
                    EXPECT_GT(style.handles, handlesBefore) << "pan " << pan;
                } else {
                    // This covers the unevenly placed handle as well: its offset changes from pan
                    // to pan but its look does not, so it is copied to where the style puts it
                    // without another draw.
                    EXPECT_EQ(style.handles, handlesBefore) << "pan " << pan;
                }
            }
            // Either way the bar looks as a whole repaint draws it.
            const QImage window = canvas.screen()->grabWindow(canvas.winId()).toImage();
            const QImage drawn = window.copy(QRect(bar->mapTo(&canvas, QPoint(0, 0)), bar->size()));
            EXPECT_TRUE(drawn == bar->grab().toImage().convertToFormat(drawn.format()))
                << (marksPlace       ? "marked"
                    : placesUnevenly ? "unevenly placed"
                                     : "plain")
                << " handle, pan " << pan;
        }
        canvas.hide();
        // Gives the bar back its default style before the local style is destroyed at the end of
        // the pass.
        bar->setStyle(nullptr);
    }
}

TEST_F(ImagePreviewSurfaceTests, AReducedPreviewOffersNoActualSizeAndARefusedSideShowsItsSentence) {
    const std::string wide =
        repository_.commitFile("wide.png", png(artwork(5'000, 100, Qt::darkCyan, false)), "Wide");
    load(preview("", wide, "wide.png"));
    ImagePreviewOptions options(store_, true);
    // The bitmap was reduced while decoding, so there are no original pixels to show at 100% and
    // the command is disabled.
    EXPECT_FALSE(options.actualSizeAction()->isEnabled());
    EXPECT_EQ(options.accessibleName(), QStringLiteral("Preview Options, Fit"));
    ImagePreviewSurface surface(store_);
    surface.resize(500, 300);
    surface.show();
    const auto* notice = surface.findChild<QLabel*>("vandrel.imagePreview.after.notice");
    ASSERT_NE(notice, nullptr);
    // The width is brought down to 4096 and the height follows in proportion: 100 × 4096 / 5000 =
    // 81.92, given as 81.
    EXPECT_EQ(notice->text(),
              QStringLiteral("Reduced-resolution preview: 5000 \u00D7 100 \u2192 4096 \u00D7 81 pixels"));

    const std::string hostile = repository_.commitFile(
        "badge.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" onload=\"fetch('/')\"></svg>",
        "Badge");
    load(preview("", hostile, "badge.svg"));
    // Looked up after the second load, in the surface that showed the previous picture: the same
    // widgets must follow the store from a reduced picture to a refused one.
    const auto* message = surface.findChild<QLabel*>("vandrel.imagePreview.after.unavailableMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(),
              QStringLiteral("This SVG cannot be previewed safely: unsupported attribute onload. "
                             "Raw remains available."));
    // The sentence repeats an attribute name taken from the file, so the label must show it as
    // characters and never interpret it as markup.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_FALSE(options.actualSizeAction()->isEnabled());

    // Not presented, the surface shows no texts.
    surface.setPresented(false);
    const auto* title = surface.findChild<QLabel*>("vandrel.imagePreview.after.title");
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->text().isEmpty());
}

TEST(ImagePreviewSurfaceValuesTests, ZoomLabelsAndPinchesFollowTheirBounds) {
    EXPECT_EQ(imagePreviewZoomLabel(ImagePreviewZoom::fit()), QStringLiteral("Fit"));
    EXPECT_EQ(imagePreviewZoomLabel(ImagePreviewZoom::actual()), QStringLiteral("100%"));
    // 12.5% is rounded up to 13%, the half going upwards.
    EXPECT_EQ(imagePreviewZoomLabel(ImagePreviewZoom::custom(0.125)), QStringLiteral("13%"));
    EXPECT_EQ(imagePreviewZoomLabel(ImagePreviewZoom::custom(1.0)), QStringLiteral("100%"));
    // The bare product would be 1.0 × 0.001 = 0.001, so the lower bound of 0.05 applies.
    EXPECT_DOUBLE_EQ(imagePreviewMagnifiedRatio(1.0, -0.999), 0.05);
    EXPECT_DOUBLE_EQ(imagePreviewMagnifiedRatio(7.0, 0.5), 8.0);
    // A ratio already under the lower bound stays where it is. Shrinking 0.02 would give 0.01, and
    // raising that to 0.05 would enlarge the picture on a pinch that asks for less.
    EXPECT_DOUBLE_EQ(imagePreviewMagnifiedRatio(0.02, -0.5), 0.02);
}

TEST_F(ImagePreviewSurfaceTests, TheDiffSurfaceShowsThePicturesInPlaceOfTheDiffWhileThePreviewIsChosen) {
    load(changedPicture());
    DiffSurfaceView view;
    view.resize(800, 500);
    view.setImagePreviewStore(&store_);
    view.setInputs(DiffSurfaceInputs{.showsImagePreview = true});
    view.show();
    ASSERT_NE(view.imagePreview(), nullptr);
    EXPECT_TRUE(view.imagePreview()->isVisible());
    EXPECT_TRUE(view.imagePreview()->isPaneShown(ImagePreviewVersion::after));
    // A screen reader finds the pictures, and nothing of the diff layer kept in place behind them.
    const auto reads = [&](const QString& name) {
        bool found = false;
        testing::forEachAccessible(
            QAccessible::queryAccessibleInterface(&view), [&](QAccessibleInterface& element) {
                found = found || (!element.state().invisible && element.text(QAccessible::Name) == name);
            });
        return found;
    };
    const QString picture = view.findChild<QLabel*>("vandrel.imagePreview.after.title")->text();
    const QString placeholder = qtText(DiffSurfaceView::noTextualDiffTitle);
    // An empty title would match elements without a name and make the searches below meaningless.
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_TRUE(reads(picture));
    EXPECT_FALSE(reads(placeholder));
    view.setInputs(DiffSurfaceInputs{.showsImagePreview = false});
    EXPECT_FALSE(view.imagePreview()->isVisible());
    EXPECT_FALSE(reads(picture));
    EXPECT_TRUE(reads(placeholder));

    // Beside the pictures a reason longer than the status line is shortened, and it follows the width
    // with the inputs unchanged.
    view.resize(200, 500);
    // Gives the narrower width time to take effect, so that the status line is shortened for 200
    // and not for 800.
    QTest::qWait(50);
    const std::string reason(60, 'w');
    view.setInputs(DiffSurfaceInputs{.partialCapability = DiffPartialCapability::unavailable(reason),
                                     .showsImagePreview = true});
    const auto* status = view.findChild<QLabel*>("vandrel.diff.status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), qtText(DiffSurfaceView::wholeFileOnlyText));
    // Only the width changes here and the inputs are not set again, so the full reason can come
    // back only if the view itself reacts to being resized.
    view.resize(1600, 500);
    EXPECT_TRUE(eventually([&] { return status->text() == QString::fromStdString(reason); }));
}

// While the host reads a new document, the pictures on show stay in place but show faintly, under the
// veil the diff gets, with the loading card over them.
TEST_F(ImagePreviewSurfaceTests, PicturesShowFaintlyWhileANewDocumentLoads) {
    load(changedPicture());
    DiffSurfaceView view;
    view.resize(800, 500);
    view.setImagePreviewStore(&store_);
    view.setInputs(DiffSurfaceInputs{.showsImagePreview = true});
    view.show();
    auto* content = view.findChild<QWidget*>("vandrel.diff.content");
    auto* card = view.findChild<QWidget*>("vandrel.diff.loadingCard");
    ASSERT_NE(content, nullptr);
    ASSERT_NE(card, nullptr);
    // The spread of grey levels over the content, outside the loading card.
    const auto contrast = [&](const QRect& left) {
        const QImage image = content->grab().toImage();
        int lightest = 0;
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!left.contains(x, y)) {
                    const int grey = qGray(image.pixel(x, y));
                    lightest = std::max(lightest, grey);
                    darkest = std::min(darkest, grey);
                }
            }
        }
        return lightest - darkest;
    };
    int shown = 0;
    // The pictures may not be drawn at once, so this waits for a clear spread and keeps the value
    // it reached as the measure for the veiled state.
    ASSERT_TRUE(eventually([&] {
        shown = contrast({});
        return shown > 100;
    }));
    view.setInputs(DiffSurfaceInputs{.isLoading = true, .showsImagePreview = true});
    ASSERT_TRUE(card->isVisibleTo(&view));
    // The card is mapped into the content's coordinates, those of the grabbed picture, and widened
    // by 2 on each side so that its edge does not count towards the contrast.
    const QRect cardArea = QRect(card->mapTo(content, QPoint(0, 0)), card->size()).adjusted(-2, -2, 2, 2);
    const int loading = contrast(cardArea);
    // Above zero, the pictures are still there under the veil; below 35% of the former spread,
    // they are clearly faint. With a spread of 200 before, it must now be under 70.
    EXPECT_GT(loading, 0);
    EXPECT_LT(loading, shown * 0.35);
}

// Screenshots for review: both versions of a picture and of an SVG, and a refused SVG, light and dark.
TEST_F(ImagePreviewSurfaceTests, Screenshots) {
    // Without a folder the test is skipped before it commits or draws anything, so ordinary runs
    // do not pay for it.
    const auto folder = testing::screenshotFolder("VANDREL_IMAGE_PREVIEW_SHOTS");
    if (!folder) {
        GTEST_SKIP() << "VANDREL_IMAGE_PREVIEW_SHOTS is not set";
    }
    const FilePreviewSnapshot picture = changedPicture();
    const std::string firstSVG = repository_.commitFile(
        "icons/badge.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\" viewBox=\"0 0 120 80\">"
        "<rect x=\"4\" y=\"4\" width=\"112\" height=\"72\" rx=\"12\" fill=\"#2f6fd6\"/>"
        "<circle cx=\"40\" cy=\"40\" r=\"20\" fill=\"#ffffff\" opacity=\"0.8\"/></svg>",
        "Badge");
    const std::string secondSVG = repository_.commitFile(
        "icons/badge.svg",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"80\" viewBox=\"0 0 120 80\">"
        "<defs><linearGradient id=\"g\" x1=\"0\" x2=\"1\"><stop offset=\"0\" stop-color=\"#d63f2f\"/>"
        "<stop offset=\"1\" stop-color=\"#f2b134\"/></linearGradient></defs>"
        "<rect x=\"4\" y=\"4\" width=\"112\" height=\"72\" rx=\"12\" fill=\"url(#g)\"/>"
        "<path d=\"M30 58 L60 18 L90 58 Z\" fill=\"#ffffff\" stroke=\"#222222\" stroke-width=\"3\"/></svg>",
        "Badge in orange");
    const FilePreviewSnapshot svg = preview(firstSVG, secondSVG, "icons/badge.svg");
    const std::string hostile =
        repository_.commitFile("icons/badge.svg",
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" "
                               "height=\"80\"><script>alert(1)</script></svg>",
                               "Scripted badge");
    // Here the earlier side is an SVG that can be shown and the later one is refused, so a single
    // shot holds both outcomes.
    const FilePreviewSnapshot refused = preview(secondSVG, hostile, "icons/badge.svg");

    for (const bool dark : {false, true}) {
        QWidget window;
        window.resize(900, 420);
        if (dark) {
            // Set before the children are made, so that they take over the dark palette from the
            // window.
            window.setPalette(testing::darkPalette());
        }
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* options = new ImagePreviewOptions(store_, false, &window);
        layout->addWidget(options, 0, Qt::AlignRight);
        auto* surface = new ImagePreviewSurface(store_, &window);
        layout->addWidget(surface, 1);
        window.show();
        const std::string suffix = dark ? "-dark.png" : "-light.png";
        // The list holds pointers to the three snapshots above, which were read once and are
        // loaded again for the light and the dark pass.
        for (const auto& [name, snapshot] : std::vector<std::pair<std::string, const FilePreviewSnapshot*>>{
                 {"picture", &picture}, {"svg", &svg}, {"refused-svg", &refused}}) {
            load(*snapshot);
            // A refused side has no picture and so no ratio to report; the second condition ends
            // the wait for it. For the others, the shot waits until the options button can show
            // the ratio of the picture now on screen.
            ASSERT_TRUE(eventually([&] {
                return store_.effectiveZoom() == surface->canvas(ImagePreviewVersion::after)->ratioShown() ||
                       store_.after().readyPreview() == nullptr;
            }));
            QCoreApplication::processEvents();
            EXPECT_TRUE(testing::saveGrab(window, *folder, "image-preview-" + name + suffix));
        }
        // The picture in a diff's place while the next document is read: faint, under the loading card.
        load(picture);
        DiffSurfaceView loading;
        loading.resize(900, 420);
        // This view is a window of its own with no parent to inherit from, so it needs the palette
        // too.
        if (dark) {
            loading.setPalette(testing::darkPalette());
        }
        loading.setImagePreviewStore(&store_);
        loading.setInputs(DiffSurfaceInputs{.scopeTitle = "UNSTAGED \u00B7 INDEX \u2192 WORKTREE",
                                            .isLoading = true,
                                            .showsImagePreview = true});
        loading.show();
        ASSERT_TRUE(
            eventually([&] { return loading.imagePreview()->isPaneShown(ImagePreviewVersion::after); }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing::saveGrab(loading, *folder, "image-preview-loading" + suffix));
        // Empties the store, so that the dark pass starts without the light pass's picture.
        store_.reset();
    }
}

} // namespace image_preview_surface_tests
} // namespace vandrel
