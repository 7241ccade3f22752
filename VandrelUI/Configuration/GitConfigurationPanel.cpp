/*
 * Lists the repository's configuration entries in a filterable table and starts edits, removals,
 * imports and exports, which the RepositoryStore carries out. The store's settingsChanged drives
 * the display: reload() filters the entries and resets the table model, then followImport() opens
 * or closes the import preview to match the store's pending import. The sheets open without
 * blocking, so their outcome arrives in handlers, and each finished handler clears the panel's
 * pointer so that the next sheet can open. updateFetchHold() keeps the store's review gate in step
 * with the editor and removal sheets. The store is held weakly and locked at each use.
 */
#include "VandrelUI/Configuration/GitConfigurationPanel.hpp"

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelUI/Configuration/BackendInspector.hpp"
#include "VandrelUI/Configuration/ConfigurationViewSupport.hpp"
#include "VandrelUI/Configuration/GitConfigurationEditor.hpp"
#include "VandrelUI/Foundation/ContentUnavailableView.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {
namespace {

using configuration_view::qtText;
namespace Text = GitConfigurationPanelText;

constexpr std::string_view exportFileName = "vandrel-gitconfig";

bool containsIgnoringCase(const std::string& text, const QString& query) {
    return QString::fromStdString(text).contains(query, Qt::CaseInsensitive);
}

// Stands in when the panel's owner supplies no chooser. Qt returns an empty path for a cancelled
// dialog, which becomes std::nullopt here.
std::optional<QString> chooseImportWithDialog(QWidget* parent) {
    const QString path = QFileDialog::getOpenFileName(parent, qtText(Text::importGlobal));
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

std::optional<QString> chooseExportWithDialog(QWidget* parent) {
    const QString path =
        QFileDialog::getSaveFileName(parent, qtText(Text::exportGlobal), qtText(exportFileName));
    return path.isEmpty() ? std::nullopt : std::optional(path);
}

// The chosen file, created empty and readable by its owner alone before anything is written to it:
// the global configuration can hold tokens.
bool createPrivateEmptyFile(const QString& path) {
    // The bytes must be in the file system's encoding, since open() knows nothing of QString.
    const QByteArray bytes = QFile::encodeName(path);
    // The mode given here applies only when the file is created. O_TRUNC empties an existing one,
    // and O_CLOEXEC keeps the descriptor out of programs the application starts.
    const int descriptor = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return false;
    }
    // A file that already existed keeps its old mode through open(), for instance 0644, so the
    // mode is narrowed explicitly. It goes by descriptor and therefore applies to the very file
    // just opened.
    const bool privateMode = ::fchmod(descriptor, 0600) == 0;
    ::close(descriptor);
    // False makes exportConfiguration() stop before the store is asked to write.
    return privateMode;
}

QToolButton* headerButton(std::string_view title, const QString& glyph, const char* name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(glyph);
    button->setToolTip(qtText(title));
    button->setAccessibleName(qtText(title));
    button->setAutoRaise(true);
    return button;
}

} // namespace

// Keeps the entries' order and copies those whose key, value or origin contains the query in any
// letter case. The scope is not searched: "global" finds an entry by its scope only if one of the
// three texts holds the word too.
std::vector<GitConfigurationEntry>
filterConfigurationEntries(const std::vector<GitConfigurationEntry>& entries, std::string_view query) {
    if (query.empty()) {
        return entries;
    }
    const QString needle = qtText(query);
    std::vector<GitConfigurationEntry> listed;
    for (const GitConfigurationEntry& entry : entries) {
        if (containsIgnoringCase(entry.key, needle) || containsIgnoringCase(entry.value, needle) ||
            containsIgnoringCase(entry.origin, needle)) {
            listed.push_back(entry);
        }
    }
    return listed;
}

