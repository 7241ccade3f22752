#pragma once

#include <QDialog>
#include <optional>
#include <string>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QToolButton;
class QWidget;

namespace vandrel {

class RepositoryIgnoreStore;

// The window-modal review that adds an ignore rule for one untracked file ("vandrel.ignore.sheet"): what
// to ignore, where the rule goes, the exact line and the file it goes into. A view over the window's
// ignore store: every choice is the store's, and the sheet cannot be closed while the rule is written.
// Ctrl+Return saves, Escape cancels.
class IgnoreFilesSheet final : public QDialog {
    Q_OBJECT
public:
    IgnoreFilesSheet(RepositoryIgnoreStore& store, QWidget* parent);

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();

    RepositoryIgnoreStore& store_;
    QScrollArea* body_ = nullptr;
    QWidget* outcome_ = nullptr;
    QLabel* outcomeTitle_ = nullptr;
    QLabel* outcomeMessage_ = nullptr;
    QWidget* error_ = nullptr;
    QLabel* errorMessage_ = nullptr;
    QPushButton* errorRefresh_ = nullptr;
    QLabel* file_ = nullptr;
    QWidget* choices_ = nullptr;
    QButtonGroup* scope_ = nullptr;
    QRadioButton* fileScope_ = nullptr;
    QRadioButton* folderScope_ = nullptr;
    QRadioButton* extensionScope_ = nullptr;
    QLabel* extensionNote_ = nullptr;
    QWidget* folderChoice_ = nullptr;
    QComboBox* folder_ = nullptr;
    QLabel* folderText_ = nullptr;
    QComboBox* destination_ = nullptr;
    QLabel* destinationNote_ = nullptr;
    QLabel* pattern_ = nullptr;
    QLabel* alreadyPresent_ = nullptr;
    QLabel* previewState_ = nullptr;
    QWidget* locationGroup_ = nullptr;
    QToolButton* location_ = nullptr;
    QLabel* locationPath_ = nullptr;
    QLabel* activity_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* done_ = nullptr;
    // Whether "Rule file location" is open; every new sheet starts with it closed.
    bool showsDestination_ = false;
    // What the outcome area showed last, so that a new error or result scrolls it into view.
    std::optional<std::string> shownError_;
    bool shownResult_ = false;
};

} // namespace vandrel
