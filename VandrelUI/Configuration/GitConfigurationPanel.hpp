#pragma once

#include "VandrelUI/Configuration/GitConfigurationEditor.hpp"
#include "VandrelUI/Configuration/GitConfigurationRecords.hpp"

#include <QAbstractTableModel>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QTableView;

namespace vandrel {

class ContentUnavailableView;
class RepositoryStore;

namespace GitConfigurationPanelText {
inline constexpr std::string_view title = "Git Configuration";
inline constexpr std::string_view addOverride = "Add Override";
inline constexpr std::string_view configurationFile = "Configuration File";
inline constexpr std::string_view importGlobal = "Import Global Configuration…";
inline constexpr std::string_view exportGlobal = "Export Global Configuration…";
inline constexpr std::string_view close = "Close Git Configuration";
inline constexpr std::string_view filterPlaceholder = "Filter configuration";
inline constexpr std::string_view list = "Configuration values";
inline constexpr std::string_view emptyTitle = "No Git configuration";
inline constexpr std::string_view noMatchTitle = "No matching configuration";
inline constexpr std::string_view effective = "Effective";
inline constexpr std::string_view edit = "Edit…";
inline constexpr std::string_view overrideLocally = "Override Locally…";
inline constexpr std::string_view removeFromPrefix = "Remove from ";
inline constexpr std::string_view removalTitle = "Remove configuration value?";
inline constexpr std::string_view removalMessage =
    "This removes the value only from its current scope. Lower-priority values may become effective.";
inline constexpr std::string_view removeButtonPrefix = "Remove ";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view importTitle = "Import global Git configuration?";
inline constexpr std::string_view importContains = " contains ";
inline constexpr std::string_view importUniqueKeys =
    " unique keys. Existing keys will be updated; unrelated global values will be kept.";
inline constexpr std::string_view importOneUniqueKey =
    " unique key. Existing keys will be updated; unrelated global values will be kept.";
inline constexpr std::string_view importWrites = "These values will be written to the global configuration:";
inline constexpr std::string_view merge = "Merge into Global Configuration";
inline constexpr std::string_view risksTitle = "Import settings that run programs?";
inline constexpr std::string_view risksMessage =
    "These settings make every later Git run start a program, read another file or send remote traffic "
    "elsewhere. Import them only if you trust where this file came from.";
inline constexpr std::string_view risksConfirm = "Import These Settings";
} // namespace GitConfigurationPanelText

// The entries whose key, value or origin contains the query, ignoring letter case; all for an empty query.
std::vector<GitConfigurationEntry>
filterConfigurationEntries(const std::vector<GitConfigurationEntry>& entries, std::string_view query);
// The identifiers of each key's last entry: the values Git uses. Keys compare byte for byte.
std::unordered_set<std::string> effectiveConfigurationIDs(const std::vector<GitConfigurationEntry>& entries);
// The sentence under the removal title: how many values of the key the scope loses when there are several.
std::string configurationRemovalMessage(const GitConfigurationEntry& entry,
                                        const std::vector<GitConfigurationEntry>& entries);
// "Scope" label of an entry's scope: its raw value with the first letter upper-cased.
std::string configurationScopeLabel(GitConfigurationEntry::Scope scope);

// The listed entries of the panel.
class GitConfigurationTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { key, effective, value, scope, origin, columnTotal };

    using QAbstractTableModel::QAbstractTableModel;
    void setEntries(std::vector<GitConfigurationEntry> entries, std::unordered_set<std::string> effectiveIDs);
    const GitConfigurationEntry& entry(int row) const { return entries_.at(static_cast<std::size_t>(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QColor accent;

private:
    std::vector<GitConfigurationEntry> entries_;
    std::unordered_set<std::string> effectiveIDs_;
};

// Where the panel asks the user for files; tests answer without a dialog. An absent answer is a
// cancelled chooser.
struct GitConfigurationPanelFiles {
    std::function<std::optional<QString>(QWidget* parent)> chooseImportFile;
    std::function<std::optional<QString>(QWidget* parent)> chooseExportFile;
};

// The repository's Git configuration as the window lists it, with the Git backend in use: filter, add,
// edit, override and remove values, merge a chosen file into the global configuration after showing
// every value it writes, and export the global configuration.
class GitConfigurationPanel final : public QWidget {
    Q_OBJECT
public:
    explicit GitConfigurationPanel(std::shared_ptr<RepositoryStore> store,
                                   GitConfigurationPanelFiles files = {}, QWidget* parent = nullptr);
    ~GitConfigurationPanel() override;

    QTableView* table() const { return table_; }
    GitConfigurationTableModel* model() const { return model_; }
    // The row's context menu, owned by the caller.
    QMenu* makeContextMenu(int row);
    void openEditor(ConfigurationDraft draft);
    void requestRemoval(const GitConfigurationEntry& entry);
    void importConfiguration();
    void exportConfiguration();

    GitConfigurationEditor* editor() const { return editor_; }
    QMessageBox* removalDialog() const { return removal_; }
    QDialog* importDialog() const { return import_; }
    QMessageBox* risksDialog() const { return risks_; }

private:
    void reload();
    void followImport();
    void showImportRisks(const ConfigurationImportPreview& preview);
    void updateFetchHold();

    std::weak_ptr<RepositoryStore> store_;
    GitConfigurationPanelFiles files_;
    UUID fetchHoldOwner_ = UUID::random();
    QLineEdit* filter_ = nullptr;
    QTableView* table_ = nullptr;
    GitConfigurationTableModel* model_ = nullptr;
    ContentUnavailableView* empty_ = nullptr;
    QPointer<GitConfigurationEditor> editor_;
    QPointer<QMessageBox> removal_;
    QPointer<QDialog> import_;
    QPointer<QMessageBox> risks_;
    // The pending import is being carried from the first confirmation to the second.
    bool importAdvancing_ = false;
};

} // namespace vandrel
