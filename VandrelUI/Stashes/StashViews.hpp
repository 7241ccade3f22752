/*
 * Shows stashes in two columns, a searchable list and the detail of one stash with a read-only
 * diff, plus a sheet in which creating or applying a stash is reviewed. The columns share a
 * RepositoryStore and hold a reference to a RepositoryStashStore; the sheet shares ownership of
 * the stash store directly. Each of the three widgets has an update() for bringing it in line with
 * the store. Rows reach the screen through small list models that own their row data, and
 * delegates that paint it by role. Declarations and inline accessors make up the code here, along
 * with the user-visible wording.
 */
#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Stashes/RepositoryStashStore.hpp"

#include <QAbstractListModel>
#include <QFont>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The widgets below hold only pointers to these types, so forward declarations are enough and
// includers are spared the full Qt headers. A source file that calls their members has to include
// the matching header itself.
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QCheckBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTimer;

namespace vandrel {

class DiffSurfaceView;
class FileReviewSearchBar;
class ReadOnlyDiffControls;
class RepositoryStore;
struct RepositoryWorkspaceViews;

namespace StashText {
// These are narrow strings with a length, to be decoded when a QString is made from them. Where a
// literal holds a character outside ASCII, size() counts bytes and not characters: in UTF-8 the
// text of `apply` is 5 letters plus a 3-byte ellipsis, so 8 bytes for 6 characters. A Latin-1
// conversion would garble it.
inline constexpr std::string_view title = "Stashes";
inline constexpr std::string_view searchPlaceholder = "Search stashes";
inline constexpr std::string_view hiddenSelectionLabel = "Selected stash is hidden by search";
inline constexpr std::string_view hiddenSelectionHelp =
    "The selected stash is hidden by search. Its review is kept; clear search to reveal it.";
inline constexpr std::string_view apply = "Apply\u2026";
inline constexpr std::string_view copyHash = "Copy Stash Hash";
inline constexpr std::string_view noStashes = "No stashes";
inline constexpr std::string_view noStashesDescription = "Save working-copy changes to return to them later.";
inline constexpr std::string_view noMatchingStashes = "No matching stashes";
inline constexpr std::string_view stashChanges = "Stash Changes\u2026";

inline constexpr std::string_view savedChanges = "Saved Changes";
inline constexpr std::string_view applyHelp = "Apply this stash and keep its saved copy.";
// The condition named here is stated again in applyNote, so a change to what Apply requires
// touches both texts.
inline constexpr std::string_view applyBlockedHelp =
    "Apply requires a clean working copy and no active operation.";
inline constexpr std::string_view selectTitle = "Select a stash";
inline constexpr std::string_view selectDescription =
    "Inspect saved files before applying them. Stashes are kept after Apply.";
// A prefix: the separator and its trailing space are part of the text, so the value is appended
// directly. currentBranch is built the same way.
inline constexpr std::string_view baseCommit = "Base commit \u00B7 ";
inline constexpr std::string_view loadingContents = "Loading saved contents\u2026";
inline constexpr std::string_view unavailableTitle = "Saved contents unavailable";
inline constexpr std::string_view unavailableDescription = "The saved object could not be read.";
inline constexpr std::string_view retry = "Retry";
// The first half of a sentence that changesSuffix ends. The space at the end here and the one at
// the start there leave room for a word between them, so neither space may be trimmed.
inline constexpr std::string_view noSaved = "No saved ";
inline constexpr std::string_view changesSuffix = " changes";
inline constexpr std::string_view noMatchingFiles = "No matching files";
inline constexpr std::string_view readOnlyReason = "Saved stash \u00B7 Read only";

inline constexpr std::string_view createTitle = "Stash Changes";
inline constexpr std::string_view applyTitle = "Apply Stash";
inline constexpr std::string_view messageLabel = "Message (optional)";
inline constexpr std::string_view messagePlaceholder = "Describe these changes";
inline constexpr std::string_view includeUntracked = "Include untracked files";
// Git leaves ignored files out of a stash even when untracked ones are included; only its separate
// option for all files takes them. The first sentence stays true as long as creation does not ask
// for that option.
inline constexpr std::string_view createNote =
    "Ignored files are never included. Selected files include both their Staged and Unstaged changes.";
inline constexpr std::string_view preparingCreate =
    "Preparing the exact files and their saved versions\u2026";
inline constexpr std::string_view unavailableCreate =
    "Review is unavailable. Refresh Review to check the current files.";
inline constexpr std::string_view wholeWorkingCopy = "Save the whole working copy";
inline constexpr std::string_view selectedWholeFiles = "Save selected whole files";
// The singular is a complete text, while filesToSave starts with a space and needs a number in
// front: 3 gives "3 files to save".
inline constexpr std::string_view oneFileToSave = "1 file to save";
inline constexpr std::string_view filesToSave = " files to save";
inline constexpr std::string_view staged = "Staged";
inline constexpr std::string_view unstaged = "Unstaged";
inline constexpr std::string_view untracked = "Untracked";
inline constexpr std::string_view renamedFrom = "Renamed from ";
// This text carries its own number, while `remaining` starts with a space and expects one before
// it: 4 gives "4 changed paths will remain…". The rest of the wording is the same in both, so edit
// them together.
inline constexpr std::string_view oneRemaining =
    "1 changed path will remain in the working copy. Only the reviewed paths are cleaned after their saved "
    "versions are verified.";
inline constexpr std::string_view remaining =
    " changed paths will remain in the working copy. Only the reviewed paths are cleaned after their saved "
    "versions are verified.";
inline constexpr std::string_view restoreIndex = "Restore staged state";
inline constexpr std::string_view restoreOn =
    "Saved Staged changes return to the index; saved Unstaged changes remain unstaged.";
// The second sentence is there because applying a stash in Git without restoring the index still
// adds files that are new in the stash to the index. Turning the option off therefore does not
// mean that nothing ends up staged.
inline constexpr std::string_view restoreOff =
    "The previous staged selection is not restored. Newly added files may still be staged by Git.";
inline constexpr std::string_view checkingApply = "Checking the receiving working copy\u2026";
inline constexpr std::string_view unavailableApply =
    "Review is unavailable. Refresh Review to check the receiving working copy.";
// These sentences promise behaviour to the user: the stash survives a conflict, and nothing is
// fetched, checked out, reset or retried. A change to how Apply runs has to keep them true or
// change them.
inline constexpr std::string_view applyNote =
    "Apply requires a clean working copy. The stash is kept, including if conflicts need resolution. No "
    "Fetch, checkout, reset or automatic retry runs.";
inline constexpr std::string_view currentBranch = "Current branch \u00B7 ";
// With a detached HEAD, Git points at a commit and not at a branch, so there is no name to put
// after currentBranch. noHEADCommit covers a different state, a repository whose HEAD does not
// lead to a commit yet, as before the first commit.
inline constexpr std::string_view detachedHEAD = "Detached HEAD";
inline constexpr std::string_view noHEADCommit = "No HEAD commit";
inline constexpr std::string_view stashResult = "Stash Result";
inline constexpr std::string_view applyResult = "Apply Result";
inline constexpr std::string_view inspectWorkingCopy =
    "Inspect the current working copy before another action.";
inline constexpr std::string_view noRepeat =
    "No operation will be repeated automatically. Inspect Stashes and Working Copy before another action.";
inline constexpr std::string_view refreshReview = "Refresh Review";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view done = "Done";
inline constexpr std::string_view createStash = "Create Stash";
inline constexpr std::string_view applyStash = "Apply Stash";
inline constexpr std::string_view copyPath = "Copy";
} // namespace StashText

// How long ago a moment was, in the short words of a list row ("5 min. ago"); "now" for the last
// minute and for a moment ahead of the clock.
QString stashRelativeTime(double secondsAgo, const QLocale& locale);

// The stash list's rows, in the order the store keeps them.
class StashListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    // Qt::UserRole is 256, so these roles run from 257 to 260. The roles of StashFileListModel and
    // StashPreviewFileModel also start at 257, so a number means something else in each model: 257
    // is referenceRole here, kindRole and badgesRole there. A delegate must therefore be used only
    // with the model it was written for.
    enum Role { referenceRole = Qt::UserRole + 1, shortIDRole, createdAtRole, idRole };

