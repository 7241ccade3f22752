/*
 * Steers an update from the first check to the relaunch, holding the relaunch back until
 * repository work allows it. `make` builds the updater and starts its checker, which then calls
 * back through the delegate methods. When a relaunch is due, `shouldPostponeRelaunch` stores the
 * continuation in a worker job that asks the coordinator for a reservation, and
 * `reservationAnswered` resumes it on the main thread. A fresh owner identifier marks each
 * postponed relaunch, so late answers, timers and guard calls of an earlier one are recognised and
 * ignored. Worker and main thread share the reservation through `slot_`, under its mutex.
 */
#include "VandrelShell/DirectUpdater.hpp"

#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"

#include <utility>

namespace vandrel {

namespace {

void refuseOutsideAdmission() {
    throw VandrelRuntimeIsolationError(VandrelRuntimeIsolationError::Kind::invalidRuntime);
}

} // namespace

std::shared_ptr<DirectUpdater> DirectUpdater::make(bool isEnabledRequested,
                                                   std::shared_ptr<const UpdateFeedAdmission> admission,
                                                   RepositoryMutationCoordinator& coordinator,
                                                   Environment environment) {
    // Construction takes two steps because `weak_from_this` yields an empty pointer until a
    // `shared_ptr` owns the object, so `construct` could not run inside the constructor.
    auto updater = std::make_shared<DirectUpdater>(ConstructionKey{}, coordinator, std::move(environment));
    updater->construct(isEnabledRequested, std::move(admission));
    return updater;
}

DirectUpdater::DirectUpdater(ConstructionKey, RepositoryMutationCoordinator& coordinator,
                             Environment environment)
    : coordinator_(coordinator), environment_(std::move(environment)) {}

DirectUpdater::~DirectUpdater() {
    // Nothing may keep repository leases waiting once the updater is gone.
    if (reservationTask_) {
        reservationTask_->stop.request_stop();
    }
    std::optional<RepositoryMutationCoordinator::UpdateRelaunchReservation> taken;
    {
        // A job still waiting keeps the slot alive through its own pointer. With the owner
        // cleared, it finds no match and returns a late grant itself, so the coordinator has to
        // outlive such jobs.
        std::lock_guard lock(slot_->mutex);
        slot_->activeOwner.reset();
        taken = std::exchange(slot_->reservation, std::nullopt);
    }
    if (taken) {
        coordinator_.releaseUpdateRelaunchReservation(*taken);
    }
    if (relaunchOwner_ && environment_.workGate) {
        environment_.workGate->removeUpdateTerminationGuard(*relaunchOwner_);
    }
}

// Stores before notifying, so the observer reads the new value, and stays silent when nothing
// changed. `T` is deduced from both arguments, which is why callers spell out
// `std::optional<std::string>`.
template <class T>
void DirectUpdater::publish(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    if (observer_) {
        observer_();
    }
}

void DirectUpdater::construct(bool isEnabledRequested, std::shared_ptr<const UpdateFeedAdmission> admission) {
    const bool isolated = VandrelRuntimeIsolation::isIsolated(environment_.applicationIdentifier,
                                                              environment_.processEnvironment);
    bool admitted = environment_.applicationIdentifier == VandrelRuntimeIsolation::qaBundleIdentifier &&
                    admission != nullptr;
    if (admitted) {
        try {
            admission->revalidate();
        } catch (const std::exception&) {
            admitted = false;
        }
    }
    // A run that is not isolated follows the request alone. An isolated one also needs the QA
    // identifier and an admission that has just passed `revalidate`; with a null admission it
    // stays disabled even when requested.
    isEnabled_ = isEnabledRequested && (!isolated || admitted);
    // An admission handed to a normal run is dropped.
    admission_ = isolated ? std::move(admission) : nullptr;
    if (!isEnabled_) {
        return;
    }
    if (!environment_.makeChecker) {
        configurationError_ = std::string(selfTestFailureMessage);
        return;
    }
    controller_ = environment_.makeChecker(*this);
    std::weak_ptr<DirectUpdater> weakSelf = weak_from_this();
    const MainThreadDispatch dispatch = environment_.dispatch;
    // The change may be reported from another thread, so the refresh goes through the dispatch.
    // The weak pointer keeps the controller's observer from owning the updater that owns the
    // controller.
    controller_->setChangeObserver([weakSelf, dispatch] {
        dispatch([weakSelf] {
            if (const auto self = weakSelf.lock()) {
                self->refreshPublishedState();
            }
        });
    });
    try {
        controller_->start();
        refreshPublishedState();
    } catch (const UpdateCycleError& error) {
        configurationError_ =
            error.kind() == UpdateCycleError::Kind::noFeed
                ? std::string(noFeedMessage)
                : std::string(startFailurePrefix) + " " + std::string(distributionAddress) + ".";
    } catch (const std::exception&) {
        configurationError_ = std::string(startFailurePrefix) + " " + std::string(distributionAddress) + ".";
    }
}

void DirectUpdater::setAutomaticChecks(bool value) {
    if (!isEnabled_ || !controller_) {
        return;
    }
    controller_->setAutomaticallyChecksForUpdates(value);
    refreshPublishedState();
}

void DirectUpdater::requestUpdateCheck() {
    if (!isEnabled_ || !controller_ || !controller_->canCheckForUpdates()) {
        return;
    }
    controller_->checkForUpdates(UpdateCheckKind::userInitiated);
}

void DirectUpdater::refreshPublishedState() {
    if (!controller_) {
        return;
    }
    publish(canCheckForUpdates_, controller_->canCheckForUpdates());
    publish(automaticallyChecksForUpdates_, controller_->automaticallyChecksForUpdates());
}

std::optional<std::string> DirectUpdater::feedURLString() {
    if (!admission_) {
        return std::nullopt;
    }
    return admission_->feedURLText();
}

// Refusal is the exception from `revalidate`; a plain return lets the check go on.
void DirectUpdater::mayPerformUpdateCheck() {
    if (admission_) {
        admission_->revalidate();
    }
}

bool DirectUpdater::shouldDownloadReleaseNotes() {
    return admission_ == nullptr;
}

void DirectUpdater::shouldProceedWithUpdate(const UpdateItem& item, UpdateCheckKind) {
    if (admission_) {
        admission_->revalidate();
        // Under an admission an item may carry nothing beyond its admitted archive: a delta, an
        // information link or release notes in whatever form refuse it. A missing delta flag
        // counts as no delta.
        if (!admission_->admitsUpdateItem(item.archiveURL) || item.isDeltaUpdate.value_or(false) ||
            (item.deltaUpdates && !item.deltaUpdates->empty()) || item.informationURL ||
            item.releaseNotesURL || item.fullReleaseNotesURL || item.itemDescription) {
            refuseOutsideAdmission();
        }
    }
    if (environment_.workGate && environment_.workGate->hasUnsavedDrafts()) {
        throw UpdateRefusedError();
    }
}

bool DirectUpdater::shouldPostponeRelaunch(std::function<void()> continuation) {
    // Ends an earlier postponed relaunch first, while `relaunchOwner_` still names it. After the
    // assignment below, its guard could no longer be removed by its own identifier.
    releaseRelaunchReservation(false);
    const UUID owner = UUID::random();
    publish(installationNotice_, std::optional<std::string>());
    relaunchOwner_ = owner;
    {
        std::lock_guard lock(slot_->mutex);
        slot_->activeOwner = owner;
    }
    publish(isWaitingForRepositoryWork_, true);
    std::weak_ptr<DirectUpdater> weakSelf = weak_from_this();
    if (environment_.workGate) {
        environment_.workGate->registerUpdateTerminationGuard(UpdateTerminationGuard{
            .owner = owner,
            .isReady =
                [weakSelf, owner] {
                    // A quit needs both a matching owner and a reservation in the slot, so the
                    // guard answers false while the worker is still waiting.
                    const auto self = weakSelf.lock();
                    return self && self->relaunchOwner_ == owner && self->holdsReservation();
                },
            .cancelled =
                [weakSelf, owner] {
                    if (const auto self = weakSelf.lock()) {
                        self->cancelPostponedRelaunch(owner);
                    }
                },
        });
    }
    startReservationTask(owner, std::move(continuation));
    return true;
}

// False while `giveUp` or the unsaved-drafts branch runs the continuation, and after a cancelled
// postponement until a later release clears the flag.
bool DirectUpdater::shouldRelaunchApplication() {
    return !abortRelaunch_;
}

void DirectUpdater::didAbort(std::exception_ptr) {
    releaseRelaunchReservation(false);
}

void DirectUpdater::didFinishUpdateCycle(UpdateCheckKind, std::exception_ptr) {
    releaseRelaunchReservation(false);
}

bool DirectUpdater::holdsReservation() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->reservation.has_value();
}

