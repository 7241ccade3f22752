#pragma once

#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"

#include <QString>
#include <optional>
#include <string>

class QMenu;
class QWidget;

namespace vandrel {

// The exact texts a file can be copied as: its name and its absolute path. A value is absent when the
// path cannot be given as exact text (not a clean relative path, or not valid UTF-8).
struct FileCopyTarget {
    enum class Field { filename, filePath };

    std::optional<std::string> filename{};
    std::optional<std::string> filePath{};

    // `repositoryRoot` is the working tree's absolute folder, when known.
    static FileCopyTarget make(const RepositoryPath& path, const std::optional<std::string>& repositoryRoot);

    const std::optional<std::string>& value(Field field) const {
        return field == Field::filename ? filename : filePath;
    }

    friend bool operator==(const FileCopyTarget&, const FileCopyTarget&) = default;
};

namespace FileCopyActions {

inline constexpr std::string_view copyFilenameTitle = "Copy Filename";
inline constexpr std::string_view copyFilePathTitle = "Copy File Path";
inline constexpr std::string_view unavailableToolTip =
    "This file's name or absolute path is unavailable as exact text.";

// A menu of the two copy actions ("vandrel.file.copyFilename", "vandrel.file.copyPath"), each enabled
// only with its value, whose tooltip is exactly what it copies. Owned by `parent`.
QMenu* menu(const FileCopyTarget& target, QWidget* parent);
// Replaces the clipboard's content with the value as plain text; nothing when it is absent.
void copy(const FileCopyTarget& target, FileCopyTarget::Field field);
// The same copies as accessibility actions of a row or label, "Copy Filename" then "Copy File Path",
// each only when its value is present.
AccessibleActionList accessibilityActions(const FileCopyTarget& target);

} // namespace FileCopyActions

} // namespace vandrel
