/*
 * Keeps the user's custom tools as one JSON text in the user defaults, turns argument lists into
 * editor text and back, and starts a tool as a detached process. A launch works on the template it
 * is handed and does not read the stored list. It checks the template's own rules first, then the
 * file on disk, and only then expands the arguments and starts the process, so a refused launch
 * has started nothing.
 */
#include "VandrelShell/ExternalTools.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/DetachedProcess.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

// A bare path says nothing to the user, so only that kind gets the prefix: "/opt/x" becomes "The
// CLI executable is unavailable: /opt/x".
std::string describe(ExternalToolLaunchError::Kind kind, const std::string& payload) {
    if (kind == ExternalToolLaunchError::Kind::executableUnavailable) {
        return std::string(ExternalToolLaunchError::executableUnavailablePrefix) + payload;
    }
    return payload;
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    // The regular-file test is needed because access with X_OK also succeeds on a folder that may
    // be searched. Both calls follow symbolic links, so a link to an executable file passes.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::vector<ExternalToolTemplate> readExternalToolTemplates(const UserDefaults& defaults) {
    const std::optional<std::string> stored = defaults.string(externalToolTemplatesDefaultsKey);
    if (!stored) {
        return {};
    }
    return decodeExternalToolTemplateList(*stored);
}

void writeExternalToolTemplates(const std::vector<ExternalToolTemplate>& templates, UserDefaults& defaults) {
    std::string text;
    try {
        text = encodeJSONText(templates);
    } catch (const std::exception&) {
        // The previous list stays.
        return;
    }
    defaults.setString(externalToolTemplatesDefaultsKey, text);
}

std::vector<ExternalToolTemplate> runtimeExternalToolTemplates(
    const VandrelRuntimeDescriptor& runtime,
    const std::function<std::shared_ptr<UserDefaults>(const VandrelRuntimeDescriptor&)>& openDefaults) {
    const std::shared_ptr<UserDefaults> defaults = openDefaults(runtime);
    if (!defaults) {
        return {};
    }
    return readExternalToolTemplates(*defaults);
}

// Only arguments that are nonempty and hold no line feed survive the way back through
// externalToolArguments: {"a", "", "b"} becomes "a\n\nb", which reads back as {"a", "b"}.
std::string externalToolArgumentsText(const std::vector<std::string>& arguments) {
    std::string text;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (index > 0) {
            text.push_back('\n');
        }
        text.append(arguments[index]);
    }
    return text;
}

std::vector<std::string> externalToolArguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // With "a\n\nb" (size 4) the passes see the ranges 0-1, 2-2 and 3-4, giving "a", nothing and
    // "b"; start is then 5 and the loop ends.
    while (start <= text.size()) {
        // With no further line feed, find returns npos, the largest size, and the minimum turns it
        // into the end of the text.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            arguments.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return arguments;
}

// Members are initialized in the order they are declared, so description_ must stay declared after
// kind_ and payload_, which it is built from. It reads the member because the parameter has been
// moved from.
ExternalToolLaunchError::ExternalToolLaunchError(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), description_(describe(kind_, payload_)) {}

void launchExternalTool(const ExternalToolTemplate& tool, const FileURL& fileURL,
                        const FileURL& repositoryURL) {
    if (const std::optional<std::string> message = tool.validationMessage()) {
        throw ExternalToolLaunchError(ExternalToolLaunchError::Kind::invalid, *message);
    }
    // A valid template always has a path.
    const std::string executable = tool.executablePath().value_or(std::string());
    if (!isExecutableFile(executable)) {
        throw ExternalToolLaunchError(ExternalToolLaunchError::Kind::executableUnavailable, executable);
    }
    // The template's own expansion replaces every placeholder in one pass and guards option-shaped file
    // names; a second replacement here could re-read text a placeholder put in.
    (void)startDetachedProcess(DetachedLaunch{
        .executable = executable,
        .arguments = tool.expandedArguments(fileURL, repositoryURL),
        .workingDirectory = repositoryURL.path(),
    });
}

} // namespace vandrel
