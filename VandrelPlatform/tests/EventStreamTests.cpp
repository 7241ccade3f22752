/*
 * Tests a stream that carries elements from a producer to a reader. make() hands out both ends, so
 * one thread can play producer and reader in a fixed order, while start() runs the producer as a
 * job on a WorkerPool. Elements, then a possible error, then the end flow to the reader;
 * cancelling or destroying the reader's end sends a stop back to the producer. Where two threads
 * must meet in a set order they use Signal and waitForStop, whose time limits turn a lost wake-up
 * into a failure.
 */
#include "VandrelPlatform/EventStream.hpp"
#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelPlatform/tests/ConcurrencyTestSupport.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace event_stream_tests {

using test::Signal;
using test::waitForStop;

// Returns once next() gives nullopt, so the stream must come to its end or this blocks. An error
// from the producer passes through, and the elements read so far are lost.
template <class T>
std::vector<T> readAll(EventStream<T>& stream) {
    std::vector<T> elements;
    while (std::optional<T> element = stream.next()) {
        elements.push_back(std::move(*element));
    }
    return elements;
}

TEST(EventStreamTests, BufferingPolicyDecidesWhichElementsAreKept) {
    struct Case {
        std::string name;
        BufferingPolicy policy;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"unbounded", BufferingPolicy::unbounded(), {1, 2, 3, 4, 5}},
        {"keep newest 3", BufferingPolicy::keepNewest(3), {3, 4, 5}},
        {"keep newest 1", BufferingPolicy::keepNewest(1), {5}},
        {"keep newest 9", BufferingPolicy::keepNewest(9), {1, 2, 3, 4, 5}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto [stream, writer] = EventStream<int>::make(testCase.policy);
        for (int element = 1; element <= 5; ++element) {
            // Nothing reads yet, so the policy alone decides what stays. A yield that pushes out
            // an older element still returns true: with a limit of 3, yielding 4 drops 1 and
            // yielding 5 drops 2.
            EXPECT_TRUE(writer.yield(element));
        }
        writer.finish();
        EXPECT_EQ(readAll(stream), testCase.expected);
    }
    EXPECT_THROW(BufferingPolicy::keepNewest(0), std::invalid_argument);
}

TEST(EventStreamTests, ErrorArrivesAfterTheBufferedElements) {
    auto [stream, writer] = EventStream<int>::make();
    writer.yield(1);
    writer.yield(2);
    writer.finish(std::make_exception_ptr(std::runtime_error("producer failed")));
    // The first finish decides how the stream ends; this plain one does not erase the error.
    writer.finish();
    EXPECT_FALSE(writer.yield(3)) << "a finished stream refuses elements";

    EXPECT_EQ(stream.next(), 1);
    EXPECT_EQ(stream.next(), 2);
    try {
        stream.next();
        FAIL() << "expected the producer's error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "producer failed");
    }
    EXPECT_EQ(stream.next(), std::nullopt) << "the error is delivered once";
}

TEST(EventStreamTests, ErrorAfterTheReaderEndedIsNeverDelivered) {
    auto [stream, writer] = EventStream<int>::make();
    writer.yield(1);
    // Ends the stream from the reader's side, which also discards the buffered 1: the reads below
    // get nothing.
    stream.cancel();
    // A producer that fails on seeing its stop, as a cancelled one usually does.
    writer.finish(std::make_exception_ptr(CancellationError()));

    EXPECT_TRUE(stream.isFinished());
    EXPECT_EQ(stream.tryNext(), std::nullopt);
    EXPECT_EQ(stream.next(), std::nullopt);
}

TEST(EventStreamTests, NextThrowsCancellationErrorWhenItsTokenIsStopped) {
    {
        auto [stream, writer] = EventStream<int>::make();
        std::stop_source stop;
        // The stop may come before next() starts to wait or during the wait, and both must throw.
        // The writer is still alive, so nothing else ends the wait.
        std::jthread stopper([&] { stop.request_stop(); });
        EXPECT_THROW(stream.next(stop.get_token()), CancellationError);
    }
    {
        auto [stream, writer] = EventStream<int>::make();
        writer.yield(1);
        std::stop_source stop;
        stop.request_stop();
        EXPECT_THROW(stream.next(stop.get_token()), CancellationError) << "a stopped reader reads no more";
        EXPECT_EQ(stream.next(), 1) << "the stream stays open";
    }
}

TEST(EventStreamTests, TryNextTellsNothingYetFromTheEnd) {
    {
        auto [stream, writer] = EventStream<int>::make();
        EXPECT_EQ(stream.tryNext(), std::nullopt);
        // A nullopt from tryNext() means either that nothing is there yet or that the stream is
        // over; isFinished() tells which.
        EXPECT_FALSE(stream.isFinished());
        writer.yield(7);
        writer.finish();
        EXPECT_FALSE(stream.isFinished()) << "an element is still buffered";
        EXPECT_EQ(stream.tryNext(), 7);
        EXPECT_EQ(stream.tryNext(), std::nullopt);
        EXPECT_TRUE(stream.isFinished());
    }
    {
        auto [stream, writer] = EventStream<int>::make();
        writer.finish(std::make_exception_ptr(std::runtime_error("producer failed")));
        // A buffered element keeps the stream unfinished, but an undelivered error does not: the
        // reader still has to ask for an element to learn of the failure.
        EXPECT_TRUE(stream.isFinished());
        EXPECT_THROW(stream.tryNext(), std::runtime_error);
        EXPECT_EQ(stream.tryNext(), std::nullopt);
    }
}

