#pragma once

#ifndef Q_MOC_RUN
#include "VandrelDomain/Names/RepositoryPath.hpp"
#include "VandrelUI/Conflict/ConflictMarkerIndex.hpp"
#include "VandrelUI/Conflict/ConflictMarkerNavigation.hpp"
#include "VandrelUI/Foundation/TextFindBar.hpp"
#endif

#include <QPlainTextEdit>
#include <QPointer>
#include <QTextLayout>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vandrel {

class ConflictTextView;

// How a text shows in the editor, and back. The editor's document knows one kind of line break, so
// each break of the text (LF, CR, CR LF, U+2029, and U+FDD0/U+FDD1, which the document reads as frame
// breaks) becomes one U+2029 and its original form is kept in a table, in order; every other unit
// (NBSP and U+2028 included) passes unchanged, except a U+FEFF that begins the text: a byte-order mark,
// kept in the text but not shown, so that no edit can take it away unseen. Offsets differ only there
// and at CR LF pairs. Both forms are kept, so that an edit costs its own length and a pass over the
// line breaks, not over the text.
class ConflictEditorText {
public:
    enum class Terminator : std::uint8_t { lineFeed, carriageReturn, pair, paragraph, frameStart, frameEnd };

    ConflictEditorText() = default;
    explicit ConflictEditorText(const QString& text);

    // With U+2029 for every break.
    const QString& editorText() const noexcept { return editor_; }
    // As the file holds it.
    const QString& text() const noexcept { return text_; }
    // Takes an edit of the editor text: the breaks of the changed span are matched by position, new
    // ones take the text's first kind of break (LF when it has none).
    void replaceEditorText(const QString& edited);
    // The same for an edit known by its place: `removed` editor units at `position` became `inserted`.
    void replaceEditorSpan(std::int64_t position, std::int64_t removed, QStringView inserted);
    // The same with a text as a file holds it, such as a pasted one: its breaks come in their own forms.
    void replaceEditorSpan(std::int64_t position, std::int64_t removed, const ConflictEditorText& inserted);

    std::int64_t editorOffset(std::int64_t textOffset) const;
    std::int64_t textOffset(std::int64_t editorOffset) const;
    std::int64_t textLength() const;
    std::size_t lineBreakCount() const noexcept { return breaks_.size(); }
    // Lines of the editor text, counted from 0, each without its break.
    std::int64_t lineCount() const noexcept { return static_cast<std::int64_t>(breaks_.size()) + 1; }
    std::int64_t lineStart(std::int64_t line) const;
    std::int64_t lineEnd(std::int64_t line) const;
    std::int64_t lineOf(std::int64_t editorOffset) const;
    // The editor units [position, position + length) as a text of their own, each break in its form here:
    // put back with replaceEditorSpan, it brings the same characters back.
    ConflictEditorText span(std::int64_t position, std::int64_t length) const;

    friend bool operator==(const ConflictEditorText&, const ConflictEditorText&) = default;

private:
    // `forms` gives the forms of the breaks `inserted` holds; without it they follow the span's.
    void replaceSpan(std::int64_t position, std::int64_t removed, QStringView inserted,
                     const std::vector<Terminator>* forms);
    void indexPairs();

    QString editor_;
    QString text_;
    // Editor offsets of the breaks, ascending, each with its form in the text.
    std::vector<std::int64_t> breaks_;
    std::vector<Terminator> terminators_;
    Terminator newBreak_ = Terminator::lineFeed;
    // Units of the text before the editor text's first: 1 for a leading byte-order mark.
    std::int64_t hidden_ = 0;
    // Editor offsets of the CR LF breaks, ascending, and where each starts in the text.
    std::vector<std::int64_t> pairsInEditor_;
    std::vector<std::int64_t> pairsInText_;
};

// Where one editor left each conflicted file, and which reveal and focus request were applied last, so
// that an editor built anew neither loses the place nor replays a request. Outlives its editors; only
// its active editor saves and applies. Main thread only.
class ConflictEditorViewportStore {
public:
    struct Viewport {
        ConflictTextRange selection{};
        int horizontal = 0;
        int vertical = 0;
        bool wasFocused = false;
        // The user placed the selection (a click, a key, typing); otherwise a reveal, a restore after a
        // replacement or the find placed it, and Tab does not type over it.
        bool isUsersSelection = false;

        friend bool operator==(const Viewport&, const Viewport&) = default;
    };

    std::unordered_map<RepositoryPath, Viewport> viewports;
    std::uint64_t lastRevealID = 0;
    std::int64_t lastFocusRequest = 0;

