#pragma once

#include "VandrelUI/Configuration/GitConfigurationRecords.hpp"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vandrel {

namespace GitConfigurationEditorText {
inline constexpr std::string_view key = "Key";
inline constexpr std::string_view keyPrompt = "user.name";
inline constexpr std::string_view value = "Value";
inline constexpr std::string_view scope = "Scope";
inline constexpr std::string_view origin = "Origin";
inline constexpr std::string_view repository = "Repository";
inline constexpr std::string_view worktree = "Worktree";
inline constexpr std::string_view global = "Global";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view save = "Save";
} // namespace GitConfigurationEditorText

// The sheet in which one configuration value is typed and its scope picked. It edits a copy of the draft
// and writes nothing itself: Save hands the copy over, and the sheet stays open until the owner closes
// it or shows why the write failed.
class GitConfigurationEditor final : public QDialog {
    Q_OBJECT
public:
    explicit GitConfigurationEditor(ConfigurationDraft draft, QWidget* parent = nullptr);

    ConfigurationDraft draft() const;
    // While the write runs Save is disabled; a failure is shown above the buttons.
    void setRunning(bool running);
    void showFailure(const QString& message);

signals:
    void saveRequested(const vandrel::ConfigurationDraft& draft);

private:
    void updateSave();

    ConfigurationDraft original_;
    QLineEdit* key_ = nullptr;
    QLineEdit* value_ = nullptr;
    QComboBox* scope_ = nullptr;
    QLabel* failure_ = nullptr;
    QPushButton* save_ = nullptr;
    bool running_ = false;
};

} // namespace vandrel
