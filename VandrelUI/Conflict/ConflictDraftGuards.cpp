/*
 * Ties the lifetime of windows and views to the checks held by ConflictDraftApplicationDelegate.
 * One class registers two questions about a repository store for as long as it is attached; the
 * other follows its view's show, hide and reparent events and keeps a check only while the view is
 * visible. The registered closures hold guarded pointers, so one that outlives its object answers
 * false instead of reaching into it.
 */
#include "VandrelUI/Conflict/ConflictDraftGuards.hpp"

#include "VandrelUI/Conflict/ConflictDraftApplicationDelegate.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QEvent>
#include <QWidget>

namespace vandrel {

ConflictDraftCloseGuard::ConflictDraftCloseGuard(std::function<std::shared_ptr<RepositoryStore>()> store,
                                                 QObject* parent)
    : QObject(parent), store_(std::move(store)) {}

ConflictDraftCloseGuard::~ConflictDraftCloseGuard() {
    detach();
}

bool ConflictDraftCloseGuard::hasConflictDrafts(const RepositoryStore& store) {
    return store.hasUnsavedConflictResult() || !store.conflictDrafts().entries.empty();
}

bool ConflictDraftCloseGuard::hasUpdateWork(const RepositoryStore& store) {
    const auto& diffReview = store.subStores().diffReview;
    return store.hasOpenRepositoryAction() || store.isReviewPresented() || store.isBusy() ||
           (diffReview && diffReview->partialApplyState().isApplying()) || !store.commitMessage().empty() ||
           store.amend() || store.commitIdentityOverride().has_value();
}

void ConflictDraftCloseGuard::attach(QWidget* window) {
    if (window == nullptr) {
        detach();
        return;
    }
    if (window_ == window) {
        return;
    }
    detach();
    window_ = window;
    // Builds a check from one of the static questions. The QPointer turns null with the guard, and
    // the store is fetched anew on each call and held by a shared_ptr until the question is
    // answered.
    const auto asking = [guard = QPointer<ConflictDraftCloseGuard>(this)](bool (*question)(const RepositoryStore&)) {
        return [guard, question] {
            if (!guard || !guard->store_) {
                return false;
            }
            const std::shared_ptr<RepositoryStore> store = guard->store_();
            return store != nullptr && question(*store);
        };
    };
    ConflictDraftApplicationDelegate::shared().setWindowChecks(this, asking(&hasConflictDrafts),
                                                               asking(&hasUpdateWork));
}

// Works with nothing attached too: erasing an absent key does nothing, so the destructor and
// attach(nullptr) need no test of their own.
void ConflictDraftCloseGuard::detach() {
    ConflictDraftApplicationDelegate::shared().removeWindowChecks(this);
    window_ = nullptr;
}

// `view` must not be null. It becomes the parent, and update() runs at once because a view already
// on screen need not send another Show event.
ApplicationUpdateDraftAttachment::ApplicationUpdateDraftAttachment(QWidget* view, std::function<bool()> isPresented)
    : QObject(view), view_(view), isPresented_(std::make_shared<std::function<bool()>>(std::move(isPresented))) {
    view->installEventFilter(this);
    update();
}

ApplicationUpdateDraftAttachment::~ApplicationUpdateDraftAttachment() {
    retire();
}

// Replaces the function inside the shared holder, so a check already registered uses the new one
// without being registered again.
void ApplicationUpdateDraftAttachment::setIsPresented(std::function<bool()> isPresented) {
    *isPresented_ = std::move(isPresented);
}

bool ApplicationUpdateDraftAttachment::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                             event->type() == QEvent::ParentChange)) {
        update();
    }
    return QObject::eventFilter(watched, event);
}

void ApplicationUpdateDraftAttachment::update() {
    if (retired_ || !view_ || !view_->isVisible()) {
        ConflictDraftApplicationDelegate::shared().removePresentedDraftCheck(owner_);
        return;
    }
    ConflictDraftApplicationDelegate::shared().setPresentedDraftCheck(
        owner_, [attachment = QPointer<ApplicationUpdateDraftAttachment>(this), isPresented = isPresented_] {
            // Tested again at call time, since the delegate may be calling a copy made before this
            // entry was removed.
            if (!attachment || attachment->retired_ || !attachment->view_ || !attachment->view_->isVisible()) {
                return false;
            }
            return *isPresented && (*isPresented)();
        });
}

void ApplicationUpdateDraftAttachment::retire() {
    // From here on update() can only remove the check, not register it again.
    retired_ = true;
    ConflictDraftApplicationDelegate::shared().removePresentedDraftCheck(owner_);
}

} // namespace vandrel

#include "moc_ConflictDraftGuards.cpp"