// The last entry of a key wins, so the entries must come with later ones overriding earlier ones.
// If user.name stands first in the global and then in the local scope, the map ends up pointing at
// the local entry and just that id is returned. The pointers refer into the caller's vector and
// are not kept after the call.
std::unordered_set<std::string> effectiveConfigurationIDs(const std::vector<GitConfigurationEntry>& entries) {
    std::map<std::string, const GitConfigurationEntry*> lastByKey;
    for (const GitConfigurationEntry& entry : entries) {
        lastByKey[entry.key] = &entry;
    }
    std::unordered_set<std::string> ids;
    for (const auto& [key, entry] : lastByKey) {
        ids.insert(entry->id());
    }
    return ids;
}

std::string configurationRemovalMessage(const GitConfigurationEntry& entry,
                                        const std::vector<GitConfigurationEntry>& entries) {
    std::string message(Text::removalMessage);
    // The entry being removed is in the list as well, so a count of 1 means there are no further
    // values. With three values of the key in the scope, the message goes on to say that all 3
    // will be removed.
    const auto count = std::count_if(entries.begin(), entries.end(), [&](const GitConfigurationEntry& other) {
        return other.key == entry.key && other.scope == entry.scope;
    });
    if (count > 1) {
        // Git removes every value of the key in the scope; say so rather than drop values the row hides.
        message += " All " + std::to_string(count) + " values of " + entry.key + " in the " +
                   configurationScopeLabel(entry.scope) + " scope will be removed.";
    }
    return message;
}

// The raw value must not be empty, because front() is written to. The cast to unsigned char is
// needed since toupper is undefined for negative char values.
std::string configurationScopeLabel(GitConfigurationEntry::Scope scope) {
    std::string label(rawValue(scope));
    label.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(label.front())));
    return label;
}

// ---- model ----

void GitConfigurationTableModel::setEntries(std::vector<GitConfigurationEntry> entries,
                                            std::unordered_set<std::string> effectiveIDs) {
    // The entries and their effective ids change together inside one reset, so a view never pairs
    // new rows with old badges. The reset also makes views drop indexes into the old rows.
    beginResetModel();
    entries_ = std::move(entries);
    effectiveIDs_ = std::move(effectiveIDs);
    endResetModel();
}

// A valid parent is a cell, and cells have no children in a flat table; the same holds for the
// column count.
int GitConfigurationTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int GitConfigurationTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Column::columnTotal;
}

// Serves text, tool tip, colour and font for a cell; roles that are not handled return an empty
// QVariant, which leaves the choice to the view.
QVariant GitConfigurationTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const GitConfigurationEntry& shown = entry(index.row());
    // The badge goes by the entry's id and not by its row, so it stays correct when the filter
    // hides rows.
    const bool isEffective = effectiveIDs_.contains(shown.id());
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        QString text;
        switch (index.column()) {
        case Column::key:
            text = QString::fromStdString(shown.key);
            break;
        case Column::effective:
            text = isEffective ? qtText(Text::effective) : QString();
            break;
        case Column::value:
            text = QString::fromStdString(shown.value);
            break;
        case Column::scope:
            text = QString::fromStdString(configurationScopeLabel(shown.scope));
            break;
        case Column::origin:
            text = QString::fromStdString(shown.origin);
            break;
        default:
            break;
        }
        // Qt shows a tool tip that looks like HTML as rich text, and a configuration value can
        // hold such characters, so the tool tip takes its own path.
        return role == Qt::ToolTipRole ? QVariant(plainToolTip(text)) : QVariant(text);
    }
    // The accent is set by the panel after the model is built; until then the badge uses the
    // view's normal text colour.
    if (role == Qt::ForegroundRole && index.column() == Column::effective && accent.isValid()) {
        return accent;
    }
    if (role == Qt::FontRole && (index.column() == Column::key || index.column() == Column::effective)) {
        QFont font("monospace");
        font.setWeight(index.column() == Column::key ? QFont::Medium : QFont::DemiBold);
        // The badge is a word and not code, so the monospace font made above is replaced by the
        // default family.
        if (index.column() == Column::effective) {
            font = QFont();
            font.setWeight(QFont::DemiBold);
        }
        return font;
    }
    return {};
}

