#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vandrel {

// A command-line tool the user registered for opening a file of a working copy: a name, the
// executable, and the argument vector with placeholders for the file and the repository. Nothing here
// starts a process or touches the file system.
//
// Placeholders, matched exactly (letter case included) anywhere inside an argument:
//   {file}          the standardized path of the file
//   {fileName}      the last path component of the file URL as given
//   {relativeFile}  the file's path below the repository folder, or its last path component when it
//                   does not lie below it
//   {repository}    the standardized path of the repository folder
// A standardized path has its "." and ".." components resolved (symbolic links are not) and no
// trailing "/".
struct ExternalToolTemplate {
    UUID id;
    std::string name;
    // The URL's absolute text; usable only as a file URL with an absolute path.
    std::string executableURL;
    std::vector<std::string> arguments;

    static constexpr std::string_view nameMissingMessage = "Enter a tool name.";
    static constexpr std::string_view executableNotAbsoluteMessage =
        "Choose an executable using an absolute path.";
    static constexpr std::string_view placeholderMissingMessage =
        "Add a {file}, {relativeFile}, or {repository} placeholder.";

    // What the settings' "Add CLI Tool" appends: "CLI Tool", opening "{file}" with /usr/bin/xdg-open.
    static ExternalToolTemplate makeCLITool(UUID id);

    // The message of the first rule the template breaks, or nothing when it is usable: a name that is
    // not blank, a file URL with an absolute path, and {file}, {relativeFile} or {repository} in an
    // argument ({fileName} alone does not count).
    std::optional<std::string> validationMessage() const;

    // The executable's file system path when the URL is a file URL with an absolute path.
    std::optional<std::string> executablePath() const;

    // One element per argument, in order, with every placeholder replaced. Each argument is read once
    // from left to right, so text that a placeholder puts in is never searched for placeholders again.
    // When a file name or relative path would begin the argument with "-", it is written "./-…", so a
    // file named like an option never reaches the tool as an option. Never fails; does not validate.
    std::vector<std::string> expandedArguments(const FileURL& file, const FileURL& repository) const;

    friend bool operator==(const ExternalToolTemplate&, const ExternalToolTemplate&) = default;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
};

extern template struct JSONForm<ExternalToolTemplate>;

// The user-defaults key under which the whole list is stored as one JSON array.
inline constexpr std::string_view externalToolTemplatesDefaultsKey = "externalTool.templates";

// The stored list; a list that does not decode reads as empty.
std::vector<ExternalToolTemplate> decodeExternalToolTemplateList(std::string_view jsonText);

// The path of a file URL with its "." and ".." components resolved and no trailing "/" (the root stays
// "/"). Symbolic links are not resolved.
std::string standardizedPath(const FileURL& url);

// The last path component of a file URL as given: "b" for /a/b and /a/b/, ".." for /a/.., "/" for /.
std::string lastPathComponent(const FileURL& url);

} // namespace vandrel
