#include "VandrelUI/Conflict/ConflictTextView.hpp"

#include "VandrelPlatform/WorkerPool.hpp"
#include "VandrelUI/Foundation/PaneKeys.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vandrel {

namespace {

constexpr char16_t editorBreak = u'\u2029';
// Outside replacements whose breaks an undo can bring back.
constexpr std::size_t replacedFormsKept = 4;
// More lines than any screen shows: the vertical scroll bar stands from the start. A scroll bar that
// appears later narrows the text, and the document lays out every block again at the new width.
constexpr std::size_t scrollingLineCount = 1'000;
// The width a document read in the background is laid out for: wider than any editor, so that none
// lays it out again for its own width (see fillInBackground).
constexpr int claimedLayoutWidth = 1 << 16;

std::int64_t clampedTo(std::int64_t value, std::int64_t low, std::int64_t high) {
    return std::clamp(value, low, std::max(low, high));
}

} // namespace

// ---- the text and its editor form ----

namespace {

using Terminator = ConflictEditorText::Terminator;

bool isLineBreak(Terminator terminator) {
    return terminator == Terminator::lineFeed || terminator == Terminator::carriageReturn ||
           terminator == Terminator::pair;
}

void appendTerminator(QString& text, Terminator terminator) {
    switch (terminator) {
    case Terminator::lineFeed:
        text.append(u'\n');
        break;
    case Terminator::carriageReturn:
        text.append(u'\r');
        break;
    case Terminator::pair:
        text.append(u"\r\n");
        break;
    case Terminator::paragraph:
        text.append(QChar(u'\u2029'));
        break;
    case Terminator::frameStart:
        text.append(QChar(u'\uFDD0'));
        break;
    case Terminator::frameEnd:
        text.append(QChar(u'\uFDD1'));
        break;
    }
}

} // namespace

ConflictEditorText::ConflictEditorText(const QString& text) : text_(text) {
    const qsizetype size = text.size();
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    // Written in place: the editor form is never longer than the text.
    editor_.resize(size);
    auto* out = reinterpret_cast<char16_t*>(editor_.data());
    qsizetype written = 0;
    bool sawLineBreak = false;
    const auto addBreak = [&](Terminator terminator) {
        breaks_.push_back(written);
        out[written++] = editorBreak;
        terminators_.push_back(terminator);
        if (!sawLineBreak && isLineBreak(terminator)) {
            sawLineBreak = true;
            newBreak_ = terminator;
        }
    };
    hidden_ = size > 0 && units[0] == u'\uFEFF' ? 1 : 0;
    for (qsizetype position = hidden_; position < size; ++position) {
        const char16_t unit = units[position];
        // Most units are none of the breaks: one test passes them.
        if (unit > u'\r' && unit != u'\u2029' && unit < u'\uFDD0') {
            out[written++] = unit;
            continue;
        }
        switch (unit) {
        case u'\r':
            if (position + 1 < size && units[position + 1] == u'\n') {
                ++position;
                addBreak(Terminator::pair);
            } else {
                addBreak(Terminator::carriageReturn);
            }
            break;
        case u'\n':
            addBreak(Terminator::lineFeed);
            break;
        case u'\u2029':
            addBreak(Terminator::paragraph);
            break;
        case u'\uFDD0':
            addBreak(Terminator::frameStart);
            break;
        case u'\uFDD1':
            addBreak(Terminator::frameEnd);
            break;
        default:
            out[written++] = unit;
            break;
        }
    }
    editor_.truncate(written);
    indexPairs();
}

std::int64_t ConflictEditorText::lineStart(std::int64_t line) const {
    if (line <= 0 || breaks_.empty()) {
        return 0;
    }
    const auto index = static_cast<std::size_t>(std::min<std::int64_t>(line, lineCount() - 1));
    return breaks_[index - 1] + 1;
}

std::int64_t ConflictEditorText::lineEnd(std::int64_t line) const {
    if (line < 0) {
        return 0;
    }
    return static_cast<std::size_t>(line) < breaks_.size() ? breaks_[static_cast<std::size_t>(line)]
                                                           : editor_.size();
}

std::int64_t ConflictEditorText::lineOf(std::int64_t editorOffset) const {
    // A break ends its line: the offset of a break is still on the line before it.
    return std::lower_bound(breaks_.begin(), breaks_.end(), editorOffset) - breaks_.begin();
}

ConflictEditorText ConflictEditorText::span(std::int64_t position, std::int64_t length) const {
    position = clampedTo(position, 0, editor_.size());
    length = clampedTo(length, 0, editor_.size() - position);
    ConflictEditorText part;
    part.editor_ = editor_.mid(position, length);
    const std::int64_t textStart = textOffset(position);
    part.text_ = text_.mid(textStart, textOffset(position + length) - textStart);
    const auto first = std::lower_bound(breaks_.begin(), breaks_.end(), position);
    const auto last = std::lower_bound(first, breaks_.end(), position + length);
    for (auto at = first; at != last; ++at) {
        part.breaks_.push_back(*at - position);
        part.terminators_.push_back(terminators_[static_cast<std::size_t>(at - breaks_.begin())]);
    }
    part.newBreak_ = newBreak_;
    part.indexPairs();
    return part;
}

void ConflictEditorText::replaceEditorText(const QString& edited) {
    const qsizetype oldSize = editor_.size();
    const qsizetype newSize = edited.size();
    const auto* before = reinterpret_cast<const char16_t*>(editor_.utf16());
    const auto* after = reinterpret_cast<const char16_t*>(edited.utf16());
    const qsizetype shorter = std::min(oldSize, newSize);
    const qsizetype prefix = std::mismatch(before, before + shorter, after).first - before;
    qsizetype suffix = 0;
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           before[oldSize - 1 - suffix] == after[newSize - 1 - suffix]) {
        ++suffix;
    }
    replaceEditorSpan(prefix, oldSize - prefix - suffix, QStringView(edited).mid(prefix, newSize - prefix - suffix));
}

void ConflictEditorText::replaceEditorSpan(std::int64_t position, std::int64_t removed, QStringView inserted) {
    replaceSpan(position, removed, inserted, nullptr);
}

void ConflictEditorText::replaceEditorSpan(std::int64_t position, std::int64_t removed,
                                           const ConflictEditorText& inserted) {
    replaceSpan(position, removed, inserted.editor_, &inserted.terminators_);
}

