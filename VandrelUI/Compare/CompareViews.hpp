#pragma once

#include "VandrelDomain/Diff/CompareModel.hpp"
#include "VandrelDomain/History/CommitHistoryList.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/ReadOnlyDiffControls.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Review/DiffFileRail.hpp"

#include <QAbstractListModel>
#include <QFont>
#include <QFrame>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace vandrel {

class CommitReviewSplit;
class FileReviewSearchBar;
class RepositoryCompareStore;
class RepositoryStore;

namespace CompareText {
inline constexpr std::string_view title = "Compare";
inline constexpr std::string_view swapHelp = "Swap endpoints A and B";
inline constexpr std::string_view run = "Compare";
inline constexpr std::string_view runDraft = "Compare Draft";
inline constexpr std::string_view modeLabel = "Comparison";
inline constexpr std::string_view endpointsMode = "Endpoint A \u2192 B";
inline constexpr std::string_view commonAncestorMode = "Changes in B since common ancestor";
inline constexpr std::string_view endpointsDescription =
    "Compare the complete file trees at A and B. Added and deleted lines follow A \u2192 B.";
inline constexpr std::string_view commonAncestorDescription =
    "Compare the common ancestor of A and B with B. Swapping changes whose work is shown.";
inline constexpr std::string_view draftChanged =
    "Draft changed. The displayed result keeps its frozen endpoints until Compare.";
inline constexpr std::string_view chooseTwoTitle = "Choose two endpoints";
inline constexpr std::string_view chooseTwoDescription =
    "Compare branches, tags, or commit hashes using local objects.";
inline constexpr std::string_view emptyEndpoint = "Choose branch, tag or commit\u2026";
inline constexpr std::string_view emptyEndpointHelp = "Choose an endpoint";

inline constexpr std::string_view chooseEndpoint = "Choose Endpoint ";
inline constexpr std::string_view searchPlaceholder = "Search branches, tags or commits";
inline constexpr std::string_view searchHelp =
    "Press Down Arrow to focus matching endpoints, then Return to choose.";
inline constexpr std::string_view noMatchingEndpoints = "No matching endpoints";
inline constexpr std::string_view matchingEndpoints = "Matching endpoints";
inline constexpr std::string_view hashCaption = "Or use a full commit hash";
inline constexpr std::string_view hashPlaceholder = "40- or 64-character hash";
inline constexpr std::string_view use = "Use";

inline constexpr std::string_view resultTitle = "Comparison Result";
inline constexpr std::string_view outdatedTitle = "Out of Date";
inline constexpr std::string_view resultHelp = "Frozen comparison result";
inline constexpr std::string_view outdatedHelp =
    "Refs changed. The displayed result keeps its frozen endpoints until Recompare.";
inline constexpr std::string_view details = "Details";
inline constexpr std::string_view detailsHelp = "Show full frozen endpoint identities";
inline constexpr std::string_view recompare = "Recompare";
inline constexpr std::string_view retry = "Retry";
inline constexpr std::string_view endpointsScope = "ENDPOINT A \u2192 B \u00B7 READ ONLY";
inline constexpr std::string_view commonAncestorScope = "COMMON ANCESTOR \u2192 B \u00B7 READ ONLY";
inline constexpr std::string_view comparing = "Comparing local objects\u2026";
inline constexpr std::string_view comparingRetained = "Comparing\u2026 Previous result is retained.";
inline constexpr std::string_view refsChanged =
    "Refs changed. This result keeps its frozen endpoints. Recompare to update.";
inline constexpr std::string_view idle = "Local objects \u00B7 No Fetch \u00B7 Frozen endpoints";
inline constexpr std::string_view emptyTitle = "Compare local history";
inline constexpr std::string_view emptyDescription =
    "Choose A, B and a comparison mode, then Compare. Your checkout and working copy are unaffected.";
inline constexpr std::string_view unavailableTitle = "Common-ancestor comparison unavailable";
inline constexpr std::string_view noCommonAncestorDescription =
    "These endpoints have no common ancestor. Endpoint A \u2192 B can still compare their file trees.";
inline constexpr std::string_view multipleAncestorsDescription =
    "These endpoints have multiple common ancestors. Choose Endpoint A \u2192 B to compare their file trees.";
inline constexpr std::string_view noFileChanges = "No file changes";
inline constexpr std::string_view identicalTrees = "The file trees in this comparison are identical.";
inline constexpr std::string_view multipleAncestorsLabel = "Multiple common ancestors";
inline constexpr std::string_view noCommonAncestorLabel = "No common ancestor";
inline constexpr std::string_view baseUnavailable = "Base unavailable";
inline constexpr std::string_view frozenComparison = "Frozen Comparison";
inline constexpr std::string_view commonAncestors = "Common ancestors";
inline constexpr std::string_view none = "None";
inline constexpr std::string_view resolveAgain =
    "Compare and Recompare are the only actions that resolve these refs again.";
inline constexpr std::string_view readOnlyReason = "Compare \u00B7 Read only";

inline constexpr std::string_view copyCommitHash = "Copy Commit Hash";
inline constexpr std::string_view copySubject = "Copy Subject";
inline constexpr std::string_view uniqueCommitsLabel = "Commits unique to each side";
inline constexpr std::string_view editorLabel = "Comparison endpoints";
} // namespace CompareText

