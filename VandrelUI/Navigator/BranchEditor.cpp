/*
 * Shows the dialog for creating a branch and words the title and name verdicts it displays. An
 * edit to the name, start point or checkbox goes into one shared draft, drops the last creation
 * error and triggers a redraw that works out the name proposal afresh. Submitting passes a copy of
 * the draft, carrying the proposal's branch name, to the save callback and locks the dialog until
 * an answer comes. An answer with a message unlocks it for another try; one without a message
 * accepts the dialog.
 */
#include "VandrelUI/Navigator/BranchEditor.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace vandrel {

// Picks the title by prefix alone. The slash after the remote keeps similar names apart: with
// remote "origin", both "origin/main" and "refs/remotes/origin/main" give the tracking title,
// while "origin2/main" does not. An empty start point or an empty remote list gives the plain
// title.
std::string branchEditorTitle(const BranchDraft& draft, const std::vector<std::string>& remoteNames) {
    for (const std::string& remote : remoteNames) {
        if (draft.startPoint.starts_with(remote + "/") ||
            draft.startPoint.starts_with("refs/remotes/" + remote + "/")) {
            return BranchEditorText::trackingBranchTitle;
        }
    }
    return BranchEditorText::newBranchTitle;
}

std::string branchProposalMessage(const BranchNameProposal& proposal) {
    using Reason = BranchNameProposal::BlockingReason;
    // Without a blocking reason the name is usable, and the text only tells whether it was altered
    // to become so.
    if (!proposal.blockingReason) {
        return proposal.isChanged() ? BranchEditorText::adjusted : BranchEditorText::valid;
    }
    const auto& value = proposal.blockingReason->value;
    if (std::holds_alternative<Reason::Empty>(value)) {
        return BranchEditorText::empty;
    }
    if (std::holds_alternative<Reason::ReservedName>(value)) {
        return BranchEditorText::reserved;
    }
    if (const auto* duplicate = std::get_if<Reason::Duplicate>(&value)) {
        return "A local branch named \u201C" + isolatedNameText(duplicate->existing) +
               "\u201D already exists.";
    }
    if (const auto* conflict = std::get_if<Reason::PrefixConflict>(&value)) {
        return "This name conflicts with the branch path \u201C" + isolatedNameText(conflict->existing) +
               "\u201D. Choose another name.";
    }
    // A reason with no branch above ends here, so an alternative added to the variant still
    // compiles and shows this general text until it gets its own.
    return BranchEditorText::invalid;
}

namespace {

QLabel* caption(const char* text, QWidget* parent) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    QFont font = label->font();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

} // namespace

BranchEditor::BranchEditor(std::string title, BranchDraft draft, std::vector<std::string> existingLocalNames,
                           Save save, QWidget* parent)
    : QDialog(parent), draft_(std::move(draft)), existingLocalNames_(std::move(existingLocalNames)),
      save_(std::move(save)), name_(new QLineEdit(this)), preview_(new QLabel(this)),
      verdict_(new QLabel(this)), startPoint_(new QLineEdit(this)),
      checkout_(new QCheckBox(QString::fromUtf8(BranchEditorText::checkoutAfterCreating), this)),
      failure_(new QLabel(this)), progress_(new QLabel(QString::fromUtf8(BranchEditorText::creating), this)),
      cancel_(new QPushButton(QString::fromUtf8(BranchEditorText::cancel), this)),
      create_(new QPushButton(QString::fromUtf8(BranchEditorText::create), this)) {
    setObjectName("vandrel.branch.editor");
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QString::fromStdString(title));
    setAccessibleName(QString::fromStdString(title));
    setMinimumSize(560, 420);
    resize(680, 460);

    auto* header = new QLabel(QString::fromStdString(title), this);
    header->setObjectName("vandrel.branch.title");
    QFont headline = header->font();
    headline.setBold(true);
    header->setFont(headline);
    name_->setObjectName("vandrel.branch.name");
    name_->setAccessibleName(QString::fromUtf8(BranchEditorText::branchName));
    name_->setPlaceholderText(QString::fromUtf8(BranchEditorText::namePlaceholder));
    name_->setText(QString::fromStdString(draft_.name));
    preview_->setObjectName("vandrel.branch.proposedName");
    // The label would otherwise guess the format, and a typed name that looks like markup would be
    // rendered instead of shown literally.
    preview_->setTextFormat(Qt::PlainText);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    preview_->setWordWrap(true);
    preview_->setFont(QFont(QStringLiteral("monospace")));
    verdict_->setObjectName("vandrel.branch.verdict");
    verdict_->setTextFormat(Qt::PlainText);
    verdict_->setWordWrap(true);
    startPoint_->setObjectName("vandrel.branch.startPoint");
    startPoint_->setAccessibleName(QString::fromUtf8(BranchEditorText::startPoint));
    startPoint_->setPlaceholderText(QStringLiteral("HEAD"));
    startPoint_->setText(QString::fromStdString(draft_.startPoint));
    checkout_->setObjectName("vandrel.branch.checkout");
    checkout_->setChecked(draft_.checkout);
    failure_->setObjectName("vandrel.branch.failure");
    failure_->setTextFormat(Qt::PlainText);
    failure_->setWordWrap(true);
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    progress_->setObjectName("vandrel.branch.progress");
    cancel_->setObjectName("vandrel.branch.cancel");
    create_->setObjectName("vandrel.branch.create");
    primaryActionButtonStyle(create_, VandrelTheme::of(parent));
    create_->setAutoDefault(true);

    auto* previewPanel = new QFrame(this);
    previewPanel->setFrameShape(QFrame::StyledPanel);
    auto* previewLayout = new QVBoxLayout(previewPanel);
    previewLayout->setContentsMargins(12, 12, 12, 12);
    previewLayout->setSpacing(6);
    previewLayout->addWidget(caption(BranchEditorText::willBeCreatedAs, previewPanel));
    previewLayout->addWidget(preview_);
    previewLayout->addWidget(verdict_);
    auto* hint = new QLabel(QString::fromUtf8(BranchEditorText::startPointHint), this);
    hint->setEnabled(false);

    auto* form = new QVBoxLayout;
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(16);
    // Stacks one group of widgets 6 pixels apart, while the form keeps 16 between groups, so a
    // caption stays visually tied to its field.
    const auto block = [&](std::initializer_list<QWidget*> widgets) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(6);
        for (QWidget* widget : widgets) {
            stack->addWidget(widget);
        }
        form->addLayout(stack);
    };
    block({caption(BranchEditorText::branchName, this), name_});
    block({previewPanel});
    block({caption(BranchEditorText::startPoint, this), startPoint_, hint});
    block({checkout_});
    block({failure_});
    form->addStretch(1);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 10, 20, 10);
    footer->addWidget(progress_);
    footer->addStretch(1);
    footer->addWidget(cancel_);
    footer->addWidget(create_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(20, 12, 20, 12);
    headerRow->addWidget(header);
    layout->addLayout(headerRow);
    layout->addLayout(form, 1);
    layout->addLayout(footer);

    // The handlers are connected after the fields got their initial values, so filling the fields
    // does not run them. The render() call at the end of the constructor sets the first state
    // instead.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.name = text.toStdString();
        creationError_.reset();
        render();
    });
    connect(startPoint_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.startPoint = text.toStdString();
        creationError_.reset();
        render();
    });
    connect(checkout_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.checkout = on;
        creationError_.reset();
        render();
    });
    connect(create_, &QPushButton::clicked, this, &BranchEditor::submit);
    connect(cancel_, &QPushButton::clicked, this, &BranchEditor::reject);
    render();
    // Focus waits for the next turn of the event loop. With the field as context object, the call
    // is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, name_, [this] { name_->setFocus(Qt::OtherFocusReason); });
}

