#pragma once

#include <QFrame>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVariantAnimation;
class QPushButton;

namespace vandrel {

class RepositoryStore;
class SettledStatusAnnouncer;

// The editor's height in the composer's column: what the budget leaves after the other rows, never
// below 80 points and never above the preferred height (160 expanded, 80 compact). A preferred height
// below 80 or not finite counts as 80.
int composerEditorHeight(double maximumHeight, double preferredEditorHeight, int otherRowsHeight, int inset,
                         int spacing, int rowCount);

// The popup editor of the next commit's identity ("commitIdentity.*"): name, e-mail and where Save
// applies them (this commit only, this repository, the global configuration).
class CommitIdentityEditor final : public QFrame {
    Q_OBJECT
public:
    CommitIdentityEditor(std::shared_ptr<RepositoryStore> store, QWidget* parent);
    // Starts from the identity in effect and from "This commit only".
    void open(const QWidget& anchor);

private:
    void validate();

    std::shared_ptr<RepositoryStore> store_;
    QLineEdit* name_ = nullptr;
    QLineEdit* email_ = nullptr;
    QComboBox* destination_ = nullptr;
    QPushButton* useGitSettings_ = nullptr;
    QPushButton* save_ = nullptr;
};

// Which name and e-mail the next commit is made with, where that comes from, and "Change…".
class CommitIdentityControl final : public QWidget {
    Q_OBJECT
public:
    CommitIdentityControl(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    // Made when "Change…" is first clicked: none before.
    CommitIdentityEditor* editor() const { return editor_; }
    void refresh();

private:
    std::shared_ptr<RepositoryStore> store_;
    QLabel* name_ = nullptr;
    QLabel* email_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* activity_ = nullptr;
    QPushButton* change_ = nullptr;
    CommitIdentityEditor* editor_ = nullptr;
};

// The column under the file list where the commit message is written and submitted
// ("vandrel.workingCopy.commitComposer"). The draft, the switches and the expansion live in the store;
// Ctrl+Return or "Commit" submits through the store.
class WorkingCopyCommitComposer final : public QWidget {
    Q_OBJECT
public:
    WorkingCopyCommitComposer(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);

    void setMaximumComposerHeight(double height);
    void refresh();
    // Ctrl+Return and the Commit button.
    void submit();
    // Whether a receipt of a stage or a commit waits to be told to a screen reader.
    bool hasReceiptsToTell() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutEditor();
    // Moves the editor's preferred height to the store's expansion, over the short animation unless
    // motion is reduced or nothing is on screen yet.
    void followExpansion();

    std::shared_ptr<RepositoryStore> store_;
    double maximumHeight_ = 0;
    // The editor's preferred height as shown: between 80 and 160 while the expansion animates.
    double preferredEditorHeight_ = -1;
    QVariantAnimation* expansion_ = nullptr;
    QPushButton* expand_ = nullptr;
    QLabel* branch_ = nullptr;
    QLabel* stagedCount_ = nullptr;
    // The staged count and whether a submission ran, as last seen for a screen reader, and the receipts
    // waiting to be told.
    struct Receipts {
        bool count = false;
        bool status = false;
    };
    std::optional<std::int64_t> toldStagedCount_;
    bool toldSubmitting_ = false;
    Receipts receiptsToTell_;
    SettledStatusAnnouncer* receipts_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    CommitIdentityControl* identity_ = nullptr;
    QCheckBox* amend_ = nullptr;
    QCheckBox* pushAfterCommit_ = nullptr;
    QLabel* spinner_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* review_ = nullptr;
    QPushButton* commit_ = nullptr;
    QWidget* heading_ = nullptr;
    QWidget* context_ = nullptr;
    QWidget* options_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QWidget* footer_ = nullptr;
};

} // namespace vandrel
