#include "VandrelUI/Conflict/ConflictTextView.hpp"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

namespace vandrel {

namespace {

constexpr char16_t editorBreak = u'\u2029';
// Outside replacements whose breaks an undo can bring back.
constexpr std::size_t replacedFormsKept = 4;

std::int64_t clampedTo(std::int64_t value, std::int64_t low, std::int64_t high) {
    return std::clamp(value, low, std::max(low, high));
}

} // namespace

// ---- the text and its editor form ----

ConflictEditorText::ConflictEditorText(const QString& text) {
    editor_.reserve(text.size());
    bool sawLineBreak = false;
    const auto addBreak = [&](Terminator terminator) {
        editor_.append(QChar(editorBreak));
        terminators_.push_back(terminator);
        if (!sawLineBreak && (terminator == Terminator::lineFeed || terminator == Terminator::carriageReturn ||
                              terminator == Terminator::pair)) {
            sawLineBreak = true;
            newBreak_ = terminator;
        }
    };
    const qsizetype size = text.size();
    for (qsizetype position = 0; position < size; ++position) {
        const char16_t unit = text[position].unicode();
        switch (unit) {
        case u'\r':
            if (position + 1 < size && text[position + 1] == u'\n') {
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
            editor_.append(QChar(unit));
            break;
        }
    }
    indexPairs();
}

QString ConflictEditorText::text() const {
    QString text;
    text.reserve(editor_.size() + static_cast<qsizetype>(pairsInEditor_.size()));
    std::size_t next = 0;
    for (const QChar unit : editor_) {
        if (unit != editorBreak) {
            text.append(unit);
            continue;
        }
        const Terminator terminator = next < terminators_.size() ? terminators_[next] : newBreak_;
        ++next;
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
    return text;
}

void ConflictEditorText::replaceEditorText(const QString& edited) {
    const qsizetype oldSize = editor_.size();
    const qsizetype newSize = edited.size();
    qsizetype prefix = 0;
    while (prefix < oldSize && prefix < newSize && editor_[prefix] == edited[prefix]) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < oldSize - prefix && suffix < newSize - prefix &&
           editor_[oldSize - 1 - suffix] == edited[newSize - 1 - suffix]) {
        ++suffix;
    }
    const auto breaksIn = [](QStringView span) { return static_cast<std::size_t>(span.count(QChar(editorBreak))); };
    const std::size_t before = std::min(breaksIn(QStringView(editor_).first(prefix)), terminators_.size());
    const std::size_t removed = breaksIn(QStringView(editor_).mid(prefix, oldSize - prefix - suffix));
    const std::size_t added = breaksIn(QStringView(edited).mid(prefix, newSize - prefix - suffix));
    // Breaks that stay in the changed span keep their form; only the surplus goes or comes.
    const std::size_t kept = std::min(removed, added);
    const auto at = terminators_.begin() + static_cast<std::ptrdiff_t>(std::min(before + kept, terminators_.size()));
    if (removed > kept) {
        const auto last = terminators_.begin() +
                          static_cast<std::ptrdiff_t>(std::min(before + removed, terminators_.size()));
        terminators_.erase(at, last);
    } else if (added > kept) {
        terminators_.insert(at, added - kept, newBreak_);
    }
    editor_ = edited;
    indexPairs();
}

void ConflictEditorText::indexPairs() {
    pairsInEditor_.clear();
    pairsInText_.clear();
    std::size_t next = 0;
    for (qsizetype position = 0; position < editor_.size(); ++position) {
        if (editor_[position] != editorBreak) {
            continue;
        }
        const Terminator terminator = next < terminators_.size() ? terminators_[next] : newBreak_;
        ++next;
        if (terminator == Terminator::pair) {
            pairsInText_.push_back(position + static_cast<std::int64_t>(pairsInEditor_.size()));
            pairsInEditor_.push_back(position);
        }
    }
}

std::int64_t ConflictEditorText::editorOffset(std::int64_t textOffset) const {
    // A pair counts once the offset lies past its carriage return.
    const auto pairs = std::lower_bound(pairsInText_.begin(), pairsInText_.end(), textOffset - 1) -
                       pairsInText_.begin();
    return clampedTo(textOffset - pairs, 0, editor_.size());
}

std::int64_t ConflictEditorText::textOffset(std::int64_t editorOffset) const {
    editorOffset = clampedTo(editorOffset, 0, editor_.size());
    const auto pairs = std::lower_bound(pairsInEditor_.begin(), pairsInEditor_.end(), editorOffset) -
                       pairsInEditor_.begin();
    return editorOffset + pairs;
}

std::int64_t ConflictEditorText::textLength() const {
    return editor_.size() + static_cast<std::int64_t>(pairsInEditor_.size());
}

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
    connect(document(), &QTextDocument::contentsChanged, this, &ConflictTextView::documentEdited);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &ConflictTextView::selectionDidChange);
    connect(this, &QPlainTextEdit::selectionChanged, this, &ConflictTextView::selectionDidChange);
    const auto scrolled = [this] { captureViewport(); };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
}

