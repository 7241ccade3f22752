/*
 * Builds the settings window and keeps its controls in step with the stored preferences and the
 * updater. Choices made by the user are written straight to the defaults or the updater, while
 * refreshFromDefaults carries stored values back to the controls when the window is built, shown
 * or activated. The two directions do not feed each other, because the handlers listen to signals
 * that Qt sends only for user actions. The tool list takes its own round trip through
 * toolsChanged, and the Git setup opens as a separate sheet, one at a time.
 */
#include "VandrelUI/Settings/VandrelSettingsView.hpp"

#include "VandrelPersistence/Preferences.hpp"
#include "VandrelShell/ExternalTools.hpp"
#include "VandrelShell/GitBackendResolution.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Settings/UpdaterBridge.hpp"
#include "VandrelUI/Setup/GitSetupView.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vandrel {
namespace {

using VandrelDesign::ColorRole;

// The caption is registered with the colouring rather than coloured once, so a later apply with
// another palette can recolour it.
QLabel* makeCaption(std::string_view text, const char* objectName, QWidget* parent,
                    DesignColoring& coloring) {
    QLabel* caption = makeWrappingLabel(qtText(text), objectName, parent);
    caption->setFont(SetupFonts::caption(parent->font()));
    coloring.foreground(caption, ColorRole::textSecondary);
    return caption;
}

// The form inside the scroll area. Its wrapped captions report a minimum height as if each word stood
// on a line of its own, which would keep a scroll bar up beside a form that fits: the scroll area
// takes the form's height at the width it has instead.
class SettingsForm final : public QWidget {
public:
    using QWidget::QWidget;
    // Only the height is given up; the width still reports the form's real minimum.
    QSize minimumSizeHint() const override { return {QWidget::minimumSizeHint().width(), 0}; }
};

// Selects the row whose value is the stored text, or none when no row has it.
void showStoredValue(QComboBox* picker, const std::string& stored) {
    // findData returns -1 for an unknown value, and index -1 clears the selection. A stored
    // "bundled" on an installation without that row therefore shows an empty picker, and the
    // stored text stays as it is until the user picks a row.
    picker->setCurrentIndex(picker->findData(QString::fromStdString(stored)));
}

} // namespace

// The tools are read through the member because the parameter has already been moved from. The
// defaults are dereferenced here, so they must not be null.
VandrelSettingsView::VandrelSettingsView(VandrelRuntimeDescriptor runtime,
                                         std::shared_ptr<UserDefaults> defaults, QWidget* parent,
                                         SettingsViewEnvironment environment)
    : QWidget(parent), runtime_(std::move(runtime)), defaults_(std::move(defaults)),
      environment_(std::move(environment)), externalTools_(readExternalToolTemplates(*defaults_)) {
    setObjectName(QStringLiteral("vandrel.settings"));
    setWindowTitle(qtText(settingsWindowTitle));
    setFixedSize(windowSize);
    if (!environment_.environment) {
        environment_.environment = UITestPresentation::processEnvironment;
    }
    // A UI run may force the colour scheme; a normal run follows the system.
    if (runtime_.isIsolated()) {
        UITestPresentation::applyColorScheme(
            this, UITestPresentation::appearanceOverride(environment_.environment()));
    }
    // The controls must exist before refreshFromDefaults, which uses them without null checks, and
    // the captions must be registered before the colours are applied.
    build();
    // A window of its own without a menu bar: Escape and Ctrl+W close it.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    // A forced scheme can send a palette change through changeEvent before build has registered
    // any caption, so the colours are applied here once the captions are in place.
    coloring_.apply(palette(), true);
    applyAccentTint(this, coloring_);
    refreshFromDefaults();
}

VandrelSettingsView::~VandrelSettingsView() {
    // Deleting the sheet here destroys it while this view's members still exist. Left to the
    // QWidget destructor, which deletes child widgets, it would go only after them. The pointer is
    // already null when the sheet was closed and deleted earlier.
    if (gitSetupSheet_) {
        delete gitSetupSheet_.data();
    }
}

