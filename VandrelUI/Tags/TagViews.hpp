#pragma once

#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/Tags/TagDetails.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <QAbstractListModel>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vandrel {

class RepositoryStore;
class RepositoryTagStore;
class RepositoryWorkspaceView;

namespace TagViewText {
inline constexpr std::string_view localTags = "Local tags";
inline constexpr std::string_view newTag = "New Tag\u2026";
inline constexpr std::string_view searchTags = "Search tags";
inline constexpr std::string_view sortDescendingHelp = "Sort names descending";
inline constexpr std::string_view sortAscendingHelp = "Sort names ascending";
inline constexpr std::string_view namesAscending = "Names ascending. Sort descending";
inline constexpr std::string_view namesDescending = "Names descending. Sort ascending";
inline constexpr std::string_view noLocalTags = "No local tags";
inline constexpr std::string_view noLocalTagsDescription = "Create a tag to name a commit.";
inline constexpr std::string_view noMatchingTags = "No matching tags";
inline constexpr std::string_view noMatchingDescription = "Try another name or object ID.";
inline constexpr std::string_view clearSearch = "Clear Search";
inline constexpr std::string_view selectionHidden = "Selected tag is hidden by search";
inline constexpr std::string_view pushTagEllipsis = "Push Tag\u2026";
inline constexpr std::string_view showInHistory = "Show in History";
inline constexpr std::string_view compareWith = "Compare with\u2026";
inline constexpr std::string_view pin = "Pin";
inline constexpr std::string_view unpin = "Unpin";
inline constexpr std::string_view mergeAtTag = "Merge Commit at Tag\u2026";
inline constexpr std::string_view copyTagName = "Copy Tag Name";
inline constexpr std::string_view copyObjectID = "Copy Object ID";
inline constexpr std::string_view deleteLocalTagEllipsis = "Delete Local Tag\u2026";

inline constexpr std::string_view tagDetails = "Tag Details";
inline constexpr std::string_view tagActions = "Tag actions";
inline constexpr std::string_view selectTag = "Select a tag";
inline constexpr std::string_view selectTagDescription = "Inspect its target and annotation, or push it to a remote.";
inline constexpr std::string_view localTag = "Local tag";
inline constexpr std::string_view objectID = "Object ID";
inline constexpr std::string_view readingTag = "Reading tag\u2026";
inline constexpr std::string_view retry = "Retry";
inline constexpr std::string_view publication = "Publication";
inline constexpr std::string_view remoteObjectID = "Remote object ID";
inline constexpr std::string_view remoteDiffers = "The remote tag points to a different object. Pushing will not replace it.";
inline constexpr std::string_view checkRemote = "Check Remote";
inline constexpr std::string_view type = "Type";
inline constexpr std::string_view annotatedTag = "Annotated tag";
inline constexpr std::string_view lightweightTag = "Lightweight tag";
inline constexpr std::string_view targetCommit = "Target commit";
inline constexpr std::string_view targetObject = "Target object";
inline constexpr std::string_view taggedCommitNote = "The object above is the tagged commit.";
inline constexpr std::string_view taggedBy = "Tagged by";
inline constexpr std::string_view created = "Created";
inline constexpr std::string_view annotation = "Annotation";

inline constexpr std::string_view pushTag = "Push Tag";
inline constexpr std::string_view retryPush = "Retry Push";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view done = "Done";
inline constexpr std::string_view tag = "Tag";
inline constexpr std::string_view onlyThisTag =
    "Only this tag will be pushed. An existing remote tag with a different object will not be replaced.";
inline constexpr std::string_view pushDestination = "Push destination";
inline constexpr std::string_view remoteLabel = "Push destination remote";
inline constexpr std::string_view resolvingDestination = "Resolving destination\u2026";
inline constexpr std::string_view noRemotes = "No remotes configured.";
inline constexpr std::string_view manageRemotes = "Manage Remotes\u2026";

inline constexpr std::string_view deleteTitle = "Delete local tag?";
inline constexpr std::string_view deleteLocalTag = "Delete Local Tag";
} // namespace TagViewText

