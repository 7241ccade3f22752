#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// Why no usable Git was found. Thrown by resolving a backend (the system Git discovery, the check of
// the bundled Git, the shell when no bundled Git exists); its holders show the kind's message, the
// searched paths in order and the diagnostic as details.
class GitInstallationIssue : public std::exception {
public:
    enum class Kind {
        // The discovery found no Git that it could try.
        systemNotFound,
        // The discovery ran at least one Git, and none of them passed.
        systemUnusable,
        // The Git or Git LFS in the application's libexec/vandrel/ folder is missing, cannot be launched
        // or reports another version than expected.
        bundledUnavailable,
    };

    static constexpr std::string_view systemNotFoundMessage = "No Git executable was found on this computer.";
    static constexpr std::string_view systemUnusableMessage = "Git was found, but it could not be used.";
    static constexpr std::string_view bundledUnavailableMessage =
        "The Git tools included with Vandrel are unavailable.";
    // The longest diagnostic kept, in user-perceived characters.
    static constexpr std::size_t maximumDiagnosticLength = 2000;

    // Kind and searched paths are kept as passed. The diagnostic is made safe to show here, once:
    // redacted, then trimmed of white space and line breaks at both ends, then cut to its first 2000
    // user-perceived characters; a diagnostic that is empty after trimming is absent.
    GitInstallationIssue(Kind kind, std::vector<std::string> searchedPaths,
                         std::optional<std::string_view> diagnostic);

    Kind kind() const noexcept { return kind_; }
    const std::vector<std::string>& searchedPaths() const noexcept { return searchedPaths_; }
    const std::optional<std::string>& diagnostic() const noexcept { return diagnostic_; }

    // The message of the kind; it never depends on the paths or the diagnostic.
    static std::string_view message(Kind kind) noexcept;
    std::string_view errorDescription() const noexcept { return message(kind_); }
    const char* what() const noexcept override { return errorDescription().data(); }

    friend bool operator==(const GitInstallationIssue& a, const GitInstallationIssue& b) {
        return a.kind_ == b.kind_ && a.searchedPaths_ == b.searchedPaths_ && a.diagnostic_ == b.diagnostic_;
    }

private:
    Kind kind_;
    std::vector<std::string> searchedPaths_;
    std::optional<std::string> diagnostic_;
};

} // namespace vandrel