std::shared_ptr<DirectUpdater::BackgroundJob>
DirectUpdater::submit(std::function<void(std::stop_token)> body) {
    auto job = std::make_shared<BackgroundJob>();
    auto finished = std::make_shared<std::promise<void>>();
    // `done` becomes ready after the body has returned, so a job that waits on it also sees what
    // the body did to the coordinator. The pool pointer must be set before this is called.
    job->done = finished->get_future().share();
    environment_.pool->submit([body = std::move(body), token = job->stop.get_token(), finished] {
        body(token);
        finished->set_value();
    });
    return job;
}

void DirectUpdater::startReservationTask(const UUID& owner, std::function<void()> continuation) {
    // The admission is checked here and again in `reservationAnswered`, because the wait in
    // between can be long enough for it to change.
    if (admission_) {
        try {
            admission_->revalidate();
        } catch (const std::exception&) {
            giveUp(owner, continuation);
            return;
        }
    }
    std::weak_ptr<DirectUpdater> weakSelf = weak_from_this();
    reservationTask_ = submit(
        [weakSelf, previous = reservationReleaseTask_, owner, continuation = std::move(continuation),
         slot = slot_, &coordinator = coordinator_, dispatch = environment_.dispatch](std::stop_token stop) {
            // The release of the preceding relaunch must finish first, or this request would meet
            // a reservation that is still on its way back.
            if (previous) {
                previous->done.wait();
            }
            if (stop.stop_requested()) {
                return;
            }
            bool granted = false;
            try {
                const auto reservation = coordinator.reserveForUpdateRelaunch(stop);
                std::lock_guard lock(slot->mutex);
                // `releaseRelaunchReservation` clears the owner under this same mutex. Either the
                // grant is stored first and that call takes it, or the owner is already gone and
                // the grant goes back here; it cannot slip between the two.
                if (stop.stop_requested() || slot->activeOwner != owner) {
                    // Superseded while waiting: it goes back before this job counts as done, so the next
                    // request never meets it.
                    coordinator.releaseUpdateRelaunchReservation(reservation);
                    return;
                }
                slot->reservation = reservation;
                granted = true;
            } catch (const std::exception&) {
                // Already reserved, or cancelled: the relaunch is given up below.
            }
            dispatch([weakSelf, owner, continuation, granted] {
                if (const auto self = weakSelf.lock()) {
                    self->reservationAnswered(owner, continuation, granted);
                }
            });
        });
}

