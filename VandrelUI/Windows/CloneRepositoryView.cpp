/*
 * Shows a window-modal sheet that collects a remote address, a parent folder, a folder name and
 * options, and runs the clone as a background task. Edits change the state fields and end in
 * refresh(), which brings the widgets in line with them. startClone() makes an attempt record that
 * it shares with the worker, and progress and result return to the main thread as queued calls
 * that are matched against the current attempt. finishClone() then either hands the new folder to
 * the presenter or shows the error, with a way to set up Git if that is the cause. Dismissing or
 * destroying the sheet cancels the attempt.
 */
#include "VandrelUI/Windows/CloneRepositoryView.hpp"

#include "VandrelDomain/Remotes/CloneRequest.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/Text.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Windows/RepositoryCloning.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <utility>

namespace vandrel {
namespace {

// The UTF-8 bytes are held in a local because the trimmed view points into them; the result is
// copied out before they go.
std::string trimmed(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(trimWhitespaceAndNewlines(std::string_view(bytes.constData(), bytes.size())));
}

// A one-line label that shortens its text in the middle, so both ends of a path stay readable.
class MiddleElidedLabel final : public QLabel {
public:
    // With the Ignored policy a long path does not ask for its full width, which would squeeze the
    // button beside it. Plain text keeps a folder name that looks like markup from being rendered
    // as such.
    explicit MiddleElidedLabel(QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    void setFullText(const QString& text) {
        fullText_ = text;
        setToolTip(plainToolTip(text));
        elide();
    }

protected:
    // Shortens again from fullText_, not from the text on display, so a wider label gets back the
    // characters it had lost.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(fullText_, Qt::ElideMiddle, std::max(0, width()))); }

    QString fullText_;
};

// Sets both colours because labels and frames draw with WindowText, while text entry widgets draw
// with Text.
void applyTextRole(QWidget* widget, const VandrelTheme& theme, VandrelDesign::ColorRole role) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, theme.color(role));
    palette.setColor(QPalette::Text, theme.color(role));
    widget->setPalette(palette);
}

// Colours the widget's text by the role, now and whenever the theme changes.
void setTextRole(QWidget* widget, VandrelTheme* theme, VandrelDesign::ColorRole role) {
    applyTextRole(widget, *theme, role);
    // The widget is the connection's context, so deleting it also drops the connection and the
    // lambda never runs on a dead widget.
    QObject::connect(theme, &VandrelTheme::changed, widget,
                     [widget, theme, role] { applyTextRole(widget, *theme, role); });
}

// A dismissed dialog gives no value, which chooseParentFolder() reads as "keep the current
// folder". An empty list would mean "clear it".
std::optional<std::vector<FileURL>> chooseWithSystemDialog(QWidget* parent) {
    const QString folder =
        QFileDialog::getExistingDirectory(parent, qtText(CloneRepositoryView::parentFolderLabel));
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    // encodeName gives the bytes the file system uses for the name; refresh() turns them back with
    // decodeName for display.
    const QByteArray bytes = QFile::encodeName(folder);
    if (auto url = FileURL::fromPath(std::string_view(bytes.constData(), bytes.size()))) {
        return std::vector<FileURL>{*url};
    }
    return std::nullopt;
}

} // namespace

// One clone started from the sheet. The worker sees only this shared record; the view is reached
// through the guarded pointer, on the main thread only.
struct CloneRepositoryView::CloneAttempt {
    // Becomes null when the sheet is destroyed, which is how a queued call finds out that there is
    // nothing left to update.
    QPointer<CloneRepositoryView> view;
    // The key under which this clone is listed among the operations in flight, from before the
    // task starts until its last queued call.
    UUID operation = UUID::random();
    // Set by cancelClone() and read by finishClone(), so a result that arrives after the
    // cancellation is dropped.
    bool cancelled = false;
};

CloneRepositoryView::CloneRepositoryView(QWidget* parent, Dependencies dependencies,
                                         std::function<void(const FileURL&)> didClone)
    : QDialog(parent), dependencies_(std::move(dependencies)), didClone_(std::move(didClone)) {
    setObjectName(QStringLiteral("vandrel.clone.sheet"));
    setWindowTitle(qtText(title));
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetWidth, sheetHeight);
    if (!dependencies_.chooseFolder) {
        dependencies_.chooseFolder = chooseWithSystemDialog;
    }
    // The theme has to be set before buildLayout(), which dereferences it to colour the labels.
    // Without one from the parent, the sheet makes its own and owns it as a child.
    theme_ = VandrelTheme::of(parent);
    if (theme_ == nullptr) {
        theme_ = new VandrelTheme(this);
    }
    buildLayout();
    connect(theme_, &VandrelTheme::changed, this, [this] { refresh(); });
    refresh();
}

