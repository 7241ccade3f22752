#include "VandrelPlatform/ProgramLifetime.hpp"

#include <stdexcept>

namespace vandrel {

ProgramLifetime::ProgramLifetime() {
    if (!WorkerPool::installShared(pool_)) {
        throw std::logic_error("A program has one ProgramLifetime at a time.");
    }
}

ProgramLifetime::~ProgramLifetime() {
    // The pool stays reachable while it drains: a job's clean-up may start further jobs on it.
    pool_.shutDown();
    WorkerPool::uninstallShared(pool_);
}

} // namespace vandrel
