#pragma once

#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include <QPointer>
#include <QStackedWidget>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

class QLabel;
class QSplitter;

namespace vandrel {

class RepositoryPaneGeometryFilter;
class RepositoryPaneGeometryView;

namespace RepositoryColumnText {
inline constexpr std::string_view emptyTitle = "Select a change or commit";
inline constexpr std::string_view emptyExplanation = "The diff and commit details will appear here.";
inline constexpr std::string_view selectionHiddenByFilter = "Selected file is hidden by the filter";
} // namespace RepositoryColumnText

// The detail column's content: one page per route, each made when first shown, and none before the
// first update. The columns update only the column on screen, so the one for a focused review builds
// no page, nor keeps one current, until the review is focused.
class RepositoryDetailColumn final : public QStackedWidget {
    Q_OBJECT
public:
    RepositoryDetailColumn(std::shared_ptr<RepositoryStore> store, const RepositoryWorkspaceViews& views,
                           QWidget* parent);

    void update();
    RepositoryDetailRoute route() const noexcept { return route_; }
    QWidget* page(RepositoryDetailRoute route) const;

private:
    QWidget* makePage(RepositoryDetailRoute route);
    QWidget* makeEmptyState();
    QWidget* makeConflictPane();

    std::weak_ptr<RepositoryStore> store_;
    const RepositoryWorkspaceViews& views_;
    RepositoryDetailRoute route_ = RepositoryDetailRoute::empty;
    std::map<RepositoryDetailRoute, QPointer<QWidget>> pages_;
    QPointer<QWidget> conflictNotice_;
};

// The centre of a repository window: the sidebar, the section's content and the detail side by side
// in a splitter, or, while the review is focused, the detail alone. Which view each column shows, and
// which columns are visible, follows the store; the widths start from the store's and are reported
// back to it by the pane geometry filter. A section whose view is sized by its size hint (History)
// gets the content width it asks for, as far as the detail keeps its share of the room, until the user
// moves a divider.
class RepositoryWorkspaceColumns final : public QStackedWidget {
    Q_OBJECT
public:
    RepositoryWorkspaceColumns(std::shared_ptr<RepositoryStore> store, const RepositoryWorkspaceViews& views,
                               QWidget* parent);

    // Follows the store; the workspace calls it on every store change.
    void update();
    // The user shows or hides columns. Ignored while the review is focused.
    void setColumnVisibility(RepositorySidebarVisibility visibility);

    QSplitter* splitter() const noexcept { return split_; }
    QStackedWidget* sidebarColumn() const noexcept { return sidebar_; }
    QStackedWidget* contentColumn() const noexcept { return content_; }
    RepositoryDetailColumn* detailColumn() const noexcept { return detail_; }
    RepositoryDetailColumn* focusedDetail() const noexcept { return focusedDetail_; }
    // The current section's page of the content column.
    QWidget* sectionPage(RepositorySection section) const;
    // Whether the columns show what the store chose when they last followed it: its section's page, and
    // the focused review or the split.
    bool showsSelection(RepositorySection section, bool reviewFocused) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showSection(RepositorySection section);
    void applyLimits();
    void scheduleSectionFit();
    void fitSectionWidth();
    // Gives the content column back the width it had before the fit.
    void endSectionFit();
    void keepSidebarWidth(int movedHandle);

    std::weak_ptr<RepositoryStore> store_;
    const RepositoryWorkspaceViews& views_;
    QSplitter* split_ = nullptr;
    RepositoryPaneGeometryView* sidebarPane_ = nullptr;
    RepositoryPaneGeometryView* contentPane_ = nullptr;
    QStackedWidget* sidebar_ = nullptr;
    QStackedWidget* content_ = nullptr;
    RepositoryDetailColumn* detail_ = nullptr;
    RepositoryDetailColumn* focusedDetail_ = nullptr;
    std::map<RepositorySection, QPointer<QWidget>> sections_;
    QPointer<RepositoryPaneGeometryFilter> geometry_;
    bool isSectionFitQueued_ = false;
    // The content column shows the width its section asked for; the store keeps the one from before.
    bool isSectionFitApplied_ = false;
    std::optional<int> widthBeforeSectionFit_;
};

// A centred label naming a place whose view is not registered.
QWidget* makeWorkspacePlaceholder(const QString& objectName, const QString& title, QWidget* parent);

} // namespace vandrel
