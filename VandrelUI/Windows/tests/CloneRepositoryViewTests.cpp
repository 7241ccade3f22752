/*
 * Drives the clone sheet through its widgets, mostly with a real Git process working on temporary
 * repositories. A helper puts the sheet over a parent window, replaces the folder chooser with a
 * fixed answer and records each cloned folder that is reported. Another builds a bare repository
 * to clone from, with a runner bound to its sandbox. Cloning goes on after the click returns, so
 * the tests check the immediate state first and then wait for the outcome. The shared record of
 * running operations tells them when the work, including its cleanup, is over.
 */
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "RepositoryEngine/Coordination/RepositoryMutationCoordinator.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelUI/Foundation/RepositoryOperationsInFlight.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Windows/CloneRepositoryView.hpp"
#include "VandrelUI/Windows/RepositoryCloning.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace vandrel {
namespace clone_repository_view_tests {

namespace fs = std::filesystem;
using testing::eventually;
using testing::TemporaryFolder;
using testing::TemporaryRepository;

FileURL urlOf(const fs::path& path) {
    return FileURL::fromPath(path.string()).value();
}

// Takes the first executable named git along PATH, in the order a shell would search. Empty
// entries are skipped, since joining one with the name would give a path relative to the current
// folder. Throws when none is found, which fails the test that needed Git.
GitBackendDescriptor systemGit() {
    std::stringstream folders{
        std::string(ProcessEnvironment::capture().value("PATH").value_or("/usr/bin:/bin"))};
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / "git";
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return GitBackendDescriptor::makeSystem(urlOf(candidate), {2, 39, 0}, false);
        }
    }
    throw std::runtime_error("no git on PATH");
}

// The real runner in the sandbox of `repository`, so that Git reads only the sandbox's configuration.
std::shared_ptr<GitCLIExecutor> runnerFor(const TemporaryRepository& repository) {
    ProcessEnvironment environment;
    for (const std::string& entry : repository.gitEnvironment()) {
        // Split at the first equals sign only, as a value may hold more of them.
        const std::size_t equals = entry.find('=');
        environment.set(entry.substr(0, equals), entry.substr(equals + 1));
    }
    return std::make_shared<GitCLIExecutor>(
        GitCLIConfiguration{.maximumCollectedOutputBytes =
                                GitCLIConfiguration::applicationMaximumCollectedOutputBytes},
        GitCLIExecutor::ConfigurationWriteAccess{}, std::move(environment));
}