void ConflictEditorText::replaceSpan(std::int64_t position, std::int64_t removed, QStringView inserted,
                                     const std::vector<Terminator>* forms) {
    position = clampedTo(position, 0, editor_.size());
    removed = clampedTo(removed, 0, editor_.size() - position);
    const auto first = std::lower_bound(breaks_.begin(), breaks_.end(), position);
    const auto last = std::lower_bound(first, breaks_.end(), position + removed);
    const auto at = first - breaks_.begin();
    const auto removedBreaks = static_cast<std::size_t>(last - first);
    std::vector<std::int64_t> addedBreaks;
    for (qsizetype unit = 0; unit < inserted.size(); ++unit) {
        if (inserted[unit] == editorBreak) {
            addedBreaks.push_back(position + unit);
        }
    }
    // Breaks that stay in the changed span keep their form; only the surplus goes or comes.
    const std::size_t kept = std::min(removedBreaks, addedBreaks.size());
    std::vector<Terminator> spanTerminators =
        forms != nullptr
            ? *forms
            : std::vector<Terminator>(terminators_.begin() + at,
                                      terminators_.begin() + at + static_cast<std::ptrdiff_t>(kept));
    spanTerminators.resize(addedBreaks.size(), newBreak_);

    QString converted;
    converted.reserve(inserted.size() + static_cast<qsizetype>(addedBreaks.size()));
    std::size_t next = 0;
    for (const QChar unit : inserted) {
        if (unit == editorBreak) {
            appendTerminator(converted, spanTerminators[next++]);
        } else {
            converted.append(unit);
        }
    }
    const std::int64_t textStart = textOffset(position);
    const std::int64_t textEnd = textOffset(position + removed);
    text_.replace(textStart, textEnd - textStart, converted);
    editor_.replace(position, removed, inserted.toString());

    const std::int64_t shift = inserted.size() - removed;
    const auto removedEnd = at + static_cast<std::ptrdiff_t>(removedBreaks);
    terminators_.erase(terminators_.begin() + at, terminators_.begin() + removedEnd);
    terminators_.insert(terminators_.begin() + at, spanTerminators.begin(), spanTerminators.end());
    breaks_.erase(breaks_.begin() + at, breaks_.begin() + removedEnd);
    breaks_.insert(breaks_.begin() + at, addedBreaks.begin(), addedBreaks.end());
    for (auto later = breaks_.begin() + at + static_cast<std::ptrdiff_t>(addedBreaks.size()); later != breaks_.end();
         ++later) {
        *later += shift;
    }
    indexPairs();
}

void ConflictEditorText::indexPairs() {
    pairsInEditor_.clear();
    pairsInText_.clear();
    for (std::size_t index = 0; index < breaks_.size(); ++index) {
        if (terminators_[index] == Terminator::pair) {
            pairsInText_.push_back(hidden_ + breaks_[index] +
                                   static_cast<std::int64_t>(pairsInEditor_.size()));
            pairsInEditor_.push_back(breaks_[index]);
        }
    }
}

std::int64_t ConflictEditorText::editorOffset(std::int64_t textOffset) const {
    // A pair counts once the offset lies past its carriage return.
    const auto pairs = std::lower_bound(pairsInText_.begin(), pairsInText_.end(), textOffset - 1) -
                       pairsInText_.begin();
    return clampedTo(textOffset - hidden_ - pairs, 0, editor_.size());
}

std::int64_t ConflictEditorText::textOffset(std::int64_t editorOffset) const {
    editorOffset = clampedTo(editorOffset, 0, editor_.size());
    const auto pairs = std::lower_bound(pairsInEditor_.begin(), pairsInEditor_.end(), editorOffset) -
                       pairsInEditor_.begin();
    return hidden_ + editorOffset + pairs;
}

std::int64_t ConflictEditorText::textLength() const {
    return hidden_ + editor_.size() + static_cast<std::int64_t>(pairsInEditor_.size());
}

namespace {

// Lets a document go. A long one is deleted on a worker: freeing its blocks and their layouts takes
// the main thread about as long as its lines take to lay out.
void disposeDocument(QTextDocument* document) {
    if (static_cast<std::size_t>(document->blockCount()) < scrollingLineCount) {
        document->deleteLater();
        return;
    }
    document->setParent(nullptr);
    document->moveToThread(nullptr);
    WorkerPool::shared().submit([document] {
        // A document of no thread may be taken by any.
        document->moveToThread(QThread::currentThread());
        delete document;
    });
}

// The undo step of a long replacement, at the bottom of the new document's history: undoing it shows
// the document the replacement took the place of again. Nothing is redone.
class ReplacementUndo final : public QAbstractUndoItem {
public:
    explicit ReplacementUndo(std::function<void()> undo) : undo_(std::move(undo)) {}
    void undo() override { undo_(); }
    void redo() override {}

private:
    std::function<void()> undo_;
};

} // namespace

// ---- viewport store ----

void ConflictEditorViewportStore::activate(ConflictTextView* editor) {
    if (activeEditor_ == editor) {
        return;
    }
    if (ConflictTextView* previous = activeEditor_.data()) {
        previous->captureViewport();
        previous->dropPendingWork();
    }
    activeEditor_ = editor;
}

// ---- editor ----

ConflictTextView::ConflictTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setUndoRedoEnabled(true);
    setTabChangesFocus(false);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    font.setWeight(QFont::Normal);
    setFont(font);
    document()->setDefaultFont(font);
    document()->setDocumentMargin(10);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMinimumSize(0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    followDocument();
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &ConflictTextView::selectionDidChange);
    connect(this, &QPlainTextEdit::selectionChanged, this, &ConflictTextView::selectionDidChange);
    const auto scrolled = [this] { captureViewport(); };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ConflictTextView::refreshFindSelections);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
}

void ConflictTextView::followDocument() {
    connect(document(), &QTextDocument::contentsChange, this, &ConflictTextView::documentChange);
    connect(document(), &QTextDocument::contentsChanged, this, &ConflictTextView::documentEdited);
}

ConflictTextView::~ConflictTextView() {
    captureViewport();
    selectionMoved_ = nullptr;
    pending_ = {};
    dropReplaced();
}

bool ConflictTextView::isActive() const {
    return !store_ || store_->activeEditor() == this;
}

bool ConflictTextView::hasSize() const {
    return !isLoading_ && isVisible() && window() != nullptr && viewport()->width() > 0 && viewport()->height() > 0;
}

