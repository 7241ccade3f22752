/*
 * Checks what the preview store shows while images load, fail, are replaced or are dropped, and
 * what its decoder and value types promise. A snapshot goes into the store, which hands each
 * side's bytes to the decoder on another thread; the results come back through the main thread's
 * event loop, so a test has to run events before it sees them. The fixture and the store share one
 * decoder, whose counters show which decodes began, finished or gave up. Tests about order hold
 * the decoder first, load, check the state in between, then release and wait until neither side is
 * loading. The later tests use the values and the decoder without a store.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelUI/Diff/FilePreviewFamily.hpp"
#include "VandrelUI/Diff/ImagePreviewDecoder.hpp"
#include "VandrelUI/Diff/RepositoryImagePreviewStore.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

// The image preview store with a scripted decoder: sides are held until the test lets them finish, so
// the order in which loads, resets and decodes meet is the test's to choose.
namespace vandrel {
namespace repository_image_preview_store_tests {

using testing::eventually;
using testing::TemporaryRepository;

// Makes a real PNG, because the decoder below parses the bytes. The picture is plain red, so its
// size is what tells one image from another in the assertions.
std::string pngBytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    // QImage::save needs a device that is already open for writing; the buffer then appends to
    // `encoded`.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return encoded.toStdString();
}

// Copies the characters, so the view only has to stay valid during the call. That lets callers
// pass a temporary string.
ByteBuffer bufferOf(std::string_view bytes) {
    return ByteBuffer{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

// Decodes with Qt's reader, which is fine for the test's own bytes; a path in `failing` throws the
// invalid-image error, and while `held` is set every decode waits until `release` (or its stop).
class ScriptedDecoder final : public ImagePreviewDecoder {
public:
    ScriptedDecoder() : ImagePreviewDecoder(true, 0) {}

    // Affects decodes that have yet to pass their wait. One that has already passed it runs to its
    // end.
    void hold() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    // Holds only the decodes of that path.
    void hold(const std::string& path) {
        const std::lock_guard lock(mutex_);
        heldPaths_.insert(path);
    }
    // Lifts the general hold and the holds by path together. Paths marked as failing stay marked
    // for the decoder's lifetime.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
            heldPaths_.clear();
        }
        // Notified after the lock's scope has ended, so a woken decode can take the mutex at once.
        // Everyone is woken because each waiter has its own path to check.
        changed_.notify_all();
    }
    void fail(const std::string& path) {
        const std::lock_guard lock(mutex_);
        failing_.insert(path);
    }
    // Paths whose decode has begun, in order.
    std::vector<std::string> started() const {
        const std::lock_guard lock(mutex_);
        return started_;
    }
    // Decodes that were left because their caller stopped.
    int abandoned() const {
        const std::lock_guard lock(mutex_);
        return abandoned_;
    }

    // The size the preview's image is cut to: a reduced-resolution preview when smaller than the source.
    std::atomic<int> reduceTo{0};

protected:
    DecodedImagePreview decodeImage(const ByteBuffer& bytes, const std::string& path,
                                    std::stop_token stop) override {
        {
            std::unique_lock lock(mutex_);
            // Recorded before the wait, so a held decode already counts as begun and a test can
            // wait for that moment.
            started_.push_back(path);
            changed_.notify_all();
            // The wait returns the condition's value: false means a stop came while the path was
            // still held. If the hold is already lifted, it returns true even when a stop was
            // requested, and the decode goes on.
            if (!changed_.wait(lock, stop, [&] { return !held_ && !heldPaths_.contains(path); })) {
                ++abandoned_;
                throw CancellationError();
            }
            // Checked after the wait, so a path can be both held and failing: it stays in loading
            // until released and then throws.
            if (failing_.contains(path)) {
                throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
            }
        }
        // Runs after the mutex is given up, so the test can read the counters or change the holds
        // while an image is being parsed.
        QImage image = QImage::fromData(bytes.bytes.data(), static_cast<int>(bytes.bytes.size()));
        if (image.isNull()) {
            throw ImagePreviewError(ImagePreviewError::Kind::invalidImage);
        }
        // The original size is taken here, before any reduction. With `reduceTo` at 1, a 6 by 6
        // source gives a 1 by 1 image whose original width is still 6.
        DecodedImagePreview preview{.image = image,
                                    .format = "PNG",
                                    .originalWidth = image.width(),
                                    .originalHeight = image.height(),
                                    .byteCount = static_cast<std::int64_t>(bytes.bytes.size())};
        if (const int size = reduceTo.load(); size > 0) {
            preview.image = image.scaled(size, size);
        }
        // Raised once the preview is complete but before it is returned. Seeing 1 here means the
        // decoding is over, not that the store has the result.
        ++finished;
        return preview;
    }

private:
    // Mutable because the const readers `started` and `abandoned` lock it too.
    mutable std::mutex mutex_;
    // The plain condition variable has no wait that takes a stop token; this one does, and that is
    // how a cancelled decode wakes without a `release`.
    std::condition_variable_any changed_;
    bool held_ = false;
    std::set<std::string> heldPaths_;
    std::set<std::string> failing_;
    std::vector<std::string> started_;
    int abandoned_ = 0;

public:
    // Decodes that returned a preview.
    std::atomic<int> finished{0};
};

// Without a path the side carries the identity "none". Path and content are independent, so a side
// can have a path and still be absent, as for a deleted file.
FilePreviewSide side(std::optional<std::string> path, FilePreviewContent content) {
    return FilePreviewSide{.label = "side",
                           .path = path ? std::optional(RepositoryPath::fromText(*path)) : std::nullopt,
                           .content = std::move(content),
                           .identity = path.value_or("none"),
                           .mode = "100644"};
}

FilePreviewContent bytesOf(std::string_view bytes) {
    return FilePreviewContent{FilePreviewContent::Data{bufferOf(bytes)}};
}

FilePreviewContent absent() {
    return FilePreviewContent{FilePreviewContent::Absent{}};
}

// The identity is what the store compares to tell a new snapshot from a repeated one, so tests
// give each load its own unless the repetition is the point.
FilePreviewSnapshot snapshot(std::string identity, FilePreviewSide before, FilePreviewSide after) {
    return FilePreviewSnapshot{.identity = std::move(identity),
                               .before = std::move(before),
                               .after = std::move(after),
                               .allowsPartialStaging = true};
}

// A modified image: both sides hold pictures of different sizes.
FilePreviewSnapshot modified(std::string identity, std::string path = "art/logo.png") {
    return snapshot(std::move(identity), side(path, bytesOf(pngBytes(4, 3))),
                    side(path, bytesOf(pngBytes(8, 6))));
}

class RepositoryImagePreviewStoreTests : public ::testing::Test {
protected:
    // Shared with the store and kept here, so a test can still read the counters after it has
    // destroyed the store. Being declared first, it is also there when the store is built.
    std::shared_ptr<ScriptedDecoder> decoder_ = std::make_shared<ScriptedDecoder>();
    std::unique_ptr<RepositoryImagePreviewStore> store_ =
        std::make_unique<RepositoryImagePreviewStore>(decoder_);

    // Waits until no side is loading any more.
    bool settled() {
        // Ready, unavailable and absent all count as settled, so a test still has to check which
        // of them it got.
        return eventually([&] { return !store_->before().isLoading() && !store_->after().isLoading(); });
    }
    // Waits until the decoder has begun `count` decodes.
    bool startedDecodes(std::size_t count) {
        // The count runs over the decoder's whole life and is not reset by a load: a second load's
        // first decode is waited for as number 2 if the first load began one.
        return eventually([&] { return decoder_->started().size() >= count; });
    }
    // Lets queued results arrive: a result that is to be dropped leaves nothing to wait for.
    void drainEvents() {
        // Five turns with a 10 ms wait each give late results about 50 ms to arrive.
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }
};

TEST_F(RepositoryImagePreviewStoreTests, ANewStoreShowsNothingAtFitOnTheAfterSide) {
    EXPECT_FALSE(store_->snapshot());
    EXPECT_TRUE(store_->before().isAbsent());
    EXPECT_TRUE(store_->after().isAbsent());
    EXPECT_EQ(store_->version(), ImagePreviewVersion::after);
    EXPECT_EQ(store_->background(), ImagePreviewBackground::checkerboard);
    EXPECT_EQ(store_->zoom(), ImagePreviewZoom::fit());
    EXPECT_EQ(store_->effectiveZoom(), 1.0);
    EXPECT_FALSE(store_->canShowActualSize());
}

// Files read from a real repository through the session, as the diff review hands them on.
TEST_F(RepositoryImagePreviewStoreTests, AnAddedImageDecodesItsAfterSideAndADeletedOneOpensOnBefore) {
    TemporaryRepository repository = TemporaryRepository::create();
    repository.commitFile("README", "readme\n", "start");
    const std::string picture = pngBytes(5, 7);
    repository.writeFile("icons/added.png", picture);
    repository.stage({"icons/added.png"});
    const std::shared_ptr<RepositorySession> session =
        store_testing::openSession(repository, std::make_shared<store_testing::CountingExecutor>(repository));
    // Reads the file through the session for a given comparison and keeps only the preview part of
    // the review.
    const auto review = [&](DiffComparison comparison, std::string_view path) {
        return session
            ->readFileReview(DiffRequest{.comparison = std::move(comparison),
                                         .path = RepositoryPath::fromText(path),
                                         .context = {DiffContext::Lines{3}}})
            .preview;
    };

    // Held so that the loading state lasts until the checks on it are done.
    decoder_->hold();
    store_->load(review({DiffComparison::IndexToHEAD{}}, "icons/added.png"));
    EXPECT_TRUE(store_->before().isAbsent());
    EXPECT_TRUE(store_->after().isLoading());
    EXPECT_EQ(store_->version(), ImagePreviewVersion::after);
    ASSERT_TRUE(startedDecodes(1));
    // One entry only: the absent before side never reaches the decoder.
    EXPECT_EQ(decoder_->started(), std::vector<std::string>{"icons/added.png"});
    decoder_->release();
    ASSERT_TRUE(settled());
    const DecodedImagePreview* added = store_->after().readyPreview();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->originalWidth, 5);
    EXPECT_EQ(added->originalHeight, 7);
    EXPECT_TRUE(store_->before().isAbsent());
    EXPECT_TRUE(store_->canShowActualSize());

    repository.commit("add icon");
    // The file is now in the index but gone from the working copy, so comparing the two yields a
    // before side and no after side.
    repository.removeFile("icons/added.png");
    store_->load(review({DiffComparison::WorktreeToIndex{}}, "icons/added.png"));
    // Loading is certain here without a hold, because a result reaches the store only when the
    // main thread runs its events.
    EXPECT_TRUE(store_->before().isLoading());
    EXPECT_TRUE(store_->after().isAbsent());
    EXPECT_EQ(store_->version(), ImagePreviewVersion::before);
    ASSERT_TRUE(settled());
    ASSERT_NE(store_->before().readyPreview(), nullptr);
    EXPECT_EQ(store_->before().readyPreview()->originalWidth, 5);
    session->close();
}

TEST_F(RepositoryImagePreviewStoreTests, AnAbsentAfterSideMovesTheVersionEvenWhenThePathsStay) {
    const std::string path = "art/logo.png";
    store_->load(modified("one", path));
    ASSERT_TRUE(settled());
    // Makes the after side the user's explicit choice, to show that a missing after version
    // overrides even that.
    store_->setVersion(ImagePreviewVersion::after);
    // Deleted in the working copy: the same paths, no after version.
    store_->load(snapshot("two", side(path, bytesOf(pngBytes(4, 3))), side(path, absent())));
    EXPECT_EQ(store_->version(), ImagePreviewVersion::before);

    // An absent before side leaves a chosen before side alone while the paths stay.
    store_->load(modified("three", path));
    store_->setVersion(ImagePreviewVersion::before);
    store_->load(snapshot("four", side(path, absent()), side(path, bytesOf(pngBytes(2, 2)))));
    EXPECT_EQ(store_->version(), ImagePreviewVersion::before);
}

TEST_F(RepositoryImagePreviewStoreTests,
       AnotherFileReturnsToFitAndAfterWhileTheSameFileKeepsTheUsersChoices) {
    store_->load(modified("one"));
    store_->setZoom(ImagePreviewZoom::custom(2.5));
    store_->setVersion(ImagePreviewVersion::before);
    store_->setBackground(ImagePreviewBackground::dark);
    store_->setEffectiveZoom(0.75);

    // A new identity with the same two paths counts as the same file, so zoom and version stay as
    // chosen.
    store_->load(modified("two"));
    EXPECT_EQ(store_->zoom(), ImagePreviewZoom::custom(2.5));
    EXPECT_EQ(store_->version(), ImagePreviewVersion::before);

    struct Case {
        const char* name;
        FilePreviewSnapshot next;
    };
    const std::string other = "art/other.png";
    // The order matters, since each case is compared with the one before it. The second keeps the
    // before path art/other.png and changes only the after path; the third keeps art/moved.png
    // after and loses the before path. A change in either path is enough to return to fit and
    // after.
    const std::vector<Case> cases = {
        {"another file", modified("three", other)},
        {"moved: only the after path changed", snapshot("four", side(other, bytesOf(pngBytes(4, 3))),
                                                        side("art/moved.png", bytesOf(pngBytes(4, 3))))},
        {"the before path went away",
         snapshot("five", side(std::nullopt, absent()), side("art/moved.png", bytesOf(pngBytes(4, 3))))},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Set anew for each case, because the previous load has put both back to their defaults.
        store_->setZoom(ImagePreviewZoom::custom(2.5));
        store_->setVersion(ImagePreviewVersion::before);
        store_->load(each.next);
        EXPECT_EQ(store_->zoom(), ImagePreviewZoom::fit());
        EXPECT_EQ(store_->version(), ImagePreviewVersion::after);
    }
    // Background and effective zoom were set once, before the first change of file, and have
    // outlived all the loads since.
    EXPECT_EQ(store_->background(), ImagePreviewBackground::dark);
    EXPECT_EQ(store_->effectiveZoom(), 0.75);
}

TEST_F(RepositoryImagePreviewStoreTests, TheSameIdentityChangesNothingAndKeepsTheRunningDecode) {
    decoder_->hold();
    store_->load(modified("same"));
    ASSERT_TRUE(startedDecodes(1));
    // Created after the first load, so that load's own signals are not counted.
    QSignalSpy changes(store_.get(), &RepositoryImagePreviewStore::changed);

    // Differs in path and content but not in identity. If the store looked at anything beyond the
    // identity, the checks below would see the other path or an absent after side.
    FilePreviewSnapshot other = modified("same", "elsewhere/other.png");
    other.after.content = absent();
    store_->load(other);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(store_->snapshot()->after.path, RepositoryPath::fromText("art/logo.png"));
    EXPECT_TRUE(store_->after().isLoading());

    decoder_->release();
    ASSERT_TRUE(settled());
    EXPECT_NE(store_->before().readyPreview(), nullptr);
    EXPECT_NE(store_->after().readyPreview(), nullptr);
    // No decode was cancelled, so the previews come from the work that was already running.
    EXPECT_EQ(decoder_->abandoned(), 0);
}

TEST_F(RepositoryImagePreviewStoreTests, AFailedBeforeSideIsUnavailableAndTheAfterSideStillDecodes) {
    // The decoder's exception must not escape the load: it becomes a message on that side, and the
    // other side still gets its turn.
    decoder_->fail("art/old.png");
    store_->load(snapshot("one", side("art/old.png", bytesOf(pngBytes(2, 2))),
                          side("art/new.png", bytesOf(pngBytes(3, 3)))));
    ASSERT_TRUE(settled());
    ASSERT_NE(store_->before().unavailableMessage(), nullptr);
    EXPECT_EQ(*store_->before().unavailableMessage(),
              "The image is incomplete or could not be decoded. Raw remains available.");
    EXPECT_NE(store_->after().readyPreview(), nullptr);
    // Decoded in turn, before first.
    EXPECT_EQ(decoder_->started(), (std::vector<std::string>{"art/old.png", "art/new.png"}));

    // A side the reader could not offer is shown with the reader's sentence and never decoded.
    const std::string limit = "The image exceeds the 20 MiB preview limit.";
    store_->load(snapshot("two", side("big.png", FilePreviewContent{FilePreviewContent::Unavailable{limit}}),
                          side("big.png", absent())));
    // Checked without waiting, because a side that needs no decoding has its final state as soon
    // as `load` returns.
    ASSERT_NE(store_->before().unavailableMessage(), nullptr);
    EXPECT_EQ(*store_->before().unavailableMessage(), limit);
    drainEvents();
    // Still the two decodes of the first load; the drained events gave a wrongly begun third one
    // time to show up.
    EXPECT_EQ(decoder_->started().size(), 2u);
}

TEST_F(RepositoryImagePreviewStoreTests, ASecondLoadDropsWhatTheFirstStillDelivers) {
    decoder_->hold();
    store_->load(snapshot("first", side(std::nullopt, absent()), side("first.png", bytesOf(pngBytes(9, 9)))));
    ASSERT_TRUE(startedDecodes(1));
    store_->load(
        snapshot("second", side(std::nullopt, absent()), side("second.png", bytesOf(pngBytes(2, 2)))));
    EXPECT_TRUE(store_->after().isLoading());
    // The first decode gave up when its load was cancelled; the second takes its turn.
    ASSERT_TRUE(startedDecodes(2));
    // Already 1 by now: decodes run one at a time, so the second could begin only after the first
    // had counted itself as abandoned and left.
    EXPECT_EQ(decoder_->abandoned(), 1);
    decoder_->release();
    ASSERT_TRUE(settled());
    ASSERT_NE(store_->after().readyPreview(), nullptr);
    // The width tells whose result it is: 9 would be the first load's, 2 is the second's.
    EXPECT_EQ(store_->after().readyPreview()->originalWidth, 2);
}

// A decode that finished just before the next load must not land on it either.
TEST_F(RepositoryImagePreviewStoreTests, AResultPostedBeforeTheNextLoadIsDroppedOnArrival) {
    store_->load(snapshot("first", side(std::nullopt, absent()), side("first.png", bytesOf(pngBytes(9, 9)))));
    // The result is on its way to the main thread, which has not run it yet.
    while (decoder_->finished.load() == 0) {
        std::this_thread::yield();
    }
    // Set only after the first decode has finished, so it holds just the second. The after side
    // can then leave loading only if the old result is wrongly accepted.
    decoder_->hold();
    store_->load(
        snapshot("second", side(std::nullopt, absent()), side("second.png", bytesOf(pngBytes(2, 2)))));
    drainEvents();
    EXPECT_TRUE(store_->after().isLoading());
    decoder_->release();
    ASSERT_TRUE(settled());
    EXPECT_EQ(store_->after().readyPreview()->originalWidth, 2);
}

TEST_F(RepositoryImagePreviewStoreTests, ResetWhileDecodingKeepsNothingButTheBackgroundAndEffectiveZoom) {
    store_->setBackground(ImagePreviewBackground::light);
    store_->setEffectiveZoom(0.4);
    decoder_->hold();
    store_->load(modified("one"));
    store_->setZoom(ImagePreviewZoom::actual());
    store_->setVersion(ImagePreviewVersion::before);
    ASSERT_TRUE(startedDecodes(1));
    // Reset comes before the release, so the load is already cancelled when the hold is lifted.
    // The running decode may end by its stop or still finish; either way nothing may reach the
    // store, which is why the abandoned count is not checked here.
    store_->reset();
    decoder_->release();
    drainEvents();
    EXPECT_FALSE(store_->snapshot());
    EXPECT_TRUE(store_->before().isAbsent());
    EXPECT_TRUE(store_->after().isAbsent());
    EXPECT_EQ(store_->zoom(), ImagePreviewZoom::fit());
    EXPECT_EQ(store_->version(), ImagePreviewVersion::after);
    EXPECT_EQ(store_->background(), ImagePreviewBackground::light);
    EXPECT_EQ(store_->effectiveZoom(), 0.4);
    // The after side was never begun: the cancelled load stopped after its first side.
    EXPECT_EQ(decoder_->started().size(), 1u);

    // After close, a load starts nothing.
    store_->close();
    // Ignored altogether: the snapshot stays empty as well, not just the decoder idle.
    store_->load(modified("two"));
    EXPECT_FALSE(store_->snapshot());
    drainEvents();
    EXPECT_EQ(decoder_->started().size(), 1u);
}

TEST_F(RepositoryImagePreviewStoreTests, AStoreDestroyedWhileDecodingStopsItsDecode) {
    decoder_->hold();
    store_->load(modified("one"));
    ASSERT_TRUE(startedDecodes(1));
    // Nothing releases the decoder in this test, so the held decode can end only if destroying the
    // store requests its stop.
    store_.reset();
    ASSERT_TRUE(eventually([&] { return decoder_->abandoned() == 1; }));
    drainEvents();
    // The after side must not begin once the before side has given up.
    EXPECT_EQ(decoder_->started().size(), 1u);
}

// The bounds are 0.05 and 8.0, but they never move the scale against the direction asked for. From
// 7.0, a factor of 1.25 gives 8.75 and is cut to 8.0. From 0.02, a factor of 0.8 leaves 0.02,
// since lifting it to 0.05 would enlarge, while 1.25 gives 0.025, still below the bound. Fit
// starts from the drawn scale, so 0.5 becomes 0.625.
TEST_F(RepositoryImagePreviewStoreTests, ZoomingMultipliesTheCurrentScaleWithinTheBounds) {
    struct Case {
        const char* name;
        ImagePreviewZoom zoom;
        double effectiveZoom;
        double factor;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"fit scales the drawn scale", ImagePreviewZoom::fit(), 0.5, 1.25, 0.625},
        {"actual is 1.0", ImagePreviewZoom::actual(), 0.5, 1.25, 1.25},
        {"up to the upper bound", ImagePreviewZoom::custom(7.0), 1.0, 1.25, 8.0},
        {"not below the lower bound", ImagePreviewZoom::custom(0.05), 1.0, 0.8, 0.05},
        {"below the range cannot zoom out", ImagePreviewZoom::custom(0.02), 1.0, 0.8, 0.02},
        {"below the range zooms in", ImagePreviewZoom::custom(0.02), 1.0, 1.25, 0.025},
        {"above the range cannot zoom in", ImagePreviewZoom::custom(10.0), 1.0, 1.25, 10.0},
        {"above the range zooms out", ImagePreviewZoom::custom(10.0), 1.0, 0.8, 8.0},
        {"a zero fit scale zooms from 1.0", ImagePreviewZoom::fit(), 0.0, 1.25, 1.25},
        {"a NaN fit scale zooms from 1.0", ImagePreviewZoom::fit(), nan, 0.8, 0.8},
        {"a negative fit scale zooms from 1.0", ImagePreviewZoom::fit(), -2.0, 1.25, 1.25},
        {"an infinite fit scale zooms from 1.0", ImagePreviewZoom::fit(), infinity, 1.25, 1.25},
        {"a zero custom scale zooms from 1.0", ImagePreviewZoom::custom(0.0), 1.0, 0.8, 0.8},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        store_->setZoom(each.zoom);
        // Matters only for the fit cases; the actual and custom ones ignore it, as the 0.5 given
        // with actual shows.
        store_->setEffectiveZoom(each.effectiveZoom);
        store_->zoomBy(each.factor);
        // Zooming leaves a custom scale behind, even when it started from fit or actual size.
        ASSERT_TRUE(store_->zoom().customScale());
        EXPECT_DOUBLE_EQ(*store_->zoom().customScale(), each.expected);
    }

    // A factor that is no enlargement or reduction leaves the zoom as it is.
    for (const double factor : {0.0, -1.25, nan, infinity}) {
        store_->setZoom(ImagePreviewZoom::custom(2.0));
        store_->zoomBy(factor);
        EXPECT_EQ(store_->zoom(), ImagePreviewZoom::custom(2.0)) << factor;
    }
}

TEST_F(RepositoryImagePreviewStoreTests, SettersAnnounceOnlyNewValuesAndANaNScaleIsAlwaysNew) {
    QSignalSpy changes(store_.get(), &RepositoryImagePreviewStore::changed);
    // These four are the defaults of a new store, so none of them may announce a change.
    store_->setVersion(ImagePreviewVersion::after);
    store_->setBackground(ImagePreviewBackground::checkerboard);
    store_->setZoom(ImagePreviewZoom::fit());
    store_->setEffectiveZoom(1.0);
    EXPECT_EQ(changes.count(), 0);

    store_->setZoom(ImagePreviewZoom::custom(1.5));
    store_->setZoom(ImagePreviewZoom::custom(1.5));
    EXPECT_EQ(changes.count(), 1);
    // The store keeps what it is given, unclamped.
    store_->setZoom(ImagePreviewZoom::custom(40.0));
    EXPECT_EQ(store_->zoom(), ImagePreviewZoom::custom(40.0));
    EXPECT_EQ(changes.count(), 2);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is not equal to itself, so the comparison with the old value finds a difference each
    // time. The four calls take the count from 2 to 6.
    store_->setEffectiveZoom(nan);
    store_->setEffectiveZoom(nan);
    store_->setZoom(ImagePreviewZoom::custom(nan));
    store_->setZoom(ImagePreviewZoom::custom(nan));
    EXPECT_EQ(changes.count(), 6);
    // Zooming by the menu from the last exact scale again is no change.
    store_->setZoom(ImagePreviewZoom::custom(8.0));
    // 8.0 times 1.25 is 10.0, cut back to 8.0, which equals the present zoom. The seventh signal
    // is therefore the one from `setZoom` above.
    store_->zoomBy(1.25);
    EXPECT_EQ(changes.count(), 7);
}

TEST_F(RepositoryImagePreviewStoreTests, ActualSizeNeedsAReadySideAndNoReducedOne) {
    decoder_->hold();
    store_->load(modified("one"));
    // Both sides are still loading, and without a ready side there is no actual size to show.
    EXPECT_FALSE(store_->canShowActualSize());
    decoder_->release();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(store_->canShowActualSize());

    // Only the before side is ready while the after side still decodes.
    decoder_->fail("failed.png");
    // The before side fails to decode and the after side is absent, so the load settles with no
    // ready side at all.
    store_->load(snapshot("two", side("failed.png", bytesOf(pngBytes(2, 2))), side("failed.png", absent())));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(store_->canShowActualSize());

    // The before side is ready at full resolution while the after side still decodes.
    decoder_->hold("kept-after.png");
    store_->load(snapshot("three", side("kept-before.png", bytesOf(pngBytes(3, 3))),
                          side("kept-after.png", bytesOf(pngBytes(3, 3)))));
    // `settled` would not do here, as the after side keeps loading until the release.
    ASSERT_TRUE(eventually([&] { return store_->before().readyPreview() != nullptr; }));
    EXPECT_TRUE(store_->after().isLoading());
    EXPECT_TRUE(store_->canShowActualSize());
    decoder_->release();
    ASSERT_TRUE(settled());

    // One reduced-resolution side is enough to refuse.
    decoder_->reduceTo = 1;
    store_->load(snapshot("four", side(std::nullopt, absent()), side("big.png", bytesOf(pngBytes(6, 6)))));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(store_->canShowActualSize());
}

TEST(RepositoryImagePreviewValuesTests, FamiliesComeFromTheLastComponentsExtensionInAnyCase) {
    struct Case {
        std::string path;
        std::optional<FilePreviewFamily> family;
    };
    // Only what follows the last dot of the last component counts, so a directory called icons.png
    // or a name ending in .png.txt does not. A leading dot starts a hidden name rather than an
    // extension, and a name that is not valid UTF-8 has no family even though it ends in .png.
    const std::vector<Case> cases = {
        {"logo.PNG", FilePreviewFamily::raster},
        {"drawing.SvG", FilePreviewFamily::svg},
        {"a/b/anim.gif", FilePreviewFamily::raster},
        {"old.bmp", FilePreviewFamily::raster},
        {"photo.jpeg", FilePreviewFamily::raster},
        {"scan.TIFF", FilePreviewFamily::raster},
        {"photo.jpe", std::nullopt},
        {"notes.txt", std::nullopt},
        {"Makefile", std::nullopt},
        {"icons.png/readme", std::nullopt},
        {"archive.png.txt", std::nullopt},
        {"trailing.", std::nullopt},
        {".png", std::nullopt},
        {"\xff\xfe.png", std::nullopt},
    };
    for (const Case& each : cases) {
        // Built from bytes rather than text because one of the names is not valid UTF-8.
        EXPECT_EQ(filePreviewFamilyForPath(RepositoryPath::fromBytes(each.path)), each.family) << each.path;
    }
}

// Matching is exact: a capital letter or a trailing space gives no value rather than the nearest
// one.
TEST(RepositoryImagePreviewValuesTests, TextFormsMatchExactlyAndListEveryCaseInOrder) {
    EXPECT_EQ(rawValue(FileReviewPresentation::preview), "preview");
    EXPECT_EQ(enumerationFromRawValue<FileReviewPresentation>("raw"), FileReviewPresentation::raw);
    EXPECT_EQ(enumerationFromRawValue<FileReviewPresentation>("Preview"), std::nullopt);
    EXPECT_EQ(enumerationFromRawValue<ImagePreviewVersion>("before"), ImagePreviewVersion::before);
    EXPECT_EQ(enumerationFromRawValue<ImagePreviewVersion>("After"), std::nullopt);
    EXPECT_EQ(enumerationFromRawValue<ImagePreviewBackground>("dark "), std::nullopt);
    EXPECT_EQ(allCases<FileReviewPresentation>(),
              (std::vector{FileReviewPresentation::preview, FileReviewPresentation::raw}));
    EXPECT_EQ(allCases<ImagePreviewBackground>(),
              (std::vector{ImagePreviewBackground::checkerboard, ImagePreviewBackground::light,
                           ImagePreviewBackground::dark}));
}

TEST(ImagePreviewDecoderTests, TheSharedDecoderIsOneAndDecodesWithTheApplicationsLimits) {
    const std::shared_ptr<ImagePreviewDecoder> shared = ImagePreviewDecoder::shared();
    // Compares the pointers, so both calls must return the same object, not two that are set up
    // alike.
    EXPECT_EQ(shared, ImagePreviewDecoder::shared());
    EXPECT_TRUE(shared->svgEnabled());
    // 128 times 1024 times 1024 bytes, that is 128 MiB.
    EXPECT_EQ(shared->cacheByteLimit(), 134'217'728);
    const DecodedImagePreview preview = shared->decode(bufferOf(pngBytes(2, 2)), "logo.png", {});
    EXPECT_EQ(preview.format, "PNG");
    EXPECT_EQ(preview.image.size(), QSize(2, 2));
}

TEST(ImagePreviewDecoderTests, OversizedOrCancelledInputIsRefusedBeforeItsTurnAndAWaiterCanLeave) {
    ScriptedDecoder decoder;
    // One byte over the limit. The zeros are no image either, so getting the byte-limit error
    // shows that the size is judged before the content.
    std::string oversized(static_cast<std::size_t>(ImagePreviewDecoder::maximumInputBytes) + 1, '\0');
    decoder.hold();
    // The first decode holds the turn; the refusals below never wait for it.
    auto first =
        std::async(std::launch::async, [&] { return decoder.decode(bufferOf(pngBytes(2, 2)), "a.png", {}); });
    ASSERT_TRUE(eventually([&] { return decoder.started().size() == 1; }));
    // Caught by hand rather than with EXPECT_THROW, because the kind of the error has to be
    // checked too.
    try {
        (void)decoder.decode(bufferOf(oversized), "big.png", {});
        ADD_FAILURE() << "decoded";
    } catch (const ImagePreviewError& error) {
        EXPECT_EQ(error.kind(), ImagePreviewError::Kind::byteLimit);
    }
    std::stop_source stopped;
    // Requested before the call, so the decode must refuse on entry although the turn is still
    // taken by a.png.
    stopped.request_stop();
    EXPECT_THROW((void)decoder.decode(bufferOf(pngBytes(2, 2)), "b.png", stopped.get_token()),
                 CancellationError);

    // A caller cancelled while waiting leaves the line; the one behind it is served after the first.
    std::stop_source leaving;
    auto waiting = std::async(std::launch::async, [&] {
        return decoder.decode(bufferOf(pngBytes(2, 2)), "c.png", leaving.get_token());
    });
    // The decode that has the turn is not counted as waiting, so c.png alone makes 1. Waiting for
    // this before starting d.png fixes their order in the line.
    ASSERT_TRUE(eventually([&] { return decoder.waitingCount() == 1; }));
    auto behind =
        std::async(std::launch::async, [&] { return decoder.decode(bufferOf(pngBytes(3, 3)), "d.png", {}); });
    ASSERT_TRUE(eventually([&] { return decoder.waitingCount() == 2; }));
    leaving.request_stop();
    // The future rethrows what its thread threw. The first decode is still held, so c.png left
    // without ever getting the turn.
    EXPECT_THROW((void)waiting.get(), CancellationError);
    EXPECT_EQ(decoder.waitingCount(), 1u);
    decoder.release();
    EXPECT_EQ(first.get().originalWidth, 2);
    EXPECT_EQ(behind.get().originalWidth, 3);
    // Only these two reached the decoding itself; big.png, b.png and c.png were turned away or
    // left before it.
    EXPECT_EQ(decoder.started(), (std::vector<std::string>{"a.png", "d.png"}));
}

} // namespace repository_image_preview_store_tests
} // namespace vandrel