void DirectUpdater::reservationAnswered(const UUID& owner, const std::function<void()>& continuation,
                                        bool granted) {
    // The answer may have been queued before a release ran. That release has already taken the
    // reservation from the slot, so there is nothing left to undo.
    if (relaunchOwner_ != owner) {
        return;
    }
    if (!granted) {
        giveUp(owner, continuation);
        return;
    }
    if (admission_) {
        try {
            admission_->revalidate();
        } catch (const std::exception&) {
            giveUp(owner, continuation);
            return;
        }
    }
    publish(isWaitingForRepositoryWork_, false);
    // Drafts may have been opened since `shouldProceedWithUpdate` looked. The flag is raised
    // before the continuation, so a relaunch question asked during that call gets a no, and the
    // release afterwards lowers it again.
    if (environment_.workGate && environment_.workGate->hasUnsavedDrafts()) {
        abortRelaunch_ = true;
        continuation();
        releaseRelaunchReservation(false);
        if (environment_.showAlert) {
            environment_.showAlert(
                UpdateAlert{.message = std::string(unsavedWorkAlertMessage),
                            .informativeText = std::string(unsavedWorkAlertInformativeText),
                            .buttons = {std::string(unsavedWorkAlertButton)}});
        }
        return;
    }
    continuation();
    // The continuation may itself end the cycle and clear the owner, in which case no timer is
    // needed. With the default ten minutes, if A is granted at minute 0 and ends at 3, and B
    // starts at 4, A's timer at minute 10 finds B's identifier and leaves it alone.
    if (relaunchOwner_ == owner && environment_.scheduleAfter) {
        std::weak_ptr<DirectUpdater> weakSelf = weak_from_this();
        environment_.scheduleAfter(environment_.reservationTimeLimit, [weakSelf, owner] {
            const auto self = weakSelf.lock();
            if (self && self->relaunchOwner_ == owner) {
                self->releaseRelaunchReservation(false);
            }
        });
    }
}

