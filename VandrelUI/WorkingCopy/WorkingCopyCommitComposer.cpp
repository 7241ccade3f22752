/*
 * Builds the commit area of the working copy: message editor, identity summary, options, status
 * line and commit button, plus the popup that edits the identity. The repository store holds the
 * draft, the options and the identity. Widgets write edits into the store, and the store's signals
 * lead to the composer's refresh(), which reads everything back and passes the refresh on to the
 * identity summary. Because data flows both ways, refresh() blocks widget signals while it sets
 * values. The editor's height comes from one calculation over the space given and the other rows'
 * size hints, and staged count and submission changes are collected and announced once the store
 * has settled.
 */
#include "VandrelUI/WorkingCopy/WorkingCopyCommitComposer.hpp"

#include "VandrelDomain/WorkingTree/CommitActionState.hpp"
#include "VandrelDomain/WorkingTree/RepositoryOperationContext.hpp"
#include "VandrelUI/Conflict/ConflictDraftGuards.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/PopupFocusReturn.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/SettledStatusAnnouncer.hpp"
#include "VandrelUI/Foundation/StatusMarks.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/WindowPlacement.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <chrono>
#include <cmath>
#include <utility>

namespace vandrel {
namespace {

// This is both the floor of the message editor's height and the height used when no usable
// preference is given. It equals the collapsed height that followExpansion() aims for, so a
// collapsed editor is already at its smallest.
constexpr int minimumEditorHeight = 80;
// The inset and the spacing are used twice: as the real margins and spacing of the composer's
// column, and as inputs to composerEditorHeight(). Change them here rather than at one use, or the
// calculated editor height no longer matches the layout.
constexpr int composerInset = 8;
constexpr int composerSpacing = 8;

// A label drawn cut in its middle to the width it is given. It holds and reports its whole text (its
// accessible name reads it whole) and asks for no width of its own, so a long text never widens the
// column it stands in.
class MiddleCutLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // The hint keeps the label's normal height but gives a width of zero, so the label's width
    // comes from the stretch it has in its row and not from the length of its text.
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Cutting happens at paint time and leaves text() untouched, so a resize simply cuts the whole
    // text again for the new width. QLabel's own painting is bypassed, which is why pen, font and
    // alignment are set here; changing the label's alignment has no effect on what is drawn.
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        // The pen must follow the foreground role, since caption() marks its labels with the
        // placeholder colour through that role and a plain painter would not pick it up.
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

// Makes a small, muted label of the requested class, so the same styling serves QLabel and
// MiddleCutLabel. Plain text format matters because captions show branch names, emails and status
// texts, which Qt could otherwise interpret as rich text. The size is relative to the inherited
// font: 10 points becomes 9.
template <class Label = QLabel>
Label* caption(QWidget* parent) {
    auto* label = new Label(parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

} // namespace

// Returns what is left for the editor after margins, gaps and other rows, kept between the minimum
// and the preferred height. With a maximum of 400, other rows of 180, inset and spacing of 8 and 7
// rows, 400 - 16 - 48 - 180 leaves 156: a preference of 160 gives 156, a preference of 80 gives
// 80. With a maximum of 300 only 56 is left, and the result is still 80, so the composer can then
// need more than its maximum.
int composerEditorHeight(double maximumHeight, double preferredEditorHeight, int otherRowsHeight, int inset,
                         int spacing, int rowCount) {
    // A preference that is not finite or lies below the minimum is replaced by the minimum. This
    // also keeps the upper bound of the clamp below from falling under its lower bound, which
    // std::clamp requires.
    const double preferred =
        std::isfinite(preferredEditorHeight) && preferredEditorHeight >= minimumEditorHeight
            ? preferredEditorHeight
            : minimumEditorHeight;
    // A maximum that is not finite counts as no space at all, not as unlimited space, so the
    // editor then gets its minimum height.
    const double budget = std::isfinite(maximumHeight) ? maximumHeight : 0;
    const double left = budget - 2.0 * inset - spacing * std::max(0, rowCount - 1) - otherRowsHeight;
    return static_cast<int>(std::clamp(left, static_cast<double>(minimumEditorHeight), preferred));
}

// ---- identity ----

CommitIdentityEditor::CommitIdentityEditor(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QFrame(parent, Qt::Popup), store_(std::move(store)) {
    setObjectName(QStringLiteral("commitIdentity.editor"));
    // A dialog on the accessibility bus, listed under the identity it edits while it is shown.
    setAccessibleName(QStringLiteral("Commit Identity"));
    setAccessibleRole(this, QAccessible::Dialog);
    if (parent != nullptr) {
        listPopupsOnTheBus(parent);
    }
    // Made once and shown again: an activation of it that arrives once it has closed keeps no focus.
    returnFocusWhenClosed(*this);
    // An identity being edited is work an update's relaunch would interrupt, for as long as it is shown.
    new ApplicationUpdateDraftAttachment(this, [] { return true; });
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* heading = new QLabel(QStringLiteral("Commit Identity"), this);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    auto* hint = caption(this);
    hint->setText(QStringLiteral("Choose where this name and email should apply."));
    column->addWidget(heading);
    column->addWidget(hint);
    auto* grid = new QFormLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("commitIdentity.name"));
    name_->setPlaceholderText(QStringLiteral("Your name"));
    name_->setFixedWidth(260);
    email_ = new QLineEdit(this);
    email_->setObjectName(QStringLiteral("commitIdentity.email"));
    email_->setPlaceholderText(QStringLiteral("you@example.com"));
    email_->setFixedWidth(260);
    destination_ = new QComboBox(this);
    destination_->setObjectName(QStringLiteral("commitIdentity.destination"));
    // The picker's own title, read in place of the row's shorter label and of its current choice, which
    // it reads as its value.
    destination_->setAccessibleName(QStringLiteral("Apply identity to"));
    nameComboBoxByItsAccessibleName(*destination_);
    // Each row carries its enum value as item data, and Save reads that data rather than the row's
    // position or text. Rows can be reworded freely, but open() selects index 0, so the first row
    // is also the default choice.
    destination_->addItem(QStringLiteral("This commit only"),
                          static_cast<int>(CommitIdentityDestination::nextCommit));
    destination_->addItem(QStringLiteral("This repository"),
                          static_cast<int>(CommitIdentityDestination::repository));
    destination_->addItem(QStringLiteral("Global Git config"),
                          static_cast<int>(CommitIdentityDestination::global));
    destination_->setFixedWidth(260);
    grid->addRow(QStringLiteral("Name"), name_);
    grid->addRow(QStringLiteral("Email"), email_);
    grid->addRow(QStringLiteral("Apply to"), destination_);
    // The row's label is shown only: as the picker's buddy a screen reader would speak it instead of the
    // picker's title.
    if (auto* applyTo = qobject_cast<QLabel*>(grid->labelForField(destination_))) {
        applyTo->setBuddy(nullptr);
    }
    column->addLayout(grid);
    useGitSettings_ = new QPushButton(QStringLiteral("Use Git Settings"), this);
    useGitSettings_->setObjectName(QStringLiteral("commitIdentity.useGitSettings"));
    useGitSettings_->setToolTip(
        QStringLiteral("Remove the one-commit identity override; do not change Git configuration"));
    column->addWidget(useGitSettings_, 0, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    save_->setObjectName(QStringLiteral("commitIdentity.save"));
    save_->setAutoDefault(false);
    cancel->setAutoDefault(false);
    // Prominent, yet no default button: Return saves nothing, not even with the keyboard on Save.
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        primaryActionButtonFill(save_, theme);
    }
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    // Either field can make the identity complete or incomplete, so both lead to the same check of
    // the pair.
    connect(name_, &QLineEdit::textChanged, this, &CommitIdentityEditor::validate);
    connect(email_, &QLineEdit::textChanged, this, &CommitIdentityEditor::validate);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(save_, &QPushButton::clicked, this, [this] {
        store_->updateCommitIdentity(
            name_->text().toStdString(), email_->text().toStdString(),
            static_cast<CommitIdentityDestination>(destination_->currentData().toInt()));
        close();
    });
    // Clearing the override makes the summary and the next open() fall back to the configured
    // identity. The name and email typed in the fields are not used on this path.
    connect(useGitSettings_, &QPushButton::clicked, this, [this] {
        store_->setCommitIdentityOverride(std::nullopt);
        close();
    });
}

// Fills the reused popup afresh on each opening, so text left from a cancelled edit does not come
// back. The override for the next commit wins over the configured identity, and with neither both
// fields start empty. The steps are ordered: contents and button visibility settle first, then the
// size, then the placement that depends on that size.
void CommitIdentityEditor::open(const QWidget& anchor) {
    std::optional<GitIdentity> identity = store_->commitIdentityOverride();
    if (!identity) {
        identity = store_->configuredIdentity();
    }
    name_->setText(identity ? qtText(identity->name) : QString());
    email_->setText(identity ? qtText(identity->email) : QString());
    // The choice goes back to the commit-only row each time, so a repository or global destination
    // picked earlier is not silently applied to the next edit.
    destination_->setCurrentIndex(0);
    useGitSettings_->setVisible(store_->commitIdentityOverride().has_value());
    // Called directly because QLineEdit sends textChanged only when the text differs: reopening
    // with the same values, or with two empty fields on the first opening, would otherwise leave
    // Save in its old state.
    validate();
    adjustSize();
    // Under "Change…", or over it where the composer is near the screen's foot, so that Save is on the
    // screen.
    placePopover(*this, anchor, PopoverSide::below);
    show();
    name_->setFocus();
}

// Save follows the completeness of the identity built from both fields, the same values its click
// handler hands to the store.
void CommitIdentityEditor::validate() {
    save_->setEnabled(
        GitIdentity::make(name_->text().toStdString(), email_->text().toStdString()).isComplete());
}

// Lays out the name with its button, the email, and the source with a busy mark. It connects to no
// store signal itself: after the first refresh() here, its owner must call refresh() when the
// store changes, as the composer does at the end of its own.
CommitIdentityControl::CommitIdentityControl(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
    setObjectName(QStringLiteral("commitIdentity.summary"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("commitIdentity.nameSummary"));
    name_->setTextFormat(Qt::PlainText);
    QFont medium = name_->font();
    medium.setWeight(QFont::Medium);
    name_->setFont(medium);
    change_ = new QPushButton(QStringLiteral("Change\u2026"), this);
    change_->setObjectName(QStringLiteral("commitIdentity.change"));
    change_->setAutoDefault(false);
    first->addWidget(name_, 1);
    first->addWidget(change_);
    column->addLayout(first);
    email_ = caption(this);
    email_->setObjectName(QStringLiteral("commitIdentity.emailSummary"));
    email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(email_);
    auto* third = new QHBoxLayout;
    third->setSpacing(4);
    source_ = caption(this);
    source_->setObjectName(QStringLiteral("commitIdentity.source"));
    activity_ = caption(this);
    activity_->setObjectName(QStringLiteral("commitIdentity.activity"));
    // The fixed size keeps the mark's place while its text is empty, so the row does not shift
    // when work starts or ends.
    activity_->setFixedSize(12, 12);
    activity_->setAccessibleName(QStringLiteral("Updating commit identity"));
    setHiddenFromAccessibility(*activity_, true, QAccessible::ProgressBar);
    third->addWidget(source_);
    third->addWidget(activity_);
    third->addStretch(1);
    column->addLayout(third);
    // The editor is a window of its own that most launches never open: it is made on the first click.
    connect(change_, &QPushButton::clicked, this, [this] {
        if (editor_ == nullptr) {
            editor_ = new CommitIdentityEditor(store_, this);
        }
        editor_->open(*change_);
    });
    refresh();
}

// Picks the identity in the same order as the editor's open(), the override first and the
// configured one second, so the summary and the popup show the same values. Both must change
// together.
void CommitIdentityControl::refresh() {
    std::optional<GitIdentity> identity = store_->commitIdentityOverride();
    if (!identity) {
        identity = store_->configuredIdentity();
    }
    // Only the first read leaves the identity unknown: a read after it keeps showing the one it refreshes.
    const bool loadingFirst = store_->isLoadingConfiguration() && !store_->hasReadConfiguration();
    // Three cases: a known identity shows its name, even during a reload; no identity during the
    // very first read shows the loading text; no identity after any completed read shows that none
    // is configured, even if another read is running.
    const QString name = identity       ? qtText(identity->name)
                         : loadingFirst ? QStringLiteral("Loading commit identity\u2026")
                                        : QStringLiteral("Identity not configured");
    const QString email =
        identity ? qtText(identity->email) : QStringLiteral("Set a name and email before committing.");
    const QString source = qtText(store_->commitIdentitySourceDescription());
    name_->setText(name);
    name_->setToolTip(plainToolTip(name));
    email_->setText(email);
    email_->setToolTip(plainToolTip(email));
    source_->setText(source);
    source_->setToolTip(plainToolTip(source));
    // The mark covers the first read and a running identity update. A later configuration read
    // does not show it.
    const bool busy = loadingFirst || store_->isUpdatingCommitIdentity();
    activity_->setText(busy ? StatusMarks::busy() : QString());
    setHiddenFromAccessibility(*activity_, !busy, QAccessible::ProgressBar);
    setAccessibleName(identity ? QStringLiteral("Commit identity: ") + name + QStringLiteral(", ") + email +
                                     QStringLiteral(". ") + source
                               : QStringLiteral("Commit identity is not configured"));
}

// ---- composer ----

WorkingCopyCommitComposer::WorkingCopyCommitComposer(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
    setObjectName(QStringLiteral("vandrel.workingCopy.commitComposer"));
    // The canvas is painted rather than filled in as the background: a widget that fills its own
    // background is opaque to Qt, which draws it and all of its children on their own first whenever it
    // is marked for drawing before them (as every widget is when the window's drawing is let go), and
    // then draws its children's areas again with the rest of the window.
    QPalette canvas = palette();
    // Without a theme above the parent, the appearance is derived from the current palette, and
    // the commit button further down keeps its ordinary style.
    VandrelTheme* theme = VandrelTheme::of(parent);
    const VandrelAppearance appearance =
        theme != nullptr ? theme->appearance() : VandrelAppearance::fromPalette(palette());
    // The colour is stored as the palette's Window colour because paintEvent() reads it back from
    // there.
    canvas.setColor(QPalette::Window, VandrelDesign::color(VandrelDesign::ColorRole::canvas, appearance));
    setPalette(canvas);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(composerInset, composerInset, composerInset, composerInset);
    column->setSpacing(composerSpacing);

    heading_ = new QWidget(this);
    auto* heading = new QHBoxLayout(heading_);
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Commit message"), heading_);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    expand_ = new QPushButton(heading_);
    expand_->setObjectName(QStringLiteral("commit.composer.expand"));
    expand_->setFlat(true);
    expand_->setAutoDefault(false);
    // Measured for the longer of the two titles, so the button keeps its width when it switches
    // between Expand and Collapse.
    expand_->setMinimumWidth(expand_->fontMetrics().horizontalAdvance(QStringLiteral("Collapse \u25B4")) +
                             16);
    heading->addWidget(title);
    heading->addStretch(1);
    heading->addWidget(expand_);
    column->addWidget(heading_);

    context_ = new QWidget(this);
    auto* context = new QHBoxLayout(context_);
    context->setContentsMargins(0, 0, 0, 0);
    context->setSpacing(4);
    branch_ = caption<MiddleCutLabel>(context_);
    branch_->setObjectName(QStringLiteral("commit.receivingBranch"));
    stagedCount_ = caption(context_);
    stagedCount_->setObjectName(QStringLiteral("commit.stagedCount"));
    // The count is the receipt of a stage or an unstage, told to a screen reader wherever its focus is.
    setAccessibleRole(stagedCount_, QAccessible::Notification);
    auto* branchIcon = caption(context_);
    branchIcon->setText(QStringLiteral("\u2387"));
    setHiddenFromAccessibility(*branchIcon, true);
    context->addWidget(branchIcon);
    context->addWidget(branch_, 1);
    context->addSpacing(4);
    context->addWidget(stagedCount_);
    column->addWidget(context_);

    message_ = new QPlainTextEdit(this);
    message_->setObjectName(QStringLiteral("commit.message"));
    message_->setAccessibleName(QStringLiteral("Commit message"));
    // Tab moves the keyboard on to the next control instead of putting a tab character into the
    // message.
    message_->setTabChangesFocus(true);
    column->addWidget(message_);

    identity_ = new CommitIdentityControl(store_, this);
    column->addWidget(identity_);

    options_ = new QWidget(this);
    auto* options = new QHBoxLayout(options_);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(8);
    amend_ = new QCheckBox(QStringLiteral("Amend"), options_);
    amend_->setObjectName(QStringLiteral("commit.amend"));
    pushAfterCommit_ = new QCheckBox(QStringLiteral("Push after commit"), options_);
    pushAfterCommit_->setObjectName(QStringLiteral("commit.pushAfterCommit"));
    pushAfterCommit_->setToolTip(
        QStringLiteral("Push the current branch immediately after a successful commit"));
    options->addWidget(amend_);
    options->addWidget(pushAfterCommit_);
    options->addStretch(1);
    column->addWidget(options_);

    statusRow_ = new QWidget(this);
    auto* statusColumn = new QVBoxLayout(statusRow_);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(4);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(4);
    spinner_ = caption(statusRow_);
    spinner_->setObjectName(QStringLiteral("commit.progress"));
    spinner_->setFixedSize(14, 14);
    setHiddenFromAccessibility(*spinner_, true, QAccessible::ProgressBar);
    status_ = caption(statusRow_);
    status_->setObjectName(QStringLiteral("commit.status"));
    status_->setWordWrap(true);
    // Room for two lines is reserved whatever the text, so a status going from one line to two
    // does not change the row's height and with it the editor's. A longer text does not fit, but
    // refresh() also puts the whole status in the tooltip.
    status_->setFixedHeight(2 * status_->fontMetrics().lineSpacing());
    status_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The status a commit's run starts and ends with (its summary, then what follows it) is told to a
    // screen reader wherever its focus is.
    setAccessibleRole(status_, QAccessible::Notification);
    statusLine->addWidget(spinner_, 0, Qt::AlignTop);
    statusLine->addWidget(status_, 1);
    statusColumn->addLayout(statusLine);
    review_ = new QPushButton(statusRow_);
    review_->setObjectName(QStringLiteral("commit.review"));
    review_->setFlat(true);
    review_->setFixedHeight(18);
    review_->setAutoDefault(false);
    statusColumn->addWidget(review_, 0, Qt::AlignLeft);
    column->addWidget(statusRow_);

    footer_ = new QWidget(this);
    auto* footer = new QHBoxLayout(footer_);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(8);
    auto* hint = caption(footer_);
    hint->setText(QStringLiteral("Ctrl+\u21A9"));
    hint->setToolTip(QStringLiteral("Commit staged changes"));
    commit_ = new QPushButton(footer_);
    commit_->setObjectName(QStringLiteral("commit.submit"));
    commit_->setAutoDefault(false);
    commit_->setMinimumWidth(commit_->fontMetrics().horizontalAdvance(QStringLiteral("Commit & Push")) + 24);
    if (theme != nullptr) {
        primaryActionButtonStyle(commit_, theme);
    }
    footer->addStretch(1);
    footer->addWidget(hint);
    footer->addWidget(commit_);
    column->addWidget(footer_);

    // Passes typed text to the store, and skips the call when the store already has it, so an edit
    // that leaves the text equal causes no further store update.
    connect(message_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = typedPlainText(*message_).toStdString();
        if (text != store_->commitMessage()) {
            store_->setCommitMessage(text);
        }
    });
    connect(amend_, &QCheckBox::toggled, this, [this](bool on) { store_->setAmend(on); });
    connect(pushAfterCommit_, &QCheckBox::toggled, this, [this](bool on) { store_->setPushAfterCommit(on); });
    connect(expand_, &QPushButton::clicked, this,
            [this] { store_->setCommitComposerExpanded(!store_->commitComposerExpanded()); });
    connect(commit_, &QPushButton::clicked, this, &WorkingCopyCommitComposer::submit);
    connect(review_, &QPushButton::clicked, this, [this] { store_->openActiveOperation(); });
    // A stage or a commit changes much of the window at once (the file list, the diff read again, the
    // toolbar's actions): the receipts are told once that has passed, each reading what it shows by then.
    receipts_ = new SettledStatusAnnouncer(
        [this] {
            const auto& diff = store_->subStores().diffReview;
            return store_->isLoading() || store_->pendingCommitSubmission() != nullptr ||
                   (diff && diff->pendingPath().has_value());
        },
        [this] {
            // The flags are taken and cleared before anything is announced, so a change noted
            // during the announcement counts for the next round. Several count changes before this
            // point are told as one, with the label's latest text.
            const Receipts told = std::exchange(receiptsToTell_, Receipts{});
            if (told.count) {
                announceAccessibleStatus(stagedCount_);
            }
            if (told.status) {
                announceAccessibleStatus(status_);
            }
        },
        this);
    // Each animation step moves the preferred height and lays out the editor again, so the height
    // limit also holds while the editor is growing or shrinking.
    expansion_ = new QVariantAnimation(this);
    connect(expansion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        preferredEditorHeight_ = value.toDouble();
        layoutEditor();
    });
    // Every one of these signals runs the full refresh(), so no part of the composer depends on
    // which signal brought a change. refresh() must therefore stay cheap to repeat and must not
    // write to the store.
    for (auto signal : {&RepositoryStore::snapshotChanged, &RepositoryStore::selectionChanged,
                        &RepositoryStore::activityChanged, &RepositoryStore::settingsChanged,
                        &RepositoryStore::layoutChanged}) {
        connect(store_.get(), signal, this, &WorkingCopyCommitComposer::refresh);
    }
    refresh();
}

bool WorkingCopyCommitComposer::event(QEvent* event) {
    // Ctrl+Return is the composer's own while the keyboard is anywhere in it. The main menu's Commit
    // claims the same key for the whole window, and a second shortcut on it would leave Qt with an
    // ambiguous key that does nothing; so the composer takes the key ahead of every shortcut and
    // receives it as a key press, which its children pass on to it unused.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is removed so that Ctrl+Enter on the number pad matches too. Other
        // modifiers still count: Ctrl+Shift+Return is not taken here.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            modifiers == Qt::ControlModifier) {
            event->accept();
            // The override event merely claims the key; the commit happens on the key press that
            // follows. A held key keeps sending repeats, which are consumed without submitting
            // again.
            if (event->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
                submit();
            }
            return true;
        }
    }
    return QWidget::event(event);
}

