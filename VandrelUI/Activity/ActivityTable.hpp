#pragma once

// Qt's headers come first: moc cannot read <concepts> as UUID.hpp's <compare> brings it in.
#include <QAbstractListModel>
#include <QDate>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>

#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;

namespace vandrel {

// The presentation of an outcome: its word, the word as a badge, and the colour asset it is drawn in
// (none for the secondary text colour).
struct ActivityOutcomePresentation {
    std::string_view word;
    std::string_view badge;
    std::string_view symbol;
    std::optional<std::string_view> colorAsset;
};
ActivityOutcomePresentation outcomePresentation(RepositoryActivityOutcome outcome);
// The outcome's colour for a widget's palette, with the system fallbacks for a missing asset.
QColor outcomeColor(RepositoryActivityOutcome outcome, const QPalette& palette);
// The start time described relative to `now` ("5 min. ago", "yesterday", "in 2 hr.").
QString relativeTimeText(Date date, Date now);

// One row of the activity table: a day header or a record.
struct ActivityTableItem {
    static constexpr std::string_view today = "TODAY";
    static constexpr std::string_view yesterday = "YESTERDAY";
    static constexpr std::string_view earlier = "EARLIER";

    // "header:" and the day label, or the record's identifier text.
    std::string id;
    std::optional<std::string> header;
    // Records under a header; 0 for a record row.
    int count = 0;
    std::optional<RepositoryActivityRecord> record;
    // Whether the record's artifact can still be restored, as the window's count and filter read it.
    bool recoverable = false;

    // The day label of a start time, against the local calendar's `todayDate`.
    static std::string_view dayLabel(Date startedAt, QDate todayDate);
    // Headers in day order, each followed by its records in their given order; empty days get none.
    // `isRecoverable` marks the recoverable records (none: those with an available artifact).
    static std::vector<ActivityTableItem>
    makeItems(const std::vector<const RepositoryActivityRecord*>& records,
              const std::function<bool(const RepositoryActivityRecord&)>& isRecoverable = {},
              QDate todayDate = QDate::currentDate());

    friend bool operator==(const ActivityTableItem&, const ActivityTableItem&) = default;
};

// The rows of the table. The same sequence of ids updates only the rows that changed; any other
// sequence resets the model.
class ActivityTableModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { itemRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void apply(std::vector<ActivityTableItem> items);
    const std::vector<ActivityTableItem>& items() const noexcept { return items_; }
    const ActivityTableItem* item(int row) const;
    // The record row of this id, or -1.
    int rowOf(const UUID& id) const;
    std::int64_t resetCount() const noexcept { return resets_; }
    bool compact = false;

private:
    std::vector<ActivityTableItem> items_;
    std::int64_t resets_ = 0;
};

// Paints headers and record rows at the table's fixed geometry.
class ActivityTableDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ActivityTableDelegate(const ActivityTableModel& model, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const ActivityTableModel& model_;
};

// The activity list: records under day headers. It follows the selection it is given and reports the
// user's selection through `select`; Return, Enter and a double click on a record call `open`. Its two
// commands move the selection to the next recoverable record and to the next that needs attention.
class ActivityTable final : public QListView {
    Q_OBJECT
public:
    static constexpr int headerHeightCompact = 24;
    static constexpr int headerHeightComfortable = 28;
    static constexpr int recordHeightCompact = 36;
    static constexpr int recordHeightComfortable = 44;
    static constexpr int focusDelayMilliseconds = 120;
    static constexpr std::string_view nextRecoverableTitle = "Next Recoverable";
    static constexpr std::string_view nextNeedsAttentionTitle = "Next Needing Attention";

    explicit ActivityTable(QWidget* parent = nullptr);

    struct Value {
        std::vector<const RepositoryActivityRecord*> records;
        std::optional<UUID> selection;
        std::int64_t scrollSelectionRequest = 0;
        std::int64_t focusRequest = 0;
        bool compact = false;
        // The store's one reading of "recoverable", which Next Recoverable and the rows' text follow.
        std::function<bool(const RepositoryActivityRecord&)> isRecoverable{};
    };
    void setActions(std::function<void(std::optional<UUID>)> select, std::function<void(UUID)> open);
    void apply(const Value& value);

    ActivityTableModel& tableModel() noexcept { return model_; }
    void openSelectedRecord();
    // Moves the selection to the next record after the selected one that is recoverable (or needs
    // attention), wrapping.
    void selectNext(bool recoverable);
    QAction* nextRecoverableAction() const noexcept { return nextRecoverable_; }
    QAction* nextNeedsAttentionAction() const noexcept { return nextNeedsAttention_; }
    // Drops a focus the table asked for and has not yet taken, for a focus the user moved meanwhile.
    void cancelPendingFocus();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void focusTable();
    void tellFocus();

    ActivityTableModel model_;
    ActivityTableDelegate delegate_;
    std::function<void(std::optional<UUID>)> select_;
    std::function<void(UUID)> open_;
    std::int64_t scrollSelectionRequest_ = 0;
    std::int64_t focusRequest_ = 0;
    bool appliedInitialFocus_ = false;
    bool focusToldOnActivation_ = false;
    bool applying_ = false;
    QAction* nextRecoverable_;
    QAction* nextNeedsAttention_;
    QTimer* focusTimer_;
};

} // namespace vandrel
