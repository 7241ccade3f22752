/*
 * Builds the menu of actions on one commit, together with its reset confirmation, and the label
 * that shows a signature's status. Menu items that act on the repository reach the store through a
 * weak pointer, so they do nothing once the store is gone. A reset goes through requestReset(),
 * which notes the mode, raises the store's review gate and opens a message box. When the box
 * finishes, endReset() lowers the gate, and the command runs only if the confirming button was
 * clicked.
 */
#include "VandrelUI/Review/CommitActionMenu.hpp"

#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Review/CommitCopyActions.hpp"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace vandrel {
namespace {

// An item of `menu` named `name` that runs `run` while `context` lives.
template <class Run>
void addItem(QMenu* menu, std::string_view title, const char* name, const QObject* context, Run run) {
    // The menu becomes the action's parent and deletes it, so nothing else has to.
    QAction* action = menu->addAction(qtText(title));
    action->setObjectName(QString::fromUtf8(name));
    QObject::connect(action, &QAction::triggered, context, std::move(run));
}

} // namespace

// The commit is fixed for the menu's life, so showing another commit takes a new menu.
CommitActionMenu::CommitActionMenu(std::shared_ptr<RepositoryStore> store, CommitSummary commit,
                                   QWidget* parent)
    : QMenu(qtText(CommitActionText::menuTitle), parent), store_(store), commit_(std::move(commit)) {
    namespace T = CommitActionText;
    setObjectName("vandrel.commit.actionsMenu");
    addActions(CommitCopyActions::menuItems(CommitCopyTarget{commit_}, this));
    addSeparator();
    addItem(this, T::compareWith, "vandrel.commit.compare", this, [this] {
        // The comparison opens in its own section with this commit as endpoint B.
        if (const auto held = store_.lock()) {
            held->showCompare(CompareEndpoint::commit(commit_.objectID));
        }
    });
    addSeparator();
    addItem(this, T::checkOutCommit, "vandrel.commit.checkout", this, [this] {
        if (const auto held = store_.lock()) {
            held->prepareCommitCheckout(commit_.objectID);
        }
    });
    addSeparator();
    addItem(this, T::cherryPick, "vandrel.commit.cherryPick", this, [this] {
        if (const auto held = store_.lock()) {
            held->cherryPick(commit_.objectID);
        }
    });
    addItem(this, T::revert, "vandrel.commit.revert", this, [this] {
        if (const auto held = store_.lock()) {
            held->run(RepositoryCommand::revert(commit_.objectID));
        }
    });
    addSeparator();
    // All three modes go through requestReset(), so none moves the branch before the user
    // confirms.
    QMenu* reset = addMenu(qtText(T::resetSubmenu));
    reset->setObjectName("vandrel.commit.reset");
    addItem(reset, T::soft, "vandrel.commit.reset.soft", this, [this] { requestReset(ResetMode::soft); });
    addItem(reset, T::mixed, "vandrel.commit.reset.mixed", this, [this] { requestReset(ResetMode::mixed); });
    addItem(reset, T::hard, "vandrel.commit.reset.hard", this, [this] { requestReset(ResetMode::hard); });
}

// The box's finished handler is tied to this menu and cannot run once the menu is gone, so a gate
// still raised must be lowered here. The box belongs to the window, not the menu, and has to be
// removed separately.
CommitActionMenu::~CommitActionMenu() {
    if (const auto held = store_.lock(); held && pendingReset_) {
        held->setReviewGate(fetchHoldOwner_, false);
    }
    if (confirmation_) {
        confirmation_->deleteLater();
    }
}

// Only the soft text names the commit, in its short form for reading; the command itself uses the
// full ID.
std::string CommitActionMenu::resetMessage(const std::optional<ResetMode>& mode,
                                           const CommitSummary& commit) {
    if (!mode) {
        return "Choose a reset mode.";
    }
    switch (*mode) {
    case ResetMode::soft:
        return "Moves the current branch to " + commit.objectID.abbreviated() +
               " and keeps index and working tree changes.";
    case ResetMode::mixed:
        return "Moves the branch and resets the index. Working tree files are kept.";
    case ResetMode::hard:
        return "Moves the branch and replaces index and working tree content. Uncommitted changes will be "
               "lost.";
    }
    return {};
}