CloneRepositoryView::~CloneRepositoryView() {
    // Covers a sheet deleted without having been dismissed. Calls that are still queued find the
    // guarded pointer null.
    cancelClone();
}

// Runs once, from the constructor. Widgets made here without a parent are adopted when their
// layout is placed, so the widget tree owns them all.
void CloneRepositoryView::buildLayout() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* form = new QWidget(this);
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium,
                                   VandrelDesign::Spacing::medium, VandrelDesign::Spacing::small);
    formLayout->setSpacing(VandrelDesign::Spacing::small);
    const auto section = [&](std::string_view heading) {
        auto* box = new QGroupBox(qtText(heading), form);
        auto* layout = new QFormLayout(box);
        layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        formLayout->addWidget(box);
        return layout;
    };

    QFormLayout* source = section(sourceSection);
    remoteURLField_ = new QLineEdit;
    remoteURLField_->setObjectName(QStringLiteral("vandrel.clone.remoteURL"));
    remoteURLField_->setPlaceholderText(qtText(remoteURLPrompt));
    remoteURLField_->setAccessibleName(qtText(remoteURLLabel));
    remoteURLField_->setAccessibleDescription(qtText(remoteURLHint));
    remoteURLField_->setToolTip(qtText(remoteURLHint));
    source->addRow(qtText(remoteURLLabel), remoteURLField_);
    branchField_ = new QLineEdit;
    branchField_->setObjectName(QStringLiteral("vandrel.clone.branch"));
    branchField_->setAccessibleName(qtText(branchLabel));
    source->addRow(qtText(branchLabel), branchField_);

    QFormLayout* destination = section(destinationSection);
    auto* parentRow = new QWidget;
    auto* parentLayout = new QHBoxLayout(parentRow);
    parentLayout->setContentsMargins(0, 0, 0, 0);
    // refresh() casts parentFolderText_ back to this type, so the field must go on holding a
    // MiddleElidedLabel.
    auto* parentText = new MiddleElidedLabel(parentRow);
    parentText->setObjectName(QStringLiteral("vandrel.clone.parentFolder"));
    parentFolderText_ = parentText;
    auto* choose = new QPushButton(qtText(chooseFolderButton), parentRow);
    choose->setObjectName(QStringLiteral("vandrel.clone.chooseFolder"));
    // Push buttons in a dialog are auto-default unless told otherwise. It is turned off here, for
    // Git setup and for "Cancel", so that Enter in a text field does not press one of them.
    choose->setAutoDefault(false);
    parentLayout->addWidget(parentFolderText_, 1, Qt::AlignVCenter);
    parentLayout->addWidget(choose, 0, Qt::AlignVCenter);
    destination->addRow(qtText(parentFolderLabel), parentRow);
    destinationNameField_ = new QLineEdit;
    destinationNameField_->setObjectName(QStringLiteral("vandrel.clone.destinationName"));
    destinationNameField_->setAccessibleName(qtText(destinationNameLabel));
    destination->addRow(qtText(destinationNameLabel), destinationNameField_);

    QFormLayout* options = section(optionsSection);
    recurseSubmodulesSwitch_ = new QCheckBox(qtText(recurseSubmodulesLabel));
    recurseSubmodulesSwitch_->setObjectName(QStringLiteral("vandrel.clone.recurseSubmodules"));
    recurseSubmodulesSwitch_->setChecked(true);
    options->addRow(recurseSubmodulesSwitch_);

    progressRow_ = new QWidget(form);
    auto* progressLayout = new QFormLayout(progressRow_);
    progressLayout->setContentsMargins(VandrelDesign::Spacing::small, 0, VandrelDesign::Spacing::small, 0);
    progressText_ = new QLabel;
    progressText_->setObjectName(QStringLiteral("vandrel.clone.progress"));
    progressText_->setWordWrap(true);
    progressText_->setTextFormat(Qt::PlainText);
    // The sheet has a fixed size, so a long progress message is held to two lines and cannot push
    // the rows below it out of place.
    progressText_->setMaximumHeight(progressText_->fontMetrics().lineSpacing() * 2);
    setTextRole(progressText_, theme_, VandrelDesign::ColorRole::textSecondary);
    progressLayout->addRow(qtText(progressLabel), progressText_);
    formLayout->addWidget(progressRow_);

    errorRow_ = new QWidget(form);
    auto* errorLayout = new QVBoxLayout(errorRow_);
    errorLayout->setContentsMargins(VandrelDesign::Spacing::small, 0, VandrelDesign::Spacing::small, 0);
    auto* errorLine = new QHBoxLayout;
    auto* errorSymbol = new QLabel;
    const int symbolSize = errorSymbol->fontMetrics().height();
    errorSymbol->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(symbolSize, symbolSize));
    errorSymbol->setAlignment(Qt::AlignTop);
    errorText_ = new QLabel;
    errorText_->setObjectName(QStringLiteral("vandrel.clone.error"));
    errorText_->setWordWrap(true);
    errorText_->setTextFormat(Qt::PlainText);
    // Selectable, so that the user can copy the message.
    errorText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setTextRole(errorText_, theme_, VandrelDesign::ColorRole::error);
    errorLine->addWidget(errorSymbol, 0, Qt::AlignTop);
    errorLine->addWidget(errorText_, 1);
    errorLayout->addLayout(errorLine);
    setUpGit_ = new QPushButton(qtText(setUpGitButton));
    setUpGit_->setObjectName(QStringLiteral("vandrel.clone.setUpGit"));
    setUpGit_->setAutoDefault(false);
    errorLayout->addWidget(setUpGit_, 0, Qt::AlignLeft);
    formLayout->addWidget(errorRow_);
    formLayout->addStretch(1);
    root->addWidget(form, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the WindowText colour, so the text role colours the divider
    // too.
    setTextRole(divider, theme_, VandrelDesign::ColorRole::divider);
    root->addWidget(divider);

    auto* buttons = new QWidget(this);
    auto* buttonLayout = new QHBoxLayout(buttons);
    buttonLayout->setContentsMargins(VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium,
                                     VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium);
    cloningIndicator_ = new QWidget(buttons);
    cloningIndicator_->setObjectName(QStringLiteral("vandrel.clone.cloning"));
    auto* indicatorLayout = new QHBoxLayout(cloningIndicator_);
    indicatorLayout->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(cloningIndicator_);
    // An empty range makes the bar show endless motion instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    auto* cloningLabel = new QLabel(qtText(cloningText), cloningIndicator_);
    setTextRole(cloningLabel, theme_, VandrelDesign::ColorRole::textSecondary);
    indicatorLayout->addWidget(spinner, 0, Qt::AlignVCenter);
    indicatorLayout->addWidget(cloningLabel, 0, Qt::AlignVCenter);
    buttonLayout->addWidget(cloningIndicator_, 0, Qt::AlignVCenter);
    buttonLayout->addStretch(1);
    cancel_ = new QPushButton(qtText(cancelButton), buttons);
    cancel_->setObjectName(QStringLiteral("vandrel.clone.cancel"));
    cancel_->setAutoDefault(false);
    clone_ = new QPushButton(qtText(cloneButton), buttons);
    clone_->setObjectName(QStringLiteral("vandrel.clone.clone"));
    primaryActionButtonStyle(clone_, theme_);
    buttonLayout->addWidget(cancel_);
    buttonLayout->addWidget(clone_);
    root->addWidget(buttons);

    // Connected last, when the widgets that refresh() reads all exist. The submodule switch needs
    // no connection: it does not affect what is shown and is read when the clone starts.
    connect(remoteURLField_, &QLineEdit::textChanged, this, [this] { remoteURLChanged(); });
    connect(destinationNameField_, &QLineEdit::textChanged, this, [this] { destinationNameChanged(); });
    connect(branchField_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(choose, &QPushButton::clicked, this, [this] { chooseParentFolder(); });
    connect(setUpGit_, &QPushButton::clicked, this, [this] { showGitSetup(); });
    // Goes through reject(), as Escape does, so both cancel a running clone.
    connect(cancel_, &QPushButton::clicked, this, &CloneRepositoryView::reject);
    connect(clone_, &QPushButton::clicked, this, [this] { startClone(); });
}

std::string CloneRepositoryView::suggestedDestinationName(std::string_view remoteURL) {
    // Only "/" is trimmed: a trailing blank stays, and keeps ".git" from being taken off.
    while (!remoteURL.empty() && remoteURL.front() == '/') {
        remoteURL.remove_prefix(1);
    }
    while (!remoteURL.empty() && remoteURL.back() == '/') {
        remoteURL.remove_suffix(1);
    }
    // The colon separates only when no slash is left after trimming: "host:tool.git" splits at ":"
    // and gives "tool", while "host:team/tool.git" splits at "/" and gives the same.
    const char separator = remoteURL.find('/') != std::string_view::npos ? '/' : ':';
    std::string_view last;
    std::size_t start = 0;
    while (start <= remoteURL.size()) {
        const std::size_t end = std::min(remoteURL.find(separator, start), remoteURL.size());
        if (end > start) {
            last = remoteURL.substr(start, end - start);
        }
        start = end + 1;
    }
    // A last piece that is just ".git" leaves an empty name, which isValidDestinationName()
    // rejects, so "Clone" stays disabled until a name is typed.
    if (last.ends_with(".git")) {
        last.remove_suffix(4);
    }
    return std::string(last);
}

// The name must be one new folder directly inside the parent: "." would be the parent itself, ".."
// the folder above it, and a slash would name a deeper path. It is checked as trimmed, the form
// startClone() uses.
bool CloneRepositoryView::isValidDestinationName(std::string_view destinationName) {
    const std::string_view name = trimWhitespaceAndNewlines(destinationName);
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Looks only at the form: an address that is not blank, a parent folder and a usable name. Whether
// a clone is already running is left to the callers to check.
bool CloneRepositoryView::canClone() const {
    return !trimmed(remoteURLField_->text()).empty() && parentDirectory_.has_value() &&
           isValidDestinationName(destinationNameField_->text().toStdString());
}

void CloneRepositoryView::remoteURLChanged() {
    if (!destinationWasEdited_) {
        const QString suggestion =
            QString::fromStdString(suggestedDestinationName(remoteURLField_->text().toStdString()));
        // Setting an equal text emits no textChanged, so the flag would stay set and the user's
        // next edit would be taken for a suggestion. When the text differs, the signal runs
        // destinationNameChanged() inside setText, which clears the flag at once.
        if (suggestion != destinationNameField_->text()) {
            isApplyingDestinationSuggestion_ = true;
            destinationNameField_->setText(suggestion);
        }
    }
    refresh();
}

void CloneRepositoryView::destinationNameChanged() {
    if (isApplyingDestinationSuggestion_) {
        isApplyingDestinationSuggestion_ = false;
    } else {
        // From the first edit by the user the name no longer follows the address. Emptying the
        // field counts as an edit, so it is not filled in again.
        destinationWasEdited_ = true;
    }
    refresh();
}

void CloneRepositoryView::chooseParentFolder() {
    const auto chosen = dependencies_.chooseFolder(this);
    if (!chosen) {
        return;
    }
    // Only the first folder of the list is used, and an empty list clears the choice.
    parentDirectory_ = chosen->empty() ? std::nullopt : std::optional(chosen->front());
    refresh();
}

void CloneRepositoryView::startClone() {
    // Checked again although the button is disabled in most of these cases; a missing cloning
    // dependency is caught only here.
    if (!parentDirectory_ || !canClone() || isCloning_ || !dependencies_.cloning) {
        return;
    }
    const std::string name = trimmed(destinationNameField_->text());
    std::string destination = parentDirectory_->path();
    // Avoids a double slash when the parent is the root: "/" and "tool" give "/tool/", "/work" and
    // "tool" give "/work/tool/".
    if (!destination.ends_with('/')) {
        destination += '/';
    }
    destination += name + "/";
    // No state has changed up to here, so a path that makes no file URL leaves the sheet as it
    // was.
    const auto destinationURL = FileURL::fromPath(destination);
    if (!destinationURL) {
        return;
    }
    // A blank branch is passed as no branch, not as an empty name.
    const std::string branch = trimmed(branchField_->text());
    CloneRequest request{.remoteURL = trimmed(remoteURLField_->text()),
                         .destinationURL = *destinationURL,
                         .branch = branch.empty() ? std::nullopt : std::optional(branch),
                         .recurseSubmodules = recurseSubmodulesSwitch_->isChecked()};

    // Clears what an earlier attempt left behind, so its error is not shown beside the new
    // progress.
    isCloning_ = true;
    errorMessage_.reset();
    gitInstallationIssue_.reset();
    progressMessage_ = std::string(preparingMessage);

    auto attempt = std::make_shared<CloneAttempt>();
    attempt->view = this;
    // The record's identity marks the current attempt: queued calls compare their own pointer with
    // attempt_, and those of an earlier clone do not match.
    attempt_ = attempt;
    RepositoryOperationsInFlight::shared().insert(attempt->operation);
    refresh();

    // Results come back as queued calls on the application object, which outlives the sheet; each
    // checks that the sheet still exists before it touches it.
    const auto post = [](std::function<void()> call) {
        // Without an application object there is no event loop to deliver to, and the call is
        // dropped.
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(application, std::move(call), Qt::QueuedConnection);
        }
    };
    cloneTask_ = startTask(
        [cloning = dependencies_.cloning, request = std::move(request), attempt, post](std::stop_token stop) {
            std::optional<FileURL> cloned;
            std::exception_ptr error;
            try {
                cloned = cloning->cloneRepository(
                    request,
                    [&](std::string_view message) {
                        // The message is copied because the view passed in need not outlive this
                        // callback, while the queued call runs later.
                        post([attempt, message = std::string(message)] {
                            if (CloneRepositoryView* view = attempt->view;
                                view != nullptr && view->attempt_ == attempt) {
                                view->progressMessage_ = message;
                                view->refresh();
                            }
                        });
                    },
                    stop);
            } catch (...) {
                // Carries the failure to the main thread, where finishClone() throws it again to
                // sort it by type.
                error = std::current_exception();
            }
            // Calls queued by one thread for one receiver run in order, so progress the worker
            // posted earlier is shown before the result.
            post([attempt, cloned = std::move(cloned), error] {
                if (CloneRepositoryView* view = attempt->view) {
                    view->finishClone(attempt, cloned, error);
                }
                // Outside the check for the view, so the operation leaves the set even when the
                // sheet has gone. The call holds its own reference to the record, which therefore
                // survives the sheet being deleted in finishClone().
                RepositoryOperationsInFlight::shared().remove(attempt->operation);
            });
        });
}

void CloneRepositoryView::finishClone(const std::shared_ptr<CloneAttempt>& attempt,
                                      std::optional<FileURL> cloned, std::exception_ptr error) {
    if (attempt != attempt_) {
        return;
    }
    if (!error) {
        // The clone may have completed before the stop request took effect. After a cancellation
        // the presenter is not told about the folder.
        if (attempt->cancelled || !cloned) {
            return;
        }
        isCloning_ = false;
        refresh();
        // The presenter may close and delete the sheet from here; nothing of it is touched after.
        if (didClone_) {
            // Called through a copy: if the presenter deletes the sheet during the call, didClone_
            // is destroyed with it, and a function must not be destroyed while it runs.
            const auto didClone = didClone_;
            didClone(*cloned);
        }
        return;
    }
    // This first pass only sorts out cancellation. A CancellationError returns the sheet to idle
    // without an error text, and any other exception is ignored if the user had cancelled, since
    // stopping can also surface as an ordinary failure.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        isCloning_ = false;
        refresh();
        return;
    } catch (...) {
        if (attempt->cancelled) {
            return;
        }
    }
    isCloning_ = false;
    progressMessage_.reset();
    // Thrown a second time to pick the message. The Git issue is caught first because it must be
    // kept as well as shown: the setup button and showGitSetup() depend on it.
    try {
        std::rethrow_exception(error);
    } catch (const GitInstallationIssue& issue) {
        gitInstallationIssue_ = issue;
        errorMessage_ = std::string(issue.errorDescription());
    } catch (const std::exception& failure) {
        errorMessage_ = failure.what();
    } catch (...) {
        errorMessage_ = std::string(unknownFailureMessage);
    }
    refresh();
    // Opens after refresh(), so the error and its button are already in place if the user closes
    // the setup dialog without finishing.
    if (gitInstallationIssue_ && dependencies_.presentGitSetup) {
        showGitSetup();
    }
}