QVariant GitConfigurationTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The badge column shows no title, but a screen reader names it.
    if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole && section == Column::effective) {
        return qtText(Text::effective);
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case Column::key:
        return tr("Key");
    case Column::value:
        return tr("Value");
    case Column::scope:
        return tr("Scope");
    case Column::origin:
        return tr("Origin");
    // The badge column lands here and gets an empty title.
    default:
        return QString();
    }
}

// ---- panel ----

GitConfigurationPanel::GitConfigurationPanel(std::shared_ptr<RepositoryStore> store,
                                             GitConfigurationPanelFiles files, QWidget* parent)
    : QWidget(parent), store_(store), files_(std::move(files)) {
    // Choosers left empty by the caller fall back to the Qt dialogs, so importConfiguration() and
    // exportConfiguration() can call them without a check.
    if (!files_.chooseImportFile) {
        files_.chooseImportFile = chooseImportWithDialog;
    }
    if (!files_.chooseExportFile) {
        files_.chooseExportFile = chooseExportWithDialog;
    }
    setObjectName("vandrel.configurationPanel");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(tr(Text::title.data()), this);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.1);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    auto* add = headerButton(Text::addOverride, "+", "vandrel.configurationPanel.add", this);
    header->addWidget(add);
    auto* fileMenuButton =
        headerButton(Text::configurationFile, "\u22EF", "vandrel.configurationPanel.file", this);
    // The button has no action of its own, so a single click opens the menu.
    fileMenuButton->setPopupMode(QToolButton::InstantPopup);
    auto* fileMenu = new QMenu(fileMenuButton);
    QAction* importAction = fileMenu->addAction(tr(Text::importGlobal.data()));
    importAction->setObjectName("vandrel.configurationPanel.import");
    QAction* exportAction = fileMenu->addAction(tr(Text::exportGlobal.data()));
    exportAction->setObjectName("vandrel.configurationPanel.export");
    fileMenuButton->setMenu(fileMenu);
    header->addWidget(fileMenuButton);
    auto* close = headerButton(Text::close, "\u2715", "vandrel.configurationPanel.close", this);
    header->addWidget(close);
    layout->addLayout(header);

    auto* backend = new BackendInspector(store, this);
    auto* backendBox = new QVBoxLayout;
    backendBox->setContentsMargins(16, 0, 16, 16);
    backendBox->addWidget(backend);
    layout->addLayout(backendBox);

    filter_ = new QLineEdit(this);
    filter_->setObjectName("vandrel.configurationPanel.filter");
    filter_->setPlaceholderText(tr(Text::filterPlaceholder.data()));
    // A placeholder is not a name on the bus.
    filter_->setAccessibleName(tr(Text::filterPlaceholder.data()));
    filter_->setClearButtonEnabled(true);
    auto* filterBox = new QVBoxLayout;
    filterBox->setContentsMargins(16, 0, 16, 8);
    filterBox->addWidget(filter_);
    layout->addLayout(filterBox);

    model_ = new GitConfigurationTableModel(this);
    // Reads the panel's palette once, at construction.
    model_->accent = configuration_view::roleColor(*this, VandrelDesign::ColorRole::accent);
    table_ = new QTableView(this);
    table_->setObjectName("vandrel.configurationPanel.list");
    table_->setAccessibleName(tr(Text::list.data()));
    table_->setModel(model_);
    // No row is ever selected: the context menu acts on the row under the pointer.
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    layout->addWidget(table_, 1);

    empty_ = new ContentUnavailableView("slider.horizontal.3", QString(), this);
    empty_->setObjectName("vandrel.configurationPanel.empty");
    empty_->layOver(*table_);

    connect(add, &QToolButton::clicked, this, [this] { openEditor(ConfigurationDraft{}); });
    connect(importAction, &QAction::triggered, this, [this] { importConfiguration(); });
    connect(exportAction, &QAction::triggered, this, [this] { exportConfiguration(); });
    // The panel does not hide itself. It tells the store that the inspector is no longer
    // presented, and the close button and Escape share this path.
    const auto closePanel = [this] {
        if (const auto alive = store_.lock()) {
            alive->setConfigurationInspectorPresented(false);
        }
    };
    connect(close, &QToolButton::clicked, this, closePanel);
    // The shortcut works only while the focus is in the panel or one of its children, so Escape
    // keeps its meaning elsewhere in the window.
    auto* escape =
        new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, closePanel);
    connect(filter_, &QLineEdit::textChanged, this, [this] { reload(); });
    // For a scroll area the point is given in viewport coordinates, which is what indexAt()
    // expects; for the same reason the viewport maps it to the screen below. A click below the
    // last row gives an invalid index and no menu.
    connect(table_, &QTableView::customContextMenuRequested, this, [this](const QPoint& point) {
        const QModelIndex index = table_->indexAt(point);
        if (!index.isValid()) {
            return;
        }
        QMenu* menu = makeContextMenu(index.row());
        // The menu is a child of the panel, so without this each right click would leave one
        // behind until the panel goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(table_->viewport()->mapToGlobal(point));
    });
    // Both run on every settings change, so followImport() has to cope with being called when
    // nothing about the import has changed.
    connect(store.get(), &RepositoryStore::settingsChanged, this, [this] {
        reload();
        followImport();
    });
    // The rows must be loaded before the columns are measured. The columns are fitted just this
    // once, so later reloads keep the widths the user has set.
    reload();
    table_->resizeColumnsToContents();
}