void ConflictTextView::apply(const Inputs& inputs) {
    const bool sameDocument = hasInputs_ && documentID_ == inputs.documentID;
    // The texts handed over are mostly the very strings shown, which compare without a pass.
    const bool sameText = hasInputs_ && ((form_.text().constData() == inputs.text.constData() &&
                                          form_.text().size() == inputs.text.size()) ||
                                         form_.text() == inputs.text);
    const bool sameStore = hasInputs_ && store_ == inputs.viewportStore;
    if (!(sameDocument && sameText)) {
        captureViewport();
    }
    const bool documentChanged = !hasInputs_ || documentID_ != inputs.documentID;
    documentID_ = inputs.documentID;
    store_ = inputs.viewportStore;
    hasInputs_ = true;
    if (!(sameStore && sameDocument)) {
        if (store_) {
            store_->activate(this);
        }
        if (store_ && store_->activeEditor() != this) {
            return;
        }
    }
    setAccessibleName(inputs.accessibilityLabel);
    isEditable_ = inputs.isEditable;
    applyEditable();
    if (!(sameDocument && sameText)) {
        pending_ = {};
        replaceText(inputs.text, documentChanged, inputs.form.get());
        if (documentID_ && store_) {
            if (const auto saved = store_->viewports.find(*documentID_); saved != store_->viewports.end()) {
                ConflictEditorViewportStore::Viewport restore = saved->second;
                if (!documentChanged) {
                    // Text put in by a control (a whole version, a side's block): the range selected before
                    // now covers text nobody chose, so only the caret comes back.
                    restore.selection.length = 0;
                    restore.isUsersSelection = false;
                }
                setPending(PendingAction{.restore = restore, .reveal = std::nullopt});
            }
        }
    }
    const std::uint64_t lastReveal = store_ ? store_->lastRevealID : localRevealID_;
    if (inputs.reveal && documentID_ && inputs.reveal->documentID == *documentID_ &&
        inputs.reveal->id != lastReveal) {
        setPending(PendingAction{.restore = std::nullopt, .reveal = *inputs.reveal});
    }
    const std::int64_t lastFocus = store_ ? store_->lastFocusRequest : localFocusRequest_;
    if (inputs.focusRequest != lastFocus) {
        localFocusRequest_ = inputs.focusRequest;
        if (store_) {
            store_->lastFocusRequest = inputs.focusRequest;
        }
        requestsFocus_ = true;
        runPendingWhenSized();
    }
}

