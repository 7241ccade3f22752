#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"

#include <QFrame>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QLabel;

namespace vandrel {

class RepositoryStore;

namespace BackendInspectorText {
inline constexpr std::string_view title = "Git Backend";
inline constexpr std::string_view overrideLabel = "Repository override";
inline constexpr std::string_view globalDefault = "Global Default";
inline constexpr std::string_view useGlobalDefault = "Use Global Default";
inline constexpr std::string_view systemGit = "System Git";
inline constexpr std::string_view bundledGit = "Bundled Git";
inline constexpr std::string_view capabilitiesPrefix = "Capabilities: ";
} // namespace BackendInspectorText

// The capabilities' short labels in ascending text order.
std::vector<std::string> backendCapabilityLabels(const std::set<GitCapability>& capabilities);
// "System" or "Bundled".
std::string backendKindTitle(GitBackendKind kind);

// Which Git the window runs on, and the repository's own choice of Git.
class BackendInspector final : public QFrame {
    Q_OBJECT
public:
    explicit BackendInspector(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);

private:
    void update();
    void applyColors();

    std::weak_ptr<RepositoryStore> store_;
    QLabel* version_ = nullptr;
    QLabel* overrideValue_ = nullptr;
    QComboBox* overridePicker_ = nullptr;
    QLabel* path_ = nullptr;
    QLabel* capabilities_ = nullptr;
};

} // namespace vandrel