// Looks a widget up by object name and type. A missing one is reported by name, but the caller
// still gets null, because an expectation does not end the function.
template <class Widget>
Widget* find(const QWidget& sheet, const char* name) {
    auto* widget = sheet.findChild<Widget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// A sheet over a parent window, with the parent folder chooser answering `parentFolder`.
struct Sheet {
    // Owns the sheet: the view below is created with this widget as its Qt parent and is deleted
    // along with it, so the raw pointer needs no delete.
    QWidget parent;
    CloneRepositoryView* view = nullptr;
    std::vector<FileURL> cloned;

    Sheet(std::shared_ptr<RepositoryCloning> cloning, std::optional<fs::path> parentFolder,
          CloneRepositoryView::GitSetupPresenter presentGitSetup = {}) {
        view = new CloneRepositoryView(
            &parent,
            {.cloning = std::move(cloning),
             .presentGitSetup = std::move(presentGitSetup),
             .chooseFolder = [parentFolder](QWidget*) -> std::optional<std::vector<FileURL>> {
                 // No folder stands for a chooser that gives no answer. The folder is captured by
                 // value, as the chooser outlives the constructor's arguments.
                 if (!parentFolder) {
                     return std::nullopt;
                 }
                 // The answer is a list, here always with the one folder.
                 return std::vector{urlOf(*parentFolder)};
             }},
            [this](const FileURL& url) { cloned.push_back(url); });
        parent.show();
        view->show();
    }

    QLineEdit* remoteURL() const { return find<QLineEdit>(*view, "vandrel.clone.remoteURL"); }
    QLineEdit* branch() const { return find<QLineEdit>(*view, "vandrel.clone.branch"); }
    QLineEdit* destinationName() const { return find<QLineEdit>(*view, "vandrel.clone.destinationName"); }
    QPushButton* cloneButton() const { return find<QPushButton>(*view, "vandrel.clone.clone"); }
    QPushButton* cancelButton() const { return find<QPushButton>(*view, "vandrel.clone.cancel"); }
    QPushButton* setUpGit() const { return find<QPushButton>(*view, "vandrel.clone.setUpGit"); }
    QLabel* error() const { return find<QLabel>(*view, "vandrel.clone.error"); }
    QWidget* progress() const { return find<QLabel>(*view, "vandrel.clone.progress"); }
    void chooseFolder() const {
        QTest::mouseClick(find<QPushButton>(*view, "vandrel.clone.chooseFolder"), Qt::LeftButton);
    }
    // Sends real key events, which Qt reports as edits by the user; setText would report only a
    // change of text. That difference matters wherever a test depends on the user having typed
    // something. The field is emptied first, so the sheet also sees each partial text on the way.
    void type(QLineEdit* field, const QString& text) const {
        field->clear();
        QTest::keyClicks(field, text);
    }
};

struct ClonedOrigin {
    // The order of these members matters: the bare repository is made from this one once it has a
    // commit, and the runner takes its environment from it.
    TemporaryRepository work = TemporaryRepository::create();
    TemporaryRepository bare = [this] {
        work.commitFile("README", "first\n", "First");
        return work.makeBareRemote();
    }();
    // Git is looked up through a function, so the search happens when the cloning service asks for
    // it and not while this fixture is built.
    std::shared_ptr<GitRepositoryCloning> cloning = std::make_shared<GitRepositoryCloning>(
        runnerFor(work), [] { return systemGit(); }, RepositoryMutationCoordinator::shared());
};

TEST(CloneRepositoryViewTests, SuggestsTheFolderNameFromTheAddressUntilTheUserTypesOne) {
    // No cloning service and no folder are needed, as this test never starts a clone.
    Sheet sheet(nullptr, std::nullopt);
    const std::pair<const char*, const char*> cases[] = {
        {"host:team/tool.git", "tool"},
        {"ssh://host/team/tool.git/", "tool"},
        {"https://example.com/team/tool.git", "tool"},
        {"host:tool.git", "tool"},
        {"tool.git", "tool"},
        {"/srv/git/tool/", "tool"},
        {".git", ""},
        {"///", ""},
        {"tool.git.git", "tool.git"},
        {"tool.GIT", "tool.GIT"},
        {"host:tool.git ", "tool.git "},
        {"https://example.com/tool.git?x=1", "tool.git?x=1"},
    };
    for (const auto& [address, suggestion] : cases) {
        SCOPED_TRACE(address);
        sheet.type(sheet.remoteURL(), QString::fromUtf8(address));
        EXPECT_EQ(sheet.destinationName()->text(), QString::fromUtf8(suggestion));
        // The static function must agree with what the field shows.
        EXPECT_EQ(CloneRepositoryView::suggestedDestinationName(address), suggestion);
    }

    // From here on the name belongs to the user, and a new address no longer changes it.
    sheet.type(sheet.destinationName(), QStringLiteral("mine"));
    sheet.type(sheet.remoteURL(), QStringLiteral("host:other.git"));
    EXPECT_EQ(sheet.destinationName()->text(), QStringLiteral("mine"));
    // Emptying the field does not bring the suggestions back: an empty name still counts as the
    // user's choice.
    sheet.destinationName()->clear();
    sheet.type(sheet.remoteURL(), QStringLiteral("host:third.git"));
    EXPECT_EQ(sheet.destinationName()->text(), QString());
}

TEST(CloneRepositoryViewTests, CloneIsEnabledOnlyForACompleteDestination) {
    TemporaryFolder parent;
    Sheet sheet(nullptr, parent.path());
    // Typing the address also fills in the folder name, so the parent folder is the only thing
    // still lacking.
    sheet.type(sheet.remoteURL(), QStringLiteral("host:tool.git"));
    EXPECT_FALSE(sheet.cloneButton()->isEnabled()) << "no parent folder yet";
    sheet.chooseFolder();
    EXPECT_TRUE(sheet.cloneButton()->isEnabled());

    // The name is judged after trimming, so blanks alone are no name while " tool " is fine. It
    // must be a single new component: "." and ".." name existing folders and "a/b" would reach
    // into another one. A leading dot or a colon is allowed.
    const std::pair<const char*, bool> names[] = {
        {"", false},    {".", false},      {"..", false}, {"   ", false},   {"a/b", false},
        {"tool", true}, {".hidden", true}, {"a:b", true}, {" tool ", true},
    };
    for (const auto& [name, enabled] : names) {
        SCOPED_TRACE(name);
        sheet.destinationName()->setText(QString::fromUtf8(name));
        EXPECT_EQ(sheet.cloneButton()->isEnabled(), enabled);
    }
    sheet.destinationName()->setText(QStringLiteral("tool"));
    sheet.remoteURL()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(sheet.cloneButton()->isEnabled()) << "address of blanks";
}

TEST(CloneRepositoryViewTests, ClonesALocalBareRepositoryIntoTheTrimmedFolderName) {
    ClonedOrigin origin;
    TemporaryFolder parent;
    Sheet sheet(origin.cloning, parent.path());
    sheet.chooseFolder();
    // The trailing blank keeps ".git" in the suggestion; the folder name is trimmed for the clone.
    sheet.remoteURL()->setText(QString::fromStdString(origin.bare.path().string() + " "));
    EXPECT_EQ(sheet.destinationName()->text(), QStringLiteral("repository.git "));
    // The clone below still succeeds, so a branch of blanks counts as none given.
    sheet.branch()->setText(QStringLiteral("  "));
    find<QCheckBox>(*sheet.view, "vandrel.clone.recurseSubmodules")->setChecked(false);

    QTest::mouseClick(sheet.cloneButton(), Qt::LeftButton);
    // Checked right after the click, before the clone can report back: the sheet turns busy, and
    // the operation is recorded as running, within the click itself.
    EXPECT_TRUE(sheet.view->isCloning());
    EXPECT_EQ(sheet.view->progressMessage(), std::string(CloneRepositoryView::preparingMessage));
    EXPECT_FALSE(sheet.cloneButton()->isEnabled());
    EXPECT_FALSE(RepositoryOperationsInFlight::shared().isEmpty());

    ASSERT_TRUE(eventually([&] { return !sheet.cloned.empty(); }));
    const fs::path clone = parent.path() / "repository.git";
    // The reported address ends in a slash, which marks it as a folder; without it the comparison
    // would fail.
    EXPECT_EQ(sheet.cloned, std::vector{urlOf(clone.string() + "/")});
    EXPECT_TRUE(fs::exists(clone / ".git"));
    std::ifstream readme(clone / "README");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(readme), {}), "first\n");
    EXPECT_FALSE(sheet.view->isCloning());
    EXPECT_TRUE(sheet.view->isVisible()) << "the presenter closes the sheet";
    EXPECT_TRUE(RepositoryOperationsInFlight::shared().isEmpty());
}

