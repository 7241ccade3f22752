#pragma once

#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UserDefaults.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The user's custom command-line tools, stored as one JSON array of templates under
// "externalTool.templates" in the run's user defaults.
//
// The whole list or nothing: a stored value that is not a text, or any element that does not decode,
// reads as the empty list (the stored value is left as it is until the next write replaces it).
std::vector<ExternalToolTemplate> readExternalToolTemplates(const UserDefaults& defaults);
// The empty list is written as "[]", never by removing the key.
void writeExternalToolTemplates(const std::vector<ExternalToolTemplate>& templates, UserDefaults& defaults);
// The list of a run: the standard defaults in production, the session's own suite when isolated (the
// empty list when that suite cannot be opened). Reads afresh on every call, from any thread.
std::vector<ExternalToolTemplate> runtimeExternalToolTemplates(
    const VandrelRuntimeDescriptor& runtime,
    const std::function<std::shared_ptr<UserDefaults>(const VandrelRuntimeDescriptor&)>& openDefaults);

// The arguments as the editor shows them: one per line, no line feed after the last.
std::string externalToolArgumentsText(const std::vector<std::string>& arguments);
// The arguments of an edited text: split at every line feed, empty lines dropped, every other line kept
// byte for byte (spaces at either end, and a line of spaces only, stay).
std::vector<std::string> externalToolArguments(std::string_view text);

// Why a custom tool was not started.
class ExternalToolLaunchError : public std::exception {
public:
    enum class Kind {
        // The template breaks a rule; the payload is the rule's sentence.
        invalid,
        // No executable file for this user at the template's path; the payload is that path.
        executableUnavailable,
    };

    static constexpr std::string_view executableUnavailablePrefix = "The CLI executable is unavailable: ";

    ExternalToolLaunchError(Kind kind, std::string payload);

    Kind kind() const noexcept { return kind_; }
    const std::string& payload() const noexcept { return payload_; }
    // What the user is shown.
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string payload_;
    std::string description_;
};

// Starts one custom tool for one file of a repository and returns as soon as the process has started;
// it never waits for the tool, reads its output or looks at how it ended. The tool runs directly (never
// through a shell) with the template's arguments expanded for the file (each expanded text one
// argument, a file name that looks like an option written "./-…"), the repository folder as its working
// directory, standard streams on /dev/null and this program's environment. Throws
// ExternalToolLaunchError, or ProcessError when the system cannot start it.
void launchExternalTool(const ExternalToolTemplate& tool, const FileURL& fileURL,
                        const FileURL& repositoryURL);

} // namespace vandrel
