/*
 * Shows one quick action on a repository as a window-modal sheet, from reading the state through
 * review and running to its outcome. The constructor builds the widgets for every phase at once,
 * and render() then shows, hides and fills them from the store, which holds the state. Control
 * runs in a circle: the user's input calls a setter or command of the store, the store signals a
 * change, and render() runs again. Leaving goes through the dismiss callback, so the owner takes
 * the sheet down; hiding or destroying it closes the store.
 */
#include "VandrelUI/Library/Window/LibraryQuickActionSheet.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/StatusMarks.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Library/LibraryQuickActionStore.hpp"
#include "VandrelUI/Sync/RepositorySyncStore.hpp"
#include "VandrelUI/Sync/SyncSheetChrome.hpp"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

namespace SheetText = LibraryQuickActionSheetText;
using Phase = LibraryQuickActionStore::Phase;

constexpr int bodyPadding = 16;
constexpr int bodySpacing = 16;
// Factors on the label's own point size, so that small texts follow the system font: from 10
// points they give 8.5 and 9.5.
constexpr double captionScale = 0.85;
constexpr double calloutScale = 0.95;

QLabel* textLabel(const QString& text, QWidget* parent, double scale = 1.0, bool secondary = false,
                  bool selectable = false) {
    QLabel* label = plainTextLabel(text, parent, selectable);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    if (secondary) {
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

// A caption above a selectable monospaced value that wraps as far as it needs.
QWidget* labelledValue(std::string_view caption, QLabel*& value, QWidget* parent, QLabel** captionLabel = nullptr) {
    // `value` is an output: it is set to a label inside the returned box, which owns it, so it
    // must not be used after the box is gone.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    QLabel* title = textLabel(qtText(caption), box, captionScale, true);
    column->addWidget(title);
    if (captionLabel != nullptr) {
        *captionLabel = title;
    }
    value = plainTextLabel(QString(), box, true);
    value->setWordWrap(true);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size comes from the label's normal font rather than from the fixed font, which may have
    // another size of its own, so the value scales from the same base as its caption.
    font.setPointSizeF(value->font().pointSizeF() * calloutScale);
    value->setFont(font);
    column->addWidget(value);
    return box;
}

QPushButton* barButton(std::string_view title, const char* name, QWidget* parent) {
    auto* button = new QPushButton(literalTitle(title), parent);
    if (name != nullptr) {
        button->setObjectName(QString::fromLatin1(name));
    }
    // Push buttons in a QDialog are auto-default, and one with the focus would then take Return.
    // Switched off, Return is left to the button that render() makes the default.
    button->setAutoDefault(false);
    return button;
}

// render() runs on each change of the store; a label whose text stays the same is left alone,
// along with a selection the user made in it.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

// A choice of a box: what it shows and the value it stands for.
using Choice = std::pair<QString, QString>;

// Refills the box only when its choices changed, so that an update of the sheet keeps an open popup and
// its highlighted row; then shows the choice whose value is `selected`, the first when there is none.
void setChoices(QComboBox* box, const std::vector<Choice>& choices, const QString& selected) {
    // Both the shown text and the value are compared, since two choices may look alike and stand
    // for different values.
    bool same = box->count() == static_cast<int>(choices.size());
    for (int index = 0; same && index < box->count(); ++index) {
        same = box->itemText(index) == choices[static_cast<std::size_t>(index)].first &&
               box->itemData(index).toString() == choices[static_cast<std::size_t>(index)].second;
    }
    if (!same) {
        box->clear();
        for (const Choice& choice : choices) {
            box->addItem(choice.first, choice.second);
        }
    }
    // findData() gives -1 for a value that is not among the choices, which the max turns into 0.
    // The callers put their "choose" entry first, so a choice that has disappeared falls back to
    // it.
    const int index = std::max(0, box->findData(selected));
    if (box->currentIndex() != index) {
        box->setCurrentIndex(index);
    }
}

} // namespace

std::string_view libraryQuickActionSymbol(LibraryQuickAction action) {
    switch (action) {
    case LibraryQuickAction::fetch:
        return "arrow.down.circle";
    case LibraryQuickAction::pullMerge:
    case LibraryQuickAction::pullRebase:
        return "arrow.down.to.line";
    case LibraryQuickAction::push:
        return "arrow.up.to.line";
    case LibraryQuickAction::refresh:
        return "arrow.clockwise";
    }
    // Reached just by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new action is not handled.
    return "arrow.down.circle";
}

std::string_view libraryQuickActionReviewDescription(LibraryQuickAction action) {
    switch (action) {
    case LibraryQuickAction::fetch:
        return "Fetch downloads remote updates without changing your working files.";
    case LibraryQuickAction::pullMerge:
        return "Fetch the reviewed upstream branch, then merge it into the current branch. Conflicts will stay "
               "available for resolution.";
    case LibraryQuickAction::pullRebase:
        return "Fetch the reviewed upstream branch, then rebase the current branch. This choice applies only to "
               "this Pull.";
    case LibraryQuickAction::push:
        return "Push the current branch to this exact destination. A rejected push will not be forced.";
    case LibraryQuickAction::refresh:
        return "Refresh local status.";
    }
    return "";
}

// Makes one value of a remote and a branch, to be stored with an entry of the upstream box. Git
// names cannot contain NUL, so different pairs stay different; with a slash between them, remote
// "a" with branch "b/c" and remote "a/b" with branch "c" would both read "a/b/c".
std::string upstreamSelectionText(std::string_view remote, std::string_view branch) {
    std::string text(remote);
    text.push_back('\0');
    text.append(branch);
    return text;
}

// `store` must not be null: it is read at once and kept, shared, until the sheet is destroyed.
// Both callbacks may be empty, and their buttons then do nothing. Texts that depend on the action
// alone are set here once; what changes with the phase is left to render().
LibraryQuickActionSheet::LibraryQuickActionSheet(std::shared_ptr<LibraryQuickActionStore> store,
                                                 std::function<void()> dismiss, std::function<void()> openRepository,
                                                 QWidget* parent)
    : QDialog(parent), store_(std::move(store)), dismiss_(std::move(dismiss)),
      openRepository_(std::move(openRepository)) {
    setObjectName(QStringLiteral("vandrel.library.operation.sheet"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    const LibraryQuickAction action = store_->request().action;
    setWindowTitle(qtText(libraryQuickActionTitle(action)));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new SyncSheetHeader(qtText(libraryQuickActionTitle(action)), libraryQuickActionSymbol(action), this));
    layout->addWidget(makeDivider(this));

    // The sheet has a fixed size, so the body scrolls when long names, errors or wrapped values
    // need more height; header and button bar stay outside it and remain in view.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The keyboard stops on the scrolled body too: it is read as the sheet it holds.
    scroll->setAccessibleName(qtText(libraryQuickActionTitle(action)));
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(bodyPadding, bodyPadding, bodyPadding, bodyPadding);
    column->setSpacing(bodySpacing);

    auto* repository = new QWidget(body);
    auto* repositoryColumn = new QVBoxLayout(repository);
    repositoryColumn->setContentsMargins(0, 0, 0, 0);
    repositoryColumn->setSpacing(4);
    QLabel* name = textLabel(visibleName(store_->request().repositoryName), repository);
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    repositoryColumn->addWidget(name);
    QLabel* path =
        textLabel(visibleName(store_->request().url.fileSystemPath()), repository, captionScale, true, true);
    path->setObjectName(QStringLiteral("vandrel.library.operation.repository"));
    repositoryColumn->addWidget(path);
    column->addWidget(repository);

    // From here on the sections are added in the order they appear. Those kept in members start
    // without regard to the phase; the render() at the end of the constructor decides which are
    // shown.
    reading_ =
        textLabel(StatusMarks::search() + QLatin1Char(' ') + qtText(SheetText::reading), body, 1.0, true);
    column->addWidget(reading_);

    localBranch_ = labelledValue(SheetText::localBranch, localBranchValue_, body);
    column->addWidget(localBranch_);

    // Serves two cases: a fetch needs just the remote, while publishing a branch also needs the
    // name field below, which sits in its own widget so that it can be hidden separately.
    remoteChooser_ = new QWidget(body);
    auto* remoteColumn = new QVBoxLayout(remoteChooser_);
    remoteColumn->setContentsMargins(0, 0, 0, 0);
    remoteColumn->setSpacing(6);
    auto* remoteRow = new QHBoxLayout();
    remoteRow->addWidget(textLabel(qtText(SheetText::remote), remoteChooser_));
    remote_ = new QComboBox(remoteChooser_);
    remote_->setObjectName(QStringLiteral("vandrel.library.operation.remote"));
    remote_->setAccessibleName(qtText(SheetText::remote));
    remoteRow->addWidget(remote_, 1);
    remoteColumn->addLayout(remoteRow);
    publishing_ = new QWidget(remoteChooser_);
    auto* publishingColumn = new QVBoxLayout(publishing_);
    publishingColumn->setContentsMargins(0, 0, 0, 0);
    publishingColumn->setSpacing(4);
    branch_ = new QLineEdit(publishing_);
    branch_->setObjectName(QStringLiteral("vandrel.library.operation.branch"));
    branch_->setPlaceholderText(qtText(SheetText::remoteBranch));
    // A placeholder is no name: the field is read as what it asks for.
    branch_->setAccessibleName(qtText(SheetText::remoteBranch));
    publishingColumn->addWidget(branch_);
    publishingColumn->addWidget(textLabel(qtText(SheetText::publishNote), publishing_, captionScale, true));
    remoteColumn->addWidget(publishing_);
    column->addWidget(remoteChooser_);

    // One box picks the remote and the branch together, from branches that are already known;
    // chooseUpstream() takes the pair apart again.
    upstreamChooser_ = new QWidget(body);
    auto* upstreamColumn = new QVBoxLayout(upstreamChooser_);
    upstreamColumn->setContentsMargins(0, 0, 0, 0);
    upstreamColumn->setSpacing(4);
    auto* upstreamRow = new QHBoxLayout();
    upstreamRow->addWidget(textLabel(qtText(SheetText::upstreamBranch), upstreamChooser_));
    upstream_ = new QComboBox(upstreamChooser_);
    upstream_->setObjectName(QStringLiteral("vandrel.library.operation.upstream"));
    upstream_->setAccessibleName(qtText(SheetText::upstreamBranch));
    upstreamRow->addWidget(upstream_, 1);
    upstreamColumn->addLayout(upstreamRow);
    upstreamColumn->addWidget(textLabel(qtText(SheetText::upstreamNote), upstreamChooser_, captionScale, true));
    column->addWidget(upstreamChooser_);

    target_ = new QWidget(body);
    target_->setObjectName(QStringLiteral("vandrel.library.operation.target"));
    auto* targetColumn = new QVBoxLayout(target_);
    targetColumn->setContentsMargins(0, 0, 0, 0);
    targetColumn->setSpacing(8);
    // A fetch is aimed at a remote as a whole, so its target gets the remote's caption; the other
    // actions are aimed at one branch.
    targetColumn->addWidget(labelledValue(
        action == LibraryQuickAction::fetch ? SheetText::remote : SheetText::remoteBranch, targetValue_, target_,
        &targetLabel_));
    targetColumn->addWidget(labelledValue(SheetText::server, serverValue_, target_));
    localCommit_ = labelledValue(SheetText::localCommit, localCommitValue_, target_);
    targetColumn->addWidget(localCommit_);
    column->addWidget(target_);

    error_ = textLabel(QString(), body, calloutScale, false, true);
    error_->setObjectName(QStringLiteral("vandrel.library.operation.error"));
    column->addWidget(error_);
    description_ = textLabel(qtText(libraryQuickActionReviewDescription(action)), body, calloutScale, true);
    column->addWidget(description_);
    note_ = textLabel(QString(), body, captionScale, true);
    column->addWidget(note_);
    progress_ = textLabel(QString(), body, calloutScale);
    column->addWidget(progress_);
    waiting_ = textLabel(qtText(SheetText::pleaseWait), body, captionScale, true);
    column->addWidget(waiting_);
    completed_ = textLabel(QStringLiteral("\u2714 ") + qtText(SheetText::completed), body);
    completed_->setObjectName(QStringLiteral("vandrel.library.operation.completed"));
    // The theme is looked up from `parent` and may be missing; the label then keeps its normal
    // colour.
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        QPalette palette = completed_->palette();
        palette.setColor(QPalette::WindowText, theme->color(VandrelDesign::ColorRole::success));
        completed_->setPalette(palette);
    }
    column->addWidget(completed_);
    continueWorking_ = textLabel(qtText(SheetText::continueWorking), body, captionScale, true);
    column->addWidget(continueWorking_);
    attention_ = textLabel(qtText(SheetText::attentionNote), body, captionScale, true);
    column->addWidget(attention_);
    column->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    layout->addWidget(makeDivider(this));
    auto* bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Button);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 16, 16, 16);
    barRow->setSpacing(8);
    open_ = barButton(SheetText::openRepository, "vandrel.library.operation.open", bar);
    barRow->addWidget(open_);
    barRow->addStretch(1);
    retry_ = barButton(SheetText::reviewAgain, "vandrel.library.operation.retry", bar);
    barRow->addWidget(retry_);
    cancel_ = barButton(SheetText::cancel, nullptr, bar);
    barRow->addWidget(cancel_);
    done_ = barButton(SheetText::done, nullptr, bar);
    // Created without a title: render() sets it from the store, whose wording can change with the
    // state.
    confirm_ = barButton("", "vandrel.library.operation.confirm", bar);
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        primaryActionButtonStyle(done_, theme);
        primaryActionButtonStyle(confirm_, theme);
    }
    barRow->addWidget(done_);
    barRow->addWidget(confirm_);
    layout->addWidget(bar);

    connect(open_, &QPushButton::clicked, this, [this] {
        if (openRepository_) {
            openRepository_();
        }
    });
    connect(retry_, &QPushButton::clicked, this, [this] { store_->reviewAgain(); });
    // Goes through reject(), as Escape does in a QDialog, so that both obey the same rule while an
    // operation runs.
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(done_, &QPushButton::clicked, this, [this] {
        if (dismiss_) {
            dismiss_();
        }
    });
    connect(confirm_, &QPushButton::clicked, this, [this] { store_->confirm(); });
    // `activated` comes from a choice by the user, not from setCurrentIndex(), so the index that
    // render() sets is not sent back to the store. The value passed on is the entry's data, the
    // real name, not the text shown.
    connect(remote_, &QComboBox::activated, this, [this](int index) {
        if (!isRendering_) {
            store_->setRemoteName(remote_->itemData(index).toString().toStdString());
        }
    });
    // `textEdited` is not sent for setText(), so this needs no check of isRendering_: what
    // render() writes into the field does not return to the store as input.
    connect(branch_, &QLineEdit::textEdited, this,
            [this](const QString& text) { store_->setBranchName(text.toStdString()); });
    connect(upstream_, &QComboBox::activated, this, &LibraryQuickActionSheet::chooseUpstream);
    connect(store_.get(), &LibraryQuickActionStore::changed, this, &LibraryQuickActionSheet::render);
    // The first state is drawn by hand, since the store need not signal anything after the
    // connection is made.
    render();
}

