#pragma once

#include "VandrelDomain/Diff/DiffRequest.hpp"

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vandrel {

// The file rail's search: a file matches when its shown path, or failing that its old path, contains the
// query under case folding.
struct FileReviewFilter {
    std::string query;

    std::vector<DiffFileSummary> filterFiles(const std::vector<DiffFileSummary>& files) const;
};

// The path to move to from `current` by `step` (+1 or -1) through the visible paths; none past either end.
std::optional<RepositoryPath> adjacentFilePath(const std::vector<RepositoryPath>& paths,
                                               const std::optional<RepositoryPath>& current, int step);

// What the hover feedback of a file row depends on.
struct FileRowFeedbackState {
    bool isHovered = false;
    bool isSelected = false;
    bool isEnabled = true;
    // The row's window is the active one.
    bool isActive = true;

    friend bool operator==(const FileRowFeedbackState&, const FileRowFeedbackState&) = default;
};

// The opacity of the text colour a file row is filled with: a quiet highlight while the pointer rests on
// an enabled, unselected row of the active window, stronger with increased contrast; 0 otherwise (the
// selection has a look of its own).
double fileRowFeedbackOpacity(const FileRowFeedbackState& state, bool increasedContrast);

// The search field above a file list, with its clear button, hidden-selection mark and count.
class FileReviewSearchBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int compactWidth = 180;
    static constexpr std::string_view placeholder = "Search files";
    static constexpr std::string_view clearLabel = "Clear file search";
    static constexpr std::string_view hiddenSelectionLabel = "Selected file is hidden by search";

    // `identifier` names the field ("vandrel.history.searchFiles" and the like).
    explicit FileReviewSearchBar(const QString& identifier, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    void setCounts(int matching, int total, bool selectionHidden);
    bool isCompact() const noexcept { return compact_; }
    QLineEdit* field() const noexcept { return field_; }
    QLabel* countLabel() const noexcept { return count_; }

signals:
    void textChanged(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QLabel* icon_;
    QLineEdit* field_;
    QToolButton* clear_;
    QLabel* hiddenMark_;
    QLabel* count_;
    int matching_ = 0;
    int total_ = 0;
    bool selectionHidden_ = false;
    bool compact_ = false;
};

} // namespace vandrel
