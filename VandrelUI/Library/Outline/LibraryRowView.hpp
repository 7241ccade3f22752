#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/Outline/LibraryBranchLayout.hpp"
#include "VandrelUI/Library/RepositoryLibraryTree.hpp"

#include <QFont>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

namespace LibraryRowText {
inline constexpr std::string_view justNow = "Just now";
inline constexpr std::string_view removedFromLibrary = "Removed from Vandrel \u00b7 ";
inline constexpr std::string_view inTrash = "In Trash \u00b7 ";
inline constexpr std::string_view noLongerInTrash = "No longer in Trash";
inline constexpr std::string_view lastOpened = "Last opened ";
inline constexpr std::string_view openedNow = "Opened now";
inline constexpr std::string_view opened = "Opened ";
inline constexpr std::string_view branchDetails = "Branch Details";
inline constexpr std::string_view branchDetailsTooltip = "Show complete branch name (Ctrl+I)";
} // namespace LibraryRowText

// The symbol at the leading edge of a row.
enum class LibraryRowSymbol { folder, repository, removedRepository, clock, trash };

// Everything one row shows; a row whose new configuration equals the stored one is left alone. The
// minute takes part, so relative times move on whenever the row is configured in a later minute.
struct LibraryRowConfiguration {
    RepositoryLibraryNodeID id;
    RepositoryLibraryNodeKind kind;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<RepositoryLibrarySnapshot::Repository> repository;
    std::optional<RemovedRepositoryReceipt> receipt;
    std::optional<LibraryAutomaticUpdateState> remoteUpdate;
    std::int64_t childCount = 0;
    VandrelDensity density = VandrelDensity::comfortable;
    std::string query;
    bool showsSeparator = false;
    std::int64_t minute = 0;

    friend bool operator==(const LibraryRowConfiguration&, const LibraryRowConfiguration&) = default;
};

// The fonts of a row, by density and by whether the row shows a repository or receipt.
struct LibraryRowFonts {
    QFont title;
    QFont subtitle;
    QFont branch;
    QFont working;
    QFont divergence;
    QFont recency;
    QFont count;
    double iconSize = 13;
};

// Where a row's parts go, in the row's own coordinates (origin top left). A label is placed so that its
// first baseline lies a fixed depth below the row's top.
struct LibraryRowGeometry {
    struct Frame {
        QRectF rect;
        bool visible = true;
    };
    Frame icon;
    Frame title;
    Frame subtitle;
    Frame branch;
    Frame branchContinuation;
    Frame branchInfo;
    Frame working;
    Frame divergence;
    Frame recency;
    Frame count;
    Frame separator;
    bool divergenceRightAligned = false;
};

// The content and layout of one outline row: what `configure` decides from a node, and the hand layout
// that places it. Kept per node by the row delegate; no widget.
class LibraryRowView {
public:
    // Returns whether the content was rebuilt (false when the configuration was equal).
    bool configure(const RepositoryLibraryNode& node, std::int64_t childCount, VandrelDensity density,
                   std::string_view query, bool showsSeparator, bool separatorTouchesSelection, Date now);
    // Lays the row out for its size; the branch split is recomputed only when its key changes.
    const LibraryRowGeometry& layout(double width, double height, double devicePixelRatio = 1);
    // Whether the separator shows now: configured, not touching the selection, not on a selected row.
    bool separatorVisible(bool emphasized) const;

    static LibraryRowFonts fonts(VandrelDensity density, bool hasItem, bool workingMedium);
    // The depths of the first baseline (single line, first and second line of a two-line row).
    static double singleLineDepth(VandrelDensity density);
    static double firstLineDepth(VandrelDensity density);
    static double secondLineDepth(VandrelDensity density);

    const std::optional<LibraryRowConfiguration>& configuration() const { return configuration_; }
    // How many times the branch split was computed.
    int branchLayoutCount() const { return branchLayoutCount_; }

    // Configured content, read by the painter.
    RepositoryLibraryNodeID nodeID;
    RepositoryLibraryNodeKind nodeKind;
    VandrelDensity density = VandrelDensity::comfortable;
    LibraryRowSymbol symbol = LibraryRowSymbol::folder;
    VandrelDesign::ColorRole configuredIconRole = VandrelDesign::ColorRole::iconSecondary;
    VandrelDesign::ColorRole configuredWorkingRole = VandrelDesign::ColorRole::textSecondary;
    QString configuredTitle;
    QString configuredQuery;
    QString subtitle;
    bool subtitleVisible = false;
    QString branchText;
    QString branchTooltip;
    QString baseWorking;
    QString baseDivergence;
    QString divergenceHelp;
    QString recency;
    QString recencyTooltip;
    QString count;
    QString accessibleLabel;
    bool hasBranchDetails = false;
    bool hasPriorityAvailability = false;
    bool hasActiveOperation = false;
    bool configuredShowsSeparator = false;
    bool separatorTouchesSelection = false;
    LibraryRowFonts rowFonts;
    std::string branchLayoutKey;
    std::optional<LibraryBranchTextLayout> branchLayout;

private:
    std::optional<LibraryRowConfiguration> configuration_;
    LibraryRowGeometry geometry_;
    int branchLayoutCount_ = 0;
};

// "Just now" within a minute either way, else "5 minutes ago", "in 2 hours" and the like.
std::string libraryRelativeDateText(Date date, Date now);
// "Opened now", "Opened 5m", "Opened 3h", "Opened 2d", then "Opened" with the month and day.
std::string libraryOpenedText(Date lastOpenedAt, Date now);

} // namespace vandrel
