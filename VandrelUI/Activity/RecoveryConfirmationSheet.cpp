/*
 * Words and shows the modal sheet that confirms restoring one recorded activity. The functions in
 * RecoveryTexts turn a record, a restore plan or an error message into text and hold no state. The
 * dialog lays out the record's fixed facts once, starts the store's preflight, and from then on
 * draws whatever can change through refresh(). Confirming hands the restore to the store, which is
 * the state both sides share: while it is recovering, both buttons are disabled and the sheet
 * refuses to close. refresh() has to run after the store changes for the sheet to show it.
 */
#include "VandrelUI/Activity/RecoveryConfirmationSheet.hpp"

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelUI/Activity/ActivityRecoveryStore.hpp"
#include "VandrelUI/Conflict/ConflictDraftGuards.hpp"
#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/ScaledFonts.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/ElidingLabel.hpp"

#include <QClipboard>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace vandrel {

namespace RecoveryTexts {

namespace {

// The full identifier, or a phrase that still reads well inside a sentence when none was recorded.
std::string objectText(const std::optional<GitObjectID>& id, std::string_view absent) {
    return id ? id->rawValue.str() : std::string(absent);
}

// Both sides are lowered by the same default locale before the search, so the case of either
// argument is irrelevant. An empty word matches any text.
bool containsIgnoringCase(std::string_view text, std::string_view word) {
    const QLocale locale;
    return locale.toLower(qtText(text)).contains(locale.toLower(qtText(word)));
}

} // namespace

// No title means that no restore is offered. That covers a record without an artifact, one whose
// artifact is no longer available, and a kind without a case below. The ellipsis marks a command
// that asks for confirmation first.
std::optional<std::string> restoreActionTitle(const RepositoryActivityRecord& record) {
    if (!record.recovery || record.recovery->availability != RecoveryArtifactAvailability::available) {
        return std::nullopt;
    }
    using enum RecoveryArtifactKind;
    switch (record.recovery->kind) {
    case trackedDiscard:
        return "Restore Discarded Changes\u2026";
    case hardReset:
        return "Restore Pre-Reset State\u2026";
    case deletedBranch:
        return "Restore Branch\u2026";
    case deletedTag:
        return "Restore Tag\u2026";
    case deletedStash:
        return "Restore Stash\u2026";
    case retainedObject:
        return "Create Recovery Branch\u2026";
    default:
        return std::nullopt;
    }
}

// Unlike restoreActionTitle(), this ignores availability and gives a title for any record, because
// the sheet needs one for its window, its heading and its confirm button. The kinds listed in both
// switches use the same words apart from the ellipsis, so a new kind needs a case in each.
std::string sheetTitle(const RepositoryActivityRecord& record) {
    if (!record.recovery) {
        return "Restore Changes";
    }
    using enum RecoveryArtifactKind;
    switch (record.recovery->kind) {
    case trackedDiscard:
        return "Restore Discarded Changes";
    case hardReset:
        return "Restore Pre-Reset State";
    case deletedBranch:
        return "Restore Branch";
    case deletedTag:
        return "Restore Tag";
    case deletedStash:
        return "Restore Stash";
    case retainedObject:
        return "Create Recovery Branch";
    default:
        return "Restore Changes";
    }
}

// `repositoryPath` is a parameter because the repository may have been located somewhere other
// than the recorded path; refresh() passes the path in force. Missing names and identifiers become
// phrases, so the sentence stays whole for an incomplete record.
std::string consequenceSentence(const RepositoryActivityRecord& record, std::string_view repositoryPath) {
    const std::string reference = record.referenceName ? isolatedNameText(record.referenceName->rawValue())
                                                       : std::string("the recorded reference");
    const std::string before = objectText(record.beforeObjectID, "the recorded before object");
    const std::string after = objectText(record.afterObjectID, "the recorded after object");
    // An empty optional compares unequal to every kind, so a record without an artifact falls
    // through to the last sentence, and each branch below may read `record.recovery` without
    // testing it again.
    const std::optional<RecoveryArtifactKind> kind =
        record.recovery ? std::optional(record.recovery->kind) : std::nullopt;
    using enum RecoveryArtifactKind;
    // Has to come before the plain trackedDiscard test: a discard recorded with a manifest is
    // restored file by file, one without it by applying a patch, and the general test would catch
    // both.
    if (kind == trackedDiscard && std::ranges::any_of(record.recovery->components, [](const auto& component) {
            return component.kind == RecoveryArtifactComponentKind::manifest;
        })) {
        return "Put back the recorded staged entries and working files in " +
               isolatedNameText(repositoryPath) +
               " exactly as they were before they were discarded, after verifying their checksums. A file "
               "changed since is left as it is.";
    }
    if (kind == trackedDiscard) {
        return "Apply only the recorded tracked working-copy patch to " + isolatedNameText(repositoryPath) +
               " after verifying its checksum and applicability.";
    }
    // The restore runs against the recorded direction. If the reset went from object A (before) to
    // object B (after), the sentence says that the reference moves from exactly B back to A.
    if (kind == hardReset) {
        return "Move " + reference + " from exactly " + after + " back to " + before +
               ", then restore the recorded Index and Worktree patches. If any check differs, Vandrel stops "
               "without weakening the preflight.";
    }
    if (kind == deletedBranch) {
        return "Recreate " + reference + " at exactly " + before + " only if that reference is still absent.";
    }
    if (kind == deletedTag) {
        return "Recreate " + reference + " at exactly " + before + " only if that tag is still absent.";
    }
    if (kind == deletedStash) {
        return "Restore the recorded stash object " + before + " without applying it to the working copy.";
    }
    if (kind == retainedObject) {
        return "Create the named recovery branch at exactly " + before + "; no checkout is performed.";
    }
    return "Use only the recorded recovery components shown above after exact validation.";
}

// For two written paths and one changed path the text is "Writes 2 files:" and the two names, a
// blank line, then "Leaves 1 file as it is, changed since:" and its name. A plan with neither
// gives an empty string.
std::string restoredFilesText(const RecoveryRestorePlan& plan) {
    const auto names = [](const std::vector<RepositoryPath>& paths) {
        std::string text;
        for (const RepositoryPath& path : paths) {
            // The line break goes before each name, so the list starts under its heading and
            // leaves no empty line at its end.
            text += "\n" + visibleName(path.text()).toStdString();
        }
        return text;
    };
    std::string text;
    if (!plan.writtenPaths.empty()) {
        text = "Writes " + std::to_string(plan.writtenPaths.size()) +
               (plan.writtenPaths.size() == 1 ? " file:" : " files:") + names(plan.writtenPaths);
    }
    if (!plan.changedPaths.empty()) {
        // The blank line separates the two parts and is left out when nothing is written. The
        // std::string wrapper is needed because two character pointers cannot be added.
        text += std::string(text.empty() ? "" : "\n\n") + "Leaves " +
                std::to_string(plan.changedPaths.size()) +
                (plan.changedPaths.size() == 1 ? " file as it is" : " files as they are") +
                ", changed since:" + names(plan.changedPaths);
    }
    return text;
}

std::string componentLabel(RecoveryArtifactComponentKind kind) {
    using enum RecoveryArtifactComponentKind;
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later. The empty return is reached only by a value outside the listed ones.
    switch (kind) {
    case worktreeFile:
        return "Original working file \u00B7 inspect only";
    case trackedPatch:
        return "Tracked working-copy patch";
    case indexPatch:
        return "Index \u00B7 staged changes";
    case worktreePatch:
        return "Worktree \u00B7 unstaged changes";
    case trashItem:
        return "System Trash item";
    case retainedReference:
        return "Retained Git object";
    case manifest:
        return "Recovery manifest";
    case legacyPatch:
        return "Legacy patch \u00B7 inspect only";
    }
    return {};
}

// Named after the object the branch will point at, when that is known. Otherwise the first eight
// characters of the record's identifier stand in: an identifier text starting "1b9d6bcd-bbfd"
// gives "recovery/1b9d6bcd".
std::string defaultRecoveryBranchName(const RepositoryActivityRecord& record) {
    if (record.beforeObjectID) {
        return "recovery/" + record.beforeObjectID->abbreviated();
    }
    return "recovery/" + record.id.text().substr(0, 8);
}

// The decision rests on the wording of the message, so rewording an error to drop both "locate"
// and "not available" also takes the Locate Repository button away. The kind is tested first, and
// a record without an artifact never gets the button.
bool offersLocateRepository(const RepositoryActivityRecord& record, std::string_view message) {
    return record.recovery && isLocatableRecoveryKind(record.recovery->kind) &&
           (containsIgnoringCase(message, "locate") || containsIgnoringCase(message, "not available"));
}

} // namespace RecoveryTexts