// The text of an endpoint button: the reference without its heads, remotes or tags prefix, or the
// commit's first 8 characters.
QString compareEndpointDisplayName(const std::optional<CompareEndpoint>& endpoint);
// A typed hash is usable when, trimmed, it is exactly 40 or 64 ASCII hexadecimal digits.
bool isUsableCommitHash(const QString& text);

enum class CompareEndpointCategory { all, branches, tags, commits };

struct CompareEndpointCandidate {
    CompareEndpoint endpoint;
    QString name;
    QString subtitle;
    bool isTag = false;
    bool isCommit = false;
    bool isRemoteBranch = false;
};

// What the picker offers for the query and category: the references in the store's order, then the
// commits of the loaded history; not capped.
std::vector<CompareEndpointCandidate> compareEndpointCandidates(const std::vector<GitReference>& references,
                                                                const CommitHistoryList& commits,
                                                                const QString& query,
                                                                CompareEndpointCategory category);

// The popup of one endpoint editor: search, category, at most 200 results and a full hash. It hands
// back one endpoint at most per showing, whether by click, Return or "Use".
class CompareEndpointPicker final : public QFrame {
    Q_OBJECT
public:
    static constexpr int visibleLimit = 200;

    CompareEndpointPicker(const QString& title, std::vector<GitReference> references,
                          CommitHistoryList commits, std::function<void(const CompareEndpoint&)> choose,
                          QWidget* parent = nullptr);

    QLineEdit* search() const noexcept { return search_; }
    QListWidget* results() const noexcept { return results_; }
    QLineEdit* hash() const noexcept { return hash_; }
    QPushButton* useButton() const noexcept { return use_; }
    QLabel* overflowNote() const noexcept { return overflow_; }
    QLabel* emptyNote() const noexcept { return empty_; }
    void setCategory(CompareEndpointCategory category);
    // The references and commits offered, handed over again while the picker is up.
    void setSources(std::vector<GitReference> references, CommitHistoryList commits);
    bool isFinished() const noexcept { return finished_; }
    std::optional<CompareEndpoint> selectedEndpoint() const { return selected_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    std::vector<CompareEndpointCandidate> visibleCandidates() const;
    void refresh(bool keepSelectionCheck);
    void select(const std::optional<CompareEndpoint>& endpoint);
    bool focusResults();
    bool moveSelection(int step);
    bool chooseSelection();
    void chooseIfVisible(const CompareEndpoint& endpoint);
    void useHash();
    void deliver(const CompareEndpoint& endpoint);

    std::vector<GitReference> references_;
    CommitHistoryList commits_;
    std::function<void(const CompareEndpoint&)> choose_;
    CompareEndpointCategory category_ = CompareEndpointCategory::all;
    std::optional<CompareEndpoint> selected_;
    std::vector<CompareEndpoint> shown_;
    bool finished_ = false;
    bool applying_ = false;
    QLineEdit* search_;
    QButtonGroup* kinds_;
    QListWidget* results_;
    QLabel* empty_;
    QLabel* overflow_;
    QLineEdit* hash_;
    QPushButton* use_;
};

// One endpoint of the draft: its caption, and the button that opens its picker.
class CompareEndpointEditor final : public QWidget {
    Q_OBJECT
public:
    CompareEndpointEditor(const QString& title, QWidget* parent = nullptr);