void CommitActionMenu::requestReset(ResetMode mode) {
    // A new request replaces an open confirmation, so at most one is tracked. deleteLater() leaves
    // the old box alive until control is back in the event loop.
    if (confirmation_) {
        confirmation_->deleteLater();
    }
    // Kept in a member because the finished handler and the destructor both need to know whether a
    // reset is pending.
    pendingReset_ = mode;
    if (const auto held = store_.lock()) {
        held->setReviewGate(fetchHoldOwner_, true);
    }
    // The menu closes as soon as an item is chosen, so the confirmation belongs to the window.
    QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    auto* box = new QMessageBox(owner);
    confirmation_ = box;
    box->setObjectName("vandrel.commit.resetConfirmation");
    // The box deletes itself on closing, and the guarded pointer then reads as null, so
    // resetConfirmation() returns nothing stale.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(mode == ResetMode::hard ? QMessageBox::Warning : QMessageBox::Question);
    box->setWindowTitle(qtText(CommitActionText::resetTitle));
    setPlainMessageTexts(*box, qtText(CommitActionText::resetTitle),
                         QString::fromStdString(resetMessage(mode, commit_)));
    const std::string confirmTitle =
        std::string(CommitActionText::resetButtonPrefix) + std::string(rawValue(mode));
    QPushButton* confirm =
        box->addButton(literalTitle(confirmTitle),
                       mode == ResetMode::hard ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    confirm->setObjectName("vandrel.commit.resetConfirm");
    QPushButton* cancel = box->addButton(qtText(CommitActionText::cancel), QMessageBox::RejectRole);
    cancel->setObjectName("vandrel.commit.resetCancel");
    // Cancel is both the default and the escape button, so neither Enter nor Escape can reset by
    // accident.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        // Copied before endReset(), which clears the pending mode.
        const std::optional<ResetMode> chosen = pendingReset_;
        // The clicked button is compared because the result code for custom buttons says nothing
        // useful.
        const bool confirmed = box->clickedButton() == confirm;
        // Runs for a cancelled box as well, and lowers the gate before any reset command starts.
        endReset();
        const auto held = store_.lock();
        if (confirmed && chosen && held) {
            // Always the full object ID: an abbreviation could name another object later.
            held->run(RepositoryCommand::reset(commit_.objectID.text().str(), *chosen));
        }
    });
    // open() returns at once, so the answer arrives later through the handler above.
    box->open();
}

void CommitActionMenu::endReset() {
    // A second call does nothing, so the gate is lowered once for each pending reset.
    if (!pendingReset_) {
        return;
    }
    pendingReset_.reset();
    if (const auto held = store_.lock()) {
        held->setReviewGate(fetchHoldOwner_, false);
    }
}

// ---- signature badge ----

SignatureBadge::SignatureBadge(QWidget* parent) : QLabel(parent) {
    setObjectName("vandrel.commit.signature");
    QFont badgeFont = font();
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.85);
    badgeFont.setWeight(QFont::DemiBold);
    setFont(badgeFont);
    setTextFormat(Qt::PlainText);
    hide();
}

// Several statuses share a text, such as an expired signature and an expired key. An unsigned
// commit leaves the switch and gets none.
std::optional<std::string_view> SignatureBadge::badgeText(SignatureStatus status) {
    switch (status) {
    case SignatureStatus::good:
    case SignatureStatus::goodUnknownValidity:
        return "Verified signature";
    case SignatureStatus::bad:
        return "Bad signature";
    case SignatureStatus::expired:
    case SignatureStatus::expiredKey:
        return "Expired signature";
    case SignatureStatus::revokedKey:
        return "Revoked key";
    case SignatureStatus::missingKey:
        return "Missing key";
    case SignatureStatus::cannotCheck:
        return "Cannot verify";
    case SignatureStatus::unknown:
        return "Unknown signature";
    case SignatureStatus::unsigned_:
        break;
    }
    return std::nullopt;
}

void SignatureBadge::setStatus(SignatureStatus status) {
    status_ = status;
    const std::optional<std::string_view> label = badgeText(status);
    if (!label) {
        // The text and the accessible name are cleared along with hiding, so no verdict on an
        // earlier commit lingers.
        clear();
        setAccessibleName({});
        hide();
        return;
    }
    // These are the two statuses that badgeText() calls "Verified signature"; the two places must
    // agree, or the mark and colour would contradict the text.
    const bool verified = status == SignatureStatus::good || status == SignatureStatus::goodUnknownValidity;
    // A seal for a verified signature, a shield with a mark for every doubt.
    setText((verified ? QStringLiteral("\u2714 ") : QStringLiteral("\u26A0 ")) + qtText(*label));
    setAccessibleName(QStringLiteral("Signature: ") + qtText(*label));
    // Light or dark is judged by the application's palette, because the label's own palette is the
    // one being changed here.
    QPalette colours = palette();
    colours.setColor(
        QPalette::WindowText,
        VandrelDesign::color(verified ? VandrelDesign::ColorRole::success : VandrelDesign::ColorRole::warning,
                             VandrelAppearance::fromPalette(QApplication::palette())));
    setPalette(colours);
    show();
}

} // namespace vandrel

#include "moc_CommitActionMenu.cpp"