// Withdraws this panel's hold from the store, which may outlive it; otherwise a panel destroyed
// with a sheet open would leave the gate set with nobody to clear it.
GitConfigurationPanel::~GitConfigurationPanel() {
    if (const auto store = store_.lock()) {
        store->setReviewGate(fetchHoldOwner_, false);
    }
}

void GitConfigurationPanel::reload() {
    const auto store = store_.lock();
    if (!store) {
        return;
    }
    const std::string query = filter_->text().toStdString();
    std::vector<GitConfigurationEntry> listed =
        filterConfigurationEntries(store->configurationEntries(), query);
    // Read before the list is moved into the model, after which its contents can no longer be
    // relied on.
    const bool isEmpty = listed.empty();
    // The effective ids come from the full list and not the filtered one. Otherwise a filter that
    // hides the winning entry would give the badge to an entry it overrides.
    model_->setEntries(std::move(listed), effectiveConfigurationIDs(store->configurationEntries()));
    // The title tells an empty configuration from a filter that matches nothing.
    empty_->setTitle(tr(query.empty() ? Text::emptyTitle.data() : Text::noMatchTitle.data()));
    empty_->setVisible(isEmpty);
}

// The caller owns the closing of the menu. The entry is copied, because the model may be reset
// while the menu is open and the row could then stand for another entry.
QMenu* GitConfigurationPanel::makeContextMenu(int row) {
    const GitConfigurationEntry entry = model_->entry(row);
    auto* menu = new QMenu(this);
    // An entry whose scope cannot be written is offered for a local override instead of an edit,
    // and gets no remove action.
    const std::optional<ConfigurationScope> scope = writableScope(entry.scope);
    QAction* edit = menu->addAction(tr(scope ? Text::edit.data() : Text::overrideLocally.data()));
    edit->setObjectName("vandrel.configurationPanel.row.edit");
    connect(edit, &QAction::triggered, this,
            [this, entry] { openEditor(ConfigurationDraft::editing(entry)); });
    if (scope) {
        menu->addSeparator();
        QAction* remove = menu->addAction(qtText(Text::removeFromPrefix) +
                                          QString::fromStdString(configurationScopeLabel(entry.scope)));
        remove->setObjectName("vandrel.configurationPanel.row.remove");
        connect(remove, &QAction::triggered, this, [this, entry] { requestRemoval(entry); });
    }
    return menu;
}