    using QAbstractListModel::QAbstractListModel;
    // Resets only when the rows differ.
    void setOccurrences(std::vector<StashListOccurrence> occurrences);
    // This is a reference to the model's own vector, not a copy. Elements or iterators taken from
    // it must not be kept across a setOccurrences call that replaces the rows.
    const std::vector<StashListOccurrence>& occurrences() const noexcept { return occurrences_; }
    int row(const UUID& id) const;

    // Views pass the invisible root as parent. Qt's contract for a flat list is that a valid
    // parent, meaning a row, has no children and so a count of zero.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<StashListOccurrence> occurrences_;
};

// Paints one stash: its subject on up to two lines over the reference, short ID and relative time; the
// time is left out when the line does not fit.
class StashRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Static, so a height can be had without a delegate instance. Compact gives 44 pixels and any
    // other density 52, which leaves room for two subject lines over the detail line only if the
    // fonts stay small enough.
    static int rowHeight(VandrelDensity density) { return density == VandrelDensity::compact ? 44 : 52; }

    explicit StashRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    // Only stores the value; no signal is sent and no view is told. A view that has already laid
    // out its rows needs a new layout afterwards, or it keeps the old row heights. Until the first
    // call the density is comfortable, for which rowHeight gives 52.
    void setDensity(VandrelDensity density) { density_ = density; }
    // The detail line as painted at that width.
    static QString detailLine(const QModelIndex& index, const QFontMetrics& metrics, int width);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    VandrelDensity density_ = VandrelDensity::comfortable;
};