TEST(CloneRepositoryViewTests, CancelWhileCloningClosesAtOnceAndLeavesNothingBehind) {
    ClonedOrigin origin;
    // A checkout hook that holds the clone once the working tree is written, when Git no longer
    // removes its work on failure.
    TemporaryFolder templates;
    // The hook creates this file, which tells the test that the clone has reached the checkout
    // hook and is being held there.
    const fs::path started = templates.path() / "started";
    fs::create_directories(templates.path() / "hooks");
    const fs::path hook = templates.path() / "hooks" / "post-checkout";
    // The stream is a temporary, so the script is written and closed by the end of this statement.
    // With exec, sleep takes the place of the shell, so no extra child process is left behind when
    // the hook is stopped.
    std::ofstream(hook) << "#!/bin/sh\ntouch '" << started.string() << "'\nexec sleep 30\n";
    // Git ignores a hook that is not executable, and the clone would then finish without waiting.
    fs::permissions(hook, fs::perms::owner_all);
    // Git copies the template folder into each repository it creates, which is how the hook gets
    // into the clone. The setting goes to the sandbox's global configuration, the one the runner
    // reads.
    origin.work.git({"config", "--global", "init.templateDir", templates.path().string()});

    TemporaryFolder parent;
    Sheet sheet(origin.cloning, parent.path());
    sheet.chooseFolder();
    sheet.remoteURL()->setText(QString::fromStdString(origin.bare.path().string()));
    QTest::mouseClick(sheet.cloneButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return fs::exists(started); }));
    // Shows that there is something to remove, as otherwise the check for a missing folder at the
    // end would prove nothing.
    ASSERT_TRUE(fs::exists(parent.path() / "repository" / "README"));

    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.view->isVisible());
    // The sheet closes at once, but stopping Git and removing the folder take longer. The
    // destination may be checked only after the operation has left the shared record.
    ASSERT_TRUE(eventually([] { return RepositoryOperationsInFlight::shared().isEmpty(); }));
    EXPECT_FALSE(fs::exists(parent.path() / "repository"));
    // Cancelling is not a failure, so it leaves no message and reports no clone.
    EXPECT_EQ(sheet.view->errorMessage(), std::nullopt);
    EXPECT_TRUE(sheet.cloned.empty());
}

