#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

namespace vandrel {

// Why a command that writes the user's global Git configuration did not run.
class GitConfigurationWriteAccessIssue : public std::exception {
public:
    enum class Kind { cancelled, unavailable };

    static constexpr std::string_view cancelledMessage =
        "Global Git settings were not changed. Folder access was cancelled.";
    static constexpr std::string_view unavailableMessage =
        "Global Git settings were not changed. Grant access to their containing folder and try again.";

    explicit GitConfigurationWriteAccessIssue(Kind kind) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override {
        return (kind_ == Kind::cancelled ? cancelledMessage : unavailableMessage).data();
    }

    friend bool operator==(const GitConfigurationWriteAccessIssue& first,
                           const GitConfigurationWriteAccessIssue& second) noexcept {
        return first.kind_ == second.kind_;
    }

private:
    Kind kind_;
};

// Permission to write the folder that holds the global Git configuration, held by one run while Git
// writes there. Linux has no per-folder grant to give back, so a lease is an active flag and an
// optional action to take once when it ends (the grant's owner may, for instance, forget a grant).
// Shared between the paths of a run that may end it; ending is idempotent and thread-safe, and the
// last holder letting go ends it too.
class GitConfigurationWriteLease {
public:
    [[nodiscard]] static std::shared_ptr<GitConfigurationWriteLease> make(std::function<void()> onEnd = {});

    explicit GitConfigurationWriteLease(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}
    ~GitConfigurationWriteLease() { end(); }
    GitConfigurationWriteLease(const GitConfigurationWriteLease&) = delete;
    GitConfigurationWriteLease& operator=(const GitConfigurationWriteLease&) = delete;

    // The first call clears the flag and runs the end action outside the lock; later calls do nothing.
    void end() noexcept;
    bool isActive() const;

private:
    mutable std::mutex mutex_;
    bool active_ = true;
    std::function<void()> onEnd_;
};

} // namespace vandrel