// The Stashes section's list column: the title with the number of stashes, the search with its
// hidden-selection mark, the list with its empty states and context menu, and Stash Changes….
class StashListView final : public QWidget {
    Q_OBJECT
public:
    // 60'000 ms is one minute, the finest step the row times are worded in: a stash reads as "now"
    // for its first minute and then counts in minutes. A shorter interval would mostly repaint the
    // same words, and a longer one would let them go stale.
    static constexpr int relativeTimeRepaintMilliseconds = 60'000;

    StashListView(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    // Hides every QWidget::update() overload, none of which is virtual. Called through a
    // StashListView it refreshes from the store; called through a QWidget pointer it merely
    // schedules a repaint. The update() of StashDetailView and of StashReviewSheet hides them in
    // the same way.
    void update();

    // This and the accessors after it lend out pointers to the view's own parts. Ownership does
    // not pass to the caller, who must not delete them or use them after the view is gone.
    QLabel* countLabel() const noexcept { return count_; }
    QLineEdit* searchField() const noexcept { return search_; }
    QLabel* hiddenSelectionMark() const noexcept { return hiddenMark_; }
    QListView* list() const noexcept { return list_; }
    StashListModel* rows() const noexcept { return model_; }
    QWidget* overlay() const noexcept { return overlay_; }
    QLabel* overlayTitle() const noexcept { return overlayTitle_; }
    QLabel* overlayDescription() const noexcept { return overlayDescription_; }
    QPushButton* stashChangesButton() const noexcept { return stashChanges_; }
    // The context menu of a row.
    QMenu* makeContextMenu(int row, QWidget* parent);

protected:
    // Sees only events of objects on which this view was installed as filter, and returning true
    // keeps the event from its target. Events can arrive while the constructor is still running,
    // so a filter should be installed after the members it reads are set.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void syncSelection();
    bool canApplyNow() const;

    // Declared before stashes_ because members are initialised in declaration order, so the
    // reference can be bound through a pointer that is already in place. The reference keeps
    // nothing alive; this shared pointer is the only owning handle the view has. StashDetailView
    // orders its members in the same way.
    std::shared_ptr<RepositoryStore> store_;
    RepositoryStashStore& stashes_;
    QLabel* count_;
    QLineEdit* search_;
    QLabel* hiddenMark_;
    QListView* list_;
    StashListModel* model_;
    StashRowDelegate* delegate_;
    QWidget* overlay_;
    QLabel* overlayIcon_;
    QLabel* overlayTitle_;
    QLabel* overlayDescription_;
    QPushButton* stashChanges_;
    QTimer* clock_;
    bool applying_ = false;
};

// The saved files in their three sections: a header per group, its files, and the line that says a
// group saved nothing.
class StashFileListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { header, file, empty };
    enum Role { kindRole = Qt::UserRole + 1, countRole, changeKindRole, selectedRole };
    // One struct serves all three kinds, so a view can show them as a single list. `file` is
    // optional because a header or an empty line has no file; check it before reading it.
    struct Row {
        Kind kind = Kind::header;
        StashContentGroup group = StashContentGroup::staged;
        QString text;
        int count = 0;
        std::optional<DiffFileSummary> file;
        bool selected = false;
        // Compares every field, `selected` included, so two lists of the same files with a
        // different file chosen are unequal. A new field joins the comparison by itself, but its
        // type must be comparable or this operator is deleted.
        friend bool operator==(const Row&, const Row&) = default;
    };