// One editor at a time: a second request is ignored while a sheet is open. The panel is the
// sheet's parent.
void GitConfigurationPanel::openEditor(ConfigurationDraft draft) {
    if (editor_) {
        return;
    }
    editor_ = new GitConfigurationEditor(std::move(draft), this);
    editor_->setAttribute(Qt::WA_DeleteOnClose);
    // A finished sheet is gone for the panel at once, whenever Qt gets to delete it.
    connect(editor_, &QDialog::finished, this, [this] {
        editor_ = nullptr;
        updateFetchHold();
    });
    connect(editor_, &GitConfigurationEditor::saveRequested, this, [this](const ConfigurationDraft& edited) {
        const auto store = store_.lock();
        if (!store || !editor_) {
            return;
        }
        // Set before the store is called, so that a callback arriving during the call cannot be
        // overridden by a late switch to running.
        editor_->setRunning(true);
        store->setConfigurationValue(edited.key, edited.value, edited.scope,
                                     [editor = editor_](const std::optional<std::string>& failure) {
                                         if (!editor) {
                                             return;
                                         }
                                         // No failure text means success: accept() closes the
                                         // sheet, and the finished handler clears editor_. After a
                                         // failure the sheet stays open with the typed values for
                                         // another try.
                                         if (!failure) {
                                             editor->accept();
                                             return;
                                         }
                                         editor->setRunning(false);
                                         editor->showFailure(QString::fromStdString(*failure));
                                     });
    });
    editor_->open();
    // Comes after open(), because updateFetchHold() counts a sheet only once it is no longer
    // hidden.
    updateFetchHold();
}

// Asks before removing, with one question open at a time. The message is built from the store's
// full list, so it also counts values that the filter hides.
void GitConfigurationPanel::requestRemoval(const GitConfigurationEntry& entry) {
    const auto store = store_.lock();
    const std::optional<ConfigurationScope> scope = writableScope(entry.scope);
    if (!store || removal_) {
        return;
    }
    removal_ = new QMessageBox(
        QMessageBox::Warning, tr(Text::removalTitle.data()),
        QString::fromStdString(configurationRemovalMessage(entry, store->configurationEntries())),
        QMessageBox::NoButton, this);
    removal_->setObjectName("vandrel.configurationRemoval");
    // The message can contain a key from a configuration file, which must not be read as markup.
    removal_->setTextFormat(Qt::PlainText);
    removal_->setAttribute(Qt::WA_DeleteOnClose);
    // Without a writable scope the box offers Cancel alone, and the handler below can rely on
    // scope holding a value.
    if (scope) {
        QPushButton* remove = removal_->addButton(
            literalTitle(qtText(Text::removeButtonPrefix) + QString::fromStdString(entry.key)),
            QMessageBox::DestructiveRole);
        remove->setObjectName("vandrel.configurationRemoval.remove");
        connect(remove, &QPushButton::clicked, this, [this, entry, scope] {
            if (const auto alive = store_.lock()) {
                // The absent value asks for the key to be removed from the scope. No callback is
                // passed, so the panel learns of the change through settingsChanged.
                alive->setConfigurationValue(entry.key, std::nullopt, *scope);
            }
        });
    }
    QPushButton* cancel = removal_->addButton(tr(Text::cancel.data()), QMessageBox::RejectRole);
    cancel->setObjectName("vandrel.configurationRemoval.cancel");
    // A finished sheet is gone for the panel at once, whenever Qt gets to delete it.
    connect(removal_, &QDialog::finished, this, [this] {
        removal_ = nullptr;
        updateFetchHold();
    });
    removal_->open();
    updateFetchHold();
}