    ConflictTextView* activeEditor() const { return activeEditor_.data(); }
    // The editor that was active saves its place and drops its pending work first.
    void activate(ConflictTextView* editor);

private:
    QPointer<ConflictTextView> activeEditor_;
};

// The plain-text editor of the conflict resolver: the editable Result and the read-only sources. It
// never wraps, keeps the text's line breaks byte for byte, keeps each file's selection and scroll
// position in its viewport store, and applies reveals and focus requests once, when it has a size.
class ConflictTextView final : public QPlainTextEdit {
    Q_OBJECT
public:
    struct Inputs {
        QString text{};
        bool isEditable = false;
        QString accessibilityLabel{};
        std::optional<RepositoryPath> documentID{};
        std::optional<ConflictMarkerReveal> reveal{};
        std::int64_t focusRequest = 0;
        std::shared_ptr<ConflictEditorViewportStore> viewportStore{};
        // The editor form of `text` when it was made beforehand, off the main thread.
        std::shared_ptr<const ConflictEditorText> form{};
    };

    explicit ConflictTextView(QWidget* parent = nullptr);
    ~ConflictTextView() override;

    void apply(const Inputs& inputs);
    // The text as the file holds it.
    QString text() const { return form_.text(); }
    // Offsets in the text, not in the editor's document.
    ConflictTextRange selectedRange() const;
    // Receives the caret's offset in the text after selection changes, the last of a burst only.
    void setSelectionMoved(std::function<void(std::int64_t)> moved) { selectionMoved_ = std::move(moved); }
    bool hasPendingAction() const noexcept { return static_cast<bool>(pending_); }
    // A long text of a newly shown file, and a long replacement of the same file's text, is read into a
    // document off the main thread; meanwhile the editor draws the lines in view straight from the text,
    // where its waiting restore or reveal will put them, and keeps its restore and reveal waiting. The
    // document a long replacement took the place of is kept for the one undo that brings it back.
    bool isLoading() const noexcept { return isLoading_; }
    // Whether keys typed into the editor change its text. An editable text takes them while its document
    // is read in too: typed text, Backspace, Delete and Return (and their undo and redo) change the text
    // at once and are made in the document when it comes, as the steps of its undo history; a click
    // places the caret; every other key waits for the document and reaches it then, in order.
    bool takesEdits() const noexcept { return isEditable_; }
    static constexpr qsizetype backgroundLoadUnits = 1 << 16;
    // The lines the editor shows: its document's, or while it loads, those of the text it draws.
    std::int64_t shownLineCount() const;
    // The first line in view while the editor loads.
    std::int64_t loadingTopLine() const;
    // A long text of this editor is read into a document only once `first` holds its own, so that the
    // two are not made at once: the Result takes edits before the versions beside it are read in.
    // Meanwhile this editor draws its lines from the text, as it does while its document is made.
    void setLoadsAfter(ConflictTextView* first);
    // Whether a long text waits for the editor given to setLoadsAfter.
    bool isWaitingToLoad() const noexcept { return isWaitingToLoad_; }

    // The editor text as the find searches it: its offsets are the document's.
    const QString& findText() const noexcept { return form_.editorText(); }
    // The matches of a find, marked where they are in view; `reveals` selects the current one and scrolls
    // to it. Neither edits the text nor reaches the undo history.
    void setFindResult(TextFindResult result, bool reveals);

    // For the viewport store.
    void captureViewport();
    void dropPendingWork();

signals:
    // A user edit, with the whole text as the file would hold it.
    void textEdited(const QString& text);
    // The editor holds the document of its text again, after a long text was read in.
    void loaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Copies, drags, pastes and drops carry the file's own characters, not the document's plain text.
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* event) override;

