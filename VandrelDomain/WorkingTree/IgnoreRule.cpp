/*
 * Turns an untracked file's path and a chosen scope into one line for an ignore file, tells
 * whether a file's contents already hold that line, and pairs Git's later answer with a warning.
 * Each way to a pattern passes through validatedPath before any byte is escaped, so a refused path
 * gives no pattern at all. Everything works on values passed in; no file is read or written here.
 */
#include "VandrelDomain/WorkingTree/IgnoreRule.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <cstddef>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto IgnoreRule::Folder::jsonFields() {
    return std::tuple{jsonField("_0", &Folder::path)};
}

constexpr auto IgnorePreviewToken::jsonFields() {
    using T = IgnorePreviewToken;
    return std::tuple{jsonField("canonicalRepositoryPath", &T::canonicalRepositoryPath),
                      jsonField("destinationVersion", &T::destinationVersion)};
}

constexpr auto IgnorePreview::jsonFields() {
    using P = IgnorePreview;
    return std::tuple{jsonField("path", &P::path),
                      jsonField("rule", &P::rule),
                      jsonField("destination", &P::destination),
                      jsonField("pattern", &P::pattern),
                      jsonField("destinationURL", &P::destinationURL),
                      jsonField("alreadyPresent", &P::alreadyPresent),
                      jsonField("token", &P::token)};
}

constexpr auto IgnoreResult::jsonFields() {
    using R = IgnoreResult;
    return std::tuple{jsonField("isIgnored", &R::isIgnored), jsonField("didAppend", &R::didAppend),
                      jsonField("warning", &R::warning)};
}

namespace {

// The pieces between "/" bytes, empty ones kept.
std::vector<std::string_view> components(std::string_view path) {
    // The result has at least one piece: an empty path gives one empty piece, and "a//b" gives
    // "a", "" and "b". The pieces are views into the caller's bytes and must not outlive them.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            pieces.push_back(path.substr(start));
            return pieces;
        }
        pieces.push_back(path.substr(start, slash - start));
        // After a trailing "/" this equals the path's size. The next search then finds nothing and
        // substr yields an empty piece, which is how validatedPath notices "src/".
        start = slash + 1;
    }
}

bool isControlByte(char byte) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would count as
    // below 0x20 without this cast.
    const auto value = static_cast<unsigned char>(byte);
    return value < 0x20 || value == 0x7F;
}

// Lower-casing a component can only give ".git" when its bytes are ".git" in some mix of ASCII letter
// cases: no other character lower-cases to a lone "g", "i" or "t".
bool isGitDirectoryName(std::string_view component) {
    // Sizes are compared first because std::equal takes no end for the second range and would read
    // past it for a longer component. Names such as ".gitignore" differ in size and are not
    // caught.
    constexpr std::string_view gitDirectory = ".git";
    return component.size() == gitDirectory.size() &&
           std::equal(component.begin(), component.end(), gitDirectory.begin(), [](char byte, char expected) {
               return (byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte) == expected;
           });
}

// Every byte that Git's ignore syntax reads as something other than itself gets a backslash: the
// wildcards and brackets anywhere, and "#", "!" and spaces, which matter at the start or end of a line.
// Escaping them everywhere keeps the rule simple and is harmless in the middle of a line.
std::string escapedPatternText(std::string_view text) {
    // The backslash is in the set as well, so one in a file name stays a literal character instead
    // of escaping what follows it. Bytes of multi-byte UTF-8 characters match none of these.
    constexpr std::string_view specialBytes = "\\*?[]#! ";
    std::string escaped;
    escaped.reserve(text.size() * 2);
    for (const char byte : text) {
        if (specialBytes.find(byte) != std::string_view::npos) {
            escaped.push_back('\\');
        }
        escaped.push_back(byte);
    }
    return escaped;
}

} // namespace

std::optional<std::string> IgnoreRule::validatedPath(const RepositoryPath& path) {
    const std::string_view bytes = path.bytes;
    // A line feed inside the name would split the rule into two lines of the ignore file, which is
    // one reason control bytes are refused.
    if (bytes.empty() || !isValidUTF8(bytes) || std::any_of(bytes.begin(), bytes.end(), isControlByte)) {
        return std::nullopt;
    }
    // The test for empty components also refuses a leading, trailing or doubled "/".
    for (const std::string_view component : components(bytes)) {
        if (component.empty() || component == "." || component == ".." || isGitDirectoryName(component)) {
            return std::nullopt;
        }
    }
    return std::string(bytes);
}

