#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/RepositoryLibraryTree.hpp"

#include <QFont>
#include <QWidget>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace vandrel {

namespace LibraryInspectorText {
inline constexpr std::string_view libraryTitle = "Library";
// An empty library has no row to select.
inline constexpr std::string_view noRepositories = "No repositories in the Library";
inline constexpr std::string_view oneRepository =
    "1 repository \u00b7 Select a row to inspect its path and status.";
inline constexpr std::string_view repositoriesSuffix =
    " repositories \u00b7 Select a row to inspect its path and status.";
inline constexpr std::string_view itemsSelectedSuffix = " items selected";
inline constexpr std::string_view selectOneRepository =
    "Select one repository row to inspect its path and status.";
inline constexpr std::string_view selectionNotVisible = "Selection not visible";
inline constexpr std::string_view selectOneVisibleRow =
    "Select one visible row to inspect its path and status.";
inline constexpr std::string_view oneItemInGroup = "1 item in this group";
inline constexpr std::string_view itemsInGroupSuffix = " items in this group";
inline constexpr std::string_view libraryItem = "Library item";
inline constexpr std::string_view separator = " \u00b7 ";
inline constexpr std::string_view accessibleName = "Repository information";
} // namespace LibraryInspectorText

// The four texts of the selection inspector.
struct LibrarySelectionInspectorPresentation {
    std::string title;
    // Absent hides the path.
    std::optional<std::string> path;
    std::string detail;
    // The tool tip and accessible name of the detail line.
    std::string help;

    friend bool operator==(const LibrarySelectionInspectorPresentation&,
                           const LibrarySelectionInspectorPresentation&) = default;
};

// What the selection says: one repository's name, folder and state; what a group holds; how many rows
// are selected; or how many repositories the library has. Only the top two levels of the tree are
// looked at, where the rows of sections, groups and repositories live.
LibrarySelectionInspectorPresentation
libraryInspectorPresentation(const std::vector<RepositoryLibraryNode>& tree,
                             const std::set<RepositoryLibraryNodeID>& selectedItemIDs,
                             std::size_t repositoryCount, Date now);

// The two-line strip at the bottom of the library window: the title and, beside it, the path on the
// first line, the detail on the second. Laid out by hand so the path always gets what the title leaves.
class LibraryInspectorView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 14;
    static constexpr int lineGap = 4;
    static constexpr int titleGap = 12;
    static constexpr int titleMaximumWidth = 180;
    // The room the title leaves for the path at least.
    static constexpr int pathReserve = 92;

    explicit LibraryInspectorView(QWidget* parent = nullptr);

    // Changes a label's text, font or visibility only when it differs.
    void apply(const LibrarySelectionInspectorPresentation& presentation, VandrelDensity density);
    const LibrarySelectionInspectorPresentation& presentation() const noexcept { return presentation_; }

    QLabel* titleLabel() const noexcept { return title_; }
    QLabel* pathLabel() const noexcept { return path_; }
    QLabel* detailLabel() const noexcept { return detail_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    void layOut();
    void updateElision();

    LibrarySelectionInspectorPresentation presentation_;
    // What the labels were last made for.
    std::optional<VandrelDensity> appliedDensity_;
    QFont appliedFont_;
    QLabel* title_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* detail_ = nullptr;
    bool isPathShown_ = false;
};

} // namespace vandrel