void ConflictTextView::applyEditable() {
    const bool editable = isEditable_ && !isLoading_;
    setReadOnly(!editable);
    // While loading, the caret is the one drawn with the lines (see paintLoadingLines): the empty
    // document shows none of its own.
    setTextInteractionFlags(editable     ? Qt::TextEditorInteraction
                            : isLoading_ ? Qt::TextSelectableByMouse
                                         : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void ConflictTextView::setScrollingFor(std::size_t lineBreaks) {
    setVerticalScrollBarPolicy(lineBreaks >= scrollingLineCount ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

void ConflictTextView::showEditorText(const QString& editorText) {
    if (static_cast<std::size_t>(document()->blockCount()) >= scrollingLineCount) {
        // Emptying a long document block by block costs more than dropping it for a new one.
        disposeDocument(exchangeDocument(newDocument()));
    }
    setPlainText(editorText);
    document()->clearUndoRedoStacks();
}

QTextDocument* ConflictTextView::newDocument() {
    // Of no parent yet: shown, this editor adopts it (exchangeDocument); read in, a worker takes it.
    auto* fresh = new QTextDocument();
    // The editor's own settings, which it would otherwise apply by laying out every block again.
    fresh->setDefaultFont(document()->defaultFont());
    fresh->setDocumentMargin(document()->documentMargin());
    fresh->setDefaultTextOption(document()->defaultTextOption());
    fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
    return fresh;
}

QTextDocument* ConflictTextView::exchangeDocument(QTextDocument* next) {
    // The find's marks hold cursors of the document going away; a search of the new text marks it anew.
    find_ = TextFindResult{};
    setExtraSelections({});
    QTextDocument* previous = document();
    disconnect(previous, nullptr, this, nullptr);
    // The control would delete a document it made itself: from here on this editor keeps or lets go of
    // every document it showed.
    previous->setParent(this);
    next->setParent(this);
    setDocument(next);
    followDocument();
    return previous;
}

void ConflictTextView::replaceText(const QString& text, bool documentChanged,
                                   const ConflictEditorText* made) {
    const bool wasLoading = isLoading_;
    isApplyingState_ = true;
    isUsersSelection_ = false;
    const auto formOf = [&] { return made != nullptr ? *made : ConflictEditorText(text); };
    if (documentChanged) {
        // Undo never crosses files.
        dropReplaced();
    }
    // While a document is read in there is no history to keep: the text replaces it as a new file does,
    // and a long replacement under way keeps the document it took the place of.
    if (documentChanged || isLoading_) {
        replaced_.clear();
        if (text.size() >= backgroundLoadUnits) {
            loadInBackground(formOf());
        } else {
            ++loadRevision_;
            isLoading_ = false;
            isWaitingToLoad_ = false;
            ConflictEditorText form = formOf();
            setScrollingFor(form.lineBreakCount());
            showEditorText(form.editorText());
            form_ = std::move(form);
            offerUndoOfReplacement();
        }
    } else if (text.size() >= backgroundLoadUnits || form_.editorText().size() >= backgroundLoadUnits) {
        // Typed into the document shown, a long text would hold the main thread for seconds.
        replaceInBackground(formOf());
    } else {
        ConflictEditorText form = formOf();
        setScrollingFor(form.lineBreakCount());
        // One step of the undo history, which an undo takes back whole.
        replaced_.push_back(form_);
        if (replaced_.size() > replacedFormsKept) {
            replaced_.erase(replaced_.begin());
        }
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        if (form.editorText().isEmpty()) {
            cursor.removeSelectedText();
        } else {
            cursor.insertText(form.editorText());
        }
        cursor.endEditBlock();
        form_ = std::move(form);
    }
    isInSync_ = true;
    isApplyingState_ = false;
    applyEditable();
    if (wasLoading && !isLoading_) {
        emit loaded();
    }
}

void ConflictTextView::loadInBackground(ConflictEditorText form) {
    // Nothing of the file shown before stays on screen under the new one.
    showEditorText(QString());
    startLoad(std::move(form));
}

void ConflictTextView::replaceInBackground(ConflictEditorText form) {
    // One step back only: a document kept from an earlier replacement goes.
    if (beforeReplacement_) {
        dropReplaced();
    }
    beforeReplacement_ = Replaced{.id = ++replacementCount_,
                                  .document = document(),
                                  .form = form_,
                                  .viewport = {.selection = selectedRange(),
                                               .horizontal = horizontalScrollBar()->value(),
                                               .vertical = verticalScrollBar()->value(),
                                               .wasFocused = hasFocus(),
                                               .isUsersSelection = isUsersSelection_}};
    // Kept as it is, with its own undo history.
    (void)exchangeDocument(newDocument());
    startLoad(std::move(form));
}

void ConflictTextView::startLoad(ConflictEditorText form) {
    const std::uint64_t load = ++loadRevision_;
    isLoading_ = true;
    // What was typed into an earlier text, and the keys waiting for its document, do not apply to this one.
    loadingEdits_.clear();
    undoneLoadingEdits_.clear();
    heldKeys_.clear();
    // The editor form is a pass over the text, mostly made beforehand: it lets the lines in view be
    // drawn at once, long before the document holds them.
    form_ = std::move(form);
    setScrollingFor(form_.lineBreakCount());
    viewport()->update();
    fillInBackground(load);
}

void ConflictTextView::setLoadsAfter(ConflictTextView* first) {
    if (loadsAfter_) {
        disconnect(loadsAfter_, nullptr, this, nullptr);
    }
    loadsAfter_ = first;
    if (first != nullptr) {
        connect(first, &ConflictTextView::loaded, this, &ConflictTextView::fillWhenFirstLoaded);
        connect(first, &QObject::destroyed, this, &ConflictTextView::fillWhenFirstLoaded);
    }
    fillWhenFirstLoaded();
}

void ConflictTextView::fillWhenFirstLoaded() {
    if (isWaitingToLoad_ && isLoading_ && !(loadsAfter_ && loadsAfter_->isLoading())) {
        isWaitingToLoad_ = false;
        fillInBackground(loadRevision_);
    }
}

void ConflictTextView::fillInBackground(std::uint64_t load) {
    QCoreApplication* const application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    // The two documents would share the processors, and the first would take edits later.
    if (loadsAfter_ && loadsAfter_->isLoading()) {
        isWaitingToLoad_ = true;
        return;
    }
    isWaitingToLoad_ = false;
    // An editor shown a new document lays out every block again for its own width (about 0.15 s for
    // 800,000 lines), unless the document's layout was first claimed by another editor that it is not
    // wider than. So the document is shown, while still empty, to a hidden editor wider than any, and
    // filled only once it has left it.
    if (!layoutHolder_) {
        layoutHolder_ = new QPlainTextEdit(this);
        layoutHolder_->hide();
        layoutHolder_->setLineWrapMode(lineWrapMode());
        layoutHolder_->setWordWrapMode(wordWrapMode());
        layoutHolder_->viewport()->resize(claimedLayoutWidth, 1);
        holderRest_ = new QTextDocument(layoutHolder_);
        holderRest_->setDocumentLayout(new QPlainTextDocumentLayout(holderRest_));
    }
    QTextDocument* claimed = newDocument();
    // The document is filled with the text as it stands now: edits made before are part of it.
    loadingEdits_.clear();
    undoneLoadingEdits_.clear();
    layoutHolder_->setDocument(claimed);
    layoutHolder_->setDocument(holderRest_);
    claimed->moveToThread(nullptr);
    WorkerPool::shared().submit([owner = QPointer(this), application = QPointer(application),
                                 built = std::make_shared<std::unique_ptr<QTextDocument>>(claimed),
                                 text = form_.editorText(), main = application->thread(), load,
                                 makesLayouts = isEditable_] {
        // A document no widget uses may be filled on any thread. An edit that narrows the widest line
        // has the layout measure every block, making each block's layout object it lacks: for an
        // editable text they are made here, off the main thread. A read-only one lays out only what it
        // shows, and its lines never change.
        QTextDocument& document = **built;
        document.moveToThread(QThread::currentThread());
        document.setPlainText(text);
        if (makesLayouts) {
            for (QTextBlock block = document.firstBlock(); block.isValid(); block = block.next()) {
                (void)block.layout();
            }
        }
        if (!application) {
            return;
        }
        document.moveToThread(main);
        QMetaObject::invokeMethod(
            application,
            [owner, built, load] {
                if (owner && load == owner->loadRevision_ && owner->isLoading_) {
                    owner->installDocument(built->release());
                } else {
                    disposeDocument(built->release());
                }
            },
            Qt::QueuedConnection);
    });
}

void ConflictTextView::installDocument(QTextDocument* document) {
    isApplyingState_ = true;
    disposeDocument(exchangeDocument(document));
    offerUndoOfReplacement();
    replayLoadingEdits();
    isLoading_ = false;
    isInSync_ = true;
    isApplyingState_ = false;
    applyEditable();
    // At once, not at the next turn: the lines drawn while loading stood where the waiting restore or
    // reveal puts them, and no paint in between may show them elsewhere.
    if (hasSize()) {
        runPendingNow();
    } else if (pending_ || requestsFocus_) {
        runPendingWhenSized();
    }
    emit loaded();
    deliverHeldKeys();
}

void ConflictTextView::replayLoadingEdits() {
    undoneLoadingEdits_.clear();
    const std::vector<LoadingEdit> edits = std::exchange(loadingEdits_, {});
    for (const LoadingEdit& edit : edits) {
        // Each its own step, which an undo in the document takes back as it would a typed one.
        QTextCursor cursor(document());
        cursor.setPosition(static_cast<int>(edit.position));
        cursor.setPosition(static_cast<int>(edit.position + edit.removed.editorText().size()),
                           QTextCursor::KeepAnchor);
        if (edit.inserted.isEmpty()) {
            cursor.removeSelectedText();
        } else {
            cursor.insertText(edit.inserted);
        }
    }
    if (!edits.empty() && document()->characterCount() - 1 != form_.editorText().size()) {
        // The text is what the user typed into: should the document ever differ, it shows the text.
        document()->setPlainText(form_.editorText());
        document()->clearUndoRedoStacks();
    }
}

void ConflictTextView::deliverHeldKeys() {
    const QPointer<ConflictTextView> self(this);
    std::vector<std::unique_ptr<QKeyEvent>> held = std::exchange(heldKeys_, {});
    for (std::size_t index = 0; index < held.size(); ++index) {
        if (!self) {
            return;
        }
        if (isLoading_) {
            // A key read another text in: the rest wait for its document.
            heldKeys_.insert(heldKeys_.end(), std::make_move_iterator(held.begin() + static_cast<std::ptrdiff_t>(index)),
                             std::make_move_iterator(held.end()));
            return;
        }
        QCoreApplication::sendEvent(this, held[index].get());
    }
}

void ConflictTextView::dropReplaced() {
    if (beforeReplacement_ && beforeReplacement_->document) {
        disposeDocument(beforeReplacement_->document);
    }
    beforeReplacement_.reset();
}

void ConflictTextView::offerUndoOfReplacement() {
    if (!beforeReplacement_ || beforeReplacement_->isUndoable) {
        return;
    }
    beforeReplacement_->isUndoable = true;
    document()->appendUndoItem(new ReplacementUndo([editor = QPointer(this), id = beforeReplacement_->id] {
        if (editor) {
            editor->undoReplacement(id);
        }
    }));
}

void ConflictTextView::undoReplacement(std::uint64_t id) {
    // A step of an earlier replacement, whose document went when a later one came, undoes nothing.
    if (!beforeReplacement_ || beforeReplacement_->id != id || !beforeReplacement_->document) {
        return;
    }
    Replaced kept = std::move(*beforeReplacement_);
    beforeReplacement_.reset();
    isApplyingState_ = true;
    pending_ = {};
    const QPointer<QTextDocument> undone = exchangeDocument(kept.document);
    // Not at once: the undone document is still running this undo.
    QTimer::singleShot(0, this, [undone] {
        if (undone) {
            disposeDocument(undone);
        }
    });
    form_ = std::move(kept.form);
    setScrollingFor(form_.lineBreakCount());
    isInSync_ = true;
    isApplyingState_ = false;
    applyEditable();
    restoreViewport(kept.viewport);
    emit textEdited(form_.text());
}

void ConflictTextView::documentChange(int position, int removed, int added) {
    if (isApplyingState_) {
        return;
    }
    // The document counts a last block break that the text does not hold; a change that reaches it
    // reports it on both sides.
    const std::int64_t oldLength = form_.editorText().size();
    const std::int64_t newLength = document()->characterCount() - 1;
    const std::int64_t from = position;
    const std::int64_t gone = std::min<std::int64_t>(removed, oldLength - from);
    const std::int64_t come = std::min<std::int64_t>(added - (removed - gone), newLength - from);
    if (!isInSync_ || from < 0 || gone < 0 || come < 0 || oldLength - gone + come != newLength ||
        (from == 0 && gone == oldLength)) {
        // A change of the whole text (an undone outside replacement among them) is read back whole.
        isInSync_ = false;
        return;
    }
    QString inserted;
    if (come > 0) {
        QTextCursor span(document());
        span.setPosition(static_cast<int>(from));
        span.setPosition(static_cast<int>(from + come), QTextCursor::KeepAnchor);
        // The document's own units: U+2029 for every break, NBSP and U+2028 unchanged.
        inserted = span.selectedText();
    }
    form_.replaceEditorSpan(from, gone, inserted);
}

void ConflictTextView::documentEdited() {
    if (isApplyingState_) {
        return;
    }
    pending_ = {};
    if (!isInSync_ || form_.editorText().size() != document()->characterCount() - 1) {
        const QString edited = document()->toRawText();
        const auto undone = std::find_if(replaced_.begin(), replaced_.end(),
                                         [&](const ConflictEditorText& form) { return form.editorText() == edited; });
        if (undone != replaced_.end()) {
            form_ = *undone;
        } else {
            form_.replaceEditorText(edited);
        }
        isInSync_ = true;
    }
    if (insertion_) {
        const QString& inserted = insertion_->text.editorText();
        const std::int64_t at = insertion_->position;
        if (at >= 0 && at + inserted.size() <= form_.editorText().size() &&
            QStringView(form_.editorText()).mid(at, inserted.size()) == inserted) {
            // The breaks the document brought take the forms of the text pasted or dropped.
            form_.replaceEditorSpan(at, inserted.size(), insertion_->text);
            insertion_.reset();
        }
    }
    emit textEdited(form_.text());
}

QMimeData* ConflictTextView::createMimeDataFromSelection() const {
    // The document's plain text would turn a no-break space into a space and every break, U+2028
    // included, into LF: the range is read from the text as the file holds it.
    const ConflictTextRange range = selectedRange();
    auto* data = new QMimeData;
    data->setText(form_.text().mid(range.location, range.length));
    return data;
}

void ConflictTextView::insertFromMimeData(const QMimeData* source) {
    if (!(textInteractionFlags() & Qt::TextEditable) || source == nullptr || !source->hasText()) {
        return;
    }
    const QString text = source->text();
    if (text.isEmpty()) {
        return;
    }
    // The document gets the editor form; the form's breaks follow the text as given.
    insertion_ = Insertion{.position = textCursor().selectionStart(), .text = ConflictEditorText(text)};
    insertPlainText(insertion_->text.editorText());
    ensureCursorVisible();
    if (!isDropping_) {
        insertion_.reset();
    }
}

void ConflictTextView::dropEvent(QDropEvent* event) {
    isDropping_ = true;
    QPlainTextEdit::dropEvent(event);
    isDropping_ = false;
    insertion_.reset();
}

ConflictTextRange ConflictTextView::selectedRange() const {
    if (isLoading_) {
        const LoadingPlace place = loadingPlace();
        const std::int64_t start = form_.textOffset(place.selectionStart);
        return ConflictTextRange{.location = start, .length = form_.textOffset(place.selectionEnd) - start};
    }
    const QTextCursor cursor = textCursor();
    const std::int64_t start = form_.textOffset(cursor.selectionStart());
    const std::int64_t end = form_.textOffset(cursor.selectionEnd());
    return ConflictTextRange{.location = start, .length = end - start};
}

void ConflictTextView::selectTextRange(ConflictTextRange range) {
    const std::int64_t length = form_.textLength();
    const std::int64_t location = clampedTo(range.location, 0, length);
    const std::int64_t end = location + clampedTo(range.length, 0, length - location);
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(form_.editorOffset(location)));
    cursor.setPosition(static_cast<int>(form_.editorOffset(end)), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void ConflictTextView::setFindResult(TextFindResult result, bool reveals) {
    find_ = std::move(result);
    const TextFindMatch* match = find_.currentMatch();
    const int length = document()->characterCount();
    if (reveals && match != nullptr && !isLoading_ && match->start + match->length < length) {
        QTextCursor cursor(document());
        cursor.setPosition(static_cast<int>(match->start));
        cursor.setPosition(static_cast<int>(match->start + match->length), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        isUsersSelection_ = false;
        captureViewport();
        ensureCursorVisible();
    }
    refreshFindSelections();
}

void ConflictTextView::refreshFindSelections() {
    QList<QTextEdit::ExtraSelection> selections;
    if (find_.count() > 0 && !isLoading_) {
        // Only the matches of the lines in view: a text can hold more than the editor could mark at once.
        QTextBlock block = firstVisibleBlock();
        const int first = block.position();
        int last = first;
        const QPointF offset = contentOffset();
        for (; block.isValid(); block = block.next()) {
            if (blockBoundingGeometry(block).translated(offset).top() > viewport()->height()) {
                break;
            }
            last = block.position() + block.length();
        }
        const std::vector<TextFindMatch>& matches = *find_.matches;
        const TextFindMatch* current = find_.currentMatch();
        const TextFindColours colours = TextFindColours::of(VandrelAppearance::fromPalette(palette()).isDark);
        const int length = document()->characterCount();
        for (auto at = std::lower_bound(matches.begin(), matches.end(), TextFindMatch{.start = first});
             at != matches.end() && at->start < last && at->start + at->length < length; ++at) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(document());
            selection.cursor.setPosition(static_cast<int>(at->start));
            selection.cursor.setPosition(static_cast<int>(at->start + at->length), QTextCursor::KeepAnchor);
            selection.format.setBackground(&*at == current ? colours.current : colours.match);
            if (&*at == current) {
                selection.format.setForeground(colours.currentText);
            }
            selections.push_back(selection);
        }
    }
    setExtraSelections(selections);
}

void ConflictTextView::setPending(PendingAction action) {
    pending_ = std::move(action);
    if (isLoading_) {
        // The lines drawn while loading follow the waiting action.
        viewport()->update();
    }
    runPendingWhenSized();
}

void ConflictTextView::runPendingWhenSized() {
    takeFocusWhileLoading();
    if (isPendingQueued_ || !hasSize()) {
        return;
    }
    isPendingQueued_ = true;
    // After the layout this turn brings, so that scroll ranges are those of the new text.
    QTimer::singleShot(0, this, [this] {
        isPendingQueued_ = false;
        if (hasSize()) {
            runPendingNow();
        }
    });
}

void ConflictTextView::runPendingNow() {
    if (const PendingAction action = std::exchange(pending_, {})) {
        if (action.reveal) {
            revealRange(*action.reveal);
        } else {
            restoreViewport(*action.restore);
        }
    }
    if (requestsFocus_) {
        requestsFocus_ = false;
        setFocus(Qt::OtherFocusReason);
    }
    captureViewport();
}

void ConflictTextView::takeFocusWhileLoading() {
    // The keyboard comes at once: keys typed meanwhile go into the text (see keyPressEvent).
    const bool wanted = requestsFocus_ || (pending_.reveal && pending_.reveal->focusesEditor);
    if (!isLoading_ || !wanted || !isActive() || !isVisible() || window() == nullptr) {
        return;
    }
    requestsFocus_ = false;
    setFocus(Qt::OtherFocusReason);
}

void ConflictTextView::dropPendingWork() {
    pending_ = {};
    requestsFocus_ = false;
    ++selectionRevision_;
}

void ConflictTextView::captureViewport() {
    if ((store_ && !isActive()) || isApplyingState_ || isLoading_ || !documentID_ || pending_ || !store_ ||
        viewport()->width() <= 0 || viewport()->height() <= 0) {
        return;
    }
    store_->viewports[*documentID_] = ConflictEditorViewportStore::Viewport{
        .selection = selectedRange(),
        .horizontal = horizontalScrollBar()->value(),
        .vertical = verticalScrollBar()->value(),
        .wasFocused = hasFocus(),
        .isUsersSelection = isUsersSelection_,
    };
}

void ConflictTextView::restoreViewport(const ConflictEditorViewportStore::Viewport& saved) {
    if (!isActive()) {
        return;
    }
    isApplyingState_ = true;
    selectTextRange(saved.selection);
    isUsersSelection_ = saved.isUsersSelection;
    horizontalScrollBar()->setValue(saved.horizontal);
    verticalScrollBar()->setValue(saved.vertical);
    if (saved.wasFocused) {
        setFocus(Qt::OtherFocusReason);
    }
    isApplyingState_ = false;
    captureViewport();
}

void ConflictTextView::revealRange(const ConflictMarkerReveal& reveal) {
    if (!isActive()) {
        return;
    }
    const int horizontal = horizontalScrollBar()->value();
    isApplyingState_ = true;
    selectTextRange(reveal.range);
    isUsersSelection_ = false;
    ensureCursorVisible();
    // A reveal scrolls vertically only.
    horizontalScrollBar()->setValue(horizontal);
    isApplyingState_ = false;
    if (reveal.focusesEditor) {
        setFocus(Qt::OtherFocusReason);
    }
    localRevealID_ = reveal.id;
    if (store_) {
        store_->lastRevealID = reveal.id;
    }
    captureViewport();
}

void ConflictTextView::selectionDidChange() {
    if ((store_ && !isActive()) || isApplyingState_) {
        return;
    }
    isUsersSelection_ = true;
    captureViewport();
    announceSelection(selectedRange().location);
}

void ConflictTextView::announceSelection(std::int64_t location) {
    const std::uint64_t revision = ++selectionRevision_;
    const std::optional<RepositoryPath> document = documentID_;
    QTimer::singleShot(0, this, [this, revision, location, document] {
        if (revision != selectionRevision_ || !isActive() || documentID_ != document || !selectionMoved_) {
            return;
        }
        selectionMoved_(location);
    });
}

void ConflictTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    if (find_.count() > 0) {
        refreshFindSelections();
    }
    if (pending_ || requestsFocus_) {
        runPendingWhenSized();
    }
}

std::int64_t ConflictTextView::shownLineCount() const {
    return isLoading_ ? form_.lineCount() : document()->blockCount();
}

qreal ConflictTextView::loadingLineHeight() const {
    // The document's own empty block, laid out in the editor's font: the height of every line of it.
    const QTextBlock block = document()->firstBlock();
    const qreal height = blockBoundingRect(block).height() - document()->documentMargin();
    return height > 0 ? height : QFontMetricsF(document()->defaultFont()).height();
}

ConflictTextView::LoadingPlace ConflictTextView::loadingPlace() const {
    LoadingPlace place;
    const std::int64_t lines = form_.lineCount();
    const qreal lineHeight = loadingLineHeight();
    const qreal height = viewport()->height();
    const auto fullLines = static_cast<std::int64_t>(height / lineHeight);
    const auto select = [&](ConflictTextRange range) {
        const std::int64_t length = form_.textLength();
        const std::int64_t location = clampedTo(range.location, 0, length);
        const std::int64_t end = location + clampedTo(range.length, 0, length - location);
        place.selectionStart = form_.editorOffset(location);
        place.selectionEnd = form_.editorOffset(end);
    };
    if (pending_.reveal) {
        select(pending_.reveal->range);
        // As the document scrolls the caret into view from the top: a line that reaches the bottom
        // margin becomes the last whole line in view.
        const std::int64_t line = form_.lineOf(place.selectionEnd);
        const qreal margin = document()->documentMargin();
        if (static_cast<qreal>(line + 1) * lineHeight >= height - margin) {
            place.topLine = line - fullLines + 1;
        }
    } else if (pending_.restore) {
        select(pending_.restore->selection);
        place.topLine = pending_.restore->vertical;
        place.horizontal = pending_.restore->horizontal;
    }
    place.topLine = clampedTo(place.topLine, 0, lines - fullLines);
    return place;
}

std::int64_t ConflictTextView::loadingTopLine() const {
    return isLoading_ ? loadingPlace().topLine : 0;
}

void ConflictTextView::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (isLoading_) {
        paintLoadingLines(event->rect());
    }
}

void ConflictTextView::paintLoadingLines(const QRect& area) {
    const LoadingPlace place = loadingPlace();
    const QTextDocument* shown = document();
    const qreal margin = shown->documentMargin();
    const qreal lineHeight = loadingLineHeight();
    QPainter painter(viewport());
    painter.setPen(palette().text().color());
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    // The caret of an editor that takes typing while it loads, with nothing selected.
    const bool drawsCaret = isEditable_ && hasFocus() && place.selectionStart == place.selectionEnd;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    // The first line stands below the document's top margin, as in the document.
    qreal top = place.topLine == 0 ? margin : 0;
    for (std::int64_t line = place.topLine; line < form_.lineCount() && top < area.bottom() + 1;
         ++line, top += lineHeight) {
        if (top + lineHeight < area.top()) {
            continue;
        }
        const std::int64_t start = form_.lineStart(line);
        const std::int64_t end = form_.lineEnd(line);
        QTextLayout layout;
        layOutLoadingLine(layout, line);
        QList<QTextLayout::FormatRange> selections;
        const std::int64_t from = std::max(place.selectionStart, start);
        const std::int64_t to = std::min(place.selectionEnd, end);
        if (place.selectionStart < place.selectionEnd && from < to) {
            selections.append(QTextLayout::FormatRange{.start = static_cast<int>(from - start),
                                                       .length = static_cast<int>(to - from),
                                                       .format = selected});
        }
        layout.draw(&painter, QPointF(-place.horizontal, top), selections, area);
        if (drawsCaret && place.selectionEnd >= start && place.selectionEnd <= end) {
            layout.drawCursor(&painter, QPointF(-place.horizontal, top), static_cast<int>(place.selectionEnd - start),
                              cursorWidth());
        }
    }
}

void ConflictTextView::layOutLoadingLine(QTextLayout& layout, std::int64_t line) const {
    const QTextDocument* shown = document();
    const std::int64_t start = form_.lineStart(line);
    layout.setText(form_.editorText().mid(start, form_.lineEnd(line) - start));
    // In the viewport's resolution, as the document lays out its lines.
    layout.setFont(QFont(shown->defaultFont(), viewport()));
    layout.setTextOption(shown->defaultTextOption());
    layout.beginLayout();
    QTextLine row = layout.createLine();
    if (row.isValid()) {
        row.setLeadingIncluded(true);
        row.setLineWidth(std::numeric_limits<int>::max());
        row.setPosition(QPointF(shown->documentMargin(), 0));
    }
    layout.endLayout();
}

void ConflictTextView::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    if (pending_ || requestsFocus_) {
        runPendingWhenSized();
    }
}

void ConflictTextView::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    captureViewport();
}

void ConflictTextView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    captureViewport();
}