namespace {

// The caption size, as the record detail's captions.
constexpr qreal captionScale = 0.85;

// Wraps because the sheet has a fixed width and its body does not scroll sideways.
QLabel* sheetMonospaced(const QString& text, QWidget* parent) {
    QLabel* label = plainTextLabel(text, parent, true);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setWordWrap(true);
    return label;
}

// A plain frame draws a flat line in the widget's foreground role, which is why setting that role
// to Mid is enough to colour it.
QFrame* sheetDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Replaces whatever the clipboard held with the text alone.
void copySheetText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

// The sheet keeps calling `store` for as long as it lives, so the store must outlive it.
// `branchName` is used only for a retained object, and `locateRepository` may be empty, which
// hides its button. `record` is moved from in the initialiser list, so the body has to read
// `record_`.
RecoveryConfirmationSheet::RecoveryConfirmationSheet(ActivityRecoveryStore& store,
                                                     RepositoryActivityRecord record, std::string branchName,
                                                     std::function<void()> locateRepository, QWidget* parent)
    : QDialog(parent), store_(store), record_(std::move(record)),
      locateRepository_(std::move(locateRepository)) {
    setObjectName(QStringLiteral("vandrel.activity.sheet"));
    setWindowModality(Qt::WindowModal);
    // The size does not follow the content. The header and footer keep their own heights and the
    // scroll area between them takes the rest, so a long component or file list scrolls while the
    // buttons stay in view.
    setFixedSize(sheetWidth, sheetHeight);
    const QString title = qtText(RecoveryTexts::sheetTitle(record_));
    setWindowTitle(title);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(56);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    headerRow->setSpacing(8);
    // The title after its symbol, a turn back; the symbol is a decoration.
    symbol_ = new QLabel(header);
    symbol_->setObjectName(QStringLiteral("vandrel.activity.sheet.symbol"));
    setHiddenFromAccessibility(*symbol_, true);
    headerRow->addWidget(symbol_);
    heading_ = plainTextLabel(title, header);
    heading_->setObjectName(QStringLiteral("vandrel.activity.sheet.title"));
    QFont headingFont = heading_->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    headingFont.setWeight(QFont::DemiBold);
    heading_->setFont(headingFont);
    headerRow->addWidget(heading_);
    // Runs after the heading has its final font, since the symbol is sized from that font's
    // height.
    drawSymbol();
    headerRow->addStretch();
    column->addWidget(header);
    column->addWidget(sheetDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* form = new QFormLayout(body);
    form->setContentsMargins(16, 12, 16, 12);
    // A field too wide to sit beside its label moves to the line below it.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    // One line, cut in its middle when too long, so that the folder's name at the end stays in view;
    // `text()` and the tool tip keep the whole path.
    repository_ = new ElidingLabel(body);
    repository_->setObjectName(QStringLiteral("vandrel.activity.sheet.repository"));
    form->addRow(QStringLiteral("Repository"), repository_);
    // This row is always present, with a dash when no object was recorded, while the reference and
    // the object after it get a row only when the record has them.
    form->addRow(QStringLiteral("Recorded before"),
                 sheetMonospaced(record_.beforeObjectID ? qtText(record_.beforeObjectID->rawValue.view())
                                                        : QStringLiteral("\u2014"),
                                 body));
    if (record_.referenceName) {
        form->addRow(QStringLiteral("Reference"),
                     sheetMonospaced(visibleName(record_.referenceName->rawValue()), body));
    }
    if (record_.afterObjectID) {
        form->addRow(QStringLiteral("Recorded after"),
                     sheetMonospaced(qtText(record_.afterObjectID->rawValue.view()), body));
    }
    // The branch field exists only for this kind. canConfirm() and refresh() rely on that and take
    // a null `branch_` to mean that no name is needed.
    if (record_.recovery && record_.recovery->kind == RecoveryArtifactKind::retainedObject) {
        branch_ = new QLineEdit(qtText(branchName), body);
        branch_->setObjectName(QStringLiteral("vandrel.activity.sheet.branch"));
        branch_->setAccessibleName(QStringLiteral("Recovery branch"));
        form->addRow(QStringLiteral("Recovery branch"), branch_);
        branchReason_ = plainTextLabel(qtText(RecoveryTexts::invalidBranchName), body);
        branchReason_->setObjectName(QStringLiteral("vandrel.activity.sheet.branchReason"));
        form->addRow(QString(), branchReason_);
        // Connected after the field has its initial text. refresh() uses widgets made further down
        // without testing them, so it must not run before the whole sheet is built.
        connect(branch_, &QLineEdit::textChanged, this, &RecoveryConfirmationSheet::refresh);
    }
    auto* componentsTitle = new QLabel(QStringLiteral("Recovery components"), body);
    componentsTitle->setFont([&] {
        QFont font = componentsTitle->font();
        font.setWeight(QFont::DemiBold);
        return font;
    }());
    form->addRow(componentsTitle);
    if (record_.recovery) {
        for (const RecoveryArtifactComponent& component : record_.recovery->components) {
            // Sizes use powers of 1000 with one decimal, so 1500 bytes read as 1.5 kB in an
            // English locale. A component without a recorded size is shown as zero bytes.
            auto* size = new QLabel(
                QLocale().formattedDataSize(component.byteCount.value_or(0), 1, QLocale::DataSizeSIFormat),
                body);
            size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // A discard's working files are what its restore writes back, not copies kept to inspect.
            const bool restoresFile = record_.recovery->kind == RecoveryArtifactKind::trackedDiscard &&
                                      component.kind == RecoveryArtifactComponentKind::worktreeFile;
            form->addRow(restoresFile ? QStringLiteral("Discarded working file")
                                      : qtText(RecoveryTexts::componentLabel(component.kind)),
                         size);
        }
    }
    auto* consequenceTitle = new QLabel(QStringLiteral("Exact consequence"), body);
    consequenceTitle->setFont(componentsTitle->font());
    form->addRow(consequenceTitle);
    consequence_ = plainTextLabel({}, body, true);
    consequence_->setObjectName(QStringLiteral("vandrel.activity.sheet.consequence"));
    consequence_->setWordWrap(true);
    // The callout size, 12 to the body's 13.
    consequence_->setFont(scaledWidgetFont(consequence_, 12.0 / 13.0));
    form->addRow(consequence_);
    // The files the restore writes and those it leaves, once the preflight has read them.
    files_ = plainTextLabel({}, body, true);
    files_->setObjectName(QStringLiteral("vandrel.activity.sheet.files"));
    files_->setWordWrap(true);
    // The row starts empty; refresh() fills it and shows it only while the store holds a plan.
    form->addRow(files_);
    QLabel* note = plainTextLabel(qtText(RecoveryTexts::note), body);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    note->setFont(scaledWidgetFont(note, captionScale));
    form->addRow(note);

    // The section is built once and its row is shown or hidden by refresh(), so its buttons and
    // their connections last as long as the sheet.
    failure_ = new QWidget(body);
    failure_->setObjectName(QStringLiteral("vandrel.activity.sheet.failure"));
    auto* failureColumn = new QVBoxLayout(failure_);
    failureColumn->setContentsMargins(0, 8, 0, 0);
    auto* failureTitle = new QLabel(QStringLiteral("Preflight failed"), failure_);
    failureTitle->setFont(componentsTitle->font());
    failureColumn->addWidget(failureTitle);
    failureMessage_ = sheetMonospaced({}, failure_);
    failureMessage_->setObjectName(QStringLiteral("vandrel.activity.sheet.failureMessage"));
    failureMessage_->setFont(monospacedWidgetFont(failureMessage_, captionScale));
    failureColumn->addWidget(failureMessage_);
    auto* failureButtons = new QHBoxLayout;
    auto* copyError = new QPushButton(QStringLiteral("Copy Error"), failure_);
    copyError->setFlat(true);
    copyError->setObjectName(QStringLiteral("vandrel.activity.sheet.copyError"));
    // The message the failure section shows, as the store holds it.
    connect(copyError, &QPushButton::clicked, this, [this] {
        // The same choice as in refresh(): a failed restore takes precedence over a preflight
        // refusal. It is made at the click rather than captured earlier, so the copy follows the
        // store's current error.
        const std::optional<std::string>& error =
            store_.recoveryError() ? store_.recoveryError() : store_.preflightRefusal();
        if (error) {
            copySheetText(qtText(*error));
        }
    });
    failureButtons->addWidget(copyError);
    locate_ = new QPushButton(QStringLiteral("Locate Repository\u2026"), failure_);
    locate_->setObjectName(QStringLiteral("vandrel.activity.sheet.locate"));
    locate_->setFlat(true);
    connect(locate_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws, hence the test even though refresh() hides the
        // button in that case.
        if (locateRepository_) {
            locateRepository_();
        }
    });
    failureButtons->addWidget(locate_);
    failureButtons->addStretch();
    failureColumn->addLayout(failureButtons);
    form->addRow(failure_);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    column->addWidget(sheetDivider(this));

    auto* footer = new QWidget(this);
    footer->setFixedHeight(56);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 0, 16, 0);
    progress_ = new QProgressBar(footer);
    // An empty range turns the bar into a busy indicator, as the store's work is shown without a
    // measure of progress.
    progress_->setRange(0, 0);
    progress_->setFixedSize(14, 14);
    progress_->setTextVisible(false);
    footerRow->addWidget(progress_);
    status_ = plainTextLabel({}, footer);
    status_->setObjectName(QStringLiteral("vandrel.activity.sheet.status"));
    status_->setFont(scaledWidgetFont(status_, captionScale));
    footerRow->addWidget(status_, 1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), footer);
    cancel_->setObjectName(QStringLiteral("vandrel.activity.sheet.cancel"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return would press this
    // one while it has the focus.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    footerRow->addWidget(cancel_);
    confirm_ = new QPushButton(literalTitle(title), footer);
    confirm_->setObjectName(QStringLiteral("vandrel.activity.sheet.confirm"));
    // Without a theme above the parent the button keeps its ordinary look and works the same.
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        primaryActionButtonStyle(confirm_, theme);
    }
    // Return never confirms a restore.
    confirm_->setAutoDefault(false);
    confirm_->setDefault(false);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        // The enabled state dates from the last refresh(), and the store may have moved on since.
        // Asking again at the click keeps a second restore from starting while one is running.
        if (!canConfirm()) {
            return;
        }
        const bool namesBranch =
            record_.recovery && record_.recovery->kind == RecoveryArtifactKind::retainedObject;
        // Only a retained object is restored under a name typed here. For the other kinds the
        // store gets no name, and the reference comes from the record.
        store_.recover(namesBranch && branch_ != nullptr ? std::optional(branch_->text().toStdString())
                                                         : std::nullopt);
    });
    footerRow->addWidget(confirm_);
    column->addWidget(footer);

    // While the sheet is up, an update must not relaunch the application under it.
    draft_ = new ApplicationUpdateDraftAttachment(
        this, [sheet = QPointer<RecoveryConfirmationSheet>(this)] { return sheet && sheet->isVisible(); });
    // The restore is checked before it can be confirmed: a branch that exists again is named at once.
    store_.preflightSelectedRecord();
    // The first refresh comes after the preflight has been requested, so the sheet opens with the
    // store's state from after that call, and after every widget it touches exists.
    refresh();
    // The keyboard starts in the branch name when there is one to type, else on Cancel: the confirm
    // button is disabled until the preflight has run, and a disabled control takes no focus.
    (branch_ != nullptr ? static_cast<QWidget*>(branch_) : cancel_)->setFocus(Qt::OtherFocusReason);
}

