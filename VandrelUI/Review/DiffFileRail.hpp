#pragma once

#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QLabel;

namespace vandrel {

class CommitReviewStore;
class FileReviewSearchBar;

// Which part of the rail holds the keyboard: the list as a whole, or one file's row.
struct FileReviewKeyboardFocus {
    struct List {
        friend bool operator==(const List&, const List&) = default;
    };
    struct File {
        RepositoryPath path;
        friend bool operator==(const File&, const File&) = default;
    };
    std::variant<List, File> value;
    friend bool operator==(const FileReviewKeyboardFocus&, const FileReviewKeyboardFocus&) = default;
};

namespace DiffFileRowText {
// The change kind's name, the counts and their words, as the row's accessibility value reads them.
std::string changeDescription(const DiffFileSummary& file);
// "Selected", "Loading" or "Not selected", then the change description.
std::string accessibilityValue(const DiffFileSummary& file, bool selected, bool pending);
inline constexpr std::string_view noMatchingFiles = "No matching files";
inline constexpr std::string_view railLabel = "Changed files";
} // namespace DiffFileRowText

// The rail's rows: the commit's files that the search keeps, in the overview's order.
class DiffFileListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { selectedRole = Qt::UserRole + 1, pendingRole, changeKindRole, additionsRole, deletionsRole };

    using QAbstractListModel::QAbstractListModel;

    // Resets only when the listed files differ; otherwise refreshes the marks in place.
    void setFiles(std::vector<DiffFileSummary> files, const std::optional<RepositoryPath>& selected,
                  const std::optional<RepositoryPath>& pending);
    const std::vector<DiffFileSummary>& files() const noexcept { return files_; }
    std::vector<RepositoryPath> paths() const;
    int row(const RepositoryPath& path) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<DiffFileSummary> files_;
    std::optional<RepositoryPath> selected_;
    std::optional<RepositoryPath> pending_;
};

// Paints one row: the change symbol, the path cut at its start, and the line counts when the row is
// wide enough for them.
class DiffFileRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int countsMinimumWidth = 240;

    explicit DiffFileRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void setDensity(VandrelDensity density) { density_ = density; }
    static int rowHeight(VandrelDensity density) { return density == VandrelDensity::compact ? 24 : 28; }
    static QString symbol(DiffFileChangeKind kind);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    VandrelDensity density_ = VandrelDensity::comfortable;
};

// The commit's changed files beside or above its diff: a search bar over a list whose rows pick the
// file the review shows, with the arrow keys stepping through the files the search keeps.
class DiffFileRail final : public QWidget {
    Q_OBJECT
public:
    DiffFileRail(CommitReviewStore& review, std::optional<std::string> repositoryRoot, VandrelDensity density,
                 QWidget* parent = nullptr);

    void update();
    const std::optional<FileReviewKeyboardFocus>& keyboardFocus() const noexcept { return keyboardFocus_; }
    // The step of the arrow keys: from the loading file, else the shown one, through the visible files.
    void moveSelection(int step);
    // Puts the keyboard on the list, as the focused review does when it opens.
    void focusList();

    QListView* list() const noexcept { return list_; }
    FileReviewSearchBar* searchBar() const noexcept { return search_; }
    DiffFileListModel* model() const noexcept { return model_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<DiffFileSummary> visibleFiles() const;
    QString trimmedSearch() const;
    void choose(const QModelIndex& index);
    bool handleKey(QKeyEvent* event);
    void showContextMenu(const QPoint& position);
    void scrollToSelection();

    CommitReviewStore& review_;
    std::optional<std::string> repositoryRoot_;
    std::optional<FileReviewKeyboardFocus> keyboardFocus_;
    FileReviewSearchBar* search_;
    QListView* list_;
    DiffFileListModel* model_;
    DiffFileRowDelegate* delegate_;
    QLabel* noMatches_;
    std::optional<RepositoryPath> lastSelected_;
};

} // namespace vandrel