void VandrelSettingsView::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("vandrel.settings.form"));
    scroll->setAccessibleName(qtText(settingsWindowTitle));
    scroll->setFrameShape(QFrame::NoFrame);
    // The form follows the width of the viewport, so the captions wrap to fit and no horizontal
    // scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new SettingsForm(scroll);
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(VandrelDesign::Spacing::medium);

    auto* general = new QFormLayout();
    density_ = new QComboBox(content);
    density_->setObjectName(QStringLiteral("vandrel.settings.density"));
    density_->addItem(qtText(comfortableTitle), QStringLiteral("comfortable"));
    density_->addItem(qtText(compactTitle), QStringLiteral("compact"));
    // activated comes only from a choice by the user, unlike currentIndexChanged, so showing a
    // stored value does not write it back.
    connect(density_, &QComboBox::activated, this, [this](int index) {
        defaults_->setString(PresentationPreferences::densityKey,
                             density_->itemData(index).toString().toStdString());
    });
    general->addRow(qtText(densityLabel), density_);
    // Read by its label, with its choice as its value.
    density_->setAccessibleName(qtText(densityLabel));
    nameComboBoxByItsAccessibleName(*density_);
    layout->addLayout(general);

    auto* synchronization = new QGroupBox(qtText(synchronizationHeader), content);
    synchronization->setObjectName(QStringLiteral("vandrel.settings.synchronization"));
    auto* synchronizationLayout = new QVBoxLayout(synchronization);
    automaticFetch_ = new QCheckBox(qtText(automaticFetchTitle), synchronization);
    automaticFetch_->setObjectName(QStringLiteral("vandrel.settings.automaticFetch"));
    // clicked is not sent by setChecked, so refreshing the box from the defaults does not store
    // the value again.
    connect(automaticFetch_, &QCheckBox::clicked, this,
            [this](bool checked) { SyncPreferences::setAutomaticFetchCurrentUpstream(*defaults_, checked); });
    synchronizationLayout->addWidget(automaticFetch_);
    synchronizationLayout->addWidget(makeCaption(
        automaticFetchCaption, "vandrel.settings.automaticFetch.caption", synchronization, coloring_));
    layout->addWidget(synchronization);

    updates_ = new QGroupBox(qtText(updatesHeader), content);
    updates_->setObjectName(QStringLiteral("vandrel.settings.updates"));
    auto* updatesLayout = new QVBoxLayout(updates_);
    automaticUpdates_ = new QCheckBox(qtText(automaticUpdatesTitle), updates_);
    automaticUpdates_->setObjectName(QStringLiteral("vandrel.settings.automaticUpdates"));
    connect(automaticUpdates_, &QCheckBox::clicked, this, [this](bool checked) {
        if (updater_) {
            updater_->updater().setAutomaticChecks(checked);
        }
        // The switch shows what the updater holds, not what was asked.
        renderUpdates();
    });
    checkForUpdates_ = new QPushButton(qtText(checkForUpdatesTitle), updates_);
    checkForUpdates_->setObjectName(QStringLiteral("vandrel.settings.checkForUpdates"));
    checkForUpdates_->setAutoDefault(false);
    connect(checkForUpdates_, &QPushButton::clicked, this, [this] {
        if (updater_) {
            updater_->updater().requestUpdateCheck();
        }
    });
    // The text stays empty until renderUpdates fills it from an updater.
    updateStatus_ = makeCaption({}, "vandrel.settings.updateStatus", updates_, coloring_);
    updatesLayout->addWidget(automaticUpdates_);
    updatesLayout->addWidget(checkForUpdates_, 0, Qt::AlignLeft);
    updatesLayout->addWidget(updateStatus_);
    updates_->hide();
    layout->addWidget(updates_);

    auto* git = new QFormLayout();
    backend_ = new QComboBox(content);
    backend_->setObjectName(QStringLiteral("vandrel.settings.backend"));
    // value_or evaluates its argument first, so the standard locations are looked up even when the
    // environment already gives the answer.
    const bool bundledGitShips =
        environment_.bundledGitShips.value_or(GitBackendLocations::standard().hasBundledGit());
    // "Automatic" stands for the bundled Git only where one ships.
    backend_->addItem(qtText(bundledGitShips ? automaticBackendTitle : automaticSystemBackendTitle),
                      QStringLiteral("automatic"));
    backend_->addItem(qtText(systemBackendTitle), QStringLiteral("system"));
    if (bundledGitShips) {
        backend_->addItem(qtText(bundledBackendTitle), QStringLiteral("bundled"));
    }
    connect(backend_, &QComboBox::activated, this, [this](int index) {
        defaults_->setString(gitBackendPreferenceKey, backend_->itemData(index).toString().toStdString());
    });
    git->addRow(qtText(backendLabel), backend_);
    backend_->setAccessibleName(qtText(backendLabel));
    nameComboBoxByItsAccessibleName(*backend_);
    layout->addLayout(git);
    layout->addWidget(makeCaption(backendCaption, "vandrel.settings.backend.caption", content, coloring_));
    auto* gitSetup = new QPushButton(qtText(gitSetupTitle), content);
    gitSetup->setObjectName(QStringLiteral("vandrel.settings.gitSetup"));
    gitSetup->setAutoDefault(false);
    connect(gitSetup, &QPushButton::clicked, this, [this] { presentGitSetup(); });
    layout->addWidget(gitSetup, 0, Qt::AlignLeft);
    layout->addWidget(
        makeCaption(gitSettingsCaption, "vandrel.settings.gitSettings.caption", content, coloring_));

    // The section reports edits as whole lists to toolsChanged, which stores them and hands the
    // accepted list back.
    tools_ = new ExternalToolsSettingsSection(
        [this](std::vector<ExternalToolTemplate> templates) { toolsChanged(std::move(templates)); }, content,
        environment_.chooseExecutable);
    tools_->setTemplates(externalTools_);
    layout->addWidget(tools_);
    layout->addStretch(1);

    // The form is handed over only after its layout is in place; QScrollArea does not show a
    // widget whose layout is added later.
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