    using QAbstractListModel::QAbstractListModel;
    // Takes complete rows, with the selected mark already in them. When only the chosen file
    // changes, setSelection does the job without building a new list.
    void setRows(std::vector<Row> rows);
    // Marks the file row of `selection` selected and every other one not, keeping the rows.
    void setSelection(const std::optional<StashFileSelection>& selection);
    const std::vector<Row>& allRows() const noexcept { return rows_; }
    int fileRow(const StashFileSelection& selection) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The base class makes each valid row enabled and selectable. Any difference in how headers,
    // files and empty lines respond to the mouse or keyboard therefore has to be decided in this
    // override.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // Headers, files and empty lines share one numbering. With a header at row 0 and two files at
    // rows 1 and 2, the next group's header is row 3, so a row number is not an index into the
    // files.
    std::vector<Row> rows_;
};

class StashFileRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Depends on density alone and not on the row's kind, so a header counts as much as a file:
    // ten rows are 240 pixels in compact density and 280 otherwise. The latter is exactly
    // StashDetailView::filePaneMaximumHeight.
    static int rowHeight(VandrelDensity density) { return density == VandrelDensity::compact ? 24 : 28; }
    // "+" added, "−" deleted, a page for every other kind.
    static QString symbol(DiffFileChangeKind kind);

    explicit StashFileRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    // As in StashRowDelegate, this only stores the value; the view needs a new layout before
    // changed heights show.
    void setDensity(VandrelDensity density) { density_ = density; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    VandrelDensity density_ = VandrelDensity::comfortable;
};

// The Stashes section's detail column: the selected stash's header, its saved files and the read-only
// diff of the chosen file, with Apply….
class StashDetailView final : public QWidget {
    Q_OBJECT
public:
    // The two minimums add up to 240 pixels, to which the splitter handle is added. In a splitter
    // 400 pixels high the diff pane's 160 leaves the file pane at most 240 less the handle, so
    // rows that want the full 280 have to scroll.
    static constexpr int filePaneMinimumHeight = 80;
    static constexpr int filePaneIdealHeight = 160;
    static constexpr int filePaneMaximumHeight = 280;
    static constexpr int diffPaneMinimumHeight = 160;

