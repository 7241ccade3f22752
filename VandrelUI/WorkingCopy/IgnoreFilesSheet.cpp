/*
 * Builds the dialog that adds an ignore rule and keeps it in step with a RepositoryIgnoreStore.
 * The constructor creates the widgets once and connects them, so that a control passes the user's
 * choice on to the store. refresh then reads the store and sets texts, visibility and enabled
 * states from it, both on the store's changed signal and after a choice. Cancel, Done, Escape and
 * closing the window all ask the store to dismiss, which leaves the decision there. The sheet
 * itself remembers only presentation: whether the file location is open and which error or result
 * it last showed.
 */
#include "VandrelUI/WorkingCopy/IgnoreFilesSheet.hpp"

#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/StatusMarks.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/RepositoryIgnoreStore.hpp"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace vandrel {
namespace {

// The values are the button ids in scope_, which the idClicked handler switches on.
enum Scope { fileScope = 0, folderScope = 1, extensionScope = 2 };

// QLabel detects rich text by itself, so without the plain format a file name or pattern that
// looks like HTML would be rendered as markup.
QLabel* plain(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The label starts empty and is filled by refresh; mouse selection lets the user copy paths and
// messages from it. A null name leaves the object name unset.
QLabel* selectable(QWidget* parent, bool monospaced, const char* name = nullptr) {
    auto* label = plain({}, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (monospaced) {
        label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    }
    if (name != nullptr) {
        label->setObjectName(QString::fromLatin1(name));
    }
    return label;
}

QLabel* semibold(const QString& text, QWidget* parent) {
    auto* label = plain(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = plain(text, parent);
    // A palette role instead of a fixed colour lets the caption follow a palette change.
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

// A titled section: the title in semibold above its content, spacing 6.
QVBoxLayout* section(const QString& title, QWidget* parent, QVBoxLayout* into) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(semibold(title, box));
    into->addWidget(box);
    // Belongs to box; the caller adds the content to it, below the title.
    return column;
}

// The folder as the sheet names it: its path and a trailing "/".
QString folderText(const RepositoryPath& folder) {
    // The folder src/lib is shown as src/lib/, and the slash is for display only, not part of the
    // path.
    return visibleName(folder.text()) + QLatin1Char('/');
}

} // namespace

// The store is kept by reference and must outlive the sheet. The widgets have to exist before the
// refresh at the end, which touches nearly all of them.
IgnoreFilesSheet::IgnoreFilesSheet(RepositoryIgnoreStore& store, QWidget* parent)
    : QDialog(parent), store_(store) {
    setObjectName(QStringLiteral("vandrel.ignore.sheet"));
    setWindowTitle(QStringLiteral("Ignore Files"));
    // Blocks the parent window only, so other windows of the program stay usable.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(560, 460);
    resize(680, 540);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* title = semibold(QStringLiteral("Ignore Files"), this);
    title->setContentsMargins(20, 0, 20, 0);
    title->setFixedHeight(44);
    layout->addWidget(title);
    auto* topDivider = new QFrame(this);
    topDivider->setFrameShape(QFrame::HLine);
    layout->addWidget(topDivider);

    body_ = new QScrollArea(this);
    body_->setObjectName(QStringLiteral("vandrel.ignore.body"));
    // The content takes the width of the view, so long texts wrap instead of running out to the
    // side.
    body_->setWidgetResizable(true);
    body_->setFrameShape(QFrame::NoFrame);
    // With the bar shown at all times the text width stays the same, so lines do not wrap anew
    // when the content grows past the view.
    body_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(body_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    // The outcome of a save, or the error of a preview or save: first, so that scrolling to the top
    // shows it.
    outcome_ = new QWidget(content);
    outcome_->setObjectName(QStringLiteral("vandrel.ignore.outcome"));
    auto* outcome = new QVBoxLayout(outcome_);
    outcome->setContentsMargins(0, 0, 0, 0);
    outcome->setSpacing(6);
    outcomeTitle_ = semibold({}, outcome_);
    outcomeTitle_->setObjectName(QStringLiteral("vandrel.ignore.outcomeTitle"));
    outcome->addWidget(outcomeTitle_);
    outcomeMessage_ = selectable(outcome_, false, "vandrel.ignore.outcomeMessage");
    outcome->addWidget(outcomeMessage_);
    column->addWidget(outcome_);
    // Never visible together with outcome_: refresh hides the error as soon as there is a result.
    error_ = new QWidget(content);
    error_->setObjectName(QStringLiteral("vandrel.ignore.error"));
    auto* error = new QVBoxLayout(error_);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(8);
    error->addWidget(semibold(QStringLiteral("\u26A0 Ignore rule needs attention"), error_));
    errorMessage_ = selectable(error_, false, "vandrel.ignore.errorMessage");
    error->addWidget(errorMessage_);
    errorRefresh_ = new QPushButton(QStringLiteral("Refresh Preview"), error_);
    errorRefresh_->setObjectName(QStringLiteral("vandrel.ignore.refresh"));
    // Push buttons in a QDialog are auto-default otherwise, and Return could then press this one.
    errorRefresh_->setAutoDefault(false);
    error->addWidget(errorRefresh_, 0, Qt::AlignLeft);
    column->addWidget(error_);

    file_ = selectable(content, false, "vandrel.ignore.file");
    section(QStringLiteral("Selected file"), content, column)->addWidget(file_);

    // Holds scope, folder and destination in one widget, so refresh can disable them all with a
    // single call.
    choices_ = new QWidget(content);
    auto* choices = new QVBoxLayout(choices_);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->setSpacing(20);
    QVBoxLayout* what = section(QStringLiteral("What to ignore"), choices_, choices);
    auto* scopes = new QWidget(choices_);
    scopes->setObjectName(QStringLiteral("vandrel.ignore.scope"));
    // The options are read as one group under its title.
    scopes->setAccessibleName(QStringLiteral("What to ignore"));
    setAccessibleRole(scopes, QAccessible::Grouping);
    auto* scopeColumn = new QVBoxLayout(scopes);
    scopeColumn->setContentsMargins(0, 0, 0, 0);
    scope_ = new QButtonGroup(this);
    fileScope_ = new QRadioButton(QStringLiteral("This file only"), scopes);
    fileScope_->setObjectName(QStringLiteral("vandrel.ignore.scope.file"));
    folderScope_ = new QRadioButton(QStringLiteral("Folder and its contents"), scopes);
    folderScope_->setObjectName(QStringLiteral("vandrel.ignore.scope.folder"));
    // Created without text, because its label names the file's extension, which refresh gets from
    // the store.
    extensionScope_ = new QRadioButton(scopes);
    extensionScope_->setObjectName(QStringLiteral("vandrel.ignore.scope.fileExtension"));
    scope_->addButton(fileScope_, fileScope);
    scope_->addButton(folderScope_, folderScope);
    scope_->addButton(extensionScope_, extensionScope);
    for (QRadioButton* button : {fileScope_, folderScope_, extensionScope_}) {
        scopeColumn->addWidget(button);
    }
    what->addWidget(scopes);
    extensionNote_ = captionLabel({}, choices_);
    extensionNote_->setObjectName(QStringLiteral("vandrel.ignore.extensionNote"));
    what->addWidget(extensionNote_);
    folderChoice_ = new QWidget(choices_);
    auto* folderColumn = new QVBoxLayout(folderChoice_);
    folderColumn->setContentsMargins(0, 0, 0, 0);
    folderColumn->setSpacing(6);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(plain(QStringLiteral("Folder"), folderChoice_));
    folder_ = new QComboBox(folderChoice_);
    folder_->setObjectName(QStringLiteral("vandrel.ignore.folder"));
    folder_->setAccessibleName(QStringLiteral("Folder"));
    nameComboBoxByItsAccessibleName(*folder_);
    folderRow->addWidget(folder_, 1);
    folderColumn->addLayout(folderRow);
    // Repeats the chosen folder in a label that wraps and can be selected, as a combo box has one
    // line and may cut a long path short.
    folderText_ = selectable(folderChoice_, true, "vandrel.ignore.folderText");
    folderColumn->addWidget(folderText_);
    folderColumn->addWidget(
        captionLabel(QStringLiteral("Applies to untracked contents of this folder, including subfolders."),
                     folderChoice_));
    what->addWidget(folderChoice_);
    QVBoxLayout* where = section(QStringLiteral("Save rule in"), choices_, choices);
    destination_ = new QComboBox(choices_);
    destination_->setObjectName(QStringLiteral("vandrel.ignore.destination"));
    // The order matters: index 0 means shared and index 1 local, both in the activated handler and
    // in refresh.
    destination_->addItem(QStringLiteral("Shared with the repository \u2014 .gitignore"));
    destination_->addItem(QStringLiteral("Only in this local repository \u2014 info/exclude"));
    destination_->setAccessibleName(QStringLiteral("Save rule in"));
    nameComboBoxByItsAccessibleName(*destination_);
    where->addWidget(destination_);
    destinationNote_ = captionLabel({}, choices_);
    destinationNote_->setObjectName(QStringLiteral("vandrel.ignore.destinationNote"));
    where->addWidget(destinationNote_);
    column->addWidget(choices_);

    QVBoxLayout* rule = section(QStringLiteral("Rule to add"), content, column);
    pattern_ = selectable(content, true, "vandrel.ignore.pattern");
    rule->addWidget(pattern_);
    alreadyPresent_ = captionLabel(
        QStringLiteral("This rule already exists. Vandrel will check its effect without adding a duplicate."),
        content);
    alreadyPresent_->setObjectName(QStringLiteral("vandrel.ignore.alreadyPresent"));
    rule->addWidget(alreadyPresent_);
    // Takes the place of pattern_: refresh shows one or the other, depending on whether there is a
    // preview.
    previewState_ = plain({}, content);
    previewState_->setObjectName(QStringLiteral("vandrel.ignore.previewState"));
    previewState_->setForegroundRole(QPalette::PlaceholderText);
    rule->addWidget(previewState_);
    rule->addWidget(captionLabel(
        QStringLiteral(
            "Files stay on disk. Nothing is staged or committed. Already tracked files are not affected."),
        content));

    // A disclosure: the arrow tells whether it is open, so the button never shows as pressed.
    locationGroup_ = new QWidget(content);
    auto* locationColumn = new QVBoxLayout(locationGroup_);
    locationColumn->setContentsMargins(0, 0, 0, 0);
    locationColumn->setSpacing(0);
    location_ = new QToolButton(locationGroup_);
    location_->setObjectName(QStringLiteral("vandrel.ignore.location"));
    location_->setText(QStringLiteral("Rule file location"));
    location_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    location_->setArrowType(Qt::RightArrow);
    location_->setAutoRaise(true);
    locationColumn->addWidget(location_, 0, Qt::AlignLeft);
    locationPath_ = selectable(locationGroup_, true, "vandrel.ignore.locationPath");
    locationPath_->setContentsMargins(0, 4, 0, 0);
    locationPath_->setVisible(false);
    locationColumn->addWidget(locationPath_);
    column->addWidget(locationGroup_);
    // Takes up spare height, so the sections stay together at the top of a tall sheet.
    column->addStretch(1);
    // QScrollArea needs the layout in place before the widget is set; from here on it owns
    // content.
    body_->setWidget(content);
    layout->addWidget(body_, 1);

    auto* bottomDivider = new QFrame(this);
    bottomDivider->setFrameShape(QFrame::HLine);
    layout->addWidget(bottomDivider);
    auto* footer = new QWidget(this);
    footer->setFixedHeight(56);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(8);
    activity_ = new QLabel(footer);
    activity_->setObjectName(QStringLiteral("vandrel.ignore.activity"));
    // The fixed size keeps the space when the glyph is cleared, so the status text beside it does
    // not jump.
    activity_->setFixedSize(16, 16);
    setHiddenFromAccessibility(*activity_, true, QAccessible::ProgressBar);
    status_ = plain({}, footer);
    status_->setObjectName(QStringLiteral("vandrel.ignore.status"));
    status_->setForegroundRole(QPalette::PlaceholderText);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), footer);
    cancel_->setObjectName(QStringLiteral("vandrel.ignore.cancel"));
    cancel_->setAutoDefault(false);
    // Gets its text in refresh, as it depends on whether the rule already exists.
    add_ = new QPushButton(footer);
    add_->setObjectName(QStringLiteral("vandrel.ignore.add"));
    // Drawn prominent but never the default button: not even with the keyboard on it does Return add
    // the rule.
    add_->setAutoDefault(false);
    done_ = new QPushButton(QStringLiteral("Done"), footer);
    done_->setObjectName(QStringLiteral("vandrel.ignore.done"));
    // Where no theme is found for the parent, both buttons keep the platform's look.
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        primaryActionButtonFill(add_, theme);
        primaryActionButtonStyle(done_, theme);
    }
    row->addWidget(activity_);
    row->addWidget(status_);
    row->addStretch(1);
    row->addWidget(cancel_);
    row->addWidget(add_);
    row->addWidget(done_);
    layout->addWidget(footer);

    // idClicked reports clicks only, so checking a button from refresh does not lead back here.
    connect(scope_, &QButtonGroup::idClicked, this, [this](int id) {
        switch (id) {
        case fileScope:
            store_.selectRule(IgnoreRule::file());
            break;
        case extensionScope:
            store_.selectRule(IgnoreRule::fileExtension());
            break;
        default:
            // The folder choice starts at the file's own folder.
            if (const std::vector<RepositoryPath> folders = store_.folderCandidates(); !folders.empty()) {
                store_.selectRule(IgnoreRule::folder(folders.front()));
            }
            break;
        }
        // A refused choice leaves the store's choice on screen.
        refresh();
    });
    // activated is sent when the user picks an item, also when it is the current one, and not when
    // refresh sets the index.
    connect(folder_, &QComboBox::activated, this, [this](int index) {
        // The list is fetched again, so the index is checked against the current candidates. An
        // index outside them selects nothing, and refresh then shows the store's choice.
        const std::vector<RepositoryPath> folders = store_.folderCandidates();
        if (index >= 0 && static_cast<std::size_t>(index) < folders.size()) {
            store_.selectRule(IgnoreRule::folder(folders[static_cast<std::size_t>(index)]));
        }
        refresh();
    });
    connect(destination_, &QComboBox::activated, this, [this](int index) {
        store_.selectDestination(index == 1 ? IgnoreDestination::local : IgnoreDestination::shared);
        refresh();
    });
    connect(location_, &QToolButton::clicked, this, [this] {
        // The store knows nothing of this switch and sends no signal for it, hence the direct
        // refresh.
        showsDestination_ = !showsDestination_;
        refresh();
    });
    // This handler and the three below do not refresh the sheet themselves; they rely on the
    // store's changed signal.
    connect(errorRefresh_, &QPushButton::clicked, this, [this] { store_.refreshPreview(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { store_.dismiss(); });
    connect(done_, &QPushButton::clicked, this, [this] { store_.dismiss(); });
    connect(add_, &QPushButton::clicked, this, [this] { store_.save(); });
    // Return and the keypad's Enter are different keys in Qt, so each needs a shortcut of its own.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // A disabled add_ sends no click, but the shortcut does not depend on that button, so
            // it has to ask canSave itself.
            if (store_.canSave()) {
                store_.save();
            }
        });
    }
    // With the sheet as receiver, the connection ends when the sheet is destroyed, even if the
    // store lives on.
    connect(&store_, &RepositoryIgnoreStore::changed, this, &IgnoreFilesSheet::refresh);
    // The first fill: until now labels are empty, and the outcome and error areas have not been
    // hidden.
    refresh();
}