std::vector<RepositoryPath> IgnoreRule::folderChoices(const RepositoryPath& selectedFile) {
    if (!validatedPath(selectedFile)) {
        return {};
    }
    const std::string_view bytes = selectedFile.bytes;
    std::vector<RepositoryPath> folders;
    // For "src/ui/a.cpp" the slashes are at 6 and 3, giving "src/ui" and then "src". The slash > 0
    // test keeps slash - 1 from wrapping round to a search from the end, which would not
    // terminate.
    for (std::size_t slash = bytes.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = bytes.rfind('/', slash - 1)) {
        folders.push_back(RepositoryPath::fromBytes(bytes.substr(0, slash)));
    }
    return folders;
}

std::optional<std::string> IgnoreRule::fileExtension(const RepositoryPath& selectedFile) {
    if (!validatedPath(selectedFile)) {
        return std::nullopt;
    }
    const std::string_view bytes = selectedFile.bytes;
    // Without a "/" rfind returns npos, and adding 1 wraps to 0, so the whole path is the name.
    // Cutting the folders off first keeps a dot in "v1.2/README" from counting.
    const std::string_view name = bytes.substr(bytes.rfind('/') + 1);
    // The last dot decides: "archive.tar.gz" gives "gz", so its rule becomes "*.gz".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        return std::nullopt;
    }
    return std::string(name.substr(dot + 1));
}

std::optional<std::string> IgnoreRule::pattern(const RepositoryPath& selectedFile) const {
    const auto text = validatedPath(selectedFile);
    if (!text) {
        return std::nullopt;
    }
    if (std::holds_alternative<File>(value)) {
        // The leading "/" anchors the line at the top of the working tree.
        return "/" + escapedPatternText(*text);
    }
    if (std::holds_alternative<FileExtension>(value)) {
        const auto extension = fileExtension(selectedFile);
        if (!extension) {
            return std::nullopt;
        }
        return "*." + escapedPatternText(*extension);
    }
    // The two tests above leave Folder as the sole alternative; std::get would throw for any
    // other, so a new scope needs its branch before this line.
    const RepositoryPath& folder = std::get<Folder>(value).path;
    const auto choices = folderChoices(selectedFile);
    // A folder that does not contain the file is refused: for "src/ui/a.cpp", "src" gives "/src/"
    // while "docs" gives no pattern.
    if (std::find(choices.begin(), choices.end(), folder) == choices.end()) {
        return std::nullopt;
    }
    const auto folderText = validatedPath(folder);
    if (!folderText) {
        return std::nullopt;
    }
    // The trailing "/" limits the line to a folder of that name.
    return "/" + escapedPatternText(*folderText) + "/";
}

bool IgnorePreview::contentsHoldLine(std::string_view contents, std::string_view pattern) {
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = contents.find('\n', start);
        if (end == std::string_view::npos) {
            // A last line without a line feed still counts. The step to end + 1 then passes the
            // size and ends the loop.
            end = contents.size();
        }
        std::string_view line = contents.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // The comparison is textual, so an existing rule that means the same but is spelled
        // differently, say without the escapes, does not count as present.
        if (line == pattern) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

IgnoreResult IgnoreResult::make(std::optional<bool> isIgnored, bool didAppend) {
    std::optional<std::string> warning;
    // Presence is tested before the value, because an empty optional must not be dereferenced.
    // Whether the line was appended has no influence on the warning.
    if (!isIgnored) {
        warning = std::string(unverifiedWarning);
    } else if (!*isIgnored) {
        warning = std::string(stillNotIgnoredWarning);
    }
    return IgnoreResult{.isIgnored = isIgnored, .didAppend = didAppend, .warning = std::move(warning)};
}

template struct JSONForm<IgnoreRule>;
template struct JSONForm<IgnorePreviewToken>;
template struct JSONForm<IgnorePreview>;
template struct JSONForm<IgnoreResult>;

} // namespace vandrel