void GitConfigurationPanel::importConfiguration() {
    // The store is locked after the chooser returns, because a dialog can run the event loop for a
    // long time: the store may be gone by then, and the panel should not keep it alive meanwhile.
    const std::optional<QString> path = files_.chooseImportFile(this);
    const auto store = store_.lock();
    if (!path || !store) {
        return;
    }
    // A path that cannot be made into a FileURL imports nothing. Otherwise the preview appears
    // once the store holds a pending import and followImport() runs.
    if (const std::optional<FileURL> url = FileURL::fromPath(QFile::encodeName(*path).toStdString())) {
        store->importGlobalConfiguration(*url);
    }
}

void GitConfigurationPanel::exportConfiguration() {
    const std::optional<QString> path = files_.chooseExportFile(this);
    const auto store = store_.lock();
    // The file is created last in this test, so a cancelled dialog or a vanished store never
    // touches the disk. The store gets the path only when the file is there and private.
    if (!path || !store || !createPrivateEmptyFile(*path)) {
        return;
    }
    if (const std::optional<FileURL> url = FileURL::fromPath(QFile::encodeName(*path).toStdString())) {
        store->exportGlobalConfiguration(*url);
    }
}

// Brings the preview into line with the store: it opens when an import is pending, closes when
// none is, and otherwise does nothing.
void GitConfigurationPanel::followImport() {
    const auto store = store_.lock();
    if (!store) {
        return;
    }
    const std::optional<ConfigurationImportPreview>& pending = store->pendingConfigurationImport();
    if (!pending) {
        // The pending import ended elsewhere. reject() runs the finished handler, which clears
        // import_ and also sends the store a cancel.
        if (import_) {
            import_->reject();
        }
        return;
    }
    // The import stays pending while the risk box asks its question, so risks_ is checked as well;
    // otherwise a settings change would open the preview again beneath it.
    if (import_ || risks_) {
        return;
    }
    // A copy, because pending refers into the store and may change or be cleared while the dialog
    // is open. The Merge handler keeps its own copy too.
    const ConfigurationImportPreview preview = *pending;
    import_ = new QDialog(this);
    import_->setObjectName("vandrel.configurationImport");
    import_->setWindowTitle(tr(Text::importTitle.data()));
    import_->setWindowModality(Qt::WindowModal);
    import_->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(import_);
    auto* title = new QLabel(tr(Text::importTitle.data()), import_);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    layout->addWidget(title);
    const QString fileName = QFileInfo(QString::fromStdString(preview.sourceURL.path())).fileName();
    // Counts keys and not lines: a key with two values counts once here but fills two lines in the
    // list below.
    const auto keys = preview.uniqueKeyCount();
    auto* message = new QLabel(fileName + qtText(Text::importContains) + QString::number(keys) +
                                   qtText(keys == 1 ? Text::importOneUniqueKey : Text::importUniqueKeys),
                               import_);
    message->setObjectName("vandrel.configurationImport.message");
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(message);
    layout->addWidget(new QLabel(tr(Text::importWrites.data()), import_));
    // Every value the merge writes, as it writes them, so that nothing reaches the global configuration
    // unseen.
    QStringList lines;
    for (const ConfigurationImportKey& key : collectConfigurationImportKeys(preview.entries)) {
        for (const std::string& value : key.values) {
            // Judged for each value, so one key can have both marked and unmarked lines.
            const bool risky = configurationImportRiskKind(key.key, value).has_value();
            lines << QString::fromStdString((risky ? "\u26A0 " : "") + key.key + " = " + value);
        }
    }
    auto* values = new QPlainTextEdit(lines.join('\n'), import_);
    values->setObjectName("vandrel.configurationImport.values");
    values->setReadOnly(true);
    values->setFont(QFont("monospace"));
    layout->addWidget(values, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr(Text::cancel.data()), import_);
    cancel->setObjectName("vandrel.configurationImport.cancel");
    buttons->addWidget(cancel);
    auto* merge = new QPushButton(tr(Text::merge.data()), import_);
    merge->setObjectName("vandrel.configurationImport.merge");
    merge->setDefault(true);
    // A file without keys can be looked at but not merged.
    merge->setEnabled(preview.uniqueKeyCount() > 0);
    buttons->addWidget(merge);
    layout->addLayout(buttons);
    import_->resize(520, 360);

    connect(cancel, &QPushButton::clicked, import_, &QDialog::reject);
    connect(merge, &QPushButton::clicked, this, [this, preview] {
        // accept() emits finished before it returns, and that handler would cancel the import. The
        // flag is up just for that call and tells the handler that the import goes on.
        importAdvancing_ = true;
        import_->accept();
        importAdvancing_ = false;
        const auto alive = store_.lock();
        if (!alive) {
            return;
        }
        // Risky imports need a second answer, so nothing is confirmed yet. The false in the other
        // branch says that no risks were put to the user; showImportRisks() passes true.
        if (preview.review.needsConfirmation()) {
            showImportRisks(preview);
        } else {
            alive->confirmConfigurationImport(false);
        }
    });
    // Reached by Cancel, Escape, closing the window and the reject() in followImport(); all of
    // them cancel the import in the store.
    connect(import_, &QDialog::finished, this, [this] {
        import_ = nullptr;
        if (importAdvancing_) {
            return;
        }
        if (const auto alive = store_.lock()) {
            alive->cancelConfigurationImport();
        }
    });
    import_->open();
}