// May be called again with another bridge, or with null to hide the update controls.
void VandrelSettingsView::setUpdater(UpdaterBridge* updater) {
    if (updater_) {
        // Breaks every connection from the old bridge to this view. Without it, a replaced bridge
        // would go on triggering renders, and setting the same bridge twice would render twice for
        // each change.
        disconnect(updater_, nullptr, this, nullptr);
    }
    updater_ = updater;
    if (updater_) {
        connect(updater_, &UpdaterBridge::changed, this, [this] { renderUpdates(); });
    }
    renderUpdates();
}

// Without an updater the group is hidden and its controls keep their last state, which the next
// updater overwrites.
void VandrelSettingsView::renderUpdates() {
    updates_->setVisible(updater_ != nullptr);
    if (!updater_) {
        return;
    }
    const DirectUpdater& updater = updater_->updater();
    automaticUpdates_->setChecked(updater.automaticallyChecksForUpdates());
    // Automatic checks can be switched only while the updater is enabled and has no configuration
    // error. The button below follows a separate condition, so the two can differ.
    automaticUpdates_->setEnabled(updater.isEnabled() && !updater.configurationError());
    checkForUpdates_->setEnabled(updater.canCheckForUpdates());
    updateStatus_->setText(QString::fromStdString(UpdateStatus::text(updater)));
}

// A missing preference falls back to its default, while an unknown stored text selects no row. The
// tool list is not read again here: it comes from the constructor and from later edits through
// toolsChanged.
void VandrelSettingsView::refreshFromDefaults() {
    showStoredValue(
        density_,
        defaults_->string(PresentationPreferences::densityKey).value_or(std::string(densityDefault)));
    showStoredValue(
        backend_, defaults_->string(gitBackendPreferenceKey).value_or(std::string(backendPreferenceDefault)));
    automaticFetch_->setChecked(SyncPreferences::automaticFetchCurrentUpstream(*defaults_));
    renderUpdates();
}

void VandrelSettingsView::toolsChanged(std::vector<ExternalToolTemplate> templates) {
    // An unchanged list ends here, so nothing is written, and a report of the same list in answer
    // to setTemplates below could not start a loop.
    if (templates == externalTools_) {
        return;
    }
    // The member is updated first because both the write and the section read from it. After
    // renaming one of three tools, all three are written and handed back, not just the renamed
    // one.
    externalTools_ = std::move(templates);
    writeExternalToolTemplates(externalTools_, *defaults_);
    tools_->setTemplates(externalTools_);
}

GitSetupStore::Probe VandrelSettingsView::gitSetupProbe() const {
    if (environment_.gitSetupProbe) {
        // The closure holds its own copy of the runtime instead of this view, so it can still be
        // called after the view is gone.
        return environment_.gitSetupProbe;
    }
    // No kind is requested: the stored preference decides which Git is checked.
    return
        [runtime = runtime_](std::stop_token stop) { return resolveGitBackend(std::nullopt, runtime, stop); };
}

void VandrelSettingsView::presentGitSetup() {
    // A second click while the sheet is open does nothing.
    if (gitSetupSheet_) {
        return;
    }
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("vandrel.settings.gitSetupSheet"));
    sheet->setWindowTitle(qtText(GitSetupView::headerTitle));
    // Closing deletes the sheet, which clears gitSetupSheet_ and lets the next click open a new
    // one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedSize(gitSetupSheetSize);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The setup view lives inside the sheet it asks to close, so its callback holds a guarded
    // pointer and does nothing once the sheet is gone. close() defers the deletion to the event
    // loop, so the view is not destroyed in the middle of its own callback.
    QPointer<QDialog> guard(sheet);
    layout->addWidget(new GitSetupView(
        std::nullopt, true, gitSetupProbe(), {},
        [guard] {
            if (guard) {
                guard->close();
            }
        },
        sheet, environment_.setup));
    gitSetupSheet_ = sheet;
    // show returns at once, so the sheet reports back through its callback; window modality blocks
    // this window meanwhile.
    sheet->show();
}

void VandrelSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Preferences may have changed while the window was hidden, so each showing reads them again.
    refreshFromDefaults();
}

void VandrelSettingsView::paintEvent(QPaintEvent*) {
    paintCanvas(this, coloring_);
}

void VandrelSettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends ActivationChange both when a window gains activation and when it loses it; only the
    // gain reads the defaults again, to pick up changes made elsewhere in the meantime.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        refreshFromDefaults();
    }
    // apply runs for each palette change, but the accent tint and the repaint follow only when it
    // returns true.
    if (event->type() == QEvent::PaletteChange && coloring_.apply(palette())) {
        applyAccentTint(this, coloring_);
        update();
    }
}

} // namespace vandrel

#include "moc_VandrelSettingsView.cpp"