TEST(EventStreamTests, MoveOnlyElementsCrossThreadsInOrder) {
    constexpr int count = 1000;
    WorkerPool pool;
    // A unique_ptr cannot be copied, so each element has to be moved from yield() through the
    // buffer to the reader.
    auto stream = EventStream<std::unique_ptr<int>>::start(pool, BufferingPolicy::unbounded(),
                                                           [](auto& writer, std::stop_token) {
                                                               for (int i = 0; i < count; ++i) {
                                                                   writer.yield(std::make_unique<int>(i));
                                                               }
                                                           });
    int expected = 0;
    while (auto element = stream.next()) {
        ASSERT_EQ(**element, expected);
        ++expected;
    }
    EXPECT_EQ(expected, count);
}

TEST(EventStreamTests, ProducerEndsTheStreamByReturningOrThrowing) {
    WorkerPool pool;
    auto returning = EventStream<int>::start(pool, BufferingPolicy::unbounded(),
                                             [](auto& writer, std::stop_token) { writer.yield(1); });
    EXPECT_EQ(readAll(returning), std::vector<int>{1});

    auto throwing =
        EventStream<int>::start(pool, BufferingPolicy::unbounded(), [](auto& writer, std::stop_token) {
            writer.yield(1);
            throw std::runtime_error("producer failed");
        });
    EXPECT_EQ(throwing.next(), 1);
    EXPECT_THROW(throwing.next(), std::runtime_error);

    std::optional<EventStream<int>> abandoned;
    {
        // The writer dies with this block while the stream lives on in the outer optional, so the
        // end comes from the writer's destruction and not from finish().
        auto [stream, writer] = EventStream<int>::make();
        abandoned.emplace(std::move(stream));
        writer.yield(1);
    }
    EXPECT_EQ(readAll(*abandoned), std::vector<int>{1}) << "a destroyed writer ends the stream";
}

TEST(EventStreamTests, EndingTheReaderStopsTheProducer) {
    enum class Ending { cancel, destroy };
    WorkerPool pool;
    for (const Ending ending : {Ending::cancel, Ending::destroy}) {
        SCOPED_TRACE(ending == Ending::cancel ? "cancel" : "destroy");
        Signal producerEnded;
        std::atomic<bool> sawStop = false;
        std::atomic<bool> laterYieldRefused = false;
        std::optional<EventStream<int>> stream = EventStream<int>::start(
            pool, BufferingPolicy::keepNewest(4), [&](EventStreamWriter<int>& writer, std::stop_token token) {
                writer.yield(1);
                sawStop = waitForStop(token);
                laterYieldRefused = !writer.yield(2);
                producerEnded.notify();
            });
        // Reading the first element proves that the producer is running before the reader's end
        // goes away.
        EXPECT_EQ(stream->next(), 1);

        if (ending == Ending::cancel) {
            stream->cancel();
            EXPECT_TRUE(stream->isFinished());
            EXPECT_EQ(stream->next(), std::nullopt);
        } else {
            stream.reset();
        }

        // The job holds references to this iteration's locals, so the loop must not go on until
        // the producer has notified, which is its last use of them.
        ASSERT_TRUE(producerEnded.waitFor());
        EXPECT_TRUE(sawStop);
        EXPECT_TRUE(laterYieldRefused);
    }

    auto [stream, writer] = EventStream<int>::make();
    const std::stop_token producerToken = writer.stopToken();
    EXPECT_FALSE(producerToken.stop_requested());
    { EventStream<int> ended = std::move(stream); }
    EXPECT_TRUE(producerToken.stop_requested()) << "a stream made without a task stops its writer's token";
    EXPECT_FALSE(writer.yield(1));
}

TEST(EventStreamTests, CancelAndWaitReturnsOnlyOnceTheProducerHasEnded) {
    WorkerPool pool;
    Signal stopSeen;
    Signal mayEnd;
    std::atomic<bool> producerEnded = false;
    EventStream<int> stream = EventStream<int>::start(
        pool, BufferingPolicy::unbounded(), [&](EventStreamWriter<int>& writer, std::stop_token token) {
            writer.yield(1);
            if (waitForStop(token)) {
                stopSeen.notify();
            }
            // Winding down after the stop, as a process torn down over its grace period.
            (void)mayEnd.waitFor();
            producerEnded = true;
        });
    EXPECT_EQ(stream.next(), 1);

    // cancelAndWait() blocks the test's own thread, so another one has to let the producer go. It
    // does so after the stop was seen, and finds the producer still running: the stop by itself
    // does not end the wait.
    std::thread ender([&] {
        ASSERT_TRUE(stopSeen.waitFor());
        EXPECT_FALSE(producerEnded);
        mayEnd.notify();
    });
    stream.cancelAndWait();
    EXPECT_TRUE(producerEnded);
    EXPECT_TRUE(stream.isFinished());
    ender.join();

    // A stream without a task waits for its writer; one already finished returns at once.
    auto [made, writer] = EventStream<int>::make();
    // Captures are initialised in the order written, so the token is taken before the writer is
    // moved from. The lambda is mutable because it calls finish() on the writer it owns.
    std::thread finisher([&, token = writer.stopToken(), ownWriter = std::move(writer)]() mutable {
        EXPECT_TRUE(waitForStop(token));
        ownWriter.finish();
    });
    made.cancelAndWait();
    finisher.join();
    made.cancelAndWait();
}

} // namespace event_stream_tests
} // namespace vandrel