ConflictTextView::~ConflictTextView() {
    captureViewport();
    selectionMoved_ = nullptr;
    pending_ = nullptr;
}

bool ConflictTextView::isActive() const {
    return !store_ || store_->activeEditor() == this;
}

bool ConflictTextView::hasSize() const {
    return isVisible() && window() != nullptr && viewport()->width() > 0 && viewport()->height() > 0;
}

void ConflictTextView::apply(const Inputs& inputs) {
    const bool sameDocument = hasInputs_ && documentID_ == inputs.documentID;
    const bool sameText = hasInputs_ && form_.text() == inputs.text;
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
    setReadOnly(!inputs.isEditable);
    setTextInteractionFlags(inputs.isEditable ? Qt::TextEditorInteraction
                                              : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (!(sameDocument && sameText)) {
        pending_ = nullptr;
        replaceText(inputs.text, documentChanged);
        if (documentID_ && store_) {
            if (const auto saved = store_->viewports.find(*documentID_); saved != store_->viewports.end()) {
                const ConflictEditorViewportStore::Viewport viewport = saved->second;
                setPending([this, viewport] { restoreViewport(viewport); });
            }
        }
    }
    const std::uint64_t lastReveal = store_ ? store_->lastRevealID : localRevealID_;
    if (inputs.reveal && documentID_ && inputs.reveal->documentID == *documentID_ &&
        inputs.reveal->id != lastReveal) {
        const ConflictMarkerReveal reveal = *inputs.reveal;
        setPending([this, reveal] { revealRange(reveal); });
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

void ConflictTextView::replaceText(const QString& text, bool documentChanged) {
    isApplyingState_ = true;
    ConflictEditorText form(text);
    if (documentChanged) {
        // Undo never crosses files.
        setPlainText(form.editorText());
        document()->clearUndoRedoStacks();
        replaced_.clear();
    } else {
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
    }
    form_ = std::move(form);
    isApplyingState_ = false;
}

void ConflictTextView::documentEdited() {
    if (isApplyingState_) {
        return;
    }
    pending_ = nullptr;
    const QString edited = document()->toRawText();
    const auto undone = std::find_if(replaced_.begin(), replaced_.end(), [&](const ConflictEditorText& form) {
        return form.editorText() == edited;
    });
    if (undone != replaced_.end()) {
        form_ = *undone;
    } else {
        form_.replaceEditorText(edited);
    }
    emit textEdited(form_.text());
}

ConflictTextRange ConflictTextView::selectedRange() const {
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

void ConflictTextView::setPending(std::function<void()> action) {
    pending_ = std::move(action);
    runPendingWhenSized();
}

void ConflictTextView::runPendingWhenSized() {
    if (isPendingQueued_ || !hasSize()) {
        return;
    }
    isPendingQueued_ = true;
    // After the layout this turn brings, so that scroll ranges are those of the new text.
    QTimer::singleShot(0, this, [this] {
        isPendingQueued_ = false;
        if (!hasSize()) {
            return;
        }
        if (auto action = std::exchange(pending_, nullptr)) {
            action();
        }
        if (requestsFocus_) {
            requestsFocus_ = false;
            setFocus(Qt::OtherFocusReason);
        }
        captureViewport();
    });
}

void ConflictTextView::dropPendingWork() {
    pending_ = nullptr;
    requestsFocus_ = false;
    ++selectionRevision_;
}

void ConflictTextView::captureViewport() {
    if ((store_ && !isActive()) || isApplyingState_ || !documentID_ || pending_ || !store_ ||
        viewport()->width() <= 0 || viewport()->height() <= 0) {
        return;
    }
    store_->viewports[*documentID_] = ConflictEditorViewportStore::Viewport{
        .selection = selectedRange(),
        .horizontal = horizontalScrollBar()->value(),
        .vertical = verticalScrollBar()->value(),
        .wasFocused = hasFocus(),
    };
}

void ConflictTextView::restoreViewport(const ConflictEditorViewportStore::Viewport& saved) {
    if (!isActive()) {
        return;
    }
    isApplyingState_ = true;
    selectTextRange(saved.selection);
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
    captureViewport();
    const std::uint64_t revision = ++selectionRevision_;
    const std::int64_t location = selectedRange().location;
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
    if (pending_ || requestsFocus_) {
        runPendingWhenSized();
    }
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

} // namespace vandrel

#include "moc_ConflictTextView.cpp"