LibraryQuickActionSheet::~LibraryQuickActionSheet() {
    // Others may share the store and keep it after the sheet is gone, so it is closed explicitly.
    // hideEvent() may have closed it before: close() has to bear being called twice.
    store_->close();
}

// Does not call QDialog::reject(), so the sheet never hides itself here; that is up to the owner
// in `dismiss_`. QDialog also sends Escape and the window's close button through this method, so
// neither ends the sheet while an operation is running.
void LibraryQuickActionSheet::reject() {
    if (store_->phase() == Phase::running) {
        return;
    }
    if (dismiss_) {
        dismiss_();
    }
}

void LibraryQuickActionSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // A hide the window system makes (the library window minimised) is no dismissal: the sheet comes back
    // with its window, and the review or the running operation's outcome with it.
    if (!event->spontaneous()) {
        store_->close();
    }
}

// Looks the chosen value up among the current options instead of splitting it, so the store gets
// names from a target that still exists. The "choose" entry has an empty value and matches none,
// as a target's value holds at least the NUL; the store then keeps what it had.
void LibraryQuickActionSheet::chooseUpstream(int index) {
    if (isRendering_) {
        return;
    }
    const std::string value = upstream_->itemData(index).toString().toStdString();
    if (!store_->sync()) {
        return;
    }
    for (const RemoteBranchTarget& target : store_->sync()->remoteBranchOptions("")) {
        if (upstreamSelectionText(target.remote.text(), target.branch.text()) == value) {
            store_->setRemoteName(target.remote.text());
            store_->setBranchName(target.branch.text());
            return;
        }
    }
}

