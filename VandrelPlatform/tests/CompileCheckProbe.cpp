// Compiled but never run by the "ConcurrencyCompileCheck.*" tests. Without MISUSES, the uses written
// correctly must compile. With MISUSES, every line marked "must not compile" must draw its own
// diagnostic: the compiler reports each of them in one run, and CompileCheck.cmake matches the
// diagnostics to the marked lines by line number, so a case's error can only come from its own line.

#include "VandrelPlatform/EventStream.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <stop_token>
#include <utility>

namespace vandrel {

namespace {
const auto job = [](std::stop_token) { return 1; };
const auto producer = [](EventStreamWriter<int>&, std::stop_token) {};
} // namespace

#if defined(MISUSES)

// A dropped handle would cancel its job silently.
void discardedHandles(WorkerPool& pool) {
    Task<int>::run(pool, job);                                             // must not compile: discarded
    startTask(pool, job);                                                  // must not compile: discarded
    startTask(job);                                                        // must not compile: discarded
    EventStream<int>::start(pool, BufferingPolicy::unbounded(), producer); // must not compile: discarded
    EventStream<int>::start(BufferingPolicy::unbounded(), producer);       // must not compile: discarded
    EventStream<int>::make();                                              // must not compile: discarded
}

// A stream that keeps no element would fail on its first element.
void zeroLimitByBraces() {
    const BufferingPolicy zero{0}; // must not compile: error
}

void zeroLimitByDesignator() {
    const BufferingPolicy zero{.newestLimit = 0}; // must not compile: error
}

#else

void correctUses(WorkerPool& pool) {
    auto task = Task<int>::run(pool, job);
    auto started = startTask(pool, job);
    auto onSharedPool = startTask(job);
    auto stream = EventStream<int>::start(pool, BufferingPolicy::keepNewest(1), producer);
    auto streamOnSharedPool = EventStream<int>::start(BufferingPolicy::unbounded(), producer);
    auto [made, writer] = EventStream<int>::make();
    (void)std::move(made);
}

#endif

} // namespace vandrel