namespace TagEditorText {
inline constexpr std::string_view newTag = "New Tag";
inline constexpr std::string_view tagCreated = "Tag Created";
inline constexpr std::string_view tagMoved = "Tag Moved";
inline constexpr std::string_view moveLocalTag = "Move Local Tag";
inline constexpr std::string_view tagName = "Tag name";
inline constexpr std::string_view namePrompt = "v1.4.0";
inline constexpr std::string_view finalName = "Final tag name";
inline constexpr std::string_view adjusted = "Unsupported characters are adjusted. This exact name will be used.";
inline constexpr std::string_view exact = "This exact name will be used. Case and slash folders are preserved.";
inline constexpr std::string_view targetCommit = "Target commit";
inline constexpr std::string_view commitOrRevision = "Commit or revision";
inline constexpr std::string_view exactCommit = "This exact commit will be tagged.";
inline constexpr std::string_view resolvingCommit = "Resolving commit\u2026";
inline constexpr std::string_view resolveAgain = "Resolve Commit Again";
inline constexpr std::string_view collisionTitle = "A local tag with this name already exists";
inline constexpr std::string_view readingExisting = "Reading existing tag\u2026";
inline constexpr std::string_view existingTarget = "Existing target";
inline constexpr std::string_view alreadyThere =
    "This tag already points to the selected commit. Choose another name or target; nothing needs to be moved.";
inline constexpr std::string_view chooseOrMove =
    "Choose another name to keep it, or review moving this local tag. Tags on remotes will not be changed.";
inline constexpr std::string_view useExistingAnnotation = "Use Existing Annotation";
inline constexpr std::string_view readAgain = "Read Tag Again";
inline constexpr std::string_view annotation = "Annotation";
inline constexpr std::string_view annotationOptional = "Annotation (optional)";
inline constexpr std::string_view annotationRequiredLabel = "Annotation, required";
inline constexpr std::string_view annotationOptionalLabel = "Annotation, optional";
inline constexpr std::string_view signedHelp =
    "The existing tag is signed. Moving it requires a new annotation and a new signature using your current "
    "signing configuration. The old signature cannot be reused.";
inline constexpr std::string_view annotatedHelp =
    "The existing tag is annotated. Enter an annotation for its replacement, or reuse the existing annotation.";
inline constexpr std::string_view signingRequiredHelp =
    "This repository requires a signed annotated tag. Enter an annotation to continue.";
inline constexpr std::string_view signedAnnotationHelp =
    "Leave empty for a lightweight tag. An annotation creates a signed tag using this repository\u2019s signing "
    "configuration.";
inline constexpr std::string_view lightweightHelp =
    "Leave empty for a lightweight tag. An annotation creates an annotated tag.";
inline constexpr std::string_view annotatedTagHelp =
    "An annotated tag records this message and the tagger\u2019s identity.";
inline constexpr std::string_view pushAfterCreating = "Push after creating";
inline constexpr std::string_view localTag = "Local tag";
inline constexpr std::string_view currentTarget = "Current target";
inline constexpr std::string_view newCommit = "New commit";
inline constexpr std::string_view onlyThisMoves =
    "Only this local tag will move. Its previous object will be retained in Activity & Recovery. Your branch, "
    "files and tags on remotes will not change.";
inline constexpr std::string_view preferNewName =
    "If this tag has been shared, prefer a new name: other people may still have the old tag. Nothing will be "
    "pushed or force-pushed.";
inline constexpr std::string_view replacementAnnotation = "Replacement annotation";
inline constexpr std::string_view newSignature =
    "A new signature is required. Signing errors will leave the existing tag unchanged.";
inline constexpr std::string_view previousObject = "Previous tag object (retained for recovery)";
inline constexpr std::string_view tagObject = "Tag object";
inline constexpr std::string_view recoveryNote =
    "The previous tag object is available for inspection in Activity & Recovery. Automatic restore and remote "
    "replacement are not performed.";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view back = "Back";
inline constexpr std::string_view done = "Done";
inline constexpr std::string_view reviewMove = "Review Move\u2026";
inline constexpr std::string_view createTag = "Create Tag";
inline constexpr std::string_view createAndPush = "Create & Push";
inline constexpr std::string_view retryPush = "Retry Push";
inline constexpr std::string_view pushing = "Pushing\u2026";
} // namespace TagEditorText

// ---- sheet building blocks ----

// The two parts of a tag sheet it can be asked to bring into view.
enum class TagSheetAnchor { destination, outcome };

// One request to scroll a sheet; a fresh id makes a new request even for the same anchor.
struct TagSheetRevealRequest {
    TagSheetAnchor anchor = TagSheetAnchor::outcome;
    UUID id = UUID::random();