// Sets the widgets from the store's present state alone, whatever was shown before, so it can run
// at any time and any number of times.
void LibraryQuickActionSheet::render() {
    // Held up to the last line, so that the boxes' handlers ignore what happens meanwhile. An
    // early return added in between would leave it set, and the user's choices would be ignored
    // from then on.
    isRendering_ = true;
    const LibraryQuickActionStore& store = *store_;
    const Phase phase = store.phase();
    const LibraryQuickAction action = store.request().action;
    const bool preparing = phase == Phase::preparing;

    reading_->setVisible(preparing);
    const std::optional<std::string> branchName = store.currentBranchName();
    localBranch_->setVisible(!preparing && branchName);
    setTextIfChanged(localBranchValue_, visibleName(branchName.value_or(std::string())));

    const bool review = phase == Phase::review;
    // The two choosers exclude each other: a fetch or a publish picks a remote, and another action
    // gets the upstream box if it still lacks a destination. A pull that has its destination shows
    // neither.
    const bool remotePath = action == LibraryQuickAction::fetch || store.isPublishing();
    remoteChooser_->setVisible(review && remotePath);
    publishing_->setVisible(store.isPublishing());
    upstreamChooser_->setVisible(review && !remotePath && store.requiresDestination());
    // isVisibleTo() tells whether the chooser would show once the sheet does. isVisible() would be
    // false in the constructor's render(), before the sheet is shown, and the box would open
    // empty.
    if (remoteChooser_->isVisibleTo(this)) {
        std::vector<Choice> remotes{{qtText(SheetText::chooseRemote), QString()}};
        if (store.snapshot()) {
            for (const GitRemote& remote : store.snapshot()->remotes) {
                // visibleName() is for the eye; the second text is the name itself, which goes to
                // the store.
                remotes.emplace_back(visibleName(remote.name), qtText(remote.name));
            }
        }
        setChoices(remote_, remotes, qtText(store.remoteName()));
        // setText() would move the cursor to the end, so the field is written just when it differs
        // from the store. What the user types has already reached the store and comes back equal.
        if (branch_->text() != qtText(store.branchName())) {
            branch_->setText(qtText(store.branchName()));
        }
    }
    if (upstreamChooser_->isVisibleTo(this)) {
        std::vector<Choice> upstreams{{qtText(SheetText::chooseRemoteBranch), QString()}};
        if (store.sync()) {
            for (const RemoteBranchTarget& target : store.sync()->remoteBranchOptions("")) {
                upstreams.emplace_back(
                    visibleName(target.id()),
                    qtText(upstreamSelectionText(target.remote.text(), target.branch.text())));
            }
        }
        // With nothing chosen, the "choose" entry is asked for by its own empty value. If just one
        // of the names is set, the combined value matches no entry and setChoices() falls back to
        // the same one.
        const bool unchosen = store.remoteName().empty() && store.branchName().empty();
        setChoices(upstream_, upstreams,
                   unchosen ? QString()
                            : qtText(upstreamSelectionText(store.remoteName(), store.branchName())));
    }

    const std::optional<LibrarySyncPreview>& preview = store.preview();
    // Without a preview the section is hidden and its labels keep their old texts, which are
    // replaced before it shows again.
    target_->setVisible(!preparing && preview);
    if (preview) {
        // Remote "origin" with reference "refs/heads/main" reads "origin:refs/heads/main"; without
        // a reference it is "origin" alone.
        const std::string destination = preview->remoteReference
                                            ? preview->remote.text() + ":" + preview->remoteReference->text()
                                            : preview->remote.text();
        setTextIfChanged(targetValue_, visibleName(destination));
        setTextIfChanged(serverValue_, visibleName(preview->redactedEndpoint));
        // A fetch sends no commit, so the row stays away even if the preview carries one.
        const bool showsCommit = action != LibraryQuickAction::fetch && preview->localObjectID;
        localCommit_->setVisible(showsCommit);
        if (showsCommit) {
            setTextIfChanged(localCommitValue_, qtText(preview->localObjectID->text()));
        }
    }

    // Not tied to a failed operation: an error found during review shows as well, next to the
    // choosers that may put it right.
    const bool showsError = !preparing && store.errorMessage();
    error_->setVisible(showsError);
    if (showsError) {
        const QString symbol = store.hasConflicts() ? QString(StatusMarks::branch() + QLatin1Char(' '))
                                                    : QStringLiteral("\u26A0 ");
        setTextIfChanged(error_, symbol + qtText(*store.errorMessage()));
    }
    description_->setVisible(review);
    QString note;
    // The note says why there is nothing to confirm yet. A check in progress comes first. With
    // neither preview nor error, it asks for a destination if the user can choose one, and
    // otherwise says that there is none. With an error it stays empty, as the error label already
    // gives the reason.
    if (review) {
        if (store.isPreparingPreview()) {
            note = qtText(SheetText::checkingDestination);
        } else if (!preview && !store.errorMessage()) {
            note = qtText(store.requiresDestination() || action == LibraryQuickAction::fetch
                              ? SheetText::chooseValidDestination
                              : SheetText::destinationUnavailable);
        }
    }
    note_->setVisible(!note.isEmpty());
    setTextIfChanged(note_, note);
    const bool running = phase == Phase::running;
    progress_->setVisible(running);
    waiting_->setVisible(running);
    if (running) {
        // The store may have no progress to report yet; a general text stands in until it does.
        setTextIfChanged(progress_, qtText(store.progressMessage().value_or(std::string(SheetText::working))));
    }
    completed_->setVisible(phase == Phase::completed);
    continueWorking_->setVisible(phase == Phase::completed);
    attention_->setVisible(phase == Phase::failed && store.needsRepositoryAttention());

    const bool ended = phase == Phase::completed || phase == Phase::failed;
    open_->setVisible(ended);
    // Never shown together with the attention note: a failure that left the repository needing
    // attention points to opening it rather than to another review. A closed store gets no retry
    // either.
    retry_->setVisible(phase == Phase::failed && !store.needsRepositoryAttention() && !store.isClosed());
    done_->setVisible(ended);
    cancel_->setVisible(!ended);
    // Cancel stays in place but is disabled during a run, in step with reject(), which ignores the
    // request then.
    cancel_->setEnabled(!running);
    confirm_->setVisible(!ended);
    confirm_->setText(literalTitle(store.confirmTitle()));
    // The store alone decides whether the action may start; the sheet does not repeat its
    // conditions.
    confirm_->setEnabled(store.canConfirm());
    // Return presses Done once it shows, the confirm button before.
    done_->setDefault(ended);
    confirm_->setDefault(!ended);
    isRendering_ = false;
}

} // namespace vandrel

#include "moc_LibraryQuickActionSheet.cpp"
