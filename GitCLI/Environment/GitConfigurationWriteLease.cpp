#include "GitCLI/Environment/GitConfigurationWriteLease.hpp"

namespace vandrel {

std::shared_ptr<GitConfigurationWriteLease> GitConfigurationWriteLease::make(std::function<void()> onEnd) {
    return std::make_shared<GitConfigurationWriteLease>(std::move(onEnd));
}

void GitConfigurationWriteLease::end() noexcept {
    bool wasActive = false;
    {
        const std::lock_guard lock(mutex_);
        wasActive = active_;
        active_ = false;
    }
    if (wasActive && onEnd_) {
        try {
            onEnd_();
        } catch (...) {
            // Ending runs on every way out of a run, destruction included; it must not throw there.
        }
    }
}

bool GitConfigurationWriteLease::isActive() const {
    const std::lock_guard lock(mutex_);
    return active_;
}

} // namespace vandrel