BranchNameProposal BranchEditor::proposal() const {
    return BranchNameProposal::make(draft_.name, existingLocalNames_);
}

// Derives the widgets' state from the draft, the error and the creating flag, so it must run after
// a change to any of them. It writes to labels but not to the editable fields, so it cannot
// trigger their handlers and loop.
void BranchEditor::render() {
    const BranchNameProposal current = proposal();
    preview_->setText(current.proposedName.empty() ? QStringLiteral("\u2014")
                                                   : QString::fromStdString(current.proposedName));
    verdict_->setText(QString::fromStdString(branchProposalMessage(current)));
    create_->setEnabled(!isCreating_ && current.branchName.has_value());
    cancel_->setEnabled(!isCreating_);
    for (QWidget* field : {static_cast<QWidget*>(name_), static_cast<QWidget*>(startPoint_),
                           static_cast<QWidget*>(checkout_)}) {
        field->setEnabled(!isCreating_);
    }
    progress_->setVisible(isCreating_);
    failure_->setVisible(creationError_.has_value());
    // Without an error this leaves a lone warning sign, which stays unseen because the label was
    // just hidden.
    failure_->setText(QStringLiteral("\u26A0 ") + QString::fromStdString(creationError_.value_or("")));
}

void BranchEditor::submit() {
    // The Return key gets here even when the create button is disabled, so both conditions are
    // tested again.
    if (isCreating_) {
        return;
    }
    const BranchNameProposal current = proposal();
    if (!current.branchName) {
        return;
    }
    // Only the copy takes the proposal's name. The draft keeps the text as typed, so after a
    // failure it still matches the field.
    BranchDraft finished = draft_;
    finished.name = current.branchName->rawValue();
    // The flag and number are set before the callback runs because it may answer at once, and an
    // answer that finds the flag unset is ignored, which would leave the dialog locked.
    isCreating_ = true;
    creationError_.reset();
    render();
    const std::uint64_t submission = ++submission_;
    const QPointer<BranchEditor> self(this);
    save_(finished, [self, submission](std::optional<std::string> message) {
        // Drops answers that no longer apply: the dialog is gone, or the attempt is over. If
        // attempt 4 failed and 5 is running, a second answer to 4 fails the number test; a
        // repeated answer to 5 after it ended fails the flag test. Answers must arrive on the GUI
        // thread, since they change widgets.
        if (self && self->submission_ == submission && self->isCreating_) {
            self->finishCreation(std::move(message));
        }
    });
}

// Any message counts as failure, even an empty string; only an absent one closes the dialog.
void BranchEditor::finishCreation(std::optional<std::string> message) {
    isCreating_ = false;
    if (message) {
        creationError_ = std::move(message);
        render();
        return;
    }
    render();
    accept();
}

// Cancel and Escape both lead here, and are ignored while a creation runs so that its outcome can
// still be shown.
void BranchEditor::reject() {
    if (!isCreating_) {
        QDialog::reject();
    }
}

// Closing from the window frame arrives as this event, so it needs the same lock as reject().
void BranchEditor::closeEvent(QCloseEvent* event) {
    if (isCreating_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void BranchEditor::keyPressEvent(QKeyEvent* event) {
    // Return is consumed even when submit() declines, so it does not fall through to the dialog's
    // default button handling. Other keys, Escape among them, keep their usual effect.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace vandrel

#include "moc_BranchEditor.cpp"