void WorkingCopyCommitComposer::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
}

// Both the button and the key end here, and the state is asked for anew at that moment, with the
// same test refresh() uses to enable the button.
void WorkingCopyCommitComposer::submit() {
    // Ctrl+Return does nothing while the button shows a reason.
    if (store_->commitActionState().isEnabled()) {
        store_->submitCommit(std::chrono::milliseconds{0});
    }
}

bool WorkingCopyCommitComposer::hasReceiptsToTell() const {
    return receipts_->isWaiting();
}

void WorkingCopyCommitComposer::setMaximumComposerHeight(double height) {
    maximumHeight_ = height;
    layoutEditor();
}

// Adds up the preferred heights of the six rows around the editor and gives the editor the rest.
// The extra one in the row count is the editor itself: seven rows have six gaps, 48 pixels at a
// spacing of 8. A row added to the column must also be added to this list, or its height is
// missed.
void WorkingCopyCommitComposer::layoutEditor() {
    int others = 0;
    int rows = 0;
    for (QWidget* row :
         {heading_, context_, static_cast<QWidget*>(identity_), options_, statusRow_, footer_}) {
        others += row->sizeHint().height();
        ++rows;
    }
    message_->setFixedHeight(composerEditorHeight(maximumHeight_, preferredEditorHeight_, others,
                                                  composerInset, composerSpacing, rows + 1));
}

