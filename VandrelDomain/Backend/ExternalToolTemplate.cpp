/*
 * Turns a template for an external tool into the argument list for one file in a repository, and
 * checks and decodes such templates. expandedArguments normalizes both paths, derives the file
 * name and the relative path from them, and passes these four values to expand for each argument.
 * validationMessage looks for the same placeholder constants, so a new placeholder has to be
 * considered in both places. The paths are handled as text, without access to the file system.
 */
#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

#include <array>
#include <filesystem>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto ExternalToolTemplate::jsonFields() {
    // The return type is deduced from this body, so the definition must stand ahead of any code in
    // this file that uses it.
    return std::tuple{jsonField("id", &ExternalToolTemplate::id),
                      jsonField("name", &ExternalToolTemplate::name),
                      jsonField("executableURL", &ExternalToolTemplate::executableURL),
                      jsonField("arguments", &ExternalToolTemplate::arguments)};
}

namespace {

// The closing brace is part of each placeholder, so "{file}" is not a prefix of "{fileName}" and
// the order in which they are tried does not matter.
constexpr std::string_view filePlaceholder = "{file}";
constexpr std::string_view fileNamePlaceholder = "{fileName}";
constexpr std::string_view relativeFilePlaceholder = "{relativeFile}";
constexpr std::string_view repositoryPlaceholder = "{repository}";

constexpr std::string_view cliToolName = "CLI Tool";
constexpr std::string_view cliToolExecutable = "/usr/bin/xdg-open";

struct PlaceholderValue {
    // Both views borrow their text; the strings behind them must live until expand has returned.
    std::string_view placeholder;
    std::string_view value;
    // Comes from a repository file's name, which may begin with "-"; the absolute paths cannot.
    bool isFileName;
};

// Goes through the argument once and does not scan inserted values again, so a file named
// "{repository}" keeps its name. Braces that open no known placeholder are copied as they are.
std::string expand(std::string_view argument, const std::array<PlaceholderValue, 4>& values) {
    std::string result;
    result.reserve(argument.size());
    std::size_t index = 0;
    while (index < argument.size()) {
        const PlaceholderValue* found = nullptr;
        if (argument[index] == '{') {
            for (const PlaceholderValue& candidate : values) {
                if (argument.substr(index).starts_with(candidate.placeholder)) {
                    found = &candidate;
                    break;
                }
            }
        }
        if (found == nullptr) {
            result.push_back(argument[index]);
            ++index;
            continue;
        }
        // A name such as "-x.txt" at the start of an argument would be read as an option.
        // "{fileName}" therefore gives "./-x.txt", while "--open={fileName}" gives
        // "--open=-x.txt", since text already precedes the name.
        if (found->isFileName && result.empty() && found->value.starts_with('-')) {
            result.append("./");
        }
        result.append(found->value);
        index += found->placeholder.size();
    }
    return result;
}

} // namespace

ExternalToolTemplate ExternalToolTemplate::makeCLITool(UUID id) {
    // The result of fromPath is dereferenced without a check, so the executable constant must
    // remain a path it accepts.
    return ExternalToolTemplate{id,
                                std::string(cliToolName),
                                FileURL::fromPath(cliToolExecutable)->text(),
                                {std::string(filePlaceholder)}};
}

// Returns the first problem found, or nullopt when the template is valid.
std::optional<std::string> ExternalToolTemplate::validationMessage() const {
    if (trimWhitespaceAndNewlines(name).empty()) {
        return std::string(nameMissingMessage);
    }
    if (!executablePath()) {
        return std::string(executableNotAbsoluteMessage);
    }
    // The newline between arguments keeps a placeholder from forming across a boundary: "{fi" and
    // "le}" do not count as "{file}".
    std::string joined;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        if (index > 0) {
            joined.push_back('\n');
        }
        joined.append(arguments[index]);
    }
    // "{fileName}" is absent from this list: a bare name does not tell where the file lies, so it
    // does not satisfy the check alone.
    for (const std::string_view placeholder :
         {filePlaceholder, relativeFilePlaceholder, repositoryPlaceholder}) {
        if (joined.find(placeholder) != std::string::npos) {
            return std::nullopt;
        }
    }
    return std::string(placeholderMissingMessage);
}

std::optional<std::string> ExternalToolTemplate::executablePath() const {
    if (const auto url = FileURL::parse(executableURL)) {
        return url->path();
    }
    return std::nullopt;
}

std::vector<std::string> ExternalToolTemplate::expandedArguments(const FileURL& file,
                                                                 const FileURL& repository) const {
    const std::string repositoryPath = standardizedPath(repository);
    const std::string filePath = standardizedPath(file);
    const std::string fileName = lastPathComponent(file);
    // The "/" belongs to the test: /work/apps/x does not lie below /work/app.
    const std::string repositoryPrefix = repositoryPath + "/";
    // With the repository /work/app, /work/app/src/a.c becomes "src/a.c"; a file outside it, such
    // as /tmp/a.c, falls back to "a.c".
    const std::string relativePath =
        filePath.starts_with(repositoryPrefix) ? filePath.substr(repositoryPrefix.size()) : fileName;

    // The entries view the local strings above, which stay alive through the loop below.
    const std::array<PlaceholderValue, 4> values = {{
        {filePlaceholder, filePath, false},
        {fileNamePlaceholder, fileName, true},
        {relativeFilePlaceholder, relativePath, true},
        {repositoryPlaceholder, repositoryPath, false},
    }};
    std::vector<std::string> expanded;
    expanded.reserve(arguments.size());
    for (const std::string& argument : arguments) {
        expanded.push_back(expand(argument, values));
    }
    return expanded;
}

std::vector<ExternalToolTemplate> decodeExternalToolTemplateList(std::string_view jsonText) {
    try {
        return decodeJSONText<std::vector<ExternalToolTemplate>>(jsonText);
    } catch (const DecodingError&) {
        // A decoding error gives an empty list, the same result as a text holding no templates;
        // other exceptions pass through to the caller.
        return {};
    }
}

std::string standardizedPath(const FileURL& url) {
    // Normalizing is purely lexical and does not resolve symbolic links. "/work/./app/src/../"
    // becomes "/work/app/", and the loop then drops the final slash but leaves a lone "/" alone.
    std::string path = std::filesystem::path(url.path()).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string lastPathComponent(const FileURL& url) {
    std::string_view path = url.path();
    // Without this, "/work/app/" would give an empty name instead of "app".
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return "/";
    }
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

template struct JSONForm<ExternalToolTemplate>;

} // namespace vandrel
