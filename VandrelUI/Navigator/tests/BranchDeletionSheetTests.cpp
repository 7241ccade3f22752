#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/PlainTextTestSupport.hpp"
#include "VandrelUI/Foundation/tests/SheetKeyboardTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Navigator/BranchDeletionSheet.hpp"
#include "VandrelUI/Navigator/NavigatorBranchDeletion.hpp"
#include "VandrelUI/Navigator/NavigatorBranchNameCopy.hpp"
#include "VandrelUI/Navigator/NavigatorPullRequest.hpp"
#include "VandrelUI/Repository/RepositoryBranchDeletionStore.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

namespace vandrel {
namespace branch_deletion_sheet_tests {

using namespace std::chrono_literals;
using store_testing::CountingExecutor;
using store_testing::ManualScheduler;
using Operations = RepositoryBranchDeletionStore::Operations;

// Holds one closure of the store until the test lets it go; a held worker is always let go at the end.
class Gate {
public:
    ~Gate() { release(); }
    void close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void pass() {
        std::unique_lock lock(mutex_);
        waiting_ += closed_ ? 1 : 0;
        opened_.wait(lock, [this] { return !closed_; });
    }
    bool isWaiting() const {
        const std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }
    void release() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = false;
        }
        opened_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable opened_;
    bool closed_ = false;
    int waiting_ = 0;
};

// A repository on "main" with a bare remote "origin": branches made gone were pushed there, deleted there
// and pruned here. A linked worktree can hold one of them.
struct GoneRepository {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    testing::TemporaryRepository remote = prepare(repository);
    std::shared_ptr<CountingExecutor> executor = std::make_shared<CountingExecutor>(repository);
    std::shared_ptr<RepositorySession> session = store_testing::openSession(repository, executor);

    static testing::TemporaryRepository prepare(testing::TemporaryRepository& repository) {
        repository.commitFile("README", "first\n", "First");
        return repository.makeBareRemote("origin");
    }
    ~GoneRepository() { session->close(); }

    // Pushed with their upstream set, then deleted on the remote and pruned here.
    void makeGone(const std::vector<std::string>& branches) {
        std::vector<std::string> push{"push", "--quiet", "-u", "origin"};
        for (const std::string& branch : branches) {
            if (!repository.tryGit({"rev-parse", "--verify", "--quiet", "refs/heads/" + branch})
                     .succeeded()) {
                repository.git({"branch", branch, "main"});
            }
            push.push_back(branch);
        }
        repository.git(push);
        std::vector<std::string> remove{"branch", "-D"};
        remove.insert(remove.end(), branches.begin(), branches.end());
        remote.git(remove);
        repository.git({"fetch", "--quiet", "--prune", "origin"});
    }
    // A commit on `branch` that no other reference holds, made as another program would.
    std::string commitOn(const std::string& branch, const std::string& message) {
        const std::string tree = repository.revParse(branch + "^{tree}");
        std::string commit = repository.git({"commit-tree", tree, "-p", branch, "-m", message});
        commit.erase(commit.find_last_not_of('\n') + 1);
        repository.git({"update-ref", "refs/heads/" + branch, commit});
        return commit;
    }
    // The reference as the navigator's snapshot shows it.
    GitReference reference(const std::string& fullName) {
        for (const GitReference& reference : session->readBranchDeletionState().references) {
            if (reference.fullName == fullName) {
                return reference;
            }
        }
        throw std::runtime_error("no reference " + fullName);
    }
    std::string branches() const { return repository.git({"branch", "--format=%(refname:short)"}); }
};

// The window's store over the real session, with its previews counted and any closure holdable, and
// the sheet over it.
struct ShownReview {
    GoneRepository& gone;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<std::atomic<int>> previews = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<Gate> loadGate = std::make_shared<Gate>();
    std::shared_ptr<Gate> deletionGate = std::make_shared<Gate>();
    std::shared_ptr<RepositoryBranchDeletionStore> store;
    QWidget host;
    QPointer<BranchDeletionSheet> sheet;

    explicit ShownReview(GoneRepository& repository, std::optional<Operations> operations = std::nullopt)
        : gone(repository) {
        Operations bound = operations ? std::move(*operations) : Operations::forSession(gone.session);
        bound.loadCandidates = [inner = bound.loadCandidates, gate = loadGate](const auto& prefix,
                                                                               std::stop_token stop) {
            gate->pass();
            return inner(prefix, std::move(stop));
        };
        bound.loadPreview = [inner = bound.loadPreview, count = previews,
                             gate = loadGate](const auto& references, bool local, bool remote,
                                              const auto& checked, std::stop_token stop) {
            gate->pass();
            ++*count;
            return inner(references, local, remote, checked, std::move(stop));
        };
        bound.performDeletion = [inner = bound.performDeletion, gate = deletionGate](
                                    const auto& preview, bool acknowledged, std::stop_token stop) {
            gate->pass();
            return inner(preview, acknowledged, std::move(stop));
        };
        store = std::make_shared<RepositoryBranchDeletionStore>(std::move(bound), scheduler);
        auto* theme = new VandrelTheme(&host);
        theme->attach(&host);
        host.resize(900, 700);
        host.show();
    }
    ~ShownReview() {
        loadGate->release();
        deletionGate->release();
        store->shutdown();
        delete sheet.data();
    }

