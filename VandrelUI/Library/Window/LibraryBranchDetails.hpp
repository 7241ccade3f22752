#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelPlatform/Date.hpp"

#include <QFont>
#include <QFrame>
#include <QLocale>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

namespace LibraryBranchDetailsText {
inline constexpr std::string_view currentBranch = "Current branch";
inline constexpr std::string_view lastKnownBranch = "Last known branch";
inline constexpr std::string_view detachedHead = "Detached HEAD";
inline constexpr std::string_view lastKnownDetachedHead = "Last known detached HEAD";
inline constexpr std::string_view currentUnbornBranch = "Current branch \u00b7 No commits yet";
inline constexpr std::string_view lastKnownUnbornBranch = "Last known branch \u00b7 No commits yet";
inline constexpr std::string_view copyBranchName = "Copy Branch Name";
inline constexpr std::string_view copyLastKnownBranchName = "Copy Last Known Branch Name";
inline constexpr std::string_view copyHeadObjectID = "Copy HEAD OID";
inline constexpr std::string_view copyLastKnownHeadObjectID = "Copy Last Known HEAD OID";
inline constexpr std::string_view lastCheckedPrefix = "Last checked ";
} // namespace LibraryBranchDetailsText

// Where the columns of a library row of width `width` stand, in device-independent pixels.
struct LibraryRowColumns {
    static constexpr double wideRowWidth = 1000;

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

// A branch text split over at most two lines. Positions are counted in UTF-16 units, as QString counts.
struct LibraryBranchTextLayout {
    QString first;
    QString second;
    // Even the second line is wider than the room it has.
    bool overflows = false;

    // Prefers a break between words whenever the rest then fits on the second line, and breaks inside a
    // word only when that lets the rest fit.
    static LibraryBranchTextLayout make(const QString& text, const QFont& font, double width);

    friend bool operator==(const LibraryBranchTextLayout&, const LibraryBranchTextLayout&) = default;
};

// What the branch details show of one repository at one moment.
struct LibraryBranchDetailsSnapshot {
    std::string repositoryName;
    std::string path;
    std::string heading;
    // The branch name, or the full object name of a detached HEAD.
    std::string value;
    std::string copyTitle;
    Date checkedAt;
    // The repository is not known to be reachable: the texts speak of the last known state.
    bool isLastKnown = false;

    // None for a repository whose status was never read.
    static std::optional<LibraryBranchDetailsSnapshot>
    make(const RepositoryLibrarySnapshot::Repository& repository);

    friend bool operator==(const LibraryBranchDetailsSnapshot&,
                           const LibraryBranchDetailsSnapshot&) = default;
};

// "Last checked " with the date abbreviated and the time shortened in the locale's form.
std::string libraryLastCheckedText(Date date, const QLocale& locale = QLocale());

// The branch details of one repository: its name and folder, what the value is, the value itself
// (selectable, scrolling past 140 pixels) and a button that copies it. Shown as a popup 480 pixels
// wide.
class LibraryBranchDetailsView final : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 480;
    static constexpr int valueMaximumHeight = 140;

    explicit LibraryBranchDetailsView(LibraryBranchDetailsSnapshot details, QWidget* parent = nullptr);

    const LibraryBranchDetailsSnapshot& details() const noexcept { return details_; }

    // Opens the details as a popup below `anchor` (global coordinates), closed by a click outside or
    // Escape; it deletes itself when closed.
    static LibraryBranchDetailsView* popUp(LibraryBranchDetailsSnapshot details, const QRect& anchor,
                                           QWidget* parent);

    // Leaves the value, and only it, on the clipboard as plain text.
    void copyValue() const;

private:
    LibraryBranchDetailsSnapshot details_;
};

} // namespace vandrel