// ---- typing while the document is read in ----

namespace {

// A key that types its text, as the document's editor takes it: printable characters and tabs, with no
// command modifier. A line or paragraph separator is no typed character.
bool typesText(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.isEmpty() || event.key() == Qt::Key_Backtab ||
        (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](QChar unit) {
        return (unit.isPrint() || unit == u'\t' || unit.isSurrogate()) && unit != u'\u2028' && unit != u'\u2029';
    });
}

// Tab or Shift+Tab alone.
bool isTabKey(const QKeyEvent& event) {
    return (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) &&
           (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == Qt::NoModifier;
}

} // namespace

void ConflictTextView::keyPressEvent(QKeyEvent* event) {
    // Tab is text in the Result, so the pane keys are the way out of a pane, as from the diff. Past the
    // editor's own rule, which keeps Tab in an editable text.
    if (leaveByPaneKey(*this, *event, [this](bool next) { QWidget::focusNextPrevChild(next); })) {
        return;
    }
    // Until the user places the caret, Tab goes on as elsewhere: the keyboard passing through the Result
    // never types over a range that a control or a reveal selected.
    if (isEditable_ && !isUsersSelection_ && isTabKey(*event)) {
        QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab &&
                                    !event->modifiers().testFlag(Qt::ShiftModifier));
        event->accept();
        return;
    }
    if (!isLoading_ || !isEditable_ || isModifierKey(event->key()) || event->key() == Qt::Key_Escape) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    event->accept();
    // In order: once a key waits for the document, every later one waits behind it.
    if (heldKeys_.empty() && takeLoadingKey(*event)) {
        return;
    }
    heldKeys_.emplace_back(event->clone());
}

