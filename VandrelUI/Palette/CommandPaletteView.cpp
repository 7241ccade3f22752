#include "VandrelUI/Palette/CommandPaletteView.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <QAccessible>
#include <QAction>
#include <QFrame>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace vandrel {
namespace {

constexpr int paletteWidth = 520;
constexpr int paletteHeight = 380;
constexpr int searchPadding = 16;

// Every row is a plain leading-aligned button; the current one, the row Return runs, wears the
// selection colours (quieter while it is disabled, when Return runs nothing).
QString rowStyle() {
    return QStringLiteral(
        "QPushButton { text-align: left; padding: 5px 8px; }"
        "QPushButton[current=\"true\"] { border-radius: 5px; background-color: palette(highlight);"
        " color: palette(highlighted-text); }"
        "QPushButton[current=\"true\"]:disabled { background-color: palette(midlight);"
        " color: palette(mid); }");
}

} // namespace

QPushButton* CommandPaletteView::currentRow() const {
    return currentRow_;
}

CommandPaletteView::CommandPaletteView(std::shared_ptr<RepositoryStore> store, CommandPaletteHooks hooks,
                                       std::shared_ptr<RepositoryStoreScheduler> scheduler, QWidget* parent)
    : QDialog(parent), store_(store), hooks_(std::move(hooks)),
      scheduler_(scheduler ? std::move(scheduler) : RepositoryStoreScheduler::qtTimers()) {
    setObjectName("vandrel.commandPalette");
    setWindowTitle(tr("Command Palette"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(paletteWidth, paletteHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    search_ = new QLineEdit(this);
    search_->setObjectName("vandrel.commandPalette.search");
    search_->setAccessibleName(tr(CommandPaletteText::searchPlaceholder.data()));
    search_->setPlaceholderText(tr(CommandPaletteText::searchPlaceholder.data()));
    search_->setFrame(false);
    QFont searchFont = search_->font();
    searchFont.setPointSizeF(searchFont.pointSizeF() * 1.25);
    search_->setFont(searchFont);
    search_->setTextMargins(searchPadding, searchPadding, searchPadding, searchPadding);
    layout->addWidget(search_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("vandrel.commandPalette.list");
    // Tab stops at the scrolled list (its arrows scroll it): a screen reader names it by the palette.
    scroll->setAccessibleName(tr("Command Palette"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    rows_ = new QWidget(scroll);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(6, 6, 6, 6);
    rowsLayout_->setSpacing(0);
    scroll->setWidget(rows_);
    layout->addWidget(scroll, 1);

    search_->installEventFilter(this);
    connect(search_, &QLineEdit::textChanged, this, [this] {
        rebuild();
        tellCurrentRow();
    });
    connect(search_, &QLineEdit::returnPressed, this, [this] { runFirst(); });
    // The list follows the store while the palette is open: titles and enabled states move with it.
    for (const auto signal : {&RepositoryStore::snapshotChanged, &RepositoryStore::selectionChanged,
                              &RepositoryStore::activityChanged, &RepositoryStore::layoutChanged,
                              &RepositoryStore::settingsChanged}) {
        connect(store.get(), signal, this, [this] { rebuild(); });
    }
    rebuild();
}

std::vector<CommandPaletteCommand> CommandPaletteView::visibleCommands() const {
    const auto store = store_.lock();
    if (!store) {
        return {};
    }
    return filterCommandPaletteCommands(commandPaletteCommands(*store, hooks_),
                                        search_->text().toStdString());
}

void CommandPaletteView::rebuild() {
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Out of the tree at once, so that nothing finds a row of the old list by its name.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    currentRow_ = nullptr;
    for (const CommandPaletteCommand& command : visibleCommands()) {
        auto* row = new QPushButton(literalTitle(command.title), rows_);
        const bool current = currentRow_ == nullptr;
        const QString name = QString::fromStdString("vandrel.commandPalette.command." + command.id);
        row->setObjectName(name);
        row->setFlat(true);
        row->setAutoDefault(false);
        row->setFocusPolicy(Qt::NoFocus);
        // Set before the style sheet, which reads it when the row is polished.
        row->setProperty("current", current);
        row->setStyleSheet(rowStyle());
        row->setEnabled(command.isEnabled);
        if (current) {
            currentRow_ = row;
        }
        connect(row, &QPushButton::clicked, this, [this, command] { runCommand(command); });
        rowsLayout_->addWidget(row);
    }
    rowsLayout_->addStretch(1);
}

// The search field keeps the keyboard while the list changes under it. The row Return runs is told to
// the bus as the focus a turn later, after the field's own events, so that a screen reader speaks it
// (the field's cursor, moved by the next key typed, gives the reader the field back). With no row left,
// nothing is told.
void CommandPaletteView::tellCurrentRow() {
    if (currentRowTellQueued_) {
        return;
    }
    currentRowTellQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        currentRowTellQueued_ = false;
        if (!QAccessible::isActive() || !search_->hasFocus() || !currentRow_) {
            return;
        }
        QAccessibleEvent focus(currentRow_.data(), QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    });
}

bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event) {
    // The arrows move nothing (Return runs the first row alone); they say again which row that is.
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            // Rows made anew are new elements on the bus: a reader whose focus the row Return runs
            // already is speaks it again, where the same element told again would be passed over.
            rebuild();
            tellCurrentRow();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CommandPaletteView::runFirst() {
    const std::vector<CommandPaletteCommand> commands = visibleCommands();
    if (!commands.empty()) {
        runCommand(commands.front());
    }
}

void CommandPaletteView::runCommand(const CommandPaletteCommand& command) {
    const auto store = store_.lock();
    if (!command.isEnabled || !store || store->isUIOwnerClosed()) {
        return;
    }
    if (command.id == "commit") {
        command.action();
        accept();
        return;
    }
    accept();
    // The call keeps its own handle until it has run: the palette is gone by then.
    auto handle = std::make_shared<std::shared_ptr<ScheduledCall>>();
    *handle = scheduler_->schedule(runDelay, [handle, weak = store_, action = command.action] {
        handle->reset();
        const auto alive = weak.lock();
        if (alive && !alive->isUIOwnerClosed() && action) {
            action();
        }
    });
}

void CommandPaletteView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    QTimer::singleShot(0, this, [this] { search_->setFocus(Qt::OtherFocusReason); });
}

CommandPalettePresenter::CommandPalettePresenter(QWidget* window, std::shared_ptr<RepositoryStore> store,
                                                 CommandPaletteHooks hooks,
                                                 std::shared_ptr<RepositoryStoreScheduler> scheduler)
    : QObject(window), window_(window), store_(store), hooks_(std::move(hooks)),
      scheduler_(std::move(scheduler)) {
    const QKeySequence keys(Qt::CTRL | Qt::SHIFT | Qt::Key_P);
    // In a window whose menu already carries the keys, that item presents the palette: a second
    // binding of the same keys would make both ambiguous, and neither would fire.
    const QList<QAction*> actions = window->window()->findChildren<QAction*>();
    const bool carried = std::any_of(actions.begin(), actions.end(), [&](const QAction* action) {
        return action->shortcuts().contains(keys);
    });
    if (!carried) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setObjectName("vandrel.commandPalette.shortcut");
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (const auto alive = store_.lock()) {
                alive->setCommandPalettePresented(true);
            }
        });
    }
    connect(store.get(), &RepositoryStore::settingsChanged, this, [this] { follow(); });
    follow();
}

void CommandPalettePresenter::follow() {
    const auto store = store_.lock();
    if (!store || !window_) {
        return;
    }
    if (store->isCommandPalettePresented() && !palette_) {
        palette_ = new CommandPaletteView(store, hooks_, scheduler_, window_);
        palette_->setAttribute(Qt::WA_DeleteOnClose);
        connect(palette_, &QDialog::finished, this, [this] {
            if (const auto alive = store_.lock()) {
                alive->setCommandPalettePresented(false);
            }
        });
        palette_->open();
    } else if (!store->isCommandPalettePresented() && palette_) {
        palette_->reject();
    }
}

} // namespace vandrel

#include "moc_CommandPaletteView.cpp"
