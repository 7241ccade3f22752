#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QFont>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// The horizontal columns of a repository or receipt row, from the row's width.
struct LibraryRowColumns {
    double textX = 30;
    double titleWidth = 0;
    double branchX = 0;
    double branchWidth = 0;
    double recencyX = 0;
    double recencyWidth = 176;
    bool isWide = false;

    static LibraryRowColumns make(double width);
    friend bool operator==(const LibraryRowColumns&, const LibraryRowColumns&) = default;
};

// A branch text split over at most two lines: at a word break when the rest fits, inside a word only
// when that lets the rest fit. Positions are UTF-16 positions, as QString counts them.
struct LibraryBranchTextLayout {
    QString first;
    QString second;
    // The second line is still wider than the room.
    bool overflows = false;

    static LibraryBranchTextLayout make(const QString& text, const QFont& font, double width);
    friend bool operator==(const LibraryBranchTextLayout&, const LibraryBranchTextLayout&) = default;
};

// The cache key of a row's branch split: width (shortest form, at least one fractional digit), density
// and text.
std::string libraryBranchLayoutKey(double width, VandrelDensity density, std::string_view text);

namespace LibraryBranchDetailsText {
inline constexpr std::string_view currentBranch = "Current branch";
inline constexpr std::string_view lastKnownBranch = "Last known branch";
inline constexpr std::string_view detachedHead = "Detached HEAD";
inline constexpr std::string_view lastKnownDetachedHead = "Last known detached HEAD";
inline constexpr std::string_view currentUnborn = "Current branch \u00b7 No commits yet";
inline constexpr std::string_view lastKnownUnborn = "Last known branch \u00b7 No commits yet";
inline constexpr std::string_view copyBranchName = "Copy Branch Name";
inline constexpr std::string_view copyLastKnownBranchName = "Copy Last Known Branch Name";
inline constexpr std::string_view copyHeadObjectID = "Copy HEAD OID";
inline constexpr std::string_view copyLastKnownHeadObjectID = "Copy Last Known HEAD OID";
inline constexpr std::string_view lastChecked = "Last checked ";
} // namespace LibraryBranchDetailsText

// What the branch details of one repository show, or none while it has no status.
struct LibraryBranchDetailsSnapshot {
    std::string repositoryName;
    std::string path;
    std::string heading;
    std::string value;
    std::string copyTitle;
    Date checkedAt;
    bool isLastKnown = false;

    static std::optional<LibraryBranchDetailsSnapshot>
    make(const RepositoryLibrarySnapshot::Repository& repository);
    friend bool operator==(const LibraryBranchDetailsSnapshot&,
                           const LibraryBranchDetailsSnapshot&) = default;
};

} // namespace vandrel
