#pragma once

#include "VandrelDomain/Backend/ExternalToolTemplate.hpp"
#include "VandrelUI/Setup/SetupViewSupport.hpp"

#include <QGroupBox>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QVBoxLayout;

namespace vandrel {

class ExternalToolRow;

// The "Custom CLI Tools" editor of the settings window: one row per tool template, then "Add CLI Tool".
// It edits a list it does not own: every change hands the whole new list to `onChange`, and the owner
// answers with `setTemplates`. Rows are kept while the list keeps its tools in the same order, so a
// field being typed in keeps its focus and its text.
class ExternalToolsSettingsSection final : public QGroupBox {
    Q_OBJECT
public:
    static constexpr std::string_view headerTitle = "Custom CLI Tools";
    static constexpr std::string_view addTitle = "Add CLI Tool";
    static constexpr std::string_view namePlaceholder = "Tool name";
    static constexpr std::string_view removeTitle = "Remove Tool";
    static constexpr std::string_view executableLabel = "Executable";
    static constexpr std::string_view chooseTitle = "Choose…";
    static constexpr std::string_view argumentsCaption = "Arguments — one argv value per line";
    static constexpr std::string_view placeholdersCaption =
        "Placeholders: {file}, {fileName}, {relativeFile}, {repository}. Commands are launched directly, "
        "never through a shell.";
    static constexpr std::string_view choosePanelTitle = "Choose CLI Executable";
    static constexpr std::string_view choosePanelConfirm = "Choose";

    // Asks the user for one file (not a folder); none when cancelled.
    using ExecutableChooser = std::function<std::optional<std::string>(QWidget* parent)>;
    static ExecutableChooser standardChooser();

    ExternalToolsSettingsSection(std::function<void(std::vector<ExternalToolTemplate>)> onChange,
                                 QWidget* parent = nullptr, ExecutableChooser chooser = {});

    void setTemplates(std::vector<ExternalToolTemplate> templates);
    const std::vector<ExternalToolTemplate>& templates() const { return templates_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class ExternalToolRow;
    void rebuildRows();
    void change(std::vector<ExternalToolTemplate> templates);
    // The list with the first template of `id` changed by `edit`; nothing changes when none has it.
    void editTemplate(const UUID& id, const std::function<void(ExternalToolTemplate&)>& edit);
    void removeTemplate(const UUID& id);
    void chooseExecutable(const UUID& id);

    std::function<void(std::vector<ExternalToolTemplate>)> onChange_;
    ExecutableChooser chooser_;
    std::vector<ExternalToolTemplate> templates_;
    std::vector<ExternalToolRow*> rows_;
    QVBoxLayout* rowsLayout_ = nullptr;
    DesignColoring coloring_;
};

} // namespace vandrel