void CloneRepositoryView::showGitSetup() {
    // Does nothing without an issue to show or a presenter to show it, and gitSetup_ keeps a
    // second dialog from opening over the first.
    if (!gitInstallationIssue_ || !dependencies_.presentGitSetup || gitSetup_ != nullptr) {
        return;
    }
    // The callbacks may run after the sheet is gone, so they hold a guarded pointer instead of
    // this.
    const QPointer<CloneRepositoryView> self(this);
    gitSetup_ = dependencies_.presentGitSetup(
        this, *gitInstallationIssue_,
        [self] {
            if (self == nullptr) {
                return;
            }
            if (QDialog* setup = self->gitSetup_) {
                // Forgotten before it is closed, since closing may run the other callback, which
                // then finds nothing left to clear. After that the form is ready for another try,
                // which the user has to start.
                self->gitSetup_ = nullptr;
                setup->close();
            }
            self->gitInstallationIssue_.reset();
            self->errorMessage_.reset();
            self->progressMessage_.reset();
            self->refresh();
        },
        [self] {
            if (self != nullptr) {
                // Only the dialog is forgotten here; the error and the issue stay, so the button
                // can open setup again.
                self->gitSetup_ = nullptr;
            }
        });
}

// May run several times for one dismissal, from reject(), the hide and the destructor, and before
// any clone has started. The flag is set first, so a result already queued is dropped even if the
// stop comes too late for the worker.
void CloneRepositoryView::cancelClone() {
    if (attempt_) {
        attempt_->cancelled = true;
    }
    cloneTask_.cancel();
}