// Brings the preferred editor height towards the store's expanded state, 160 or 80. When it sets
// the height at once it does not lay out the editor, so the caller must do so afterwards, as
// refresh() does.
void WorkingCopyCommitComposer::followExpansion() {
    const double target = store_->commitComposerExpanded() ? 160 : 80;
    const bool animating = expansion_->state() == QAbstractAnimation::Running;
    // While an animation runs, its end value is compared, not the current height. If the editor is
    // at 112 on its way to 160 and another refresh() arrives, the target is unchanged and the
    // animation carries on instead of starting over.
    if (animating ? expansion_->endValue().toDouble() == target : preferredEditorHeight_ == target) {
        return;
    }
    expansion_->stop();
    const VandrelTheme* theme = VandrelTheme::of(this);
    // There is no transition when the height is still negative and so gives no real starting
    // point, when the composer is not visible, or when the theme asks for reduced motion.
    if (preferredEditorHeight_ < 0 || !isVisible() || (theme != nullptr && theme->reducesMotion())) {
        preferredEditorHeight_ = target;
        return;
    }
    const VandrelDesign::Animation& animation = VandrelDesign::standardAnimation();
    expansion_->setDuration(animation.durationMilliseconds);
    expansion_->setEasingCurve(animation.curve);
    // Starting from the present height makes a reversal smooth: collapsing at 112 on the way up
    // runs from 112 to 80, without first jumping to 160.
    expansion_->setStartValue(preferredEditorHeight_);
    expansion_->setEndValue(target);
    expansion_->start();
}

