#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string_view>

namespace vandrel {

// Why an isolated runtime refused to go on. Every case stops the action it guards before a repository
// is opened, cloned or changed; the message is shown to the user as it is.
class VandrelRuntimeIsolationError : public std::exception {
public:
    enum class Kind {
        // Loading the fixture manifest failed, whatever the cause.
        invalidManifest,
        // A canonical-path or file-identity check failed, or a session resource could not be validated.
        invalidRuntime,
        // The repository is not one of the manifest's folders (or a request named no repository).
        repositoryNotAdmitted,
        // The repository is listed, but its folders or the manifest are no longer what was admitted.
        fixtureChanged,
        cloneUnavailable,
    };

    static constexpr std::string_view invalidManifestMessage =
        "The isolated QA fixture manifest is invalid. No repository was opened.";
    static constexpr std::string_view invalidRuntimeMessage =
        "The isolated QA session could not be validated. No repository was opened.";
    static constexpr std::string_view repositoryNotAdmittedMessage =
        "This repository is not in this isolated QA session's exact fixture manifest.";
    static constexpr std::string_view fixtureChangedMessage =
        "The isolated QA fixture changed since admission. Start a new verified QA session.";
    static constexpr std::string_view cloneUnavailableMessage =
        "Clone is unavailable in an isolated QA session.";

    explicit VandrelRuntimeIsolationError(Kind kind) noexcept : kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

    static std::string_view message(Kind kind) noexcept;
    std::string_view errorDescription() const noexcept { return message(kind_); }
    // The messages are literals, so their views end in a NUL byte.
    const char* what() const noexcept override { return errorDescription().data(); }

    friend bool operator==(const VandrelRuntimeIsolationError& a, const VandrelRuntimeIsolationError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

} // namespace vandrel

template <>
struct std::hash<vandrel::VandrelRuntimeIsolationError> {
    std::size_t operator()(const vandrel::VandrelRuntimeIsolationError& error) const noexcept {
        return std::hash<int>{}(static_cast<int>(error.kind()));
    }
};
