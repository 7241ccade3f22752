/*
 * Builds a working updater for widget tests that needs no network, timer or alert window. The
 * constructor wires a DirectUpdater to a checker whose transport counts each request, runs the
 * test's callback and then fails; widgets use the bridge on top. The checker calls back into the
 * harness, so the harness has to outlive the updater.
 */
#pragma once

#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "VandrelShell/DirectUpdater.hpp"
#include "VandrelUI/Settings/UpdaterBridge.hpp"
#include "VandrelUI/Setup/SetupViewSupport.hpp"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace vandrel::testing {

// A DirectUpdater on the Qt main thread over a checker whose feed requests go to `onFetch` (which
// fails them), and the bridge the widgets observe it through.
class UpdaterHarness {
public:
    // `disabled` asks for an updater that is switched off. `withoutChecker` asks for an enabled
    // one but leaves the checker factory empty, which the settings view shows as the self-test
    // failure.
    enum class Mode { enabled, disabled, withoutChecker };

    explicit UpdaterHarness(Mode mode = Mode::enabled, std::function<void()> onFetch = {})
        : onFetch_(std::move(onFetch)) {
        DirectUpdater::Environment environment{
            .applicationIdentifier = std::string("com.pradex.vandrel"),
            .processEnvironment = {},
            .workGate = nullptr,
            .dispatch = qtMainThreadDispatch(),
            .scheduleAfter = [](std::chrono::nanoseconds, std::function<void()>) {},
            .showAlert = [](const UpdateAlert&) {},
            .pool = &pool,
            .makeChecker = {},
        };
        if (mode != Mode::withoutChecker) {
            environment.makeChecker = [this](UpdaterDelegate& delegate) {
                return std::make_unique<UpdateChecker>(
                    UpdateChecker::Configuration{
                        .currentVersion = SemanticVersion{1, 0, 0},
                        .configuredFeedURL = std::string("file:///nonexistent/vandrel-feed.json"),
                        .transport = [this](const std::string&, std::size_t) -> std::string {
                            // Counted before the callback, so the callback already sees its own
                            // request in the total.
                            ++fetches;
                            if (onFetch_) {
                                onFetch_();
                            }
                            throw std::runtime_error("offline");
                        },
                        .installer = {},
                        .relauncher = [] {},
                    },
                    delegate);
            };
        }
        updater = DirectUpdater::make(mode != Mode::disabled, nullptr, coordinator, std::move(environment));
        bridge = std::make_unique<UpdaterBridge>(updater);
    }
    // The order matters: the bridge goes before the updater it observes, and the updater before
    // its pool shuts down. Left to the members' own destruction, `onFetch_`, declared last, would
    // go first, while the checker could still call it.
    ~UpdaterHarness() {
        bridge.reset();
        updater.reset();
        pool.shutDown();
    }

    WorkerPool pool;
    RepositoryMutationCoordinator coordinator;
    std::shared_ptr<DirectUpdater> updater;
    std::unique_ptr<UpdaterBridge> bridge;
    int fetches = 0;

private:
    std::function<void()> onFetch_;
};

} // namespace vandrel::testing