    friend bool operator==(const TagSheetRevealRequest&, const TagSheetRevealRequest&) = default;
};

// A titled block: the title in a medium-weight callout face above the content.
class TagField : public QWidget {
    Q_OBJECT
public:
    TagField(const QString& title, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QVBoxLayout* contentLayout() const noexcept { return content_; }
    QLabel* titleLabel() const noexcept { return title_; }

private:
    QLabel* title_;
    QVBoxLayout* content_;
};

// A read-only, selectable value under its title; it wraps instead of being cut.
class TagValue final : public TagField {
    Q_OBJECT
public:
    TagValue(const QString& title, const QString& value, bool monospaced, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QLabel* valueLabel() const noexcept { return value_; }

private:
    QLabel* value_;
};

// A 16 × 16 spinner slot that keeps its place while inactive, and an optional progress sentence.
class TagProgress final : public QWidget {
    Q_OBJECT
public:
    explicit TagProgress(QWidget* parent = nullptr);
    void setMessage(const std::optional<QString>& message);
    void setActive(bool active);
    QProgressBar* spinner() const noexcept { return spinner_; }
    QLabel* messageLabel() const noexcept { return message_; }

private:
    QProgressBar* spinner_;
    QLabel* message_;
};

// A selectable sentence; an error has the warning symbol before it.
class TagMessage final : public QWidget {
    Q_OBJECT
public:
    TagMessage(const QString& message, bool isError, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QLabel* messageLabel() const noexcept { return message_; }
    QLabel* symbol() const noexcept { return symbol_; }

private:
    QLabel* symbol_;
    QLabel* message_;
};

// The frame of every tag sheet: a title bar, a body that scrolls only on a reveal request, and a footer
// with the progress line and the sheet's buttons. Window-modal; while work runs it cannot be dismissed.
// Escape presses the close button and Ctrl+Return the primary button, each only while it is shown and
// enabled. The sheet is as tall as its content, within the window it stands over; the body scrolls only
// when the window has no more room.
class TagSheetShell : public QDialog {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 440;
    static constexpr int idealWidth = 680;
    // What a fitted sheet leaves free of its window's height.
    static constexpr int windowMargin = 24;

    explicit TagSheetShell(QWidget* parent = nullptr);

    // The ideal width, and the height of the content at that width within the room there is.
    QSize sizeHint() const override;
    void reject() override;
    // Closes the sheet because its store no longer presents it.
    void release();

    void setSheetTitle(const QString& title);
    QString sheetTitle() const;
    void setProgress(const std::optional<std::string>& progress, bool isPerforming);
    bool isPerforming() const noexcept { return performing_; }
    // Scrolls to the anchor's view after one turn of the event loop, unless a newer request came first.
    void requestReveal(TagSheetAnchor anchor);
    void setAnchor(TagSheetAnchor anchor, QWidget* view);
    QScrollArea* scrollArea() const noexcept { return scroll_; }
    TagProgress* footerProgress() const noexcept { return progress_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QVBoxLayout* bodyLayout() const noexcept { return body_; }
    QHBoxLayout* actionsLayout() const noexcept { return actions_; }
    // The buttons Escape and Ctrl+Return press.
    void setCloseButton(QPushButton* button);
    void setPrimaryButtons(const std::vector<QPushButton*>& buttons);
    // For one double-click interval from now the sheet takes no click and Ctrl+Return presses nothing:
    // the sheet changed by itself, and a click already on its way was meant for what stood there before.
    void holdClicks();

private:
    void reveal(const TagSheetRevealRequest& request);
    int fittedHeight(int width) const;
    void fitToContent();
    bool holdsClicks() const;

    QLabel* title_;
    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* body_;
    QHBoxLayout* actions_;
    TagProgress* progress_;
    bool performing_ = false;
    bool releasing_ = false;
    bool fitRequested_ = false;
    QElapsedTimer clickHold_;
    std::optional<TagSheetRevealRequest> revealRequest_;
    std::map<TagSheetAnchor, QPointer<QWidget>> anchors_;
    QPointer<QPushButton> close_;
    std::vector<QPointer<QPushButton>> primaries_;
};

// The remote and the exact push destination of the tag views.
class TagDestinationPicker final : public QWidget {
    Q_OBJECT
public:
    explicit TagDestinationPicker(RepositoryTagStore& store, QWidget* parent = nullptr);
    void update();

