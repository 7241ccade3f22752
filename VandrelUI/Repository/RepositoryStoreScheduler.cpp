/*
 * Runs delayed store work on Qt single-shot timers, with each pending call controlled by the
 * handle its caller keeps.
 */
#include "VandrelUI/Repository/RepositoryStoreScheduler.hpp"

#include <QCoreApplication>
#include <QTimer>

namespace vandrel {
namespace {

class QtTimerScheduler final : public RepositoryStoreScheduler {
public:
    Clock::time_point now() const override { return Clock::now(); }

    std::shared_ptr<ScheduledCall> schedule(std::chrono::milliseconds delay,
                                            std::function<void()> work) override {
        auto call = std::make_shared<ScheduledCall>();
        // The timer holds the call weakly: a caller that drops its handle cancels the call.
        QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(),
                           [weak = std::weak_ptr<ScheduledCall>(call), work = std::move(work)] {
                               // Cancellation is checked when the timer fires, because cancel()
                               // only sets a flag and leaves the timer running. `held` also keeps
                               // the handle alive while `work` runs, even if that work drops the
                               // caller's copy.
                               const auto held = weak.lock();
                               if (held && !held->isCancelled()) {
                                   work();
                               }
                           });
        return call;
    }
};

} // namespace

std::shared_ptr<RepositoryStoreScheduler> RepositoryStoreScheduler::qtTimers() {
    return std::make_shared<QtTimerScheduler>();
}

} // namespace vandrel