private:
    // A paste or drop under way: the text it inserts, as its source holds it, and where that lands in
    // the editor text.
    struct Insertion {
        std::int64_t position = 0;
        ConflictEditorText text;
    };
    // A restore or a reveal that waits for the editor to have a size and a document.
    struct PendingAction {
        std::optional<ConflictEditorViewportStore::Viewport> restore;
        std::optional<ConflictMarkerReveal> reveal;
        explicit operator bool() const noexcept { return restore || reveal; }
    };
    // Where the lines stand while the editor loads.
    struct LoadingPlace {
        std::int64_t topLine = 0;
        int horizontal = 0;
        std::int64_t selectionStart = 0;
        std::int64_t selectionEnd = 0;
    };

    bool isActive() const;
    bool hasSize() const;
    void setPending(PendingAction action);
    void runPendingWhenSized();
    void runPendingNow();
    // The document a long replacement took the place of, with where the editor stood in it.
    struct Replaced {
        std::uint64_t id = 0;
        QPointer<QTextDocument> document{};
        ConflictEditorText form{};
        ConflictEditorViewportStore::Viewport viewport{};
        // Whether the document shown now holds the undo step that brings it back.
        bool isUndoable = false;
    };

    void replaceText(const QString& text, bool documentChanged, const ConflictEditorText* made);
    void loadInBackground(ConflictEditorText form);
    void replaceInBackground(ConflictEditorText form);
    void startLoad(ConflictEditorText form);
    void fillInBackground(std::uint64_t load);
    void fillWhenFirstLoaded();
    void installDocument(QTextDocument* document);
    // An edit made while the document is read in: the editor units `removed` gave way to `inserted` at
    // `position`.
    struct LoadingEdit {
        std::int64_t position = 0;
        ConflictEditorText removed;
        QString inserted;
    };
    bool takeLoadingKey(const QKeyEvent& event);
    void editWhileLoading(std::int64_t start, std::int64_t end, const QString& inserted);
    bool stepLoadingHistory(bool redo);
    // Editor offsets; the lines drawn scroll to keep `end`, the caret, in view.
    void placeLoadingSelection(std::int64_t start, std::int64_t end);
    std::int64_t loadingOffsetAt(QPointF point) const;
    void replayLoadingEdits();
    void deliverHeldKeys();
    void takeFocusWhileLoading();
    void announceSelection(std::int64_t location);
    QTextDocument* newDocument();
    QTextDocument* exchangeDocument(QTextDocument* next);
    void dropReplaced();
    void offerUndoOfReplacement();
    void undoReplacement(std::uint64_t id);
    qreal loadingLineHeight() const;
    LoadingPlace loadingPlace() const;
    void paintLoadingLines(const QRect& area);
    // One line of the text laid out as the lines drawn while loading are.
    void layOutLoadingLine(QTextLayout& layout, std::int64_t line) const;
    void showEditorText(const QString& editorText);
    void setScrollingFor(std::size_t lineBreaks);
    void followDocument();
    void applyEditable();
    void restoreViewport(const ConflictEditorViewportStore::Viewport& viewport);
    void revealRange(const ConflictMarkerReveal& reveal);
    void selectTextRange(ConflictTextRange range);
    void documentChange(int position, int removed, int added);
    void documentEdited();
    void selectionDidChange();
    void refreshFindSelections();

    ConflictEditorText form_;
    // The editor texts before short outside replacements, so that undoing one brings its breaks back too.
    std::vector<ConflictEditorText> replaced_;
    std::optional<Replaced> beforeReplacement_;
    std::uint64_t replacementCount_ = 0;
    // Never shown: a document read in the background is first shown to it while empty (see fillInBackground).
    QPointer<QPlainTextEdit> layoutHolder_;
    QPointer<QTextDocument> holderRest_;
    std::optional<RepositoryPath> documentID_;
    std::shared_ptr<ConflictEditorViewportStore> store_;
    bool hasInputs_ = false;
    bool isApplyingState_ = false;
    // The form follows the document change by change; false once a change could not be followed, until
    // the document is read back whole.
    bool isInSync_ = true;
    bool isEditable_ = false;
    // Whether the user placed the selection shown, rather than the program (see Viewport).
    bool isUsersSelection_ = false;
    bool isLoading_ = false;
    // Counts the documents read in the background; only the last one is shown.
    std::uint64_t loadRevision_ = 0;
    QPointer<ConflictTextView> loadsAfter_;
    bool isWaitingToLoad_ = false;
    PendingAction pending_;
    std::optional<Insertion> insertion_;
    // Edits made while the document is read in, and those undone since the last of them.
    std::vector<LoadingEdit> loadingEdits_;
    std::vector<LoadingEdit> undoneLoadingEdits_;
    // Keys the document takes once it is shown.
    std::vector<std::unique_ptr<QKeyEvent>> heldKeys_;
    // A drop reports its document changes when it ends, after the insertion.
    bool isDropping_ = false;

    bool requestsFocus_ = false;
    bool isPendingQueued_ = false;
    std::function<void(std::int64_t)> selectionMoved_;
    std::uint64_t selectionRevision_ = 0;
    std::uint64_t localRevealID_ = 0;
    std::int64_t localFocusRequest_ = 0;
    TextFindResult find_{};
};

} // namespace vandrel
