#pragma once

#include "VandrelPlatform/WorkerPool.hpp"

namespace vandrel {

// Owns what must end before static destruction begins: the shared worker pool. A program's main
// creates one first thing and keeps it until it returns.
//
// Its destruction runs the jobs still queued and waits for the running ones, cancelled or not, so no
// job runs on into statics that are being destroyed (compiled patterns, the clock). Work that could
// run for long is cancelled before main returns; it is then waited for, not abandoned.
//
// One at a time: a second one throws std::logic_error.
class [[nodiscard]] ProgramLifetime {
public:
    ProgramLifetime();
    ~ProgramLifetime();
    ProgramLifetime(const ProgramLifetime&) = delete;
    ProgramLifetime& operator=(const ProgramLifetime&) = delete;

private:
    WorkerPool pool_;
};

} // namespace vandrel