// The second step of an import, reached after the preview has closed. It lists the values that the
// review flagged, one per line.
void GitConfigurationPanel::showImportRisks(const ConfigurationImportPreview& preview) {
    QStringList lines;
    for (const ConfigurationImportRisk& risk : preview.review.risks) {
        lines << QString::fromStdString(risk.key + " = " + risk.value);
    }
    risks_ = new QMessageBox(QMessageBox::Warning, tr(Text::risksTitle.data()), QString(),
                             QMessageBox::NoButton, this);
    risks_->setObjectName("vandrel.configurationImportRisks");
    // The texts are set here and not in the constructor call above, because the listed values come
    // from the imported file and must be shown literally.
    setPlainMessageTexts(*risks_, tr(Text::risksMessage.data()), lines.join('\n'));
    risks_->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* confirm = risks_->addButton(tr(Text::risksConfirm.data()), QMessageBox::DestructiveRole);
    confirm->setObjectName("vandrel.configurationImportRisks.confirm");
    QPushButton* cancel = risks_->addButton(tr(Text::cancel.data()), QMessageBox::RejectRole);
    cancel->setObjectName("vandrel.configurationImportRisks.cancel");
    // Return then cancels, so the risks are accepted only by a deliberate choice of the other
    // button.
    risks_->setDefaultButton(cancel);
    // The box closes itself before a button's own handlers run, so the answer is read once it has closed;
    // any way out but the confirmation leaves the global configuration untouched.
    connect(risks_, &QDialog::finished, this, [this, box = risks_.data(), confirm] {
        risks_ = nullptr;
        if (const auto alive = store_.lock()) {
            if (box->clickedButton() == confirm) {
                alive->confirmConfigurationImport(true);
            } else {
                alive->cancelConfigurationImport();
            }
        }
    });
    risks_->open();
}

// Works out the gate from the current state instead of counting opens and closes, so repeated
// calls do no harm. If the editor closes while a removal question is still showing, the result
// remains true. The import dialogs do not count.
void GitConfigurationPanel::updateFetchHold() {
    if (const auto store = store_.lock()) {
        store->setReviewGate(fetchHoldOwner_,
                             (editor_ && !editor_->isHidden()) || (removal_ && !removal_->isHidden()));
    }
}

} // namespace vandrel

#include "moc_GitConfigurationPanel.cpp"
