#pragma once

// Adding an ignore rule for an untracked file after a review. The line written into the ignore file is
// built here and nowhere else: every byte that Git's pattern syntax gives a meaning is escaped, so the
// line matches the chosen file, folder or extension and nothing that merely looks like it.

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Diff/ConflictDocument.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

// Which ignore file receives the rule.
enum class IgnoreDestination {
    // ".gitignore" at the top of the working tree, shared with the repository once committed.
    shared,
    // "info/exclude" in the Git common directory: never committed, shared by all linked worktrees.
    local,
};

constexpr auto rawValueTable(IgnoreDestination) {
    using enum IgnoreDestination;
    return std::array{
        std::pair{shared, std::string_view("shared")},
        std::pair{local, std::string_view("local")},
    };
}

// The scope of a new ignore rule, relative to the selected untracked file.
struct IgnoreRule {
    // The selected file alone.
    struct File {
        static constexpr std::string_view jsonCaseName = "file";
        friend bool operator==(const File&, const File&) = default;
    };
    // A folder that contains the selected file (relative to the top of the working tree), with
    // everything beneath it.
    struct Folder {
        static constexpr std::string_view jsonCaseName = "folder";
        RepositoryPath path;
        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;
        friend bool operator==(const Folder&, const Folder&) = default;
    };
    // Every name ending in a dot and the selected file's extension, at any depth.
    struct FileExtension {
        static constexpr std::string_view jsonCaseName = "fileExtension";
        friend bool operator==(const FileExtension&, const FileExtension&) = default;
    };

    using Value = std::variant<File, Folder, FileExtension>;
    Value value;

    static IgnoreRule file() { return {File{}}; }
    static IgnoreRule folder(RepositoryPath path) { return {Folder{std::move(path)}}; }
    static IgnoreRule fileExtension() { return {FileExtension{}}; }

    // The exact line (without a line terminator) that ignores what this rule names for the selected
    // file; absent when the rule cannot be expressed for that path.
    std::optional<std::string> pattern(const RepositoryPath& selectedFile) const;

    // The path as text when it can be written into an ignore line: valid, non-empty UTF-8 without
    // control bytes, and made of non-empty components none of which is ".", ".." or ".git" in any
    // letter case.
    static std::optional<std::string> validatedPath(const RepositoryPath& path);
    // The folders that contain the file, nearest first; empty for a top-level or refused path.
    static std::vector<RepositoryPath> folderChoices(const RepositoryPath& selectedFile);
    // The extension of the last component, without the dot; absent for names such as ".env", "notes."
    // and "README", and for refused paths.
    static std::optional<std::string> fileExtension(const RepositoryPath& selectedFile);

    friend bool operator==(const IgnoreRule&, const IgnoreRule&) = default;
};

extern template struct JSONForm<IgnoreRule>;

// What the preview was computed from.
struct IgnorePreviewToken {
    // The repository folder, symbolic links resolved.
    std::string canonicalRepositoryPath;
    // The destination ignore file as read for the preview; absent when it did not exist.
    std::optional<ConflictFileVersion> destinationVersion;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const IgnorePreviewToken&, const IgnorePreviewToken&) = default;
};

extern template struct JSONForm<IgnorePreviewToken>;

// What the user reviews. The engine builds the preview again before it writes and compares the two as
// whole values, so every field, the token included, guards the write.
struct IgnorePreview {
    // Refusal when no line can be built for the file and rule, or the file is the root ignore file.
    static constexpr std::string_view unsupportedRuleMessage =
        "Choose a supported untracked file and ignore rule. Control characters, invalid UTF-8 and the root "
        "ignore file cannot be used here.";
    // Refusal when the preview built again differs from the reviewed one.
    static constexpr std::string_view changedMessage =
        "The ignore destination or rule changed. Refresh the preview before adding it.";

    // The untracked file the rule is for.
    RepositoryPath path;
    IgnoreRule rule;
    IgnoreDestination destination = IgnoreDestination::shared;
    // The exact line to append: `rule.pattern(path)`.
    std::string pattern;
    // The ignore file that receives the line.
    FileURL destinationURL;
    // Whether the destination already holds the line; the engine then appends nothing.
    bool alreadyPresent = false;
    IgnorePreviewToken token;

    // Whether the ignore file's bytes hold a line equal to `pattern` byte for byte. Lines end at line
    // feeds; one carriage return at the end of a line is dropped first, so a file saved with CRLF line
    // ends does not get the line a second time.
    static bool contentsHoldLine(std::string_view contents, std::string_view pattern);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const IgnorePreview&, const IgnorePreview&) = default;
};

extern template struct JSONForm<IgnorePreview>;

// The answer after the rule was saved.
struct IgnoreResult {
    static constexpr std::string_view stillNotIgnoredWarning =
        "The rule is saved, but Git still does not ignore this file. Another ignore rule may override it, "
        "or the file may now be tracked. Review existing rules before changing anything else.";
    static constexpr std::string_view unverifiedWarning =
        "The rule is saved, but Git could not verify its effect. Refresh the working copy to check it; do "
        "not add the rule again.";

    // Git's answer after saving: true when it confirms the file is ignored, false when it says it is
    // not, absent when the check could not be made or read.
    std::optional<bool> isIgnored;
    // False when the line was already present.
    bool didAppend = false;
    // Present exactly when `isIgnored` is not true.
    std::optional<std::string> warning;

    // The result with the warning that belongs to Git's answer.
    static IgnoreResult make(std::optional<bool> isIgnored, bool didAppend);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const IgnoreResult&, const IgnoreResult&) = default;
};

extern template struct JSONForm<IgnoreResult>;

} // namespace vandrel
