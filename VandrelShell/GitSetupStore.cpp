/*
 * Runs the probe on a worker, folds its result or exception into one value and carries that back
 * through the dispatch to the published fields. `check` takes a new generation number, `finish`
 * compares it before publishing, and `cancel` raises it so that a late result no longer matches.
 * Observers run synchronously between the single field changes, so the order of the publishing
 * calls is visible to them.
 */
#include "VandrelShell/GitSetupStore.hpp"

#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelPlatform/CancellationError.hpp"

#include <exception>
#include <utility>
#include <variant>

namespace vandrel {

// Cancellation is kept apart from failure because it leaves the earlier backend and issue in
// place, while a failure clears the backend.
struct GitSetupStore::Outcome {
    struct Cancelled {};
    struct Failed {
        std::string message;
    };
    std::variant<GitBackendDescriptor, GitInstallationIssue, Cancelled, Failed> value;
};

std::shared_ptr<GitSetupStore> GitSetupStore::make(std::optional<GitInstallationIssue> issue, Probe probe,
                                                   MainThreadDispatch dispatch, WorkerPool& pool) {
    return std::make_shared<GitSetupStore>(ConstructionKey{}, std::move(issue), std::move(probe),
                                           std::move(dispatch), pool);
}

GitSetupStore::GitSetupStore(ConstructionKey, std::optional<GitInstallationIssue> issue, Probe probe,
                             MainThreadDispatch dispatch, WorkerPool& pool)
    : issue_(std::move(issue)), probe_(std::move(probe)), dispatch_(std::move(dispatch)), pool_(pool) {}

// `T` is deduced from both arguments, so callers must pass a full `std::optional<...>` and not
// `std::nullopt`. The observer runs after the field has its new value.
template <class T>
void GitSetupStore::publish(T& field, T value) {
    if (field == value) {
        return;
    }
    field = std::move(value);
    if (observer_) {
        observer_();
    }
}

void GitSetupStore::check(std::stop_token caller, std::function<void(bool)> completion) {
    if (isChecking_) {
        completion(false);
        return;
    }
    // The first check gets 1, a cancel moves the counter to 2 and the next check gets 3, so a late
    // result carrying 1 is dropped.
    const std::int64_t token = ++generation_;
    publish(isChecking_, true);
    publish(unexpectedError_, std::optional<std::string>());

    std::weak_ptr<GitSetupStore> weakSelf = weak_from_this();
    // The probe and the dispatch are copied in, so the worker touches no field of the store and
    // does not keep it alive.
    pool_.submit([weakSelf, probe = probe_, dispatch = dispatch_, token, caller,
                  completion = std::move(completion)]() mutable {
        Outcome outcome{Outcome::Cancelled{}};
        try {
            outcome.value = probe(caller);
        } catch (const GitInstallationIssue& issue) {
            outcome.value = issue;
        } catch (const CancellationError&) {
            outcome.value = Outcome::Cancelled{};
        } catch (const std::exception& error) {
            outcome.value = Outcome::Failed{SensitiveDataRedactor::redact(error.what())};
        } catch (...) {
            outcome.value = Outcome::Failed{SensitiveDataRedactor::redact("An unknown error occurred.")};
        }
        // The dispatch takes a `std::function`, which needs a copyable closure, so every
        // alternative of `Outcome` has to stay copyable. When the store is gone by then,
        // `completion` is not called.
        dispatch([weakSelf, token, caller, outcome = std::move(outcome),
                  completion = std::move(completion)]() mutable {
            const std::shared_ptr<GitSetupStore> self = weakSelf.lock();
            if (!self) {
                return;
            }
            self->finish(token, caller, std::move(outcome), completion);
        });
    });
}

void GitSetupStore::finish(std::int64_t token, std::stop_token caller, Outcome outcome,
                           const std::function<void(bool)>& completion) {
    // An outdated result must not lower the flag a newer check has raised. The number is compared
    // again at the end because an observer may have called `cancel` in between.
    const auto endChecking = [&] {
        if (generation_ == token) {
            publish(isChecking_, false);
        }
    };
    if (auto* descriptor = std::get_if<GitBackendDescriptor>(&outcome.value)) {
        if (generation_ != token || caller.stop_requested()) {
            endChecking();
            completion(false);
            return;
        }
        // The checking flag drops last, so an observer that sees it false already finds the new
        // backend and the cleared issue.
        publish(backend_, std::optional<GitBackendDescriptor>(std::move(*descriptor)));
        publish(issue_, std::optional<GitInstallationIssue>());
        publish(hasChecked_, true);
        endChecking();
        completion(true);
        return;
    }
    if (generation_ != token) {
        completion(false);
        return;
    }
    // A stop by the caller also suppresses an issue or a failure the probe reported.
    if (caller.stop_requested() || std::holds_alternative<Outcome::Cancelled>(outcome.value)) {
        publish(isChecking_, false);
        completion(false);
        return;
    }
    publish(backend_, std::optional<GitBackendDescriptor>());
    publish(hasChecked_, true);
    if (auto* issue = std::get_if<GitInstallationIssue>(&outcome.value)) {
        publish(issue_, std::optional<GitInstallationIssue>(std::move(*issue)));
    } else {
        // Descriptor, cancellation and issue are ruled out by now, so `std::get` cannot throw.
        publish(unexpectedError_,
                std::optional<std::string>(std::get<Outcome::Failed>(outcome.value).message));
    }
    endChecking();
    completion(false);
}

// The probe itself is not stopped and may still run beside that of a new check. Its completion is
// called with false once its result arrives, if the store still exists.
void GitSetupStore::cancel() {
    ++generation_;
    publish(isChecking_, false);
}

} // namespace vandrel
