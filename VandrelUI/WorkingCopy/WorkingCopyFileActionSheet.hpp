#pragma once

#include "VandrelDomain/WorkingTree/WorkingCopyFileAction.hpp"

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vandrel {

class RepositoryFileOperationStore;

namespace FileActionSheetText {
std::string title(WorkingCopyFileAction action, bool retainsUntracked);
std::string explanation(WorkingCopyFileAction action, bool retainsUntracked);
std::string confirmTitle(WorkingCopyFileAction action, std::size_t count);
// The bytes as two upper-case hexadecimal digits each, joined by single spaces: "66 80".
std::string hexadecimalBytes(std::string_view bytes);
} // namespace FileActionSheetText

// The window-modal review of a discard or Move to Trash, and the report of any file action whose
// files did not all complete ("vandrel.fileAction.sheet"). A view over the window's file-operation
// store: it follows the store's phases (checking, ready, needs attention, applying, finished) and
// cannot be closed while the action is applied. Ctrl+Return confirms, Escape cancels.
class WorkingCopyFileActionSheet final : public QDialog {
    Q_OBJECT
public:
    WorkingCopyFileActionSheet(RepositoryFileOperationStore& store, QWidget* parent);

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void addExactFileName(QVBoxLayout* layout, const RepositoryPath& path);

    RepositoryFileOperationStore& store_;
    QLabel* title_ = nullptr;
    QScrollArea* body_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* activity_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* done_ = nullptr;
    std::string shownKey_;
};

} // namespace vandrel
