#pragma once

// Work handed to a worker pool whose outcome comes back to the main thread, for stores that must not
// block the user interface.

#include "VandrelPlatform/WorkerPool.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace vandrel {

// Runs `work` on the pool and `done` with its outcome on the main thread, unless `owner` is gone.
template <class Result>
void runOnPool(WorkerPool& pool, QObject* owner, std::function<Result()> work,
               std::function<void(std::optional<Result>, std::exception_ptr)> done) {
    pool.submit([owner = QPointer<QObject>(owner), work = std::move(work), done = std::move(done)]() mutable {
        std::optional<Result> result;
        std::exception_ptr error;
        try {
            result = work();
        } catch (...) {
            error = std::current_exception();
        }
        QCoreApplication* application = QCoreApplication::instance();
        if (application == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [owner, done = std::move(done), result = std::move(result), error]() mutable {
                if (owner) {
                    done(std::move(result), error);
                }
            },
            Qt::QueuedConnection);
    });
}

} // namespace vandrel
