#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

class QBoxLayout;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vandrel {

class NativePresentationObserverView;
struct UUID;
class RepositoryStore;
class WorkingCopyCommitComposer;
class WorkingCopyFileActionSheet;
class IgnoreFilesSheet;
class WorkingCopyOutline;
struct RepositoryWorkspaceViews;

// What the working-copy list shows while there are no rows to show.
enum class WorkingCopyStatusState { loading, unavailable, clean, hasChanges };

// The content of a repository window's Working Copy section: the header with the file filter, the
// stash button, the selection count and the List/Tree switch; the file outline with its empty-state
// overlay; and the commit composer. It presents the window's file-action sheet and ignore-rule sheet
// while their stores hold them presented. Everything it shows is read from the window's store.
class WorkingCopyView final : public QWidget {
    Q_OBJECT
public:
    explicit WorkingCopyView(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    ~WorkingCopyView() override;

    WorkingCopyOutline* outline() const { return outline_; }
    WorkingCopyCommitComposer* composer() const { return composer_; }
    // The file-action sheet while it is shown.
    WorkingCopyFileActionSheet* fileActionSheet() const;
    // The ignore-rule sheet while it is shown.
    IgnoreFilesSheet* ignoreSheet() const;

    // The composer's height budget: what the header, the dividers and the list's 160 points leave.
    static double composerMaximumHeight(double height, bool narrow);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    // The empty state's symbol, drawn in the palette's colours.
    void paintOverlaySymbol();
    // Hands the first-draw measurements of the status and the filtered list their tokens.
    void followPresentation();
    void statusDrawn(const UUID& revision);
    void filterDrawn(const UUID& revision);
    void refreshSheet();
    void refreshIgnoreSheet();

    std::shared_ptr<RepositoryStore> store_;
    QBoxLayout* headerBox_ = nullptr;
    QWidget* headerSpacer_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QPushButton* stash_ = nullptr;
    QLabel* selectionCount_ = nullptr;
    QToolButton* list_ = nullptr;
    QToolButton* tree_ = nullptr;
    WorkingCopyOutline* outline_ = nullptr;
    QWidget* overlay_ = nullptr;
    QLabel* overlaySymbol_ = nullptr;
    QLabel* overlayHeadline_ = nullptr;
    QLabel* overlayDetail_ = nullptr;
    WorkingCopyCommitComposer* composer_ = nullptr;
    QPointer<WorkingCopyFileActionSheet> sheet_;
    QPointer<IgnoreFilesSheet> ignoreSheet_;
    QPointer<NativePresentationObserverView> statusObserver_;
    QPointer<NativePresentationObserverView> filterObserver_;
    bool readConfiguration_ = false;
};

// A folder or a mix of files and folders selected in the tree: what it holds and what can be done.
class WorkingCopyBrowserDetail final : public QWidget {
    Q_OBJECT
public:
    explicit WorkingCopyBrowserDetail(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);

private:
    void refresh();

    std::shared_ptr<RepositoryStore> store_;
    QLabel* title_ = nullptr;
    QWidget* folderSymbol_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* keyboard_ = nullptr;
};

// Registers the Working Copy section and the folder summary of its detail pane.
void registerWorkingCopyViews(RepositoryWorkspaceViews& views);

} // namespace vandrel