    void setEndpoint(const std::optional<CompareEndpoint>& endpoint);
    void setSources(std::vector<GitReference> references, CommitHistoryList commits);
    // Asked for the sources each time the picker opens, instead of being handed them on every change.
    std::function<void(CompareEndpointEditor&)> refreshSources{};
    void openPicker();
    // An open picker offers what the window holds now.
    void refreshOpenPicker();
    QPushButton* button() const noexcept { return button_; }
    CompareEndpointPicker* picker() const { return picker_.data(); }

    std::function<void(const CompareEndpoint&)> onChoose{};

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The name shortened in its middle to the room the button has.
    void refreshButtonText();

    QString title_;
    QString name_;
    QPushButton* button_;
    std::vector<GitReference> references_;
    CommitHistoryList commits_;
    QPointer<CompareEndpointPicker> picker_;
};

// Where a unique-commit row draws its subject (at most two lines, the second elided) and, 3 px under
// it, its short ID: the two as one block, centred in the row so the ID sits with its own subject.
struct CompareCommitRowLayout {
    QStringList subjectLines;
    QRect subject;
    QRect hash;
};
CompareCommitRowLayout compareCommitRowLayout(const QString& subject, const QFont& subjectFont,
                                              const QFont& hashFont, const QRect& area);
// The padding above and below a commit row's block.
inline constexpr int compareCommitRowPadding = 6;

// The heights of the unique-commit rows, each subject laid out once at the list's width, font and
// density: a page inserted lays the whole list out again, which asks every row for its height, and
// laying out every subject anew made each Load More cost more than the one before.
class CompareCommitRowHeights {
public:
    // The row's height for `subject` laid out at `width` in `font` (its short ID under it in the
    // monospaced font made from `font`), at least the density's minimum.
    int height(const QString& subject, const QFont& font, int width, VandrelDensity density);

private:
    QFont font_;
    int width_ = -1;
    VandrelDensity density_ = VandrelDensity::comfortable;
    QHash<QString, int> bySubject_;
};

// The rows of the unique-commit list: per side a header, the commits loaded, and the empty or Load More
// rows.
class CompareUniqueCommitsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { header, empty, commit, loadMore };
    enum Role { kindRole = Qt::UserRole + 1, sideRole, detailRole, objectIDRole };
    struct Row {
        Kind kind = Kind::header;
        CompareSide side = CompareSide::a;
        QString text{};
        QString detail{};
        QString help{};
        QString objectID{};
        bool enabled = true;
        friend bool operator==(const Row&, const Row&) = default;
    };

    using QAbstractListModel::QAbstractListModel;
    void setRows(std::vector<Row> rows);
    const Row& row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    // The first commit row of `side`, or -1.
    int firstCommitRow(CompareSide side) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<Row> rows_;
};

// The commits unique to each side of the loaded result, paged on request; each copies by hash or subject.
class CompareUniqueCommits final : public QListView {
    Q_OBJECT
public:
    CompareUniqueCommits(RepositoryCompareStore& store, QWidget* parent = nullptr);
    void update();
    void setDensity(VandrelDensity density);
    CompareUniqueCommitsModel* rows() const noexcept { return model_; }
    // The context menu of a commit row; none for another row.
    QMenu* makeContextMenu(int row, QWidget* parent);
    void activateRow(int row);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    RepositoryCompareStore& store_;
    CompareUniqueCommitsModel* model_;
    QStyledItemDelegate* delegate_;
    VandrelDensity density_ = VandrelDensity::comfortable;
};