    void open() {
        sheet = new BranchDeletionSheet(*store, &host);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->resize(800, 700);
        sheet->show();
    }
    [[nodiscard]] bool settled() {
        return testing::eventually([&] { return !store->isBusy(); }) && testing::eventually([] {
                   QCoreApplication::processEvents();
                   return true;
               });
    }
    template <class Widget>
    Widget* find(const char* name) const {
        return sheet ? sheet->findChild<Widget*>(QString::fromLatin1(name)) : nullptr;
    }
    QString text(const char* name) const {
        const auto* label = find<QLabel>(name);
        return label != nullptr ? label->text() : QStringLiteral("(missing %1)").arg(QLatin1String(name));
    }
    QTreeView& tree() const { return *find<QTreeView>("vandrel.branchDeletion.candidates"); }
    std::vector<std::string> rows() const {
        std::vector<std::string> names;
        for (int row = 0; row < tree().model()->rowCount(); ++row) {
            names.push_back(tree().model()->index(row, 0).data().toString().toStdString());
        }
        return names;
    }
    // Clicks the checkbox of the candidate row showing `name`.
    void clickCandidate(const std::string& name) {
        QTreeView& view = tree();
        for (int row = 0; row < view.model()->rowCount(); ++row) {
            const QModelIndex index = view.model()->index(row, 0);
            if (index.data().toString().toStdString() == name) {
                view.scrollTo(index);
                const QRect rect = view.visualRect(index);
                QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, rect.topLeft() + QPoint(6, 12));
                return;
            }
        }
        ADD_FAILURE() << "no row " << name;
    }
    // Clicks the "Review details" line that closes the candidate row `row`.
    void clickDetails(int row) {
        QTreeView& view = tree();
        const QRect rect = view.visualRect(view.model()->index(row, 0));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 30, rect.bottom() - 12));
    }
    void click(const char* name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    }
    std::vector<std::string> labelTexts(const char* container) const {
        std::vector<std::string> texts;
        if (auto* widget = find<QWidget>(container)) {
            for (const QLabel* label : widget->findChildren<QLabel*>()) {
                texts.push_back(label->text().toStdString());
            }
        }
        return texts;
    }
};