    QComboBox* remotePicker() const noexcept { return remote_; }
    QLabel* destinationLine() const noexcept { return destinationLine_; }

private:
    RepositoryTagStore& store_;
    TagField* field_;
    QLabel* lockedRemote_;
    QComboBox* remote_;
    QLabel* destinationLine_;
    TagProgress* resolving_;
    TagMessage* error_;
    QLabel* noRemotes_;
    QPushButton* manageRemotes_;
    bool updating_ = false;
};

// The sheet that publishes one local tag to one remote.
class TagPushSheet final : public TagSheetShell {
    Q_OBJECT
public:
    explicit TagPushSheet(RepositoryTagStore& store, QWidget* parent = nullptr);
    void update();

    QPushButton* closeButton() const noexcept { return closeButton_; }
    QPushButton* pushButton() const noexcept { return pushButton_; }
    TagDestinationPicker* picker() const noexcept { return picker_; }

private:
    RepositoryTagStore& store_;
    QWidget* messages_;
    TagMessage* result_;
    TagMessage* error_;
    TagValue* tagValue_;
    TagValue* objectValue_;
    TagProgress* reading_;
    TagDestinationPicker* picker_;
    QPushButton* closeButton_;
    QPushButton* pushButton_;
    std::optional<std::string> lastResult_;
    std::optional<std::string> lastError_;
    std::optional<std::string> lastDestinationError_;
    bool lastPerforming_ = false;
    bool shown_ = false;
};

// The sheet that creates a local tag, optionally publishes it, or reviews and performs the move of an
// existing local tag of the same name.
class TagEditor final : public TagSheetShell {
    Q_OBJECT
public:
    explicit TagEditor(RepositoryTagStore& store, QWidget* parent = nullptr);
    void update();

    QLineEdit* nameField() const noexcept { return name_; }
    QLineEdit* targetField() const noexcept { return target_; }
    QPlainTextEdit* annotationField() const noexcept { return annotation_; }
    QCheckBox* pushAfterCreatingToggle() const noexcept { return pushAfterCreating_; }

private:
    void rebuildMoveReview();
    void rebuildOutcome();

    RepositoryTagStore& store_;
    QWidget* messages_;
    TagMessage* result_;
    TagMessage* error_;
    QWidget* compose_;
    QLineEdit* name_;
    TagValue* finalName_;
    QLabel* finalCaption_;
    TagMessage* nameMessage_;
    QLineEdit* target_;
    QLabel* targetPreview_;
    QLabel* targetCaption_;
    TagProgress* resolving_;
    QLabel* rawTarget_;
    QPushButton* resolveAgain_;
    QWidget* collision_;
    TagProgress* collisionReading_;
    TagValue* existingTarget_;
    QLabel* collisionNote_;
    QPushButton* useExisting_;
    TagMessage* collisionError_;
    QPushButton* readAgain_;
    TagField* annotationField_;
    QPlainTextEdit* annotation_;
    QLabel* annotationHelp_;
    QCheckBox* pushAfterCreating_;
    TagDestinationPicker* composePicker_;
    QWidget* moveReview_;
    QWidget* outcome_;
    TagDestinationPicker* outcomePicker_ = nullptr;
    QPushButton* cancel_;
    QPushButton* back_;
    QPushButton* done_;
    QPushButton* reviewMove_;
    QPushButton* create_;
    QPushButton* confirmMove_;
    QPushButton* retryPush_;
    bool updating_ = false;
    bool shown_ = false;
    std::optional<std::string> lastResult_;
    std::optional<std::string> lastError_;
    bool lastPerforming_ = false;
    bool lastPushAfterCreating_ = false;
    int shownMode_ = 0;
    std::optional<std::string> lastDestinationKey_;
    std::string shownReviewKey_;
    std::string shownOutcomeKey_;
};

// Asks before a local tag is deleted: while a tag is pending, a window-modal box "Delete local tag?"
// names it and its full object ID; its destructive button follows `isPerforming` while open, and the
// window's automatic fetch is held until it closes. Either answer clears the pending tag.
class TagDeletionConfirmation final : public QObject {
    Q_OBJECT
public:
    TagDeletionConfirmation(std::shared_ptr<RepositoryStore> store, QWidget* parent);
    ~TagDeletionConfirmation() override;

    void setPending(const std::optional<GitReference>& reference);
    const std::optional<GitReference>& pending() const noexcept { return pending_; }
    QMessageBox* box() const;
    static QString message(const GitReference& reference);

private:
    void update();
    void answer(bool confirmed);