    StashDetailView(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    void update();

    QPushButton* applyButton() const noexcept { return apply_; }
    QStackedWidget* area() const noexcept { return area_; }
    QWidget* placeholder() const noexcept { return placeholder_; }
    QLabel* subjectLabel() const noexcept { return subject_; }
    QLabel* dateLabel() const noexcept { return date_; }
    QLabel* objectIDLabel() const noexcept { return objectID_; }
    QLabel* baseLabel() const noexcept { return base_; }
    QWidget* loadingPage() const noexcept { return loading_; }
    QWidget* unavailablePage() const noexcept { return unavailable_; }
    QLabel* unavailableDescription() const noexcept { return unavailableDescription_; }
    QPushButton* unavailableRetry() const noexcept { return unavailableRetry_; }
    QSplitter* splitter() const noexcept { return split_; }
    FileReviewSearchBar* fileSearch() const noexcept { return fileSearch_; }
    QWidget* errorRow() const noexcept { return errorRow_; }
    QListView* fileList() const noexcept { return files_; }
    StashFileListModel* fileRows() const noexcept { return fileModel_; }
    QLabel* noMatchingFiles() const noexcept { return noMatches_; }
    ReadOnlyDiffControls* controls() const noexcept { return controls_; }
    DiffSurfaceView* surface() const noexcept { return surface_; }
    QWidget* diffPane() const noexcept { return diffPane_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshFiles();
    // The file pane's height that shows its rows whole, within its minimum and maximum.
    int wantedFilePaneHeight() const;
    // Gives the file pane the height its rows want, as far as the diff pane's minimum allows.
    void fitFilePane();
    // Const and returning by value, it builds rows without touching the model; they take effect
    // only once they are passed to setRows. The selection is a parameter because each row carries
    // its own selected mark.
    std::vector<StashFileListModel::Row> fileRowsFor(const std::optional<StashFileSelection>& selected,
                                                     bool searching) const;
    void elideObjectID();
    void refreshSurface();
    void chooseFile(const QModelIndex& index);
    void showFileMenu(const QPoint& position);

    std::shared_ptr<RepositoryStore> store_;
    RepositoryStashStore& stashes_;
    QPushButton* apply_;
    QStackedWidget* area_;
    QWidget* placeholder_;
    QWidget* selected_;
    QLabel* subject_;
    QLabel* date_;
    QLabel* objectID_;
    // The full text, kept apart from what objectID_ displays. Text that has been elided cannot be
    // lengthened again, so each fit to a new width has to start from this string.
    QString objectIDText_;
    QLabel* base_;
    QStackedWidget* contentArea_;
    QWidget* loading_;
    QWidget* unavailable_;
    QLabel* unavailableDescription_;
    QPushButton* unavailableRetry_;
    QSplitter* split_;
    FileReviewSearchBar* fileSearch_;
    QWidget* errorRow_;
    QLabel* errorText_;
    QListView* files_;
    StashFileListModel* fileModel_;
    // What the file rows were last built from: the contents read, whether it had arrived, and the
    // search. The same again changes only which row is selected.
    struct FileRowsSource {
        // All three values count in the comparison. With the same revision and contents, a search
        // going from "sr" to "src" makes the sources unequal and calls for new rows, while
        // choosing another file leaves them equal. Anything else that comes to influence the rows
        // must be added here, or the list would stay stale when it changes.
        std::uint64_t contentRevision = 0;
        bool hasContents = false;
        std::string searchText;
        friend bool operator==(const FileRowsSource&, const FileRowsSource&) = default;
    };
    // Empty until rows have been built once. An empty optional is unequal to any FileRowsSource,
    // even a default one, so the first comparison always asks for a build.
    std::optional<FileRowsSource> fileRowsSource_;
    StashFileRowDelegate* fileDelegate_;
    QLabel* noMatches_;
    QWidget* diffPane_;
    ReadOnlyDiffControls* controls_;
    DiffSurfaceView* surface_;
    bool filePaneSizedByUser_ = false;
    bool applying_ = false;
};

// The create review's files, one row each: the path, its badges and the path it was renamed from.
class StashPreviewFileModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { badgesRole = Qt::UserRole + 1, renamedFromRole, isRenamedRole };

    using QAbstractListModel::QAbstractListModel;
    // Taken by value, so a caller that no longer needs its list can move it in and avoid copying
    // every path, which counts when a review lists thousands of files.
    void setFiles(std::vector<StashPreviewFile> files);
    const std::vector<StashPreviewFile>& files() const noexcept { return files_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<StashPreviewFile> files_;
};

// Unlike the other two delegates it has no density setting. Its fonts and heights are fixed at
// construction, and paint and sizeHint are const and cannot renew them, so a different font needs
// a new delegate.
class StashPreviewFileDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit StashPreviewFileDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // A review may list thousands of files: the fonts and their heights are made once.
    QFont pathFont_;
    QFont captionFont_;
    // Measured from the path font, as captionHeight_ is from the caption font. A change to either
    // font needs its height measured again, or rows would be clipped or too tall.
    int pathHeight_ = 0;
    int captionHeight_ = 0;
};

// The content of the sheet in which a stash creation or application is reviewed, confirmed, and its
// result read. It holds nothing of its own: every field is the store's and every button a store call.
class StashReviewSheet final : public QWidget {
    Q_OBJECT
public:
    // Both destinations share the widths but not the heights: ideally 720 by 560 for a creation
    // and 720 by 420 for an application, and at least 560 by 440 and 560 by 360.
    static constexpr int minimumWidth = 560;
    static constexpr int idealWidth = 720;
    static constexpr int createMinimumHeight = 440;
    static constexpr int createIdealHeight = 560;
    static constexpr int applyMinimumHeight = 360;
    static constexpr int applyIdealHeight = 420;

