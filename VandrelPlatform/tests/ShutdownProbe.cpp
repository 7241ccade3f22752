// A program that returns from main while a cancelled job on the shared pool is still cleaning up, and
// whose clean-up reads a static built after the pool. ProgramLifetimeTests runs it and checks that it
// exits cleanly: under AddressSanitizer a job that outlives main reads freed memory.
//
// Called as `vandrel_shutdown_probe task` (the job's Task handle is dropped) or `... stream` (the
// EventStream fed by the job is dropped); `... unowned` starts a task without a ProgramLifetime.

#include "VandrelPlatform/EventStream.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/tests/ConcurrencyTestSupport.hpp"

#include <chrono>
#include <cstdio>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace {

using vandrel::test::Signal;
using vandrel::test::waitForStop;

// Heap-backed, so that reading it after its destruction is caught.
const std::string& cleanUpNote() {
    static const std::string note = std::string(64, '-') + " clean-up finished\n";
    return note;
}

// Long enough that a job would still run while static destruction proceeds, were it not waited for.
void cleanUpSlowly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::fputs(cleanUpNote().c_str(), stdout);
}

} // namespace

int main(int argc, char** argv) {
    using namespace vandrel;
    const std::string_view scenario = argc > 1 ? argv[1] : "";
    if (scenario == "unowned") {
        // Refused: the exception ends the program.
        auto task = startTask([](std::stop_token) {});
        return 0;
    }

    const ProgramLifetime lifetime;
    Signal started;
    if (scenario == "task") {
        auto task = startTask([&](std::stop_token token) {
            started.notify();
            if (waitForStop(token)) {
                cleanUpSlowly();
            }
        });
        (void)started.waitFor();
        // Built after the pool, so destroyed before it.
        (void)cleanUpNote();
    } else if (scenario == "stream") {
        auto stream = EventStream<int>::start(BufferingPolicy::unbounded(),
                                              [&](EventStreamWriter<int>& writer, std::stop_token token) {
                                                  writer.yield(1);
                                                  if (waitForStop(token)) {
                                                      cleanUpSlowly();
                                                  }
                                              });
        (void)stream.next();
        (void)cleanUpNote();
    } else {
        std::fputs("usage: vandrel_shutdown_probe task|stream|unowned\n", stderr);
        return 2;
    }
    return 0;
}
