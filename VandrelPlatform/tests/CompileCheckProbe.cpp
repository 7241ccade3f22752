// Compiled but never run by the "ConcurrencyCompileCheck.*" tests. Each CHECK_* case is one line that
// must not compile; without a case, the same uses written correctly must compile, so a case's error
// can only come from its own line.

#include "VandrelPlatform/EventStream.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <stop_token>
#include <utility>

namespace vandrel {

void compileCheck(WorkerPool& pool) {
    const auto job = [](std::stop_token) { return 1; };
    const auto producer = [](EventStreamWriter<int>&, std::stop_token) {};
#if defined(CHECK_DISCARDED_TASK_RUN)
    Task<int>::run(pool, job);
#elif defined(CHECK_DISCARDED_START_TASK)
    startTask(pool, job);
#elif defined(CHECK_DISCARDED_START_TASK_ON_SHARED_POOL)
    startTask(job);
#elif defined(CHECK_DISCARDED_STREAM_START)
    EventStream<int>::start(pool, BufferingPolicy::unbounded(), producer);
#elif defined(CHECK_DISCARDED_STREAM_START_ON_SHARED_POOL)
    EventStream<int>::start(BufferingPolicy::unbounded(), producer);
#elif defined(CHECK_DISCARDED_STREAM_MAKE)
    EventStream<int>::make();
#elif defined(CHECK_ZERO_LIMIT_BY_BRACES)
    const BufferingPolicy zero{0};
#elif defined(CHECK_ZERO_LIMIT_BY_DESIGNATOR)
    const BufferingPolicy zero{.newestLimit = 0};
#else
    auto task = Task<int>::run(pool, job);
    auto started = startTask(pool, job);
    auto onSharedPool = startTask(job);
    auto stream = EventStream<int>::start(pool, BufferingPolicy::keepNewest(1), producer);
    auto streamOnSharedPool = EventStream<int>::start(BufferingPolicy::unbounded(), producer);
    auto [made, writer] = EventStream<int>::make();
    (void)std::move(made);
#endif
}

} // namespace vandrel
