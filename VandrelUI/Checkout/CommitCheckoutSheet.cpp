/*
 * Shows a window-modal sheet for checking out a commit: the commit's facts, then either the reason
 * checkout is blocked or a list of destinations to choose from. The repository store holds the
 * chosen destination and the typed branch name. Clicks and keystrokes are written to the store,
 * and its selectionChanged signal makes the sheet redraw itself from what the store then says. The
 * free functions turn the preview, selection and name proposal into button text, messages and the
 * enabled state, without touching a widget. A presenter per window listens to the same signal and
 * opens or closes the sheet as the store's pending preview appears or goes away.
 */
#include "VandrelUI/Checkout/CommitCheckoutSheet.hpp"

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelUI/Configuration/ConfigurationViewSupport.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QButtonGroup>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vandrel {
namespace {

using configuration_view::qtText;
namespace CheckoutText = CommitCheckoutText;

QLabel* plainLabel(const QString& text, QWidget* parent, bool selectable = false, bool wraps = false) {
    auto* label = new QLabel(text, parent);
    // QLabel guesses the format by default, so a commit subject or branch name containing
    // something like <b> would be rendered as markup. Plain text shows it literally.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    return label;
}

QFont monospaced() {
    return QFont("monospace");
}

} // namespace

// The sheet builds its destination list only when this returns nullopt. The conditions match the
// first test in commitCheckoutCanConfirm; if the two drift apart, the sheet could offer
// destinations with a button that stays disabled and no reason given. An active operation is
// reported ahead of changed paths and conflicts, so only one reason shows at a time.
std::optional<std::string> commitCheckoutBlockedReason(const CommitCheckoutPreview& preview) {
    if (preview.activeOperation) {
        return "Finish the active " + std::string(rawValue(*preview.activeOperation)) +
               " operation before checkout.";
    }
    // Either count alone blocks, but both are named: 1 changed path and 0 conflicts reads "1
    // changed path and 0 conflicts", 3 and 1 reads "3 changed paths and 1 conflict".
    if (preview.changedPathCount != 0 || preview.conflictCount != 0) {
        return "Checkout is blocked by " + std::to_string(preview.changedPathCount) +
               (preview.changedPathCount == 1 ? " changed path and " : " changed paths and ") +
               std::to_string(preview.conflictCount) +
               (preview.conflictCount == 1 ? " conflict" : " conflicts") +
               ". Resolve conflicts and commit or discard the changes first. Staging alone does "
               "not "
               "make the working copy clean.";
    }
    return std::nullopt;
}

// Returns the warning under the name field, or nullopt when there is nothing to warn about.
std::optional<std::string> commitCheckoutBranchNameMessage(const BranchNameProposal& proposal) {
    if (!proposal.blockingReason) {
        return std::nullopt;
    }
    const auto& reason = proposal.blockingReason->value;
    // An empty name counts as not yet entered, so it gets no warning text although the proposal
    // does carry a blocking reason.
    if (std::holds_alternative<BranchNameProposal::BlockingReason::Empty>(reason)) {
        return std::nullopt;
    }
    if (const auto* duplicate = std::get_if<BranchNameProposal::BlockingReason::Duplicate>(&reason)) {
        return "A local branch named \u2018" + isolatedNameText(duplicate->existing) +
               "\u2019 already exists. Choose it above if it points to this commit, or enter another name.";
    }
    if (const auto* conflict = std::get_if<BranchNameProposal::BlockingReason::PrefixConflict>(&reason)) {
        return "This name conflicts with local branch \u2018" + isolatedNameText(conflict->existing) +
               "\u2019. Enter another name.";
    }
    // Catches every other blocking reason, so a newly added one gets this general text until it
    // has its own case above.
    return std::string("Enter a valid local branch name.");
}

// Local branches and the not-yet-chosen state both fall through to the last title, so the button
// has a label even while it is disabled for want of a choice.
std::string commitCheckoutConfirmTitle(const CommitCheckoutSelection& selection) {
    if (std::holds_alternative<CommitCheckoutSelection::RemoteBranch>(selection.value) ||
        std::holds_alternative<CommitCheckoutSelection::CreateBranch>(selection.value)) {
        return std::string(CheckoutText::createAndCheckOut);
    }
    if (std::holds_alternative<CommitCheckoutSelection::Detached>(selection.value)) {
        return std::string(CheckoutText::checkOutDetached);
    }
    return std::string(CheckoutText::checkOutBranch);
}

// Checks the preview first, then the kind of destination. Existing local branches and a detached
// HEAD are put to the preview, while the two kinds that create a branch depend on the name
// proposal instead.
bool commitCheckoutCanConfirm(const CommitCheckoutPreview& preview, const CommitCheckoutSelection& selection,
                              const BranchNameProposal& proposal) {
    if (preview.changedPathCount != 0 || preview.conflictCount != 0 || preview.activeOperation) {
        return false;
    }
    if (const auto* local = std::get_if<CommitCheckoutSelection::LocalBranch>(&selection.value)) {
        return preview.allowsDestination(CommitCheckoutDestination::localBranch(local->reference));
    }
    if (std::holds_alternative<CommitCheckoutSelection::Detached>(selection.value)) {
        return preview.allowsDestination(CommitCheckoutDestination::detached());
    }
    if (std::holds_alternative<CommitCheckoutSelection::ChooseBranch>(selection.value)) {
        return false;
    }
    // Reached for RemoteBranch and CreateBranch. Any alternative added to the selection later
    // would also land here and be judged by the branch name alone.
    return proposal.branchName.has_value();
}

// The sheet keeps the store only weakly, so each later use locks it first. The preview is moved
// into preview_, so the body must read the member and not the emptied parameter; the sheet shows
// that same preview for its whole life.
CommitCheckoutSheet::CommitCheckoutSheet(std::shared_ptr<RepositoryStore> store,
                                         CommitCheckoutPreview preview, QWidget* parent)
    : QDialog(parent), store_(store), preview_(std::move(preview)) {
    setObjectName("vandrel.commitCheckout");
    // tr() reads up to a terminating null, so the text constants passed through data() have to be
    // null-terminated.
    setWindowTitle(tr(CheckoutText::title.data()));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(560, 440);
    setMaximumSize(760, 680);
    resize(680, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new QLabel(tr(CheckoutText::title.data()), this);
    title->setObjectName("vandrel.commitCheckout.title");
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    // The header row's margins are those of the other sheets' headers and line up with the body.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 12, 20, 12);
    header->addWidget(title);
    layout->addLayout(header);
    // Appends a line at the current end of the outer layout, so where it is called decides where
    // it appears: once below the header and once above the footer.
    const auto divider = [this, layout] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        layout->addWidget(line);
    };
    divider();

    auto* scroll = new QScrollArea(this);
    // Lets the body follow the viewport's width, which the word-wrapped labels need. Header and
    // footer sit outside the scroll area and stay in view when the list of branches is long.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(20, 20, 20, 20);
    bodyLayout->setSpacing(14);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    if (preview_.targetSubject) {
        auto* subject = plainLabel(QString::fromStdString(*preview_.targetSubject), body, true, true);
        subject->setObjectName("vandrel.commitCheckout.subject");
        QFont font = subject->font();
        font.setWeight(QFont::DemiBold);
        subject->setFont(font);
        bodyLayout->addWidget(subject);
    }
    auto* facts = new QFormLayout;
    auto* commit = plainLabel(QString::fromStdString(preview_.target.objectID.text().str()), body, true);
    commit->setFont(monospaced());
    facts->addRow(tr(CheckoutText::commit.data()), commit);
    auto* head =
        plainLabel(QString::fromStdString(preview_.target.expectedCurrentHEAD.text().str()), body, true);
    head->setFont(monospaced());
    facts->addRow(tr(CheckoutText::currentHEAD.data()), head);
    // Empty both for a missing current branch and for a reference that yields no local branch
    // name; the row then reads as a detached HEAD under the "current state" caption.
    const std::optional<std::string> branch =
        preview_.currentBranch ? preview_.currentBranch->localBranchName() : std::nullopt;
    auto* current =
        plainLabel(branch ? QString::fromStdString(*branch) : tr(CheckoutText::detachedHEAD.data()), body);
    current->setObjectName("vandrel.commitCheckout.current");
    facts->addRow(tr(branch ? CheckoutText::currentBranch.data() : CheckoutText::currentState.data()),
                  current);
    bodyLayout->addLayout(facts);

    // When blocked, no destination widgets are made. That is why update() returns early on
    // destinations_ and the focus code at the end tests name_ and choices_ for null.
    if (const std::optional<std::string> blocked = commitCheckoutBlockedReason(preview_)) {
        auto* label =
            plainLabel(QString::fromUtf8("\u26A0 ") + QString::fromStdString(*blocked), body, false, true);
        label->setObjectName("vandrel.commitCheckout.blocked");
        configuration_view::setForeground(*label, VandrelDesign::ColorRole::warning);
        bodyLayout->addWidget(label);
    } else {
        destinations_ = new QWidget(body);
        destinations_->setObjectName("vandrel.commitCheckout.destinations");
        auto* group = new QVBoxLayout(destinations_);
        group->setContentsMargins(0, 0, 0, 0);
        group->addWidget(new QLabel(tr(CheckoutText::destination.data()), destinations_));
        choices_ = new QButtonGroup(this);
        // Adds one radio button and its selection together. The button's id is the size of
        // options_ before the push, so id and index agree: the first option gets 0, the next 1.
        // The click handler and update() both rely on this, so buttons must not be added to the
        // group in another way.
        const auto option = [&](const QString& label, const std::string& name,
                                CommitCheckoutSelection selection, bool enabled) {
            auto* radio = new QRadioButton(literalTitle(label), destinations_);
            radio->setObjectName(QString::fromStdString("vandrel.commitCheckout.option." + name));
            radio->setEnabled(enabled);
            choices_->addButton(radio, static_cast<int>(options_.size()));
            options_.push_back(std::move(selection));
            // As wide as its indicator and label, which are all a radio button takes clicks on.
            group->addWidget(radio, 0, Qt::AlignLeft);
        };
        // The "choose" entry exists only when the preview's default selection is ChooseBranch.
        // Otherwise the ids simply start at 0 with the first real destination.
        if (std::holds_alternative<CommitCheckoutSelection::ChooseBranch>(
                CommitCheckoutSelection::defaultFor(preview_).value)) {
            option(tr(CheckoutText::chooseBranch.data()), "choose", {CommitCheckoutSelection::ChooseBranch{}},
                   true);
        }
        // The branch already checked out is listed but disabled. With main current and main and
        // topic both matching, main is greyed out and topic can be picked; without a current
        // branch, all are enabled.
        for (const GitReferenceName& local : preview_.matchingLocalBranches) {
            const std::string shown = local.localBranchName().value_or(local.text());
            option(qtText(CheckoutText::localPrefix) + visibleName(shown), "local." + shown,
                   {CommitCheckoutSelection::LocalBranch{local}},
                   !preview_.currentBranch || preview_.currentBranch->text() != local.text());
        }
        for (const RemoteBranchTarget& remote : preview_.matchingRemoteBranches) {
            option(qtText(CheckoutText::remotePrefix) + visibleName(remote.id()), "remote." + remote.id(),
                   {CommitCheckoutSelection::RemoteBranch{remote}}, true);
        }
        option(tr(CheckoutText::createBranch.data()), "create", {CommitCheckoutSelection::CreateBranch{}},
               true);
        option(tr(CheckoutText::detachedOption.data()), "detached", {CommitCheckoutSelection::Detached{}},
               true);

        // The explanations and name fields below are all created up front; update() shows the ones
        // that fit the selection.
        chooseExplanation_ =
            plainLabel(tr(CheckoutText::chooseExplanation.data()), destinations_, false, true);
        group->addWidget(chooseExplanation_);
        trackingExplanation_ = plainLabel({}, destinations_, false, true);
        trackingExplanation_->setObjectName("vandrel.commitCheckout.tracking");
        group->addWidget(trackingExplanation_);
        trackingReference_ = plainLabel({}, destinations_, true);
        trackingReference_->setFont(monospaced());
        group->addWidget(trackingReference_);

        // One container for the caption, field, final name and message, so they are shown and
        // hidden together and the focus code has a single widget to ask.
        nameFields_ = new QWidget(destinations_);
        auto* fields = new QVBoxLayout(nameFields_);
        fields->setContentsMargins(0, 0, 0, 0);
        fields->setSpacing(8);
        fields->addWidget(new QLabel(tr(CheckoutText::localBranchName.data()), nameFields_));
        name_ = new QLineEdit(nameFields_);
        name_->setObjectName("vandrel.commitCheckout.branchName");
        name_->setPlaceholderText(tr(CheckoutText::branchNamePlaceholder.data()));
        fields->addWidget(name_);
        fields->addWidget(new QLabel(tr(CheckoutText::finalName.data()), nameFields_));
        finalName_ = plainLabel({}, nameFields_, true);
        finalName_->setObjectName("vandrel.commitCheckout.finalName");
        finalName_->setFont(monospaced());
        fields->addWidget(finalName_);
        nameMessage_ = plainLabel({}, nameFields_, false, true);
        nameMessage_->setObjectName("vandrel.commitCheckout.nameMessage");
        configuration_view::setForeground(*nameMessage_, VandrelDesign::ColorRole::warning);
        fields->addWidget(nameMessage_);
        group->addWidget(nameFields_);

        detachedWarning_ = plainLabel(QString::fromUtf8("\u26A0 ") + tr(CheckoutText::detachedWarning.data()),
                                      destinations_, false, true);
        detachedWarning_->setObjectName("vandrel.commitCheckout.detachedWarning");
        group->addWidget(detachedWarning_);
        bodyLayout->addWidget(destinations_);

        // idClicked comes from user clicks and not from setChecked(), so update() can check a
        // button without writing the selection back to the store.
        connect(choices_, &QButtonGroup::idClicked, this, [this](int id) {
            if (const auto alive = store_.lock()) {
                alive->setCommitCheckoutSelection(options_.at(static_cast<std::size_t>(id)));
            }
        });
        // textEdited is likewise emitted for the user's edits only; setText() in update() does not
        // trigger it.
        connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (const auto alive = store_.lock()) {
                alive->setCommitCheckoutBranchName(text.toStdString());
            }
        });
    }
    bodyLayout->addStretch(1);
    divider();

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 14, 14, 14);
    auto* note = plainLabel(tr(CheckoutText::footnote.data()), this, false, true);
    configuration_view::setForeground(*note, VandrelDesign::ColorRole::textSecondary);
    footer->addWidget(note, 1);
    auto* cancel = new QPushButton(tr(CheckoutText::cancel.data()), this);
    cancel->setObjectName("vandrel.commitCheckout.cancel");
    // Push buttons in a dialog are auto-default, which would make Cancel answer Return whenever it
    // has the focus.
    cancel->setAutoDefault(false);
    footer->addWidget(cancel);
    confirm_ = new QPushButton(this);
    confirm_->setObjectName("vandrel.commitCheckout.confirm");
    primaryActionButtonStyle(confirm_, VandrelTheme::of(parent));
    footer->addWidget(confirm_);
    layout->addLayout(footer);

    // Escape and closing the window also end in reject(), so every way of dismissing the sheet
    // tells the store.
    connect(cancel, &QPushButton::clicked, this, &CommitCheckoutSheet::reject);
    // Confirming does not close the sheet. It stays open until the store drops its pending preview
    // and the presenter closes it.
    connect(confirm_, &QPushButton::clicked, this, [this] {
        if (const auto alive = store_.lock(); alive && confirm_->isEnabled()) {
            alive->confirmCommitCheckout();
        }
    });
    connect(store.get(), &RepositoryStore::selectionChanged, this, [this] { update(); });
    // Has to run before the focus is chosen, since it fills the name, checks a button and decides
    // whether nameFields_ is hidden. The test there is isHidden() because nothing is on screen yet
    // and isVisible() would be false for every child.
    update();
    // The keyboard starts where the choice goes on: in the branch name when the destination needs one,
    // its proposal selected so that a name typed at once replaces it; else on the chosen destination.
    if (name_ != nullptr && !nameFields_->isHidden()) {
        name_->setFocus(Qt::OtherFocusReason);
        name_->selectAll();
    } else if (choices_ != nullptr && choices_->checkedButton() != nullptr) {
        choices_->checkedButton()->setFocus(Qt::OtherFocusReason);
    } else {
        cancel->setFocus(Qt::OtherFocusReason);
    }
}