void ConflictTextView::mousePressEvent(QMouseEvent* event) {
    if (isLoading_ && isEditable_ && event->button() == Qt::LeftButton && heldKeys_.empty() && isActive()) {
        event->accept();
        setFocus(Qt::MouseFocusReason);
        const std::int64_t offset = loadingOffsetAt(event->position());
        placeLoadingSelection(offset, offset);
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
    // A click on the caret's own place moves nothing, yet places it as the user's.
    if (event->button() == Qt::LeftButton && !isLoading_ && isActive()) {
        isUsersSelection_ = true;
        captureViewport();
    }
}

bool ConflictTextView::takeLoadingKey(const QKeyEvent& event) {
    if (!isActive()) {
        return false;
    }
    if (event.matches(QKeySequence::Undo)) {
        return stepLoadingHistory(false);
    }
    if (event.matches(QKeySequence::Redo)) {
        return stepLoadingHistory(true);
    }
    const LoadingPlace place = loadingPlace();
    const std::int64_t start = std::min(place.selectionStart, place.selectionEnd);
    const std::int64_t end = std::max(place.selectionStart, place.selectionEnd);
    const QString& text = form_.editorText();
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    // One character before or after the caret: both units of a surrogate pair.
    const auto isPair = [&](std::int64_t high) {
        return high >= 0 && high + 1 < text.size() && QChar(text[high]).isHighSurrogate() &&
               QChar(text[high + 1]).isLowSurrogate();
    };
    switch (event.key()) {
    case Qt::Key_Backspace:
        if ((modifiers & ~Qt::ShiftModifier) != Qt::NoModifier) {
            return false;
        }
        if (start < end) {
            editWhileLoading(start, end, QString());
        } else if (start > 0) {
            editWhileLoading(isPair(start - 2) ? start - 2 : start - 1, start, QString());
        }
        return true;
    case Qt::Key_Delete:
        if (modifiers != Qt::NoModifier) {
            return false;
        }
        if (start < end) {
            editWhileLoading(start, end, QString());
        } else if (start < text.size()) {
            editWhileLoading(start, isPair(start) ? start + 2 : start + 1, QString());
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers != Qt::NoModifier) {
            return false;
        }
        editWhileLoading(start, end, QString(QChar(editorBreak)));
        return true;
    default:
        if (!typesText(event)) {
            return false;
        }
        editWhileLoading(start, end, event.text());
        return true;
    }
}

void ConflictTextView::editWhileLoading(std::int64_t start, std::int64_t end, const QString& inserted) {
    loadingEdits_.push_back(LoadingEdit{.position = start, .removed = form_.span(start, end - start), .inserted = inserted});
    undoneLoadingEdits_.clear();
    form_.replaceEditorSpan(start, end - start, QStringView(inserted));
    const std::int64_t caret = start + inserted.size();
    placeLoadingSelection(caret, caret);
    emit textEdited(form_.text());
}

bool ConflictTextView::stepLoadingHistory(bool redo) {
    std::vector<LoadingEdit>& from = redo ? undoneLoadingEdits_ : loadingEdits_;
    std::vector<LoadingEdit>& to = redo ? loadingEdits_ : undoneLoadingEdits_;
    if (from.empty()) {
        // Nothing typed to take back: the document's own history (a replacement's undo) answers the key.
        return false;
    }
    LoadingEdit edit = std::move(from.back());
    from.pop_back();
    const std::int64_t removedSize = edit.removed.editorText().size();
    std::int64_t caret = 0;
    if (redo) {
        form_.replaceEditorSpan(edit.position, removedSize, QStringView(edit.inserted));
        caret = edit.position + edit.inserted.size();
    } else {
        // The removed units come back with their own breaks.
        form_.replaceEditorSpan(edit.position, edit.inserted.size(), edit.removed);
        caret = edit.position + removedSize;
    }
    to.push_back(std::move(edit));
    placeLoadingSelection(caret, caret);
    emit textEdited(form_.text());
    return true;
}

void ConflictTextView::placeLoadingSelection(std::int64_t start, std::int64_t end) {
    isUsersSelection_ = true;
    const LoadingPlace place = loadingPlace();
    const qreal lineHeight = loadingLineHeight();
    const qreal height = viewport()->height();
    const auto fullLines = std::max<std::int64_t>(1, static_cast<std::int64_t>(height / lineHeight));
    // The first line stands below the top margin, which takes room from the lines in view.
    const auto shownLines = [&](std::int64_t top) {
        return top == 0 ? std::max<std::int64_t>(
                              1, static_cast<std::int64_t>((height - document()->documentMargin()) / lineHeight))
                        : fullLines;
    };
    const std::int64_t caretLine = form_.lineOf(end);
    std::int64_t top = place.topLine;
    if (caretLine < top) {
        top = caretLine;
    } else if (caretLine >= top + shownLines(top)) {
        top = caretLine - fullLines + 1;
    }
    // The reveal that placed the lines is done with: handed in again with the edited text, it must not
    // move the caret back.
    if (pending_.reveal) {
        localRevealID_ = pending_.reveal->id;
        if (store_) {
            store_->lastRevealID = pending_.reveal->id;
        }
    }
    pending_ = PendingAction{.restore =
                                 ConflictEditorViewportStore::Viewport{
                                     .selection = {.location = form_.textOffset(start),
                                                   .length = form_.textOffset(end) - form_.textOffset(start)},
                                     .horizontal = place.horizontal,
                                     .vertical = static_cast<int>(std::max<std::int64_t>(top, 0)),
                                     .wasFocused = hasFocus(),
                                     .isUsersSelection = true},
                             .reveal = std::nullopt};
    viewport()->update();
    announceSelection(form_.textOffset(end));
}

std::int64_t ConflictTextView::loadingOffsetAt(QPointF point) const {
    const LoadingPlace place = loadingPlace();
    const qreal lineHeight = loadingLineHeight();
    const qreal firstTop = place.topLine == 0 ? document()->documentMargin() : 0;
    const auto below = static_cast<std::int64_t>(std::floor((point.y() - firstTop) / lineHeight));
    const std::int64_t line = clampedTo(place.topLine + std::max<std::int64_t>(below, 0), 0, form_.lineCount() - 1);
    QTextLayout layout;
    layOutLoadingLine(layout, line);
    const QTextLine row = layout.lineAt(0);
    const int column = row.isValid() ? row.xToCursor(point.x() + place.horizontal) : 0;
    return form_.lineStart(line) + column;
}

} // namespace vandrel

#include "moc_ConflictTextView.cpp"