void CloneRepositoryView::reject() {
    // Cancels before the base call, which hides the sheet and signals the presenter, who may then
    // dispose of it.
    cancelClone();
    QDialog::reject();
}

void CloneRepositoryView::closeEvent(QCloseEvent* event) {
    // While a clone runs only "Cancel" (or Escape) closes the sheet.
    if (isCloning_) {
        // Escape does not pass through here but goes straight to reject(), which is why it still
        // works during a clone.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CloneRepositoryView::hideEvent(QHideEvent* event) {
    // A hide that the window system makes (its parent minimized) is no dismissal.
    if (!event->spontaneous()) {
        // Also catches a sheet that the program hides without calling reject(). After a successful
        // clone this changes nothing, because finishClone() has already passed its check of the
        // flag.
        cancelClone();
    }
    QDialog::hideEvent(event);
}

// Safe to call at any time after buildLayout(): it derives the display from the state fields and
// does not write to the line edits, so it cannot set off textChanged and call itself again.
void CloneRepositoryView::refresh() {
    if (parentDirectory_) {
        static_cast<MiddleElidedLabel*>(parentFolderText_)
            ->setFullText(QFile::decodeName(parentDirectory_->path().c_str()));
        // Coloured here instead of with setTextRole() because the role depends on whether a folder
        // is chosen. A theme change calls refresh(), so the colour still follows it.
        applyTextRole(parentFolderText_, *theme_, VandrelDesign::ColorRole::textPrimary);
    } else {
        static_cast<MiddleElidedLabel*>(parentFolderText_)->setFullText(qtText(noParentFolderText));
        applyTextRole(parentFolderText_, *theme_, VandrelDesign::ColorRole::textSecondary);
    }
    progressRow_->setVisible(progressMessage_.has_value());
    progressText_->setText(progressMessage_ ? QString::fromStdString(*progressMessage_) : QString());
    errorRow_->setVisible(errorMessage_.has_value());
    errorText_->setText(errorMessage_ ? QString::fromStdString(*errorMessage_) : QString());
    // Needs both the issue and a presenter; without the latter the button would do nothing.
    setUpGit_->setVisible(gitInstallationIssue_.has_value() &&
                          static_cast<bool>(dependencies_.presentGitSetup));
    cloningIndicator_->setVisible(isCloning_);
    clone_->setEnabled(canClone() && !isCloning_);
    // The prominent fill is for an action that can be taken; a disabled "Clone" looks like any other
    // disabled button.
    QPalette clonePalette = clone_->palette();
    // The disabled fill is taken from the sheet's own palette, since the button's may carry the
    // prominent one.
    clonePalette.setColor(QPalette::Disabled, QPalette::Button,
                          palette().color(QPalette::Disabled, QPalette::Button));
    clonePalette.setColor(QPalette::Disabled, QPalette::ButtonText,
                          theme_->color(VandrelDesign::ColorRole::textSecondary));
    clone_->setPalette(clonePalette);
}

} // namespace vandrel

#include "moc_CloneRepositoryView.cpp"