// Redraws everything that depends on the selection or the name. It hides QWidget::update(), so
// calling it on a sheet refreshes the contents and does not merely schedule a repaint.
void CommitCheckoutSheet::update() {
    const auto store = store_.lock();
    if (!store) {
        return;
    }
    const CommitCheckoutSelection& selection = store->commitCheckoutSelection();
    const BranchNameProposal proposal = store->commitCheckoutBranchNameStatus();
    confirm_->setText(QString::fromStdString(commitCheckoutConfirmTitle(selection)));
    confirm_->setEnabled(commitCheckoutCanConfirm(preview_, selection, proposal));
    // The confirm button is set before this return because a blocked sheet has one too.
    if (!destinations_) {
        return;
    }
    // Checking a button unchecks the others in the exclusive group. If no option equals the
    // selection, the checked button stays as it was.
    for (std::size_t index = 0; index < options_.size(); ++index) {
        if (options_[index] == selection) {
            choices_->button(static_cast<int>(index))->setChecked(true);
        }
    }
    const auto* remote = std::get_if<CommitCheckoutSelection::RemoteBranch>(&selection.value);
    const bool namesBranch =
        remote != nullptr || std::holds_alternative<CommitCheckoutSelection::CreateBranch>(selection.value);
    chooseExplanation_->setVisible(
        std::holds_alternative<CommitCheckoutSelection::ChooseBranch>(selection.value));
    trackingExplanation_->setVisible(remote != nullptr);
    trackingReference_->setVisible(remote != nullptr);
    if (remote != nullptr) {
        trackingExplanation_->setText(qtText(CheckoutText::trackingPrefix) +
                                      isolatedName(remote->target.id()) +
                                      qtText(CheckoutText::trackingSuffix));
        const std::optional<GitReferenceName> reference = remote->target.remoteReferenceName();
        trackingReference_->setText(reference ? visibleName(reference->text()) : QString());
    }
    nameFields_->setVisible(namesBranch);
    detachedWarning_->setVisible(std::holds_alternative<CommitCheckoutSelection::Detached>(selection.value));
    const QString typed = QString::fromStdString(store->commitCheckoutBranchName());
    // While the user types, the field already holds the text sent to the store. Setting it again
    // would move the cursor to the end, so an insertion in the middle of a name would jump after
    // one character.
    if (name_->text() != typed) {
        name_->setText(typed);
    }
    // A dash stands in for an empty proposal so the row does not look blank.
    finalName_->setText(proposal.proposedName.empty() ? QString::fromUtf8("\u2014")
                                                      : QString::fromStdString(proposal.proposedName));
    const std::optional<std::string> message = commitCheckoutBranchNameMessage(proposal);
    nameMessage_->setVisible(message.has_value());
    nameMessage_->setText(message ? QString::fromStdString(*message) : QString());
}

