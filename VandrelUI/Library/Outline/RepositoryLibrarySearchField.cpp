/*
 * Two signal connections tie the line edit to the store: an edit writes the query, a change of the
 * query property writes the text, and an equality test on each side ends the round trip. Focus
 * runs on a separate path: setFocusRequest drops a repeated value, attemptFocus replaces the lease
 * and queues a zero timer, and the timer acts only while the attempt number it captured is
 * current. The store is held by reference and must outlive the field.
 */
#include "VandrelUI/Library/Outline/RepositoryLibrarySearchField.hpp"

#include "VandrelUI/Foundation/NativeDeferredFocusLease.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace vandrel {

RepositoryLibrarySearchField::RepositoryLibrarySearchField(RepositoryLibraryStore& store, QWidget* parent)
    : QLineEdit(parent), store_(store) {
    // The size is passed because a string_view does not promise a terminating zero.
    const auto placeholder =
        QString::fromUtf8(RepositoryLibrarySearchFieldText::placeholder.data(),
                          static_cast<qsizetype>(RepositoryLibrarySearchFieldText::placeholder.size()));
    setObjectName(QStringLiteral("vandrel.library.search"));
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::string query = text.toStdString();
        if (query != store_.query()) {
            store_.setQuery(query);
        }
    });
    connect(&store_, &RepositoryLibraryStore::changed, this,
            [this](RepositoryLibraryStore::Property property) {
                if (property == RepositoryLibraryStore::Property::query) {
                    synchronizeFromStore();
                }
            });
    // The connection reports later changes only, so a query already in the store is fetched here
    // once.
    synchronizeFromStore();
}

RepositoryLibrarySearchField::~RepositoryLibrarySearchField() {
    cancelFocus();
}

void RepositoryLibrarySearchField::synchronizeFromStore() {
    const QString query = QString::fromStdString(store_.query());
    // An equal text keeps the field's cursor and selection.
    if (text() != query) {
        setText(query);
    }
}

void RepositoryLibrarySearchField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        store_.setQuery(std::string());
        synchronizeFromStore();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void RepositoryLibrarySearchField::setFocusRequest(int request) {
    if (request == lastFocusRequest_) {
        return;
    }
    lastFocusRequest_ = request;
    attemptFocus(request);
}

void RepositoryLibrarySearchField::cancelFocus() {
    // The count moves even without a lease, so a timer already queued finds a stale number and
    // does nothing.
    ++focusAttempt_;
    if (focusLease_) {
        focusLease_->retire();
        focusLease_.reset();
    }
}

void RepositoryLibrarySearchField::attemptFocus(int request) {
    cancelFocus();
    focusLease_ = std::make_unique<NativeDeferredFocusLease>(this);
    // Read after cancelFocus has raised the count. Of two requests in one turn the first timer
    // holds 1 and the second 2; the field then holds 2, so the first returns early.
    const std::uint64_t attempt = focusAttempt_;
    QPointer<RepositoryLibrarySearchField> self(this);
    QTimer::singleShot(0, this, [self, attempt, request] {
        if (!self || self->focusAttempt_ != attempt) {
            return;
        }
        NativeDeferredFocusLease* lease = self->focusLease_.get();
        const bool mayFocus = lease != nullptr && self->lastFocusRequest_ == request &&
                              lease->isStillValid(self) && self->window() != nullptr && self->isVisible();
        if (mayFocus) {
            self->setFocus(Qt::OtherFocusReason);
            // setFocus may not take effect, for example in an inactive window; the text is
            // selected only once focus is really here.
            if (self->hasFocus()) {
                self->selectAll();
            }
        }
        if (lease != nullptr) {
            lease->retire();
        }
    });
}

} // namespace vandrel

#include "moc_RepositoryLibrarySearchField.cpp"
