/*
 * Supplies the Git set-up tests with controllable answers and with access to widgets by object
 * name. HeldProbe replaces the check itself and stops it midway, while FakeGitInstallation leaves
 * the real resolver in place and gives it scripts to find. Programs must be added to an
 * installation before its locations are taken, because those are a snapshot.
 */
#pragma once

#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <QLabel>
#include <QWidget>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace vandrel::testing {

// A probe that waits until the test releases it, and counts its runs. Released on destruction, so no
// worker stays blocked after a test.
class HeldProbe {
public:
    explicit HeldProbe(GitBackendDescriptor answer) : state_(std::make_shared<State>(std::move(answer))) {}
    ~HeldProbe() { release(); }

    // Captures the shared state and not the HeldProbe, so a copy held by a worker stays valid
    // after the HeldProbe is gone. The stop token is ignored: a cancelled check still waits for
    // the release.
    GitSetupStore::Probe probe() const {
        return [state = state_](std::stop_token) {
            // Counted before the wait, so a test that sees the count rise knows the probe has been
            // entered.
            ++state->runs;
            state->released.wait();
            return state->answer;
        };
    }
    void release() {
        // A test may release early and the destructor releases again. Setting the promise twice
        // would throw, so the exchange admits one call.
        if (!state_->isReleased.exchange(true)) {
            state_->promise.set_value();
        }
    }
    int runs() const { return state_->runs; }

private:
    struct State {
        explicit State(GitBackendDescriptor value) : answer(std::move(value)) {}
        GitBackendDescriptor answer;
        std::promise<void> promise;
        // Must follow the promise, from which it is initialised. It is shared because every run
        // waits on it, and it stays ready once released.
        std::shared_future<void> released = promise.get_future().share();
        std::atomic<bool> isReleased{false};
        std::atomic<int> runs{0};
    };
    std::shared_ptr<State> state_;
};

inline GitBackendDescriptor systemGit(std::string_view path = "/usr/bin/git",
                                      SemanticVersion version = {2, 45, 1}) {
    return GitBackendDescriptor::makeSystem(FileURL::fromPath(path).value(), version, false);
}

// Fake Git programs in a temporary folder: a bundled Git (with its Git LFS) reporting the versions the
// application ships, and system candidates reporting whatever version a test asks for.
class FakeGitInstallation {
public:
    FakeGitInstallation() : defaults_(UserDefaults::atFile(folder_.path() / "settings.json")) {}

    // The script answers --version and exits with 1 for anything else.
    void installBundledGit() {
        writeScript(bundledGitPath(),
                    "if [ \"$1\" = --version ]; then echo 'git version 2.55.0'; exit 0; fi\nexit 1\n");
        writeScript(bundledGitPath().parent_path() / "git-lfs",
                    "echo 'git-lfs/3.7.1 (GitHub; linux amd64)'\n");
    }
    // Candidates keep the order of the calls. The name becomes a folder, so "usr" gives
    // system/usr/git.
    FileURL addSystemGit(std::string_view name, std::string_view version) {
        const auto path = writeScript(folder_.path() / "system" / name / "git",
                                      "if [ \"$1\" = --version ]; then echo 'git version " +
                                          std::string(version) + "'; exit 0; fi\nexit 1\n");
        systemCandidates_.push_back(fileURL(path));
        return fileURL(path);
    }
    // A candidate that is not there: searched, never found.
    void addMissingSystemGit(std::string_view name) {
        systemCandidates_.push_back(fileURL(folder_.path() / "missing" / name / "git"));
    }

    std::filesystem::path bundledGitPath() const { return folder_.path() / "libexec" / "vandrel" / "git"; }
    GitBackendLocations locations() const {
        auto defaults = defaults_;
        return GitBackendLocations{
            .bundledGitExecutable = fileURL(bundledGitPath()),
            .systemCandidates = systemCandidates_,
            .openDefaults = [defaults](const VandrelRuntimeDescriptor&) { return defaults; },
        };
    }
    // Evaluated at the call, so it answers system if asked before installBundledGit.
    GitBackendKind automaticKind() const {
        return locations().hasBundledGit() ? GitBackendKind::bundled : GitBackendKind::system;
    }
    UserDefaults& defaults() { return *defaults_; }
    const std::filesystem::path& path() const { return folder_.path(); }

private:
    // Declared first because defaults_ is initialised with a path inside it.
    TemporaryFolder folder_{"vandrel-ui-git"};
    std::shared_ptr<UserDefaults> defaults_;
    std::vector<FileURL> systemCandidates_;
};

inline const VandrelRuntimeDescriptor productionRuntime{VandrelRuntimeDescriptor::Production{}};

template <class T = QWidget>
T* child(const QObject& root, const char* name) {
    // Searches all descendants; null if no object has both this name and this type.
    return root.findChild<T*>(QString::fromLatin1(name));
}

inline std::string labelText(const QObject& root, const char* name) {
    const QLabel* label = child<QLabel>(root, name);
    // Naming the missing label makes a failed comparison readable instead of dereferencing null.
    return label != nullptr ? label->text().toStdString() : std::string("<no label ") + name + ">";
}

// Whether the widget would be on screen when its window is shown.
inline bool shown(const QObject& root, const char* name) {
    const QWidget* widget = child(root, name);
    // Asks relative to the window, so a window not shown yet does not matter, but a hidden parent
    // in between does.
    return widget != nullptr && widget->isVisibleTo(widget->window());
}

} // namespace vandrel::testing