// Redraws the whole composer from the store. The action state is read once at the top, so the
// count, status, spinner and button all describe the same moment.
void WorkingCopyCommitComposer::refresh() {
    const CommitActionState state = store_->commitActionState();
    const bool expanded = store_->commitComposerExpanded();
    followExpansion();
    expand_->setText(expanded ? QStringLiteral("Collapse \u25B4") : QStringLiteral("Expand \u25BE"));
    expand_->setAccessibleName(expanded ? QStringLiteral("Collapse commit message editor")
                                        : QStringLiteral("Expand commit message editor"));
    expand_->setToolTip(expanded ? QStringLiteral("Use the compact editor; the draft stays visible")
                                 : QStringLiteral("Give the message editor more space"));
    branch_->setText(qtText(state.receivingBranch));
    branch_->setToolTip(plainToolTip(state.receivingBranch));
    stagedCount_->setText(qtText(std::to_string(state.stagedCount) + " staged"));
    // Only a change of a loaded count is a receipt: the first status read is not one.
    const std::optional<std::int64_t> loadedCount =
        store_->snapshot().isStatusLoaded() ? std::optional<std::int64_t>(state.stagedCount) : std::nullopt;
    // If the first loaded count is 3, it is just remembered; a later 5 differs from it and
    // requests an announcement. While the status is not loaded the remembered count stays, so a
    // reload that ends at 5 again says nothing.
    if (loadedCount && toldStagedCount_ && *loadedCount != *toldStagedCount_) {
        receiptsToTell_.count = true;
        receipts_->request();
    }
    if (loadedCount) {
        toldStagedCount_ = loadedCount;
    }
    // The editor is rewritten only when its text differs from the draft, because setPlainText()
    // resets the cursor and the undo history, which would disturb typing on every refresh. The
    // blocker keeps the replacement from being sent back to the store as if it were typed.
    const QString draft = qtText(store_->commitMessage());
    if (typedPlainText(*message_) != draft) {
        const QSignalBlocker blocker(message_);
        message_->setPlainText(draft);
    }
    message_->setAccessibleDescription(
        state.isSubmitting ? QStringLiteral("A new draft can be edited while the submitted commit finishes")
                           : QStringLiteral("Message for the next commit"));
    {
        // setChecked() emits toggled just as a click does, so without the blockers these lines
        // would write back to the store in the middle of a refresh.
        const QSignalBlocker amendBlocker(amend_);
        const QSignalBlocker pushBlocker(pushAfterCommit_);
        amend_->setChecked(store_->amend());
        pushAfterCommit_->setChecked(store_->pushAfterCommit());
    }
    // The status line shows one message by priority: a running submission, then a blocker, then
    // the reason the button is disabled, then the ready text. The review link below depends on the
    // blocker alone, so it can be visible while the line reports a submission.
    const std::optional<std::string> blocker = store_->commitBlocker();
    std::string status;
    if (state.isSubmitting) {
        status = state.submittedSummary.value_or("Committing submitted changes\u2026");
    } else if (blocker) {
        status = *blocker;
    } else {
        status = state.disabledReason.value_or("Ready to commit staged changes.");
    }
    status_->setText(qtText(status));
    status_->setToolTip(plainToolTip(status));
    // Both edges of a submission are noted, its start and its end, by comparing with the last
    // state seen. Refreshes in between, such as those for a changed status text, request nothing.
    if (state.isSubmitting != toldSubmitting_) {
        toldSubmitting_ = state.isSubmitting;
        receiptsToTell_.status = true;
        receipts_->request();
    }
    spinner_->setText(state.isSubmitting ? StatusMarks::busy() : QString());
    setHiddenFromAccessibility(*spinner_, !state.isSubmitting, QAccessible::ProgressBar);
    const auto& operation = store_->snapshot().operationContext;
    review_->setText(operation && operation->kind == RepositoryOperationKind::merge
                         ? QStringLiteral("Review Merge")
                         : QStringLiteral("Review Result Drafts"));
    // The link keeps its place while hidden, so the composer does not jump when a blocker appears.
    QSizePolicy keep = review_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    review_->setSizePolicy(keep);
    review_->setVisible(blocker.has_value());
    commit_->setText(literalTitle(state.primaryTitle));
    commit_->setEnabled(state.isEnabled());
    commit_->setToolTip(plainToolTip(state.disabledReason.value_or("Commit staged changes")));
    commit_->setAccessibleDescription(
        store_->pushAfterCommit() ? QStringLiteral("Commits staged changes, then pushes the current branch")
                                  : QStringLiteral("Commits staged changes"));
    identity_->refresh();
    // Runs last because the rows' size hints depend on the texts set above, and because
    // followExpansion() may have changed the preferred height without laying out the editor.
    layoutEditor();
}

} // namespace vandrel

#include "moc_WorkingCopyCommitComposer.cpp"