// The Compare section's content column: the draft's editor panel over the unique commits of the result.
class CompareContentView final : public QWidget {
    Q_OBJECT
public:
    CompareContentView(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    void update();

    CompareEndpointEditor* editor(CompareSide side) const {
        return side == CompareSide::a ? editorA_ : editorB_;
    }
    QComboBox* modePicker() const noexcept { return mode_; }
    QPushButton* runButton() const noexcept { return run_; }
    QToolButton* swapButton() const noexcept { return swap_; }
    QLabel* draftNote() const noexcept { return draftNote_; }
    QProgressBar* activity() const noexcept { return activity_; }
    QWidget* editorPanel() const noexcept { return panel_; }
    CompareUniqueCommits* uniqueCommits() const noexcept { return commits_; }

private:
    std::shared_ptr<RepositoryStore> store_;
    RepositoryCompareStore& compare_;
    QToolButton* swap_;
    QWidget* panel_;
    CompareEndpointEditor* editorA_;
    CompareEndpointEditor* editorB_;
    QComboBox* mode_;
    QLabel* modeDescription_;
    QLabel* draftNote_;
    QPushButton* run_;
    QProgressBar* activity_;
    QStackedWidget* result_;
    QWidget* placeholder_;
    CompareUniqueCommits* commits_;
    // Run was pressed from this view: its result's commits take the keyboard once they are shown.
    bool focusesResult_ = false;
};

// The changed files of the result: a search over a keyboard-driven list that selects through the store.
class CompareFileList final : public QWidget {
    Q_OBJECT
public:
    CompareFileList(RepositoryCompareStore& store, VandrelDensity density, QWidget* parent = nullptr);
    void update();
    QListView* list() const noexcept { return list_; }
    FileReviewSearchBar* searchBar() const noexcept { return search_; }
    const std::optional<FileReviewKeyboardFocus>& keyboardFocus() const noexcept { return focus_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(QKeyEvent* event);
    void choose(const QModelIndex& index);
    void syncSelection();

    RepositoryCompareStore& store_;
    FileReviewSearchBar* search_;
    QListView* list_;
    DiffFileListModel* model_;
    DiffFileRowDelegate* delegate_;
    QLabel* noMatches_;
    std::optional<FileReviewKeyboardFocus> focus_;
    bool applying_ = false;
    // What the model was last given its files for.
    struct Shown {
        std::uint64_t snapshotRevision = 0;
        std::string searchText;
        std::optional<RepositoryPath> selected;
        std::optional<RepositoryPath> pending;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    std::optional<Shown> shown_;
};

// The Compare section's detail column: the frozen result's header, direction, status and file review.
class CompareDetailView final : public QWidget {
    Q_OBJECT
public:
    CompareDetailView(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    void update();

    QLabel* title() const noexcept { return title_; }
    QToolButton* detailsButton() const noexcept { return details_; }
    QPushButton* recompareButton() const noexcept { return recompare_; }
    QWidget* statusStrip() const noexcept { return status_; }
    QLabel* statusText() const noexcept { return statusText_; }
    QPushButton* retryButton() const noexcept { return retry_; }
    QWidget* directionHeader() const noexcept { return direction_; }
    QLabel* placeholderTitle() const noexcept { return placeholderTitle_; }
    QLabel* placeholderDescription() const noexcept { return placeholderDescription_; }
    CompareFileList* fileList() const { return files_.data(); }
    DiffSurfaceView* surface() const { return surface_.data(); }
    ReadOnlyDiffControls* controls() const { return controls_.data(); }
    CommitReviewSplit* split() const noexcept { return split_; }
    // The exact-details popup while it is up.
    QFrame* exactDetails() const { return exactDetails_.data(); }
    void showDetails();

private:
    void refreshDirection();
    void refreshStatus();
    void refreshResultArea();
    void refreshSurface();
    // Fills the open exact-details popup with the comparison the store holds now.
    void fillExactDetails();

    std::shared_ptr<RepositoryStore> store_;
    RepositoryCompareStore& compare_;
    QLabel* title_;
    QToolButton* details_;
    QPushButton* recompare_;
    QWidget* direction_;
    QFrame* directionDivider_;
    QLabel* scope_;
    QLabel* lineA_;
    QLabel* lineB_;
    QLabel* baseLine_;
    QLabel* fileCount_;
    // The result last told to a screen reader.
    std::uint64_t toldRevision_ = 0;
    QWidget* status_;
    QLabel* statusText_;
    QPushButton* retry_;
    QStackedWidget* area_;
    QWidget* progress_;
    QWidget* placeholder_;
    QLabel* placeholderTitle_;
    QLabel* placeholderDescription_;
    CommitReviewSplit* split_ = nullptr;
    QPointer<CompareFileList> files_;
    QPointer<DiffSurfaceView> surface_;
    QPointer<ReadOnlyDiffControls> controls_;
    QPointer<QFrame> exactDetails_;
    QPointer<QScrollArea> exactDetailsScroll_;
    // The result the open exact-details popup shows.
    std::uint64_t exactDetailsRevision_ = 0;
};

} // namespace vandrel