    // The destination is fixed here and has no setter, so switching between creating and applying
    // takes a new sheet. The sheet shares ownership of the stash store, which therefore lives at
    // least as long as the sheet does.
    StashReviewSheet(std::shared_ptr<RepositoryStashStore> store, StashReviewDestination destination,
                     QWidget* parent = nullptr);
    void update();
    QSize sizeHint() const override;

    StashReviewDestination destination() const noexcept { return destination_; }
    QLabel* titleLabel() const noexcept { return title_; }
    QProgressBar* progress() const noexcept { return progress_; }
    // May be null, as may the two toggles, restoreNote(), scopeLabel(), countLabel(), fileList(),
    // fileRows() and remainderLabel(), because their members start as nullptr. Check the pointer
    // before using it on a sheet of either destination.
    QPlainTextEdit* messageField() const noexcept { return message_; }
    QCheckBox* includeUntrackedToggle() const noexcept { return includeUntracked_; }
    QCheckBox* restoreIndexToggle() const noexcept { return restoreIndex_; }
    QLabel* restoreNote() const noexcept { return restoreNote_; }
    QLabel* statusText() const noexcept { return status_; }
    QLabel* branchLabel() const noexcept { return branch_; }
    QLabel* commitLabel() const noexcept { return commit_; }
    QLabel* scopeLabel() const noexcept { return scope_; }
    QLabel* blockingLabel() const noexcept { return blocking_; }
    QLabel* countLabel() const noexcept { return count_; }
    QListView* fileList() const noexcept { return files_; }
    StashPreviewFileModel* fileRows() const noexcept { return fileModel_; }
    // The menu of a file row in the create review: its path can be copied like the sheet's other texts.
    QMenu* makeFileMenu(int row, QWidget* parent);
    QLabel* remainderLabel() const noexcept { return remainder_; }
    QLabel* resultTitle() const noexcept { return resultTitle_; }
    QLabel* resultMessage() const noexcept { return resultMessage_; }
    QLabel* errorLabel() const noexcept { return error_; }
    QPushButton* refreshButton() const noexcept { return refresh_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    QPushButton* confirmButton() const noexcept { return confirm_; }
    QScrollArea* body() const noexcept { return scroll_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitMessageHeight();
    void fitFileListHeight();
    void confirm();

    std::shared_ptr<RepositoryStashStore> store_;
    StashReviewDestination destination_;
    QLabel* title_;
    QProgressBar* progress_;
    QScrollArea* scroll_;
    QWidget* reviewPart_;
    QWidget* previewPart_;
    QWidget* resultPart_;
    // An initialiser of nullptr marks a part the constructor may leave out for its destination, so
    // code common to both must test it. Members without one, such as status_ and confirm_, are
    // indeterminate until assigned, so the constructor has to set them for both destinations.
    QPlainTextEdit* message_ = nullptr;
    QCheckBox* includeUntracked_ = nullptr;
    QCheckBox* restoreIndex_ = nullptr;
    QLabel* restoreNote_ = nullptr;
    QLabel* entrySubject_ = nullptr;
    QLabel* entryID_ = nullptr;
    QLabel* status_;
    QLabel* branch_;
    QLabel* commit_;
    QLabel* scope_ = nullptr;
    QLabel* blocking_;
    QLabel* count_ = nullptr;
    QListView* files_ = nullptr;
    StashPreviewFileModel* fileModel_ = nullptr;
    QLabel* remainder_ = nullptr;
    QLabel* resultTitle_;
    QLabel* resultMessage_;
    QLabel* error_;
    QPushButton* refresh_;
    QPushButton* cancel_;
    QPushButton* confirm_;
    bool applying_ = false;
    // Qt sends a show event each time a hidden widget becomes visible again, so work meant for the
    // first showing needs a flag that outlasts the event.
    bool shown_ = false;
    // Whether the result shown was told to a screen reader.
    bool toldResult_ = false;
};

// The Stashes section's two columns and the review sheet, over the window's stash store.
void registerStashViews(RepositoryWorkspaceViews& views);

} // namespace vandrel