bool contains(const std::vector<std::string>& texts, const std::string& wanted) {
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

bool containsPart(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

RepositoryNavigatorNode node(std::string id, RepositoryNavigatorNodeKind::Value kind) {
    RepositoryNavigatorNode made;
    made.id = RepositoryNavigatorItemID{std::move(id)};
    made.kind = RepositoryNavigatorNodeKind{std::move(kind)};
    return made;
}

RepositoryNavigatorNode referenceNode(std::string id, std::string fullName, GitReferenceKind kind) {
    return node(std::move(id), RepositoryNavigatorNodeKind::Reference{std::move(fullName), kind});
}

// The store's entry point a menu item leads to.
NavigatorBranchDeletion::Perform opening(RepositoryBranchDeletionStore& store, GoneRepository& gone) {
    return [&store, &gone](const RepositoryNavigatorAction& action) {
        if (action.kind == RepositoryNavigatorAction::Kind::cleanUpGoneBranches) {
            store.presentCleanup(action.prefix, false);
        } else if (action.item) {
            store.present(gone.reference(action.item->rawValue.substr(4)));
        }
    };
}

std::string trimmed(std::string text) {
    text.erase(text.find_last_not_of("\n ") + 1);
    return text;
}

TEST(BranchDeletionSheet, CleanUpListsOnlyGoneLocalBranchesAndExcludesTheWorktreeBranch) {
    GoneRepository gone;
    gone.makeGone({"fix-10", "Fix-2", "alpha", "parked", "feature/team/one", "feature/team/sub/two"});
    gone.repository.git({"push", "--quiet", "-u", "origin", "main:kept"});
    gone.repository.git({"branch", "--track", "kept", "origin/kept"});
    gone.repository.createTag("v1");
    const std::filesystem::path linked = gone.repository.addWorktree("linked", "parked");
    ShownReview review(gone);

    QAction* local = NavigatorBranchDeletion::cleanupMenuItem(
        node("section:local", RepositoryNavigatorNodeKind::Section{RepositoryNavigatorSection::local}),
        opening(*review.store, gone), &review.host);
    ASSERT_NE(local, nullptr);
    local->trigger();
    review.open();
    ASSERT_TRUE(review.settled());
    EXPECT_EQ(review.text("vandrel.branchDeletion.title"), QStringLiteral("Clean Up Gone Branches"));
    EXPECT_EQ(review.text("vandrel.branchDeletion.scope"), QStringLiteral("All local branches"));
    EXPECT_EQ(review.rows(), (std::vector<std::string>{"alpha", "feature/team/one", "feature/team/sub/two",
                                                       "Fix-2", "fix-10"}));
    EXPECT_EQ(review.text("vandrel.branchDeletion.counts"), QStringLiteral("5 eligible \u00B7 1 excluded"));
    EXPECT_EQ(testing::namelessTabStops(*review.sheet), std::vector<std::string>{});

    auto* excluded = review.find<QToolButton>("vandrel.branchDeletion.excluded");
    ASSERT_NE(excluded, nullptr);
    EXPECT_EQ(excluded->text(), QStringLiteral("Excluded branches (1)"));
    EXPECT_FALSE(review.find<QWidget>("vandrel.branchDeletion.excludedList")->isVisibleTo(review.sheet));
    excluded->click();
    const std::vector<std::string> texts = review.labelTexts("vandrel.branchDeletion.excludedList");
    EXPECT_TRUE(contains(texts, "refs/heads/parked"));
    // The worktree's path, named once: the blocker sentence says it, so no separate path line repeats it.
    const std::string path = std::filesystem::canonical(linked).string();
    EXPECT_TRUE(contains(texts, std::string(RepositorySession::branchReservedByWorktreePrefix) + path));
    EXPECT_FALSE(containsPart(texts, "Checked out or reserved in worktree: "));

    review.click("vandrel.branchDeletion.cancel");
    ASSERT_TRUE(testing::eventually([&] { return !review.sheet; }));

    QAction* folder = NavigatorBranchDeletion::cleanupMenuItem(
        node("folder:local:feature/team", RepositoryNavigatorNodeKind::Folder{}),
        opening(*review.store, gone), &review.host);
    ASSERT_NE(folder, nullptr);
    folder->trigger();
    review.open();
    ASSERT_TRUE(review.settled());
    EXPECT_EQ(review.text("vandrel.branchDeletion.scope"),
              QStringLiteral("feature/team/ and its subfolders"));
    EXPECT_EQ(review.rows(), (std::vector<std::string>{"feature/team/one", "feature/team/sub/two"}));
    EXPECT_FALSE(review.find<QWidget>("vandrel.branchDeletion.excluded")->isVisibleTo(review.sheet));
}

// A reservation path that no blocker names gets its own line; names and sentences are shown as they are.
TEST(BranchDeletionSheet, ExcludedBranchListsAPathNoBlockerNames) {
    GoneRepository gone;
    Operations fake = Operations::forSession(gone.session);
    const GitObjectID tip{gone.repository.headObjectID()};
    fake.loadCandidates = [tip](const auto&, std::stop_token) {
        return std::vector<BranchDeletionCandidate>{{
            .reference = GitReferenceName::make("refs/heads/R&D<b>held</b>").value(),
            .objectID = tip,
            .upstreamState = {BranchUpstreamState::Gone{}},
            .reservationPaths = {"/work/a", "/work/<i>b</i>"},
            .blockers = {"This branch is reserved by worktree: /work/a"},
        }};
    };
    ShownReview review(gone, fake);
    review.store->presentCleanup(std::nullopt, true);
    review.open();
    ASSERT_TRUE(review.settled());
    EXPECT_TRUE(review.find<QWidget>("vandrel.branchDeletion.searchNote")->isVisibleTo(review.sheet));
    EXPECT_EQ(review.text("vandrel.branchDeletion.emptyMessage"),
              QStringLiteral("No eligible Gone branches in this scope."));
    EXPECT_EQ(
        review.labelTexts("vandrel.branchDeletion.excludedList"),
        (std::vector<std::string>{"refs/heads/R&D<b>held</b>", "This branch is reserved by worktree: /work/a",
                                  "Checked out or reserved in worktree: \u2068/work/<i>b</i>\u2069"}));
    for (const QLabel* label : review.sheet->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(review.previews->load(), 0);
}

TEST(BranchDeletionSheet, SearchKeepsHiddenChoicesAndABurstOfTogglesAsksForOnePreview) {
    GoneRepository gone;
    gone.makeGone({"feature/login", "alpha"});
    ShownReview review(gone);
    review.store->presentCleanup(std::nullopt, false);
    review.open();
    ASSERT_TRUE(review.settled());
    EXPECT_EQ(review.text("vandrel.branchDeletion.selectedCount"), QStringLiteral("2 selected"));
    EXPECT_FALSE(review.find<QLabel>("vandrel.branchDeletion.hiddenCount")->isVisibleTo(review.sheet));

    // The open details belong to their branch, whatever the search shows around it.
    ASSERT_EQ(review.rows(), (std::vector<std::string>{"alpha", "feature/login"}));
    review.clickDetails(1);
    EXPECT_TRUE(review.tree().isExpanded(review.tree().model()->index(1, 0)));
    auto* search = review.find<QLineEdit>("vandrel.branchDeletion.search");
    QTest::keyClicks(search, QStringLiteral(" LOGIN "));
    EXPECT_EQ(review.rows(), std::vector<std::string>{"feature/login"});
    EXPECT_TRUE(review.tree().isExpanded(review.tree().model()->index(0, 0)));
    EXPECT_EQ(review.text("vandrel.branchDeletion.hiddenCount"), QStringLiteral("1 hidden by search"));

    review.click("vandrel.branchDeletion.deselectShown");
    const auto selected = [&] { return branchDeletionReferenceOrder(review.store->selectedReferences()); };
    EXPECT_EQ(selected(), std::vector{GitReferenceName::make("refs/heads/alpha").value()});
    EXPECT_EQ(review.text("vandrel.branchDeletion.hiddenCount"), QStringLiteral("1 hidden by search"));
    review.click("vandrel.branchDeletion.selectShown");
    EXPECT_EQ(selected().size(), 2U);
    review.scheduler->advance(120ms);
    ASSERT_TRUE(review.settled());

    // Five changes 20 ms apart on the window's clock: only the last asks the session.
    const int before = review.previews->load();
    for (int toggle = 0; toggle < 5; ++toggle) {
        review.clickCandidate("feature/login");
        review.scheduler->advance(20ms);
    }
    EXPECT_EQ(selected(), std::vector{GitReferenceName::make("refs/heads/alpha").value()});
    EXPECT_EQ(review.text("vandrel.branchDeletion.status"), QStringLiteral("Preparing review\u2026"));
    review.scheduler->advance(120ms);
    ASSERT_TRUE(review.settled());
    EXPECT_EQ(review.previews->load(), before + 1);
    ASSERT_TRUE(review.store->preview());
    EXPECT_EQ(review.store->preview()->items.size(), 1U);
    EXPECT_EQ(review.find<QPushButton>("vandrel.branchDeletion.delete")->text(),
              QStringLiteral("Delete 1 Local Branch"));
}

TEST(BranchDeletionSheet, DeletesTwoLocalBranchesAndCannotBeDismissedMeanwhile) {
    GoneRepository gone;
    gone.makeGone({"feature/team/one", "feature/team/sub/two", "other"});
    ShownReview review(gone);
    review.store->presentCleanup(std::string("feature/team"), false);
    review.open();
    ASSERT_TRUE(review.settled());
    auto* remove = review.find<QPushButton>("vandrel.branchDeletion.delete");
    EXPECT_EQ(remove->text(), QStringLiteral("Delete 2 Local Branches"));
    ASSERT_TRUE(remove->isEnabled());

    review.deletionGate->close();
    review.click("vandrel.branchDeletion.delete");
    ASSERT_TRUE(testing::eventually([&] { return review.deletionGate->isWaiting(); }));
    EXPECT_EQ(review.text("vandrel.branchDeletion.status"), QStringLiteral("Deleting branches\u2026"));
    EXPECT_FALSE(review.find<QPushButton>("vandrel.branchDeletion.cancel")->isEnabled());
    QTest::keyClick(review.sheet, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(review.sheet && review.sheet->isVisible());
    review.deletionGate->release();
    ASSERT_TRUE(review.settled());

    EXPECT_EQ(trimmed(gone.branches()), "main\nother");
    EXPECT_EQ(review.text("vandrel.branchDeletion.resultTotals"),
              QStringLiteral("2 local branches deleted \u00B7 0 remote branches deleted"));
    const std::vector<std::string> results = review.labelTexts("vandrel.branchDeletion.results");
    EXPECT_EQ(std::count(results.begin(), results.end(), "Deleted"), 2);
    EXPECT_TRUE(contains(results, "refs/heads/feature/team/one"));
    EXPECT_FALSE(
        review.find<QPushButton>("vandrel.branchDeletion.reviewRemaining")->isVisibleTo(review.sheet));
    review.click("vandrel.branchDeletion.done");
    EXPECT_TRUE(testing::eventually([&] { return !review.sheet; }));
}

// Deleting is drawn in the error colour and is no default button: Return, wherever the keyboard is in the
// sheet, deletes nothing; Ctrl+Return deletes.
TEST(BranchDeletionSheet, OnlyCtrlReturnDeletesAndTheButtonIsDrawnAsDestructive) {
    GoneRepository gone;
    gone.makeGone({"feature/one", "feature/two"});
    ShownReview review(gone);
    review.store->presentCleanup(std::string("feature"), false);
    review.open();
    ASSERT_TRUE(review.settled());
    auto* remove = review.find<QPushButton>("vandrel.branchDeletion.delete");
    ASSERT_TRUE(remove->isEnabled());
    const VandrelTheme* theme = VandrelTheme::of(&review.host);
    EXPECT_EQ(remove->palette().color(QPalette::Active, QPalette::Button),
              theme->color(VandrelDesign::ColorRole::error));
    EXPECT_EQ(remove->palette().color(QPalette::Active, QPalette::ButtonText),
              theme->color(VandrelDesign::ColorRole::onAction));
    EXPECT_FALSE(remove->isDefault() || remove->autoDefault());

    const std::string before = gone.branches();
    for (const char* focus : {"vandrel.branchDeletion.search", "vandrel.branchDeletion.delete",
                              "vandrel.branchDeletion.cancel"}) {
        SCOPED_TRACE(focus);
        review.find<QWidget>(focus)->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            ASSERT_TRUE(testing::pressWhereTheKeyboardIs(*review.sheet, key));
            QCoreApplication::processEvents();
            ASSERT_TRUE(review.settled());
            EXPECT_FALSE(review.store->result().has_value());
            EXPECT_TRUE(review.sheet && review.sheet->isVisible());
        }
    }
    EXPECT_EQ(gone.branches(), before);

    ASSERT_TRUE(testing::pressWhereTheKeyboardIs(*review.sheet, Qt::Key_Return, Qt::ControlModifier));
    ASSERT_TRUE(review.settled());
    EXPECT_EQ(trimmed(gone.branches()), "main");
    EXPECT_EQ(review.text("vandrel.branchDeletion.resultTotals"),
              QStringLiteral("2 local branches deleted \u00B7 0 remote branches deleted"));
}

TEST(BranchDeletionSheet, EscapeWhileLoadingClosesAndTheLoadIsNeverApplied) {
    GoneRepository gone;
    gone.makeGone({"alpha"});
    ShownReview review(gone);
    review.loadGate->close();
    review.store->presentCleanup(std::nullopt, false);
    review.open();
    ASSERT_TRUE(testing::eventually([&] { return review.loadGate->isWaiting(); }));
    EXPECT_EQ(review.text("vandrel.branchDeletion.emptyMessage"),
              QStringLiteral("Finding Gone branches\u2026"));
    QTest::keyClick(review.sheet, Qt::Key_Escape);
    EXPECT_TRUE(testing::eventually([&] { return !review.sheet; }));
    EXPECT_FALSE(review.store->isPresented());
    review.loadGate->release();
    QTest::qWait(200);
    EXPECT_TRUE(review.store->candidates().empty());
    EXPECT_FALSE(review.store->isLoading());
}

TEST(BranchDeletionSheet, ABranchWithUnretainedCommitsNeedsTheAcknowledgement) {
    GoneRepository gone;
    gone.makeGone({"risky"});
    gone.commitOn("risky", "Only here");
    ShownReview review(gone);
    review.store->present(gone.reference("refs/heads/risky"));
    review.open();
    ASSERT_TRUE(review.settled());
    ASSERT_FALSE(review.store->errorMessage()) << *review.store->errorMessage();
    auto* remove = review.find<QPushButton>("vandrel.branchDeletion.delete");
    auto* acknowledge = review.find<QCheckBox>("vandrel.branchDeletion.acknowledge");
    EXPECT_EQ(remove->text(), QStringLiteral("Delete Local Branch"));
    // The branch it deletes is read with the sheet, and every Tab stop has a name.
    EXPECT_TRUE(testing::readWithTheDialog(*review.sheet)
                    .contains(QStringLiteral("Branch to delete: refs/heads/risky")))
        << testing::readWithTheDialog(*review.sheet).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(testing::namelessTabStops(*review.sheet), std::vector<std::string>{});
    ASSERT_TRUE(acknowledge->isVisibleTo(review.sheet));
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(containsPart(review.labelTexts("vandrel.branchDeletion.comparison"),
                             "1 commit is not retained by the other public branches"));
    acknowledge->click();
    EXPECT_TRUE(acknowledge->isChecked());
    EXPECT_TRUE(remove->isEnabled());
    review.click("vandrel.branchDeletion.delete");
    ASSERT_TRUE(review.settled());
    EXPECT_EQ(trimmed(gone.branches()), "main");
}

TEST(BranchDeletionSheet, ARemoteBranchIsDeletedOnlyAfterItsTipWasChecked) {
    GoneRepository gone;
    gone.repository.git({"push", "--quiet", "origin", "main:topic"});
    gone.repository.git({"fetch", "--quiet", "origin"});
    ShownReview review(gone);
    QAction* item = NavigatorBranchDeletion::menuItem(referenceNode("ref:refs/remotes/origin/topic",
                                                                    "refs/remotes/origin/topic",
                                                                    GitReferenceKind::remoteBranch),
                                                      opening(*review.store, gone), &review.host);
    ASSERT_NE(item, nullptr);
    item->trigger();
    review.open();
    ASSERT_TRUE(review.settled());
    ASSERT_FALSE(review.store->errorMessage()) << *review.store->errorMessage();
    EXPECT_FALSE(review.find<QCheckBox>("vandrel.branchDeletion.local")->isVisibleTo(review.sheet));
    EXPECT_TRUE(review.find<QCheckBox>("vandrel.branchDeletion.remote")->isVisibleTo(review.sheet));
    auto* remove = review.find<QPushButton>("vandrel.branchDeletion.delete");
    EXPECT_EQ(remove->text(), QStringLiteral("Delete Remote Branch"));
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(review.find<QPushButton>("vandrel.branchDeletion.checkRemote")->text(),
              QStringLiteral("Check Remote"));

    review.click("vandrel.branchDeletion.checkRemote");
    ASSERT_TRUE(review.settled());
    ASSERT_FALSE(review.store->errorMessage()) << *review.store->errorMessage();
    EXPECT_EQ(review.text("vandrel.branchDeletion.observedObjectID").toStdString(),
              gone.remote.revParse("refs/heads/topic"));
    EXPECT_EQ(review.find<QPushButton>("vandrel.branchDeletion.checkRemote")->text(),
              QStringLiteral("Check Remote Again"));
    ASSERT_TRUE(remove->isEnabled());
    QTest::keyClick(review.sheet, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(review.settled());
    EXPECT_EQ(gone.remote.git({"ls-remote", "--heads", "."}).find("refs/heads/topic"), std::string::npos);
    EXPECT_EQ(review.text("vandrel.branchDeletion.resultTotals"),
              QStringLiteral("0 local branches deleted \u00B7 1 remote branch deleted"));
    EXPECT_TRUE(contains(review.labelTexts("vandrel.branchDeletion.results"), "Remote: \u2068origin\u2069"));
}

// The sentence about a worktree names its path isolated, as the store put it: a control inside the path
// is shown as a mark, the isolates around it are not.
TEST(BranchDeletionSheet, AWorktreeBlockerShowsThePathsControlsButNotItsIsolates) {
    GoneRepository gone;
    gone.repository.git({"branch", "held"});
    const std::filesystem::path linked = gone.repository.addWorktree("\u202Ekrow", "held");
    ShownReview review(gone);
    review.store->present(gone.reference("refs/heads/held"));
    review.open();
    ASSERT_TRUE(review.settled());
    const std::string path = std::filesystem::canonical(linked).string();
    const std::string shownPath =
        path.substr(0, path.size() - std::string("\u202Ekrow").size()) + "\u27E8U+202E\u27E9krow";
    EXPECT_EQ(review.text("vandrel.branchDeletion.localBlocker").toStdString(),
              "The local branch is checked out or reserved in a worktree and cannot be deleted: \u2068" +
                  shownPath + "\u2069.");
}

TEST(BranchDeletionSheet, ALocalBranchWithItsRemoteBranchNamesBothSteps) {
    GoneRepository gone;
    gone.repository.git({"push", "--quiet", "-u", "origin", "main:topic"});
    gone.repository.git({"branch", "--track", "topic", "origin/topic"});
    ShownReview review(gone);
    review.store->present(gone.reference("refs/heads/topic"));
    review.open();
    ASSERT_TRUE(review.settled());
    EXPECT_FALSE(review.find<QWidget>("vandrel.branchDeletion.remoteTarget")->isVisibleTo(review.sheet));
    review.click("vandrel.branchDeletion.remote");
    ASSERT_TRUE(review.settled());
    ASSERT_FALSE(review.store->errorMessage()) << *review.store->errorMessage();
    EXPECT_TRUE(review.find<QLabel>("vandrel.branchDeletion.bothNote")->isVisibleTo(review.sheet));
    EXPECT_TRUE(review.find<QLabel>("vandrel.branchDeletion.remoteUnchecked")->isVisibleTo(review.sheet));
    auto* remove = review.find<QPushButton>("vandrel.branchDeletion.delete");
    EXPECT_EQ(testing::shownTitle(remove->text()), "Delete Local & Remote");
    EXPECT_FALSE(remove->isEnabled());
    review.click("vandrel.branchDeletion.checkRemote");
    ASSERT_TRUE(review.settled());
    review.click("vandrel.branchDeletion.delete");
    ASSERT_TRUE(review.settled());
    EXPECT_EQ(trimmed(gone.branches()), "main");
    EXPECT_EQ(gone.remote.git({"ls-remote", "--heads", "."}).find("refs/heads/topic"), std::string::npos);
    EXPECT_EQ(review.text("vandrel.branchDeletion.resultTotals"),
              QStringLiteral("1 local branch deleted \u00B7 1 remote branch deleted"));
}

// The remote branch was deleted on the server but not yet pruned here: Check Remote finds it gone, and
// the sheet stops offering the remote and deletes the local branch alone.
TEST(BranchDeletionSheet, ARemoteBranchCheckRemoteFindsGoneIsNoLongerOffered) {
    GoneRepository gone;
    gone.repository.git({"push", "--quiet", "-u", "origin", "main:topic"});
    gone.repository.git({"branch", "--track", "topic", "origin/topic"});
    gone.remote.git({"branch", "-D", "topic"});
    ShownReview review(gone);
    review.store->present(gone.reference("refs/heads/topic"));
    review.open();
    ASSERT_TRUE(review.settled());
    auto* remote = review.find<QCheckBox>("vandrel.branchDeletion.remote");
    auto* missing = review.find<QLabel>("vandrel.branchDeletion.remoteMissing");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->isVisibleTo(review.sheet));
    review.click("vandrel.branchDeletion.remote");
    ASSERT_TRUE(review.settled());
    EXPECT_TRUE(review.find<QLabel>("vandrel.branchDeletion.remoteUnchecked")->isVisibleTo(review.sheet));

    review.click("vandrel.branchDeletion.checkRemote");
    ASSERT_TRUE(review.settled());
    EXPECT_FALSE(review.store->errorMessage()) << *review.store->errorMessage();
    EXPECT_FALSE(remote->isChecked());
    EXPECT_FALSE(remote->isEnabled());
    EXPECT_TRUE(missing->isVisibleTo(review.sheet));
    EXPECT_EQ(missing->text(),
              QStringLiteral("The remote branch does not exist. Local deletion remains a separate option."));
    EXPECT_FALSE(review.find<QWidget>("vandrel.branchDeletion.remoteTarget")->isVisibleTo(review.sheet));
    // The store refuses the remote again too, whatever asks.
    review.store->setDeleteRemote(true);
    EXPECT_FALSE(review.store->deleteRemote());

    auto* remove = review.find<QPushButton>("vandrel.branchDeletion.delete");
    EXPECT_EQ(testing::shownTitle(remove->text()), "Delete Local Branch");
    ASSERT_TRUE(remove->isEnabled());
    review.click("vandrel.branchDeletion.delete");
    ASSERT_TRUE(review.settled());
    EXPECT_EQ(trimmed(gone.branches()), "main");
    EXPECT_EQ(review.text("vandrel.branchDeletion.resultTotals"),
              QStringLiteral("1 local branch deleted \u00B7 0 remote branches deleted"));
}

TEST(BranchDeletionSheet, ACommitAfterOpeningNeedsAFreshPreview) {
    GoneRepository gone;
    gone.makeGone({"work"});
    ShownReview review(gone);
    const GitReference shown = gone.reference("refs/heads/work");
    review.loadGate->close();
    review.store->present(shown);
    review.open();
    ASSERT_TRUE(testing::eventually([&] { return review.loadGate->isWaiting(); }));
    const std::string moved = gone.commitOn("work", "Later");
    review.loadGate->release();
    ASSERT_TRUE(review.settled());
    EXPECT_EQ(review.text("vandrel.branchDeletion.errorMessage").toStdString(),
              BranchDeletionReviewFailure::changedMessage);
    EXPECT_FALSE(review.find<QPushButton>("vandrel.branchDeletion.delete")->isEnabled());
    EXPECT_EQ(review.text("vandrel.branchDeletion.branchObjectID").toStdString(), shown.objectID.rawValue);

    review.click("vandrel.branchDeletion.refreshPreview");
    ASSERT_TRUE(review.settled());
    EXPECT_FALSE(review.find<QWidget>("vandrel.branchDeletion.error")->isVisibleTo(review.sheet));
    EXPECT_EQ(review.text("vandrel.branchDeletion.branchObjectID").toStdString(), moved);
}

TEST(BranchDeletionSheet, CredentialsInAPushAddressOrAStepMessageAreNeverShown) {
    GoneRepository gone;
    gone.repository.git({"push", "--quiet", "origin", "main:topic"});
    gone.repository.git({"fetch", "--quiet", "origin"});
    gone.repository.git(
        {"config", "remote.origin.pushurl", "https://alice:s3cret@example.invalid/team/app.git"});
    const std::string leaked = "fatal: unable to access 'https://alice:s3cret@example.invalid/team/app.git/'";
    Operations operations = Operations::forSession(gone.session);
    // The server is not reachable from a test: its tip and the deletion's outcome are made up here.
    operations.checkRemote = [](const BranchRemoteDeletionCandidate& candidate, std::stop_token) {
        return BranchRemoteDeletionTarget{.candidate = candidate,
                                          .observedObjectID = candidate.sourceObjectID};
    };
    operations.loadPreview = [inner = operations.loadPreview](const auto& references, bool local, bool remote,
                                                              const auto& checked, std::stop_token stop) {
        BranchDeletionPreview preview = inner(references, local, remote, std::nullopt, std::move(stop));
        preview.checkedRemote = checked;
        preview.blockers.clear();
        return preview;
    };
    operations.performDeletion = [leaked](const BranchDeletionPreview& preview, bool, std::stop_token) {
        return BranchDeletionRun{
            .result = BranchDeletionResult{{{.reference = preview.items.front().candidate.reference,
                                             .local = {BranchDeletionStepOutcome::NotRequested{}},
                                             .remote = {BranchDeletionStepOutcome::NotDeleted{leaked}}}}}};
    };
    ShownReview review(gone, operations);
    review.store->present(gone.reference("refs/remotes/origin/topic"));
    review.open();
    ASSERT_TRUE(review.settled());
    ASSERT_FALSE(review.store->errorMessage()) << *review.store->errorMessage();
    const QString address = review.text("vandrel.branchDeletion.remoteAddress");
    EXPECT_TRUE(address.contains(QStringLiteral("example.invalid/team/app.git"))) << address.toStdString();
    EXPECT_FALSE(address.contains(QStringLiteral("alice")) || address.contains(QStringLiteral("s3cret")));

    review.click("vandrel.branchDeletion.checkRemote");
    ASSERT_TRUE(review.settled());
    review.click("vandrel.branchDeletion.delete");
    ASSERT_TRUE(review.settled());
    const std::vector<std::string> results = review.labelTexts("vandrel.branchDeletion.results");
    EXPECT_TRUE(contains(results, "Not deleted"));
    EXPECT_TRUE(containsPart(results, std::string(SensitiveDataRedactor::marker)));
    for (const std::string& text : results) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        EXPECT_EQ(text.find("alice"), std::string::npos) << text;
    }
    EXPECT_TRUE(
        review.find<QPushButton>("vandrel.branchDeletion.reviewRemaining")->isVisibleTo(review.sheet));
}

TEST(BranchDeletionSheet, MenuTargetsCopyNamesAndOpenReviewsByCanonicalID) {
    const auto noAction = [](const RepositoryNavigatorAction&) {};
    QObject owner;
    QClipboard* clipboard = QApplication::clipboard();

    const RepositoryNavigatorNode tag =
        referenceNode("ref:refs/tags/v1.0", "refs/tags/v1.0", GitReferenceKind::tag);
    EXPECT_EQ(NavigatorBranchDeletion::menuItem(tag, noAction, &owner), nullptr);
    QAction* copyTag = NavigatorBranchNameCopy::menuItem(tag, clipboard, &owner);
    ASSERT_NE(copyTag, nullptr);
    EXPECT_EQ(copyTag->text(), QStringLiteral("Copy Tag Name"));
    EXPECT_EQ(copyTag->objectName(), QStringLiteral("vandrel.navigator.copyBranchName"));

    const RepositoryNavigatorNode topic = referenceNode(
        "ref:refs/remotes/origin/topic", "refs/remotes/origin/topic", GitReferenceKind::remoteBranch);
    QAction* copyTopic = NavigatorBranchNameCopy::menuItem(topic, clipboard, &owner);
    ASSERT_NE(copyTopic, nullptr);
    EXPECT_EQ(copyTopic->text(), QStringLiteral("Copy Branch Name"));
    copyTopic->trigger();
    copyTopic->trigger();
    EXPECT_EQ(clipboard->text(), QStringLiteral("origin/topic"));
    EXPECT_NE(NavigatorBranchDeletion::menuItem(topic, noAction, &owner), nullptr);

    std::vector<RepositoryNavigatorAction> performed;
    const auto record = [&](const RepositoryNavigatorAction& action) { performed.push_back(action); };
    QAction* pinned = NavigatorBranchDeletion::menuItem(referenceNode("pinned:ref:refs/heads/feature/x",
                                                                      "refs/heads/feature/x",
                                                                      GitReferenceKind::localBranch),
                                                        record, &owner);
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(pinned->objectName(), QStringLiteral("vandrel.navigator.deleteBranch"));
    pinned->trigger();
    ASSERT_EQ(performed.size(), 1U);
    EXPECT_EQ(performed[0].kind, RepositoryNavigatorAction::Kind::deleteBranch);
    EXPECT_EQ(performed[0].item, RepositoryNavigatorItemID{"ref:refs/heads/feature/x"});

    struct NoItem {
        std::string id;
        RepositoryNavigatorNodeKind::Value kind;
    };
    const std::vector<NoItem> noCleanup{
        {"folder:local:", RepositoryNavigatorNodeKind::Folder{}},
        {"folder:local:bad..name", RepositoryNavigatorNodeKind::Folder{}},
        {"folder:remote:origin/feature", RepositoryNavigatorNodeKind::Folder{}},
        {"section:remotes", RepositoryNavigatorNodeKind::Section{RepositoryNavigatorSection::remotes}},
    };
    for (const NoItem& item : noCleanup) {
        EXPECT_EQ(NavigatorBranchDeletion::cleanupMenuItem(node(item.id, item.kind), noAction, &owner),
                  nullptr)
            << item.id;
    }
    QAction* folder = NavigatorBranchDeletion::cleanupMenuItem(
        node("folder:local:feature/team", RepositoryNavigatorNodeKind::Folder{}), record, &owner);
    ASSERT_NE(folder, nullptr);
    folder->trigger();
    EXPECT_EQ(performed.back().prefix, std::optional<std::string>("feature/team"));
    const RepositoryNavigatorNode stash =
        referenceNode("ref:refs/stash", "refs/stash", GitReferenceKind::stash);
    EXPECT_EQ(NavigatorBranchDeletion::menuItem(stash, noAction, &owner), nullptr);
    EXPECT_EQ(NavigatorBranchNameCopy::menuItem(stash, clipboard, &owner), nullptr);

    std::vector<QUrl> opened;
    EXPECT_EQ(NavigatorPullRequest::menuItem(QUrl("http://github.com/o/r/compare/x"), {}, &owner), nullptr);
    QAction* request = NavigatorPullRequest::menuItem(
        QUrl("https://github.com/o/r/compare/x?quick_pull=1"),
        [&](const QUrl& url) { opened.push_back(url); }, &owner);
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(request->toolTip().contains(QStringLiteral("Nothing is pushed automatically.")));
    request->trigger();
    EXPECT_EQ(opened, std::vector{QUrl("https://github.com/o/r/compare/x?quick_pull=1")});
}

// The sidebar's action reaches the window's review, whose sheet the workspace shows.
TEST(BranchDeletionSheet, TheWindowOpensTheReviewFromTheSidebarsAction) {
    GoneRepository gone;
    gone.makeGone({"feature/x"});
    RepositoryStoreConfiguration configuration{.session = gone.session};
    configuration.scheduler = std::make_shared<ManualScheduler>();
    const auto store = RepositoryStore::make(std::move(configuration));
    store->start();
    ASSERT_TRUE(
        testing::eventually([&] { return store->didReceiveInitialSnapshot() && !store->isLoading(); }));
    QWidget window;
    window.resize(900, 700);
    window.show();
    auto* presenter = new BranchDeletionPresenter(store, &window);
    RepositoryBranchDeletionStore& deletion = *store->subStores().branchDeletion;

    store->handleNavigatorAction(
        RepositoryNavigatorAction::about(RepositoryNavigatorAction::Kind::deleteBranch,
                                         RepositoryNavigatorItemID{"pinned:ref:refs/heads/feature/x"}));
    ASSERT_TRUE(deletion.isPresented());
    EXPECT_EQ(deletion.contextReference()->fullName, "refs/heads/feature/x");
    ASSERT_TRUE(testing::eventually([&] { return presenter->sheet() && presenter->sheet()->isVisible(); }));
    EXPECT_EQ(presenter->sheet()->objectName(), QStringLiteral("vandrel.branchDeletion.sheet"));
    EXPECT_TRUE(store->isReviewPresented());
    ASSERT_TRUE(testing::eventually([&] { return !deletion.isBusy(); }));
    deletion.close();
    ASSERT_TRUE(testing::eventually([&] { return !presenter->sheet(); }));

    store->handleNavigatorAction(
        {.kind = RepositoryNavigatorAction::Kind::cleanUpGoneBranches, .prefix = "feature"});
    EXPECT_TRUE(deletion.isCleanup());
    EXPECT_EQ(deletion.cleanupPrefix(), std::optional<std::string>("refs/heads/feature"));
    ASSERT_TRUE(testing::eventually([&] { return presenter->sheet() != nullptr; }));
    store->close();
    EXPECT_FALSE(deletion.isPresented());
    EXPECT_TRUE(deletion.isClosed());
}

// Rows are painted, not built: the sheet holds as many widgets for 2,000 branches as for 20.
TEST(BranchDeletionSheet, ThousandsOfGoneBranchesAddNoWidgets) {
    const auto widgetsFor = [](int count) -> int {
        GoneRepository gone;
        std::string updates;
        std::ofstream config(gone.repository.gitDirectory() / "config", std::ios::app);
        const std::string tip = gone.repository.headObjectID();
        for (int at = 0; at < count; ++at) {
            const std::string name = "gone/" + std::to_string(at);
            updates += "create refs/heads/" + name + " " + tip + "\n";
            config << "[branch \"" << name << "\"]\n\tremote = origin\n\tmerge = refs/heads/" << name << "\n";
        }
        config.close();
        gone.repository.git({"update-ref", "--stdin"}, updates);
        // The session compares every branch with three Git runs; the rows do not depend on that, so the
        // preview lists the loaded candidates as they are.
        Operations operations = Operations::forSession(gone.session);
        auto loaded = std::make_shared<std::vector<BranchDeletionCandidate>>();
        operations.loadCandidates = [inner = operations.loadCandidates, loaded](const auto& prefix,
                                                                                std::stop_token stop) {
            *loaded = inner(prefix, std::move(stop));
            return *loaded;
        };
        operations.loadPreview = [loaded](const auto&, bool, bool, const auto&, std::stop_token) {
            BranchDeletionPreview preview{.deleteLocal = true};
            for (const BranchDeletionCandidate& candidate : *loaded) {
                preview.items.push_back({.candidate = candidate});
            }
            return preview;
        };
        ShownReview review(gone, operations);
        review.store->presentCleanup(std::string("gone"), false);
        review.open();
        EXPECT_TRUE(testing::eventually([&] { return !review.store->isBusy(); }, 120000));
        QCoreApplication::processEvents();
        EXPECT_EQ(review.tree().model()->rowCount(), count);
        EXPECT_EQ(review.text("vandrel.branchDeletion.selectedCount"),
                  QStringLiteral("%1 selected").arg(count));
        return static_cast<int>(review.sheet->findChildren<QWidget*>().size());
    };
    EXPECT_EQ(widgetsFor(2000), widgetsFor(20));
}

// Saves a clean-up review and its results, light and dark, when VANDREL_SHOT_DIRECTORY names a folder.
TEST(BranchDeletionSheet, SavesScreenshotsWhenAsked) {
    const auto folder = testing::screenshotFolder("VANDREL_SHOT_DIRECTORY");
    if (!folder) {
        GTEST_SKIP() << "set VANDREL_SHOT_DIRECTORY to save screenshots";
    }
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        // The theme reads light or dark from the application's palette.
        QApplication::setPalette(dark ? testing::darkPalette() : original);
        const std::string look = dark ? "-dark.png" : "-light.png";
        GoneRepository gone;
        gone.makeGone(
            {"feature/team/login", "feature/team/search-10", "feature/team/search-2", "feature/team/held"});
        gone.commitOn("feature/team/login", "Keep the session token");
        gone.repository.addWorktree("held", "feature/team/held");
        ShownReview review(gone);
        review.store->presentCleanup(std::string("feature/team"), true);
        review.open();
        ASSERT_TRUE(review.settled());
        review.tree().setExpanded(review.tree().model()->index(0, 0), true);
        review.find<QToolButton>("vandrel.branchDeletion.excluded")->click();
        QTest::qWait(100);
        EXPECT_TRUE(testing::saveGrab(*review.sheet, *folder, "branch-deletion-review" + look));
        review.find<QCheckBox>("vandrel.branchDeletion.acknowledge")->click();
        review.click("vandrel.branchDeletion.delete");
        ASSERT_TRUE(review.settled());
        QTest::qWait(100);
        EXPECT_TRUE(testing::saveGrab(*review.sheet, *folder, "branch-deletion-results" + look));

        // One local branch and its remote branch, with the remote's tip checked.
        review.click("vandrel.branchDeletion.done");
        ASSERT_TRUE(testing::eventually([&] { return !review.sheet; }));
        gone.repository.git({"push", "--quiet", "-u", "origin", "main:topic"});
        gone.repository.git({"branch", "--track", "topic", "origin/topic"});
        review.store->present(gone.reference("refs/heads/topic"));
        review.open();
        ASSERT_TRUE(review.settled());
        review.click("vandrel.branchDeletion.remote");
        ASSERT_TRUE(review.settled());
        review.click("vandrel.branchDeletion.checkRemote");
        ASSERT_TRUE(review.settled());
        QTest::qWait(100);
        EXPECT_TRUE(testing::saveGrab(*review.sheet, *folder, "branch-deletion-single" + look));

        // A local branch whose remote branch the server no longer has, after Check Remote.
        review.click("vandrel.branchDeletion.cancel");
        ASSERT_TRUE(testing::eventually([&] { return !review.sheet; }));
        gone.repository.git({"push", "--quiet", "-u", "origin", "main:release"});
        gone.repository.git({"branch", "--track", "release", "origin/release"});
        gone.remote.git({"branch", "-D", "release"});
        review.store->present(gone.reference("refs/heads/release"));
        review.open();
        ASSERT_TRUE(review.settled());
        review.click("vandrel.branchDeletion.remote");
        ASSERT_TRUE(review.settled());
        review.click("vandrel.branchDeletion.checkRemote");
        ASSERT_TRUE(review.settled());
        QTest::qWait(100);
        EXPECT_TRUE(testing::saveGrab(*review.sheet, *folder, "branch-deletion-remote-gone" + look));
    }
    QApplication::setPalette(original);
}

} // namespace branch_deletion_sheet_tests
} // namespace vandrel