// QDialog::reject is not called, so the sheet does not hide itself here; that is left to what
// follows from the store's dismissal.
void IgnoreFilesSheet::reject() {
    // Escape: the store refuses while the rule is being written.
    store_.dismiss();
}

void IgnoreFilesSheet::keyPressEvent(QKeyEvent* event) {
    // Return closes a shown result through "Done"; it never adds a rule, which takes Ctrl+Return.
    const bool plainReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                             event->modifiers() == Qt::NoModifier;
    // Accepting the key here keeps it from QDialog, which would look for a default button to
    // press. Once there is a result the key is passed on and reaches done_, which refresh has made
    // the default.
    if (plainReturn && !store_.result()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The window stays open for the moment and the close becomes a request to the store, so closing
// the window cannot bypass a refusal during a save.
void IgnoreFilesSheet::closeEvent(QCloseEvent* event) {
    event->ignore();
    reject();
}

// Can be called at any time and repeated, because it derives the widgets from the store's current
// state and changes nothing in the store. Signals of the choice controls are blocked while they
// are set, so an update is not taken for a user's choice.
void IgnoreFilesSheet::refresh() {
    const auto& result = store_.result();
    const auto& error = store_.errorMessage();
    const auto& preview = store_.preview();
    const bool saving = store_.isSaving();
    const bool loading = store_.isLoading();

    outcome_->setVisible(result.has_value());
    if (result) {
        // An existing line is checked, not written again: the heading must not claim a write.
        outcomeTitle_->setText(result->didAppend ? QStringLiteral("Rule saved")
                                                 : QStringLiteral("Rule checked"));
        // A result without a warning gets the general advice instead.
        outcomeMessage_->setText(
            qtText(result->warning.value_or("Review your ignore rules before continuing.")));
    }
    error_->setVisible(!result && error.has_value());
    errorMessage_->setText(error ? qtText(*error) : QString());
    // No further preview is offered while a check or a save is running.
    errorRefresh_->setEnabled(!loading && !saving);
    // A new error or result is scrolled into view; a cleared one leaves the position alone.
    if ((error && error != shownError_) || (result && !shownResult_)) {
        body_->verticalScrollBar()->setValue(0);
    }
    // Stored on each run, also when empty, so an error that was cleared and comes back counts as
    // new and is scrolled to again. The same error still on display is not.
    shownError_ = error;
    shownResult_ = result.has_value();

    file_->setText(store_.path() ? visibleName(store_.path()->text()) : QString());
    // Kept for the end of this function, where it begins the accessible name of the body.
    const QString fileSubject =
        nameSheetSubject(*file_, QStringLiteral("Selected file"), {file_->text()}, nullptr);
    // After a result the choices stay visible but fixed, as they describe the rule that was just
    // handled.
    choices_->setEnabled(!saving && !result);
    const std::vector<RepositoryPath> folders = store_.folderCandidates();
    const std::optional<std::string> extension = store_.candidateExtension();
    // A scope the file cannot use is not offered: no folder option without a candidate folder, and
    // no extension option without an extension.
    folderScope_->setVisible(!folders.empty());
    extensionScope_->setVisible(extension.has_value());
    if (extension) {
        // The dot is added here, so a candidate extension png is shown as .png.
        extensionScope_->setText(
            literalTitle("All " + isolatedNameText("." + *extension) + " files in this repository"));
    }
    const IgnoreRule& rule = store_.rule();
    // A rule that is neither for a folder nor for an extension is treated as one for the file
    // alone, which makes the file button the last case below.
    const auto* folderRule = std::get_if<IgnoreRule::Folder>(&rule.value);
    const bool byExtension = std::holds_alternative<IgnoreRule::FileExtension>(rule.value);
    {
        // Checking one button releases the others, since a button group is exclusive by default.
        const QSignalBlocker blocker(scope_);
        (folderRule != nullptr ? folderScope_ : byExtension ? extensionScope_ : fileScope_)->setChecked(true);
    }
    extensionNote_->setVisible(byExtension && extension.has_value());
    if (extension) {
        extensionNote_->setText(qtText("Matches names ending in " + isolatedNameText("." + *extension) +
                                       " at any depth, including folders with that suffix."));
    }
    folderChoice_->setVisible(folderRule != nullptr);
    {
        const QSignalBlocker blocker(folder_);
        // The box is filled anew on each refresh, in the order of folders. An item's index is
        // therefore its position in that list, which the activated handler relies on.
        folder_->clear();
        for (const RepositoryPath& candidate : folders) {
            folder_->addItem(folderText(candidate));
        }
        if (folderRule != nullptr) {
            const auto found = std::find(folders.begin(), folders.end(), folderRule->path);
            // The third candidate gives index 2. A folder that is not among the candidates gives
            // -1, which leaves the box without a selection while folderText_ still names the
            // folder.
            folder_->setCurrentIndex(found == folders.end() ? -1 : static_cast<int>(found - folders.begin()));
            folderText_->setText(folderText(folderRule->path));
        }
    }
    const bool local = store_.destination() == IgnoreDestination::local;
    {
        const QSignalBlocker blocker(destination_);
        destination_->setCurrentIndex(local ? 1 : 0);
    }
    destinationNote_->setText(
        local ? QStringLiteral("Not committed or pushed. Linked worktrees share these local rules.")
              : QStringLiteral("Commit .gitignore when you are ready to share this rule."));

    // Without a preview the label is only hidden and keeps its old text; the text is replaced
    // further down when a preview exists.
    pattern_->setVisible(preview.has_value());
    alreadyPresent_->setVisible(preview && preview->alreadyPresent);
    previewState_->setVisible(!preview);
    // There is no preview for one of two reasons: the check is still running, or nothing is
    // loading and none is available.
    previewState_->setText(loading ? QStringLiteral("Checking ignore file\u2026")
                                   : QStringLiteral("Preview unavailable"));
    // The rule file's path comes from the preview, so there is no location to open without one.
    locationGroup_->setVisible(preview.has_value());
    location_->setArrowType(showsDestination_ ? Qt::DownArrow : Qt::RightArrow);
    if (preview) {
        pattern_->setText(qtText(preview->pattern));
        locationPath_->setText(visibleName(preview->destinationURL.path()));
    }
    // The body, a Tab stop, reads the file and the rule a save adds.
    body_->setAccessibleName(
        preview ? fileSubject + QStringLiteral(", ") +
                      nameSheetSubject(*pattern_, QStringLiteral("Rule to add"), {pattern_->text()}, nullptr)
                : fileSubject);
    // showsDestination_ is kept while there is no preview, so a location that was open appears
    // again with the next one.
    locationPath_->setVisible(preview && showsDestination_);

    const bool busy = saving || loading;
    activity_->setText(busy ? StatusMarks::busy() : QString());
    // Saving takes precedence if the store is loading at the same time.
    status_->setText(saving    ? QStringLiteral("Adding rule\u2026")
                     : loading ? QStringLiteral("Checking\u2026")
                               : QString());
    // At rest the indicator is no element at all; at work it is read as a busy indicator of what runs,
    // never as its glyph.
    activity_->setAccessibleName(status_->text());
    setHiddenFromAccessibility(*activity_, !busy, QAccessible::ProgressBar);
    cancel_->setVisible(!result);
    // Matches the store, which refuses to be dismissed while the rule is being written.
    cancel_->setEnabled(!saving);
    add_->setVisible(!result);
    add_->setText(preview && preview->alreadyPresent ? QStringLiteral("Check Existing Rule")
                                                     : QStringLiteral("Add Ignore Rule"));
    // The button and the shortcut both follow canSave, so they cannot disagree on when a rule may
    // be added.
    add_->setEnabled(store_.canSave());
    done_->setVisible(result.has_value());
    // Cleared again when there is no result, so Done is the default button only while it is shown.
    done_->setDefault(result.has_value());
}

} // namespace vandrel

#include "moc_IgnoreFilesSheet.cpp"