void DirectUpdater::giveUp(const UUID& owner, const std::function<void()>& continuation) {
    if (relaunchOwner_ != owner) {
        return;
    }
    abortRelaunch_ = true;
    continuation();
    releaseRelaunchReservation(false);
}

// Safe to repeat: once the task and the reservation have been taken out, a second call finds
// neither and submits no job. That matters because a continuation can lead to `didAbort` before
// `giveUp` makes its own call.
void DirectUpdater::releaseRelaunchReservation(bool keepingAbort) {
    std::shared_ptr<BackgroundJob> cancelled = std::exchange(reservationTask_, nullptr);
    if (cancelled) {
        cancelled->stop.request_stop();
    }
    if (relaunchOwner_) {
        if (environment_.workGate) {
            environment_.workGate->removeUpdateTerminationGuard(*relaunchOwner_);
        }
        relaunchOwner_.reset();
    }
    publish(isWaitingForRepositoryWork_, false);
    std::optional<RepositoryMutationCoordinator::UpdateRelaunchReservation> taken;
    {
        std::lock_guard lock(slot_->mutex);
        slot_->activeOwner.reset();
        taken = std::exchange(slot_->reservation, std::nullopt);
    }
    if (cancelled || taken) {
        // The waits happen on a worker, so the main thread does not block. The new job becomes
        // `reservationReleaseTask_`, which the next request waits for: release of A, end of A's
        // cancelled job, return of A's reservation, then the request for B.
        reservationReleaseTask_ = submit([previous = reservationReleaseTask_, cancelled, taken,
                                          &coordinator = coordinator_](std::stop_token) {
            if (previous) {
                previous->done.wait();
            }
            if (cancelled) {
                cancelled->done.wait();
            }
            if (taken) {
                coordinator.releaseUpdateRelaunchReservation(*taken);
            }
        });
    }
    if (!keepingAbort) {
        abortRelaunch_ = false;
    }
}

void DirectUpdater::cancelPostponedRelaunch(const UUID& owner) {
    if (relaunchOwner_ != owner) {
        return;
    }
    publish(installationNotice_, std::optional<std::string>(postponedNotice));
    abortRelaunch_ = true;
    // Keeps the flag raised, so `shouldRelaunchApplication` goes on answering no after this
    // returns. The next release with false, such as the one in `didFinishUpdateCycle`, lowers it.
    releaseRelaunchReservation(true);
}

} // namespace vandrel