TEST(CloneRepositoryViewTests, GitFailureShowsItsMessageAndKeepsTheFields) {
    ClonedOrigin origin;
    TemporaryFolder parent;
    Sheet sheet(origin.cloning, parent.path());
    sheet.chooseFolder();
    // Nothing exists at this path, so Git itself refuses it. The suggested destination is
    // "missing" beside it, which must not be left behind either.
    const QString missing = QString::fromStdString((parent.path() / "missing.git").string());
    sheet.remoteURL()->setText(missing);
    QTest::mouseClick(sheet.cloneButton(), Qt::LeftButton);

    ASSERT_TRUE(eventually([&] { return !sheet.view->isCloning(); }));
    ASSERT_TRUE(sheet.view->errorMessage().has_value());
    EXPECT_TRUE(sheet.error()->isVisible());
    EXPECT_TRUE(sheet.error()->text().contains(QStringLiteral("does not exist")));
    EXPECT_FALSE(sheet.progress()->isVisible());
    // Setting up Git would not help against a wrong address, so it is not offered for this
    // failure.
    EXPECT_FALSE(sheet.setUpGit()->isVisible());
    EXPECT_EQ(sheet.remoteURL()->text(), missing);
    EXPECT_EQ(sheet.destinationName()->text(), QStringLiteral("missing"));
    // The fields are still complete, so the user can correct the address and try again.
    EXPECT_TRUE(sheet.cloneButton()->isEnabled());
    EXPECT_FALSE(fs::exists(parent.path() / "missing"));
}

TEST(CloneRepositoryViewTests, MissingGitOffersGitSetupOnlyWhenItCanBeChecked) {
    // Finding Git throws here, as on a machine without it, so the failure comes from the lookup
    // and not from a clone.
    const auto noGit = std::make_shared<GitRepositoryCloning>(
        std::make_shared<GitCLIExecutor>(GitCLIConfiguration{}),
        []() -> GitBackendDescriptor {
            throw GitInstallationIssue(GitInstallationIssue::Kind::systemNotFound, {"/usr/bin/git"},
                                       std::nullopt);
        },
        RepositoryMutationCoordinator::shared());
    TemporaryFolder parent;

    for (const bool canCheck : {true, false}) {
        SCOPED_TRACE(canCheck);
        int presented = 0;
        // Declared before the sheet, as the presenter writes to it through a reference and the
        // sheet keeps that presenter.
        std::function<void()> reportReady;
        CloneRepositoryView::GitSetupPresenter presenter;
        if (canCheck) {
            presenter = [&](QWidget* over, const GitInstallationIssue& issue, std::function<void()> onReady,
                            std::function<void()>) {
                ++presented;
                EXPECT_EQ(issue.kind(), GitInstallationIssue::Kind::systemNotFound);
                // Kept so that the test can later act as the user who has finished installing Git.
                reportReady = std::move(onReady);
                auto* setup = new QDialog(over);
                setup->setAttribute(Qt::WA_DeleteOnClose);
                // Unlike exec, open returns at once, so the presenter can hand the dialog back
                // while it is still showing.
                setup->open();
                return setup;
            };
        }
        // In the second pass the presenter is empty, which tells the sheet that Git setup cannot
        // be offered.
        Sheet sheet(noGit, parent.path(), presenter);
        sheet.chooseFolder();
        sheet.type(sheet.remoteURL(), QStringLiteral("host:tool.git"));
        QTest::mouseClick(sheet.cloneButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return sheet.view->errorMessage().has_value(); }));
        EXPECT_EQ(sheet.error()->text(),
                  QString::fromUtf8(GitInstallationIssue::systemNotFoundMessage.data()));
        // Nobody has pressed the setup button, so the failure itself brings up the setup, once.
        EXPECT_EQ(presented, canCheck ? 1 : 0);
        EXPECT_EQ(sheet.setUpGit()->isVisible(), canCheck);
        if (canCheck) {
            // Reporting that Git is ready clears the error and enables cloning again; the user
            // still has to press the button.
            reportReady();
            EXPECT_EQ(sheet.view->errorMessage(), std::nullopt);
            EXPECT_FALSE(sheet.error()->isVisible());
            EXPECT_FALSE(sheet.setUpGit()->isVisible());
            EXPECT_TRUE(sheet.cloneButton()->isEnabled());
        }
    }
}

} // namespace clone_repository_view_tests
} // namespace vandrel