RecoveryConfirmationSheet::~RecoveryConfirmationSheet() = default;

// The store decides first: no restore may be running and it must allow the confirmation. A sheet
// with a branch field also needs text that parses as a branch name, so an allowed restore stays
// disabled while the name is invalid.
bool RecoveryConfirmationSheet::canConfirm() const {
    if (store_.isRecovering() || !store_.mayConfirmRecovery()) {
        return false;
    }
    if (branch_ != nullptr) {
        return GitBranchName::make(branch_->text().toStdString()).has_value();
    }
    return true;
}

// Reads everything from the store, the branch field and the record again and keeps nothing between
// calls, so it can be called after any change and as often as needed.
void RecoveryConfirmationSheet::refresh() {
    const std::optional<FileURL> located = store_.recoveryRepositoryOverrideURL();
    std::string path = located ? located->path() : record_.repository.canonicalPath;
    // Only a located path is trimmed; the recorded one is shown as it is. "/work/repo/" becomes
    // "/work/repo", and the size test keeps "/" from becoming empty.
    while (located && path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    repository_->setText(visibleName(path));
    repository_->setToolTip(plainToolTip(visibleName(path)));
    consequence_->setText(qtText(RecoveryTexts::consequenceSentence(record_, path)));
    const std::optional<RecoveryRestorePlan>& plan = store_.restorePlan();
    const QString files = plan ? qtText(RecoveryTexts::restoredFilesText(*plan)) : QString();
    // An unchanged list is left alone, so repeated refreshes do not set a long text again.
    if (files != files_->text()) {
        files_->setText(files);
    }
    // Hiding goes through the form because it then drops the whole row with its spacing. This
    // needs the label to stay a direct child of the widget that owns the form layout.
    if (auto* form = qobject_cast<QFormLayout*>(files_->parentWidget()->layout())) {
        form->setRowVisible(files_, plan.has_value());
    }
    if (branchReason_ != nullptr) {
        // Uses the same parse as canConfirm(), so the reason is on view exactly when the name is
        // what keeps the button disabled.
        branchReason_->setVisible(!GitBranchName::make(branch_->text().toStdString()));
    }
    const bool recovering = store_.isRecovering();
    // A running restore outranks a preflight. Both show the progress bar and the same status text,
    // but only the restore locks Cancel.
    const bool checking = !recovering && store_.isPreflighting();
    const std::optional<std::string>& error =
        store_.recoveryError() ? store_.recoveryError() : store_.preflightRefusal();
    if (auto* form = qobject_cast<QFormLayout*>(failure_->parentWidget()->layout())) {
        form->setRowVisible(failure_, error.has_value());
    }
    // Without an error the old message stays in its label, unseen because the row is hidden.
    if (error) {
        failureMessage_->setText(qtText(*error));
        // Needs both a callback to run and an error that locating the repository could answer.
        locate_->setVisible(locateRepository_ && RecoveryTexts::offersLocateRepository(record_, *error));
    }
    progress_->setVisible(recovering || checking);
    QPalette statusPalette = status_->palette();
    // Work in progress comes before an error, and an error before the ready text. If an error is
    // still set while the store is checking again, its section stays visible but the status line
    // says that verification is under way.
    if (recovering || checking) {
        status_->setText(qtText(RecoveryTexts::verifying));
        statusPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    } else if (error) {
        // Tells a failure that may have left the repository altered from one that left it
        // untouched. Every other failure kind, and a refusal by the preflight, gets the second
        // text.
        const bool mayHaveChanged =
            store_.recoveryFailureKind() == ActivityRecoveryStore::RecoveryFailureKind::mayHaveChanged;
        status_->setText(
            qtText(mayHaveChanged ? RecoveryTexts::mayHaveChanged : RecoveryTexts::nothingChanged));
        statusPalette.setColor(QPalette::WindowText,
                               VandrelDesign::resolvedColor("VandrelError",
                                                            VandrelAppearance::fromPalette(palette()),
                                                            QColor(0xff, 0x3b, 0x30)));
    } else {
        status_->setText(qtText(RecoveryTexts::ready));
        statusPalette.setColor(QPalette::WindowText,
                               VandrelDesign::color(VandrelDesign::ColorRole::textSecondary,
                                                    VandrelAppearance::fromPalette(palette())));
    }
    // The colours were set on a copy of the label's palette and take effect only here.
    status_->setPalette(statusPalette);
    // Cancel is locked for the same state in which done() and closeEvent() refuse, so the button
    // never looks usable while it would do nothing.
    cancel_->setEnabled(!recovering);
    confirm_->setEnabled(canConfirm());
}

void RecoveryConfirmationSheet::drawSymbol() {
    // A change can reach the sheet before its header is made.
    if (symbol_ == nullptr || heading_ == nullptr) {
        return;
    }
    // The colour and the pixel ratio are baked into the pixmap, so it does not follow a later
    // change of palette by itself.
    symbol_->setPixmap(drawnSymbol("arrow.counterclockwise.circle", QFontMetrics(heading_->font()).height(),
                                   palette().color(QPalette::WindowText), devicePixelRatioF()));
}

// The base class handles the change first; then the symbol is drawn again, as a new palette alters
// its colour and a new style can alter the heading's font.
void RecoveryConfirmationSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        drawSymbol();
    }
}

// Cancel and Escape both arrive here through QDialog::reject(), so this one test covers them.
// Returning without calling the base leaves the dialog open and reports no result.
void RecoveryConfirmationSheet::done(int result) {
    // A running restore keeps the sheet up until it has reported.
    if (store_.isRecovering()) {
        return;
    }
    QDialog::done(result);
}

// Closing the window comes in as an event, and ignoring it tells Qt to keep the window open. Once
// the restore has ended, the base class closes the sheet as usual.
void RecoveryConfirmationSheet::closeEvent(QCloseEvent* event) {
    if (store_.isRecovering()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// An unmodified Return is accepted and dropped, because QDialog would answer it by clicking its
// default button. It also arrives from the branch field, which passes Return on to its parent
// after handling it. Other keys, Escape among them, keep their usual meaning.
void RecoveryConfirmationSheet::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace vandrel

#include "moc_RecoveryConfirmationSheet.cpp"
