#pragma once

#include "GitCLI/Environment/GitConfigurationWriteLease.hpp"
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UserDefaults.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace vandrel {

// What the user is asked before Git first writes a global configuration file in a folder.
struct GitConfigurationFolderRequest {
    FileURL targetFile;
    // The folder the user must pick: the target's folder, standardized.
    FileURL folder;
    std::string title;
    std::string message;
    std::string confirmButton;
};

// The user's answer: the folder picked, or nothing when the question was cancelled. The dialog belongs
// to the user interface; it is handed in here.
using GitConfigurationFolderChooser =
    std::function<std::optional<FileURL>(const GitConfigurationFolderRequest&)>;

// Permission for Git to write the user's global configuration. Git makes its lock file beside the file
// it writes, so the grant is for the whole folder. The first write into a folder asks the user to pick
// exactly that folder; the answer is remembered per folder (in the standard user defaults, whatever the
// runtime) and later writes go ahead without a question while the folder is still the same file-system
// object. Nothing is cached between calls.
class GitConfigurationWriteGrants {
public:
    static constexpr std::string_view grantsKey = "git.configurationWriteGrants.v1";
    static constexpr std::string_view panelTitle = "Allow Editing Global Git Settings";
    static constexpr std::string_view confirmButton = "Allow Folder";

    GitConfigurationWriteGrants(std::shared_ptr<UserDefaults> standardDefaults,
                                GitConfigurationFolderChooser chooseFolder);

    // The lease for the folder holding `targetURL`. Throws CancellationError when `stop` is requested
    // before the lookup or after the question, GitConfigurationWriteAccessIssue `cancelled` when the user
    // cancels and `unavailable` when the user picks another folder (nothing is stored then).
    [[nodiscard]] std::shared_ptr<GitConfigurationWriteLease> authorize(const FileURL& targetURL,
                                                                        std::stop_token stop = {}) const;

    // `authorize` as the Git runner's access function.
    GitCLIExecutor::ConfigurationWriteAccess accessFunction() const;

    // "Git will edit <path> and create its lock file. …"
    static std::string panelMessage(const FileURL& targetURL);

private:
    std::shared_ptr<UserDefaults> defaults_;
    GitConfigurationFolderChooser chooseFolder_;
};

} // namespace vandrel
