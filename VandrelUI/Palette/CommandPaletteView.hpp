#pragma once

#include "VandrelUI/Palette/CommandPaletteCommands.hpp"
#include "VandrelUI/Repository/RepositoryStoreScheduler.hpp"

#include <QDialog>
#include <QPointer>
#include <memory>

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace vandrel {

class RepositoryStore;

// The window's command palette: a search field over every command of the window, narrowed as the user
// types. Return runs the first listed command, which is drawn as the current row, a click the clicked one.
// A command runs a moment after the
// palette has closed, so that whatever it opens does not meet the closing sheet; the commit alone is
// handed to the store at once, which waits itself.
class CommandPaletteView final : public QDialog {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds runDelay{180};

    CommandPaletteView(std::shared_ptr<RepositoryStore> store, CommandPaletteHooks hooks,
                       std::shared_ptr<RepositoryStoreScheduler> scheduler, QWidget* parent = nullptr);

    // The commands listed now, for the current query.
    std::vector<CommandPaletteCommand> visibleCommands() const;
    void runCommand(const CommandPaletteCommand& command);
    // The row Return runs: the first listed one, or none while the list is empty.
    QPushButton* currentRow() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    // Tells the bus which row Return runs.
    void tellCurrentRow();
    void runFirst();

    std::weak_ptr<RepositoryStore> store_;
    CommandPaletteHooks hooks_;
    std::shared_ptr<RepositoryStoreScheduler> scheduler_;
    QLineEdit* search_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QPointer<QPushButton> currentRow_;
    bool currentRowTellQueued_ = false;
};

// Shows the palette over a window while its store asks for it, and binds Ctrl+Shift+P there unless the
// window's menu already does.
class CommandPalettePresenter final : public QObject {
    Q_OBJECT
public:
    CommandPalettePresenter(QWidget* window, std::shared_ptr<RepositoryStore> store,
                            CommandPaletteHooks hooks, std::shared_ptr<RepositoryStoreScheduler> scheduler);

    CommandPaletteView* palette() const { return palette_; }

private:
    void follow();

    QPointer<QWidget> window_;
    std::weak_ptr<RepositoryStore> store_;
    CommandPaletteHooks hooks_;
    std::shared_ptr<RepositoryStoreScheduler> scheduler_;
    QPointer<CommandPaletteView> palette_;
};

} // namespace vandrel