    std::weak_ptr<RepositoryStore> store_;
    RepositoryTagStore& tags_;
    QWidget* parent_;
    std::optional<GitReference> pending_;
    QPointer<QMessageBox> box_;
    QPointer<QPushButton> deleteButton_;
};

// The rows of the tag list: the store's visible tags by position.
class TagListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int fullNameRole = Qt::UserRole + 1;
    static constexpr int objectIDRole = Qt::UserRole + 2;

    explicit TagListModel(RepositoryTagStore& store, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Reads the visible rows again; answers whether they changed.
    bool reload();
    const GitReference* reference(int row) const;
    int row(std::string_view fullName) const;

private:
    RepositoryTagStore& store_;
    std::vector<std::size_t> rows_;
    std::uint64_t revision_ = 0;
    bool loaded_ = false;
    std::string search_;
    bool ascending_ = true;
};

// One row: the tag symbol, the name cut in the middle, the short object ID below.
class TagListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TagListDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int rowHeight = 44;
};

// The Tags section's list column.
class TagListView final : public QWidget {
    Q_OBJECT
public:
    explicit TagListView(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    void update();

    QListView* list() const noexcept { return list_; }
    TagListModel* model() const noexcept { return model_; }
    QLineEdit* search() const noexcept { return search_; }
    QToolButton* sortButton() const noexcept { return sort_; }
    QLabel* hiddenSelectionMark() const noexcept { return hiddenSelection_; }
    QLabel* countLabel() const noexcept { return count_; }
    // The context menu of a row, owned by the caller.
    QMenu* makeRowMenu(const GitReference& reference, QWidget* parent);
    TagDeletionConfirmation* deletion() const noexcept { return deletion_; }

private:
    void syncSelection();

    std::shared_ptr<RepositoryStore> store_;
    RepositoryTagStore& tags_;
    TagListModel* model_;
    TagListDelegate* delegate_;
    QLabel* count_;
    QPushButton* new_;
    QLineEdit* search_;
    QToolButton* sort_;
    QLabel* hiddenSelection_;
    QStackedWidget* stack_;
    QListView* list_;
    QLabel* stateTitle_;
    QLabel* stateDescription_;
    QPushButton* clearSearch_;
    TagDeletionConfirmation* deletion_;
    bool syncing_ = false;
};

// The Tags section's detail column.
class TagDetailView final : public QWidget {
    Q_OBJECT
public:
    explicit TagDetailView(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    void update();

    QToolButton* actionsButton() const noexcept { return actionsButton_; }
    QMenu* actionsMenu() const noexcept { return actionsMenu_; }
    TagDeletionConfirmation* deletion() const noexcept { return deletion_; }

private:
    void rebuildMetadata();

    std::shared_ptr<RepositoryStore> store_;
    RepositoryTagStore& tags_;
    QToolButton* actionsButton_;
    QMenu* actionsMenu_;
    QStackedWidget* stack_;
    QLabel* name_;
    TagValue* objectID_;
    QWidget* metadata_;
    QVBoxLayout* metadataLayout_;
    TagProgress* reading_;
    TagMessage* detailError_;
    QPushButton* retry_;
    TagDestinationPicker* picker_;
    QWidget* status_;
    QLabel* statusText_;
    QLabel* checked_;
    TagValue* remoteObject_;
    QLabel* remoteNote_;
    TagMessage* statusError_;
    QPushButton* checkRemote_;
    QProgressBar* checking_;
    QPushButton* history_;
    QPushButton* push_;
    TagDeletionConfirmation* deletion_;
    std::optional<TagDetails> shownDetails_;
};

// Presents the tag editor and the push sheet over the workspace while the window's tag store holds
// them presented, and closes them when it stops.
class RepositoryTagSheets final : public QObject {
    Q_OBJECT
public:
    RepositoryTagSheets(std::shared_ptr<RepositoryStore> store, QWidget* parent);
    TagEditor* editor() const { return editor_.data(); }
    TagPushSheet* pushSheet() const { return pushSheet_.data(); }

private:
    void update();

    std::weak_ptr<RepositoryStore> store_;
    RepositoryTagStore& tags_;
    QWidget* parent_;
    QPointer<TagEditor> editor_;
    QPointer<TagPushSheet> pushSheet_;
};

} // namespace vandrel
