#pragma once

#ifndef Q_MOC_RUN
#include "VandrelDomain/WorkingTree/WorkingCopyFiles.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Operation/OperationWorkspaceFiles.hpp"
#endif

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vandrel {

// The three sections of the list, in their order on screen.
enum class OperationFileSection { conflicts, needsStaging, staged };

std::string_view operationFileSectionTitle(OperationFileSection section);

// One row of the list: a section's header, or one file of an expanded section.
struct OperationFileRow {
    // A row's identity across reloads: its section, and its path for a file row.
    struct Identity {
        OperationFileSection section = OperationFileSection::conflicts;
        std::optional<RepositoryPath> path{};

        friend bool operator==(const Identity&, const Identity&) = default;
    };

    OperationFileSection section = OperationFileSection::conflicts;
    bool isGroup = false;
    // Group rows only.
    int count = 0;
    bool expanded = true;
    // File rows only.
    WorktreeChange change{};

    static OperationFileRow group(OperationFileSection section, int count, bool expanded);
    static OperationFileRow file(OperationFileSection section, WorktreeChange change);

    Identity identity() const;
    // The side of the change a file row shows: the index side in the staged section only.
    ChangeSelection selection() const { return {.path = change.path, .staged = section == OperationFileSection::staged}; }

    friend bool operator==(const OperationFileRow&, const OperationFileRow&) = default;
};

// Each section's header, followed by its files while it is expanded.
std::vector<OperationFileRow> operationFileRows(const OperationWorkspaceFiles& files,
                                                const std::set<OperationFileSection>& expanded);

// The texts of a file row.
struct OperationFileCellTexts {
    std::string name;
    // The folder followed by "/", or "Repository root".
    std::string directory;
    std::string state;
    std::string accessibilityLabel;
    std::string accessibilityHelp;
};
OperationFileCellTexts operationFileCellTexts(const OperationFileRow& row);
// "Conflicts, 1 file", "Staged, 3 files".
std::string operationGroupAccessibilityLabel(OperationFileSection section, int count);

// The rows as a flat list; replaced whole, never edited in place.
class OperationFileModel final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int isGroupRole = Qt::UserRole + 1;
    static constexpr int pathRole = Qt::UserRole + 2;
    static constexpr int stagedRole = Qt::UserRole + 3;
    static constexpr int countRole = Qt::UserRole + 4;
    static constexpr int expandedRole = Qt::UserRole + 5;

    explicit OperationFileModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    const std::vector<OperationFileRow>& rows() const noexcept { return rows_; }
    bool isCompact() const noexcept { return compact_; }
    void setRows(std::vector<OperationFileRow> rows, bool compact);
    // How often the rows were replaced.
    int resetCount() const noexcept { return resetCount_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<OperationFileRow> rows_;
    bool compact_ = false;
    int resetCount_ = 0;
};

// Paints the section headers and the file rows: 28 and 44 pixels high, 24 and 36 in compact density.
class OperationFileDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int groupHeight = 28;
    static constexpr int fileHeight = 44;
    static constexpr int compactGroupHeight = 24;
    static constexpr int compactFileHeight = 36;

    OperationFileDelegate(const OperationFileModel& model, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintGroup(QPainter* painter, const QStyleOptionViewItem& option, const OperationFileRow& row) const;
    void paintFile(QPainter* painter, const QStyleOptionViewItem& option, const OperationFileRow& row) const;

    const OperationFileModel& model_;
};

// The file list of a stopped operation's workspace. It changes nothing itself: choosing a file, Space,
// Return and the copy actions go to the callbacks of its inputs. A user's choice is handed over one
// event-loop turn after it was made, so that a quicker second choice replaces it.
class OperationFileList final : public QListView {
    Q_OBJECT
public:
    struct Inputs {
        OperationWorkspaceFiles files{};
        // The working tree's folder, for the copy actions.
        std::optional<std::string> repositoryRoot{};
        std::optional<ChangeSelection> selected{};
        VandrelDensity density = VandrelDensity::comfortable;
        bool canStage = false;
        std::function<void(const ChangeSelection&)> select{};
        std::function<void()> noteSelectionIntent{};
        std::function<void(const ChangeSelection&)> toggleStaging{};
        std::function<void()> focusResult{};
    };

    explicit OperationFileList(QWidget* parent = nullptr);
    ~OperationFileList() override;

    // Takes the host's latest inputs; reloads only when the rows or their height changed.
    void setInputs(Inputs inputs);

    OperationFileModel* fileModel() const noexcept { return model_; }
    const std::set<OperationFileSection>& expandedSections() const noexcept { return expanded_; }
    const std::optional<ChangeSelection>& pendingSelection() const noexcept { return pendingSelection_; }
    // Collapses or expands a section, as a click on its header does.
    void toggleSection(OperationFileSection section);
    // The row of the first file matching the selection; none when not listed.
    std::optional<int> rowOf(const ChangeSelection& selection) const;
    // The copy menu of a row; none for a header.
    QMenu* contextMenuForRow(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void reloadRows();
    void synchroniseSelection(bool selectionChanged);
    void handOverSelection();
    void reveal(const ChangeSelection& selection);
    void moveFileSelection(int step);
    void toggleFileStaging();
    std::optional<int> selectedRow() const;
    void selectRowQuietly(std::optional<int> row);

    OperationFileModel* model_;
    OperationFileDelegate* delegate_;
    std::optional<Inputs> parent_;
    std::set<OperationFileSection> expanded_{OperationFileSection::conflicts, OperationFileSection::needsStaging,
                                             OperationFileSection::staged};
    bool configuredInitialStagedDisclosure_ = false;
    bool updating_ = false;
    // Each new hand-over or reveal makes the waiting one stale.
    std::uint64_t selectionTask_ = 0;
    std::uint64_t revealTask_ = 0;
    std::optional<ChangeSelection> pendingSelection_;
};

}  // namespace vandrel