// Cancels in the store and then closes; with the store gone it only closes. The presenter calls
// QDialog::reject() directly to skip this override, because after a confirmed checkout there is
// nothing to cancel.
void CommitCheckoutSheet::reject() {
    if (const auto store = store_.lock()) {
        store->cancelCommitCheckout();
    }
    QDialog::reject();
}

CommitCheckoutPresenter::CommitCheckoutPresenter(QWidget* window, std::shared_ptr<RepositoryStore> store)
    : QObject(window), window_(window), store_(store) {
    connect(store.get(), &RepositoryStore::selectionChanged, this, [this] { follow(); });
    // Picks up a preview that was already pending before the signal was connected.
    follow();
}

// Compares the store's pending preview with the open sheet and acts only when exactly one of them
// exists. With both present the sheet refreshes itself, and with neither there is nothing to do,
// so running on every selection change is harmless.
void CommitCheckoutPresenter::follow() {
    const auto store = store_.lock();
    if (!store) {
        return;
    }
    const std::optional<CommitCheckoutPreview>& preview = store->pendingCommitCheckoutPreview();
    if (preview && !sheet_) {
        sheet_ = new CommitCheckoutSheet(store, *preview, window_);
        // The sheet deletes itself on closing, and the next preview gets a new one. This counts on
        // sheet_ reading as null afterwards, or no further sheet would open.
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        // open() returns at once instead of running a nested event loop, so follow() finishes and
        // later store signals still reach it.
        sheet_->open();
    } else if (!preview && sheet_) {
        // A confirmed checkout cleared the preview: close without cancelling anything.
        sheet_->QDialog::reject();
    }
}

} // namespace vandrel

#include "moc_CommitCheckoutSheet.cpp"
