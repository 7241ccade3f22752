/*
 * Runs ActivityRecoveryStore against the journal, catalog, reader and repository that an
 * ActivityFixture holds. Each test puts records into the fixture, makes a store from it and calls
 * startObservingChanges, which sets off the first read of the feed. Reads, exports and restores
 * finish later, so a test polls with eventually before it checks their results, while filters,
 * searches and selections are checked right after the call. The fixture's hooks hold a numbered
 * read or make a restore throw, which brings about orders and failures that timing alone would
 * not.
 */
#include "VandrelUI/Activity/ActivityRecoveryStore.hpp"
#include "VandrelUI/Activity/tests/ActivityTestSupport.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include <QSignalSpy>
#include <filesystem>
#include <gtest/gtest.h>

namespace vandrel {
namespace activity_recovery_store_tests {

using namespace activity_testing;
using testing::eventually;
namespace fs = std::filesystem;
using Kind = RepositoryActivityKind;
using Source = RepositoryActivitySource;
using Outcome = RepositoryActivityOutcome;

// Keeps the order of visibleRecords, so comparing with a list checks the filters and the sorting
// at once. The titles are copied out of the record pointers, so a result does not depend on the
// store's records staying as they are.
std::vector<std::string> titles(const ActivityRecoveryStore& store) {
    std::vector<std::string> result;
    for (const RepositoryActivityRecord* record : store.visibleRecords()) {
        result.push_back(record->subject.title);
    }
    return result;
}

// Says only that neither the feed nor an artifact is being loaded, not that the expected data has
// arrived. The waits therefore pair it with a result, such as a record count or artifactBytes.
bool settled(const ActivityRecoveryStore& store) {
    return !store.isLoading() && !store.isLoadingArtifact();
}

TEST(ActivityRecoveryStore, ADiscardIsPreviewedExportedExactlyAndRestoredThroughTheJournal) {
    ActivityFixture f;
    // The edit is already gone from the file when discardEdit returns. The line "edited" can come
    // back only through the restore further down.
    const RepositoryActivityRecord discard = f.discardEdit();
    ASSERT_EQ(f.repository.readFile("notes.txt"), "kept\n");
    auto store = f.makeStore();
    store->startObservingChanges();
    ASSERT_TRUE(eventually([&] { return settled(*store) && store->artifactBytes(); }));

    // No record or component was chosen by the test: the first read selects the record, its
    // component and the file in the patch by itself.
    EXPECT_EQ(store->selectedRecordID(), discard.id);
    const std::optional<RecoveryArtifactComponent> component = store->selectedArtifactComponent();
    ASSERT_TRUE(component);
    EXPECT_EQ(component->kind, RecoveryArtifactComponentKind::trackedPatch);
    ASSERT_EQ(store->artifactDocument().files.size(), 1U);
    EXPECT_EQ(store->selectedArtifactFileID(), RepositoryPath::fromText("notes.txt"));
    // The bytes, the text and the document share one copy.
    EXPECT_EQ(store->artifactText().get(), store->artifactBytes().get());

    // The export writes what the catalog holds, over an existing file.
    const fs::path destination = f.folder.path() / "exported.patch";
    {
        // The old content is longer than the patch on purpose. Writing over it without truncating
        // would leave its tail behind the patch, and the byte comparison below would fail.
        std::ofstream(destination) << "older content that is longer than the patch itself, by far, surely";
    }
    store->exportArtifact(destination.string());
    ASSERT_TRUE(eventually([&] { return !store->isExporting(); }));
    EXPECT_FALSE(store->artifactExportError());
    EXPECT_EQ(readBytes(destination), f.catalog->readComponent(*component));

    // An export into a folder that does not exist says why.
    store->exportArtifact((f.folder.path() / "missing" / "x.patch").string());
    // The first export left no error, so one that is present now comes from this export.
    ASSERT_TRUE(eventually([&] { return !store->isExporting(); }));
    EXPECT_TRUE(store->artifactExportError());

    // Taken before the restore, so that a read caused by the restore's journal writes counts as
    // new.
    const std::int64_t readsBefore = store->journalReadCount();
    store->recover(std::nullopt);
    EXPECT_TRUE(store->isRecovering());
    // This call arrives while the first restore is still running and has to be dropped:
    // branchNames then holds one entry instead of two.
    store->recover(std::nullopt);
    ASSERT_TRUE(eventually([&] { return !store->isRecovering(); }));
    EXPECT_EQ(f.branchNames->size(), 1U);
    ASSERT_TRUE(store->recoveryReceipt()) << store->recoveryError().value_or("");
    EXPECT_EQ(f.repository.readFile("notes.txt"), "kept\nedited\n");
    // The restore's two journal writes make the feed read again, and the restore is listed.
    ASSERT_TRUE(eventually([&] { return store->journalReadCount() > readsBefore && settled(*store); }));
    // A separate wait, because the first of the two journal writes can already raise the read
    // count before the finished restore is in the list.
    ASSERT_TRUE(eventually([&] {
        return std::any_of(store->records().begin(), store->records().end(), [](const auto& record) {
            return record.subject.title == "Restore Discarded Changes";
        });
    }));
}

TEST(ActivityRecoveryStore, FiltersHideRoutineWorkAndSearchCoversEveryNamedField) {
    ActivityFixture f;
    const auto add = [&](RepositoryActivityRecord record) {
        f.journal->upsertActivity(record);
        return record;
    };
    // With the default filters two of the six records are hidden: the completed automatic fetch
    // and the completed working copy action. The failed fetch is automatic as well, but its
    // failure keeps it visible.
    add(plainRecord("Background fetch", Kind::fetch, Source::automatic, Outcome::completed));
    add(plainRecord("Failed fetch", Kind::fetch, Source::automatic, Outcome::failed));
    add(plainRecord("Stage file", Kind::workingCopy, Source::user, Outcome::completed));
    add(plainRecord("Pick one", Kind::cherryPick, Source::user, Outcome::completed));
    // The detail and the object ID are there for the searches below, which find this record by
    // text that its title alone does not contain.
    RepositoryActivityRecord paused = plainRecord("Merge topic", Kind::merge, Source::user, Outcome::paused);
    paused.subject.detail = "into main";
    paused.beforeObjectID = GitObjectID{std::string(40, 'c')};
    add(paused);
    add(plainRecord("Aborted rebase", Kind::rebase, Source::user, Outcome::aborted));

    auto store = f.makeStore();
    store->startObservingChanges();
    ASSERT_TRUE(eventually([&] { return settled(*store) && store->records().size() == 6; }));
    // The last record added comes first.
    EXPECT_EQ(titles(*store), (std::vector<std::string>{"Aborted rebase", "Merge topic", "Pick one", "Failed fetch"}));

    // CHERRYPICK matches the kind whatever its case, since the title reads "Pick one". Blanks
    // around "automatic" are trimmed, and the completed automatic fetch stays hidden because a
    // search does not lift the filters. Twelve of the 40 digits find the object ID. "topic into"
    // runs from the end of the title into the detail, so the fields are searched as one joined
    // text. Blanks alone count as no search.
    const struct {
        std::string search;
        std::vector<std::string> expected;
    } searches[] = {
        {"CHERRYPICK", {"Pick one"}},
        {"  automatic \n", {"Failed fetch"}},
        {std::string(12, 'c'), {"Merge topic"}},
        {"topic into", {"Merge topic"}},
        {"   ", {"Aborted rebase", "Merge topic", "Pick one", "Failed fetch"}},
    };
    for (const auto& search : searches) {
        store->setSearchText(search.search);
        EXPECT_EQ(titles(*store), search.expected) << search.search;
    }
    store->setSearchText({});
    store->setShowBackgroundActivity(true);
    store->setShowRoutineWorkingCopy(true);
    EXPECT_EQ(titles(*store).size(), 6U);
    // Only the paused and the failed record need attention; the aborted rebase does not. Both
    // other switches are still on, so the four records that drop out are removed by this filter
    // alone.
    store->setShowNeedsAttentionOnly(true);
    EXPECT_EQ(titles(*store), (std::vector<std::string>{"Merge topic", "Failed fetch"}));
    // Four records instead of two show that the attention filter is cleared too, and four instead
    // of six that the routine records are hidden again.
    store->clearFilters();
    EXPECT_FALSE(store->showBackgroundActivity());
    EXPECT_EQ(titles(*store).size(), 4U);
}

TEST(ActivityRecoveryStore, APathThroughASymbolicLinkIsOneScopeAndNamesSortNumerically) {
    ActivityFixture f;
    const fs::path real = f.folder.path() / "Project";
    fs::create_directories(real);
    fs::create_symlink(real, f.folder.path() / "link");
    // The last argument makes a record older: Direct with 10 is listed after Linked, which leaves
    // it out.
    f.journal->upsertActivity(
        plainRecord("Direct", Kind::commit, Source::user, Outcome::completed, real.string(), 10));
    RepositoryActivityRecord linked =
        plainRecord("Linked", Kind::commit, Source::user, Outcome::completed, (f.folder.path() / "link").string());
    f.journal->upsertActivity(linked);
    f.journal->upsertActivity(
        plainRecord("Ten", Kind::commit, Source::user, Outcome::completed, "/work/repo10", 20));
    f.journal->upsertActivity(
        plainRecord("Two", Kind::commit, Source::user, Outcome::completed, "/work/Repo2", 30));

    auto store = f.makeStore();
    store->startObservingChanges();
    ASSERT_TRUE(eventually([&] { return settled(*store) && store->records().size() == 4; }));
    const std::vector<ActivityRepositoryScopeOption> options = store->repositoryScopeOptions();
    // Four records give three scopes, since Project and link resolve to the same folder.
    ASSERT_EQ(options.size(), 3U);
    // Named after the first record of the repository in feed order: the newest, through the link.
    EXPECT_EQ(options[0].displayName, "link");
    EXPECT_EQ(options[0].canonicalPath, real.string());
    // By bytes "Repo2" would precede "link", as capitals sort first, so case is ignored. Without
    // case, "repo10" would precede "Repo2" by characters, as 1 comes before 2; the digits are
    // compared as the numbers 2 and 10.
    EXPECT_EQ(options[1].displayName, "Repo2");
    EXPECT_EQ(options[2].displayName, "repo10");

    // The scope is chosen by the link's path but kept as the resolved one, so it covers the
    // records stored under either path.
    store->selectRepositoryScope((f.folder.path() / "link").string());
    EXPECT_EQ(store->repositoryScopePath(), real.string());
    EXPECT_EQ(titles(*store), (std::vector<std::string>{"Linked", "Direct"}));
    EXPECT_EQ(store->scopedRecordCount(), 2);

    // A route to a repository without activity is listed under the route's name.
    store->applyRoute(ActivityRecoveryRoute::repository("/work/quiet", "  "));
    // The route's name is blank here, so the last component of its path stands in. The scope is
    // added to the three options even though no record belongs to it.
    EXPECT_EQ(store->repositoryScopeDisplayName(), "quiet");
    EXPECT_TRUE(store->visibleRecords().empty());
    EXPECT_EQ(store->repositoryScopeOptions().size(), 4U);
    const std::int64_t focus = store->selectionFocusRequest();
    // Keeping the current scope must not ask for the focus again, so the counter stays where it
    // was.
    store->applyRoute(ActivityRecoveryRoute::preserveCurrentScope());
    EXPECT_EQ(store->selectionFocusRequest(), focus);
    store->applyRoute(ActivityRecoveryRoute::allRepositories());
    EXPECT_FALSE(store->repositoryScopePath());
    EXPECT_EQ(store->selectedRecordID(), linked.id);
}

TEST(ActivityRecoveryStore, TheSearchRemembersTheSelectionAndRestoresItWhenCleared) {
    ActivityFixture f;
    const RepositoryActivityRecord first = plainRecord("Alpha", Kind::commit, Source::user, Outcome::completed);
    // The 5 makes Beta the older record, so Alpha leads the feed. Getting Beta back later
    // therefore proves that it was remembered and not just picked as the first.
    const RepositoryActivityRecord second =
        plainRecord("Beta", Kind::commit, Source::user, Outcome::completed, "/work/project", 5);
    f.journal->upsertActivity(first);
    f.journal->upsertActivity(second);
    auto store = f.makeStore();
    store->startObservingChanges();
    ASSERT_TRUE(eventually([&] { return settled(*store) && store->records().size() == 2; }));
    store->selectRecord(second.id);

    // Read after selectRecord, so that only scroll requests made by the search are counted.
    const std::int64_t scroll = store->selectionScrollRequest();
    store->setSearchText("alp");
    EXPECT_EQ(store->selectedRecordID(), first.id);
    store->setSearchText("nothing matches");
    EXPECT_FALSE(store->selectedRecordID());
    EXPECT_EQ(store->selectionScrollRequest(), scroll);
    // Beta was selected before the first search; Alpha was only the search's own pick and is not
    // what returns. The restored selection asks for exactly one scroll.
    store->setSearchText("");
    EXPECT_EQ(store->selectedRecordID(), second.id);
    EXPECT_EQ(store->selectionScrollRequest(), scroll + 1);

    // Equal assignments notify nobody.
    QSignalSpy spy(store.get(), &ActivityRecoveryStore::changed);
    store->setShowRecoverableOnly(false);
    store->setSearchText("");
    EXPECT_EQ(spy.count(), 0);
}

TEST(ActivityRecoveryStore, ALocatedFolderBelongsToItsRecordAndOnlyToKindsThatMayUseIt) {
    ActivityFixture f;
    const RepositoryActivityRecord deleted = f.storeArtifactRecord(
        RecoveryArtifactKind::deletedBranch,
        {input(RecoveryArtifactComponentKind::retainedReference, "reference.txt", "refs/heads/gone\n")},
        "/work/moved", "Delete gone");
    auto store = f.makeStore();
    store->startObservingChanges();
    ASSERT_TRUE(eventually([&] { return settled(*store) && store->selectedRecordID() == deleted.id; }));

    const fs::path elsewhere = f.folder.path() / "elsewhere";
    fs::create_directories(elsewhere);
    store->useRecoveryRepository(*FileURL::fromPath(elsewhere.string() + "/./"));
    ASSERT_TRUE(store->recoveryRepositoryOverrideURL());
    // Checks only that the path starts with the folder, which leaves room for a trailing
    // separator.
    EXPECT_EQ(store->recoveryRepositoryOverrideURL()->path().rfind(elsewhere.string(), 0), 0U);

    // A newer record arrives and the filters hide the selected one: the feed read selects the newer
    // record, and the folder does not follow it.
    const RepositoryActivityRecord newer = plainRecord("Newer", Kind::commit, Source::user, Outcome::failed);
    store->setShowNeedsAttentionOnly(true);
    f.journal->upsertActivity(newer);
    ASSERT_TRUE(eventually([&] { return settled(*store) && store->records().size() == 2; }));
    ASSERT_TRUE(eventually([&] { return store->selectedRecordID() == newer.id; }));
    EXPECT_FALSE(store->recoveryRepositoryOverrideURL());
    store->setShowNeedsAttentionOnly(false);
    // Going back to the record does not bring the folder back: it was dropped when the selection
    // moved, not merely hidden.
    store->selectRecord(deleted.id);
    EXPECT_FALSE(store->recoveryRepositoryOverrideURL());

    // A discard restores into its own repository: a located folder is never taken for it.
    const RepositoryActivityRecord discard = f.discardEdit();
    ASSERT_TRUE(eventually([&] {
        return settled(*store) && std::any_of(store->records().begin(), store->records().end(),
                                              [&](const auto& record) { return record.id == discard.id; });
    }));
    store->selectRecord(discard.id);
    store->useRecoveryRepository(*FileURL::fromPath(elsewhere.string()));
    EXPECT_FALSE(store->recoveryRepositoryOverrideURL());
    store->recover(std::nullopt);
    ASSERT_TRUE(eventually([&] { return !store->isRecovering(); }));
    EXPECT_TRUE(store->recoveryReceipt()) << store->recoveryError().value_or("");
}

TEST(ActivityRecoveryStore, ARestoreWhoseRollbackMayNotHaveCompletedKeepsThatKind) {
    ActivityFixture f;
    const RepositoryActivityRecord discard = f.discardEdit();
    auto store = f.makeStore();
    store->startObservingChanges();
    ASSERT_TRUE(eventually([&] { return settled(*store) && store->selectedRecordID() == discard.id; }));

    *f.failure = [] {
        throw RepositoryRecoveryError::rollbackRequired(RepositoryRecoveryService::rollbackIncompleteMessage);
    };
    store->recover(std::nullopt);
    ASSERT_TRUE(eventually([&] { return !store->isRecovering(); }));
    EXPECT_EQ(store->recoveryError(), std::string(RepositoryRecoveryService::rollbackIncompleteMessage));
    EXPECT_EQ(store->recoveryFailureKind(), ActivityRecoveryStore::RecoveryFailureKind::mayHaveChanged);

    *f.failure = [] { throw RepositoryRecoveryError::preflight("Finish the merge first."); };
    // The new failure replaces the earlier one together with its kind, so mayHaveChanged does not
    // linger after a restore that was refused in preflight.
    store->recover(std::nullopt);
    ASSERT_TRUE(eventually([&] { return !store->isRecovering(); }));
    EXPECT_EQ(store->recoveryFailureKind(), ActivityRecoveryStore::RecoveryFailureKind::unchanged);
    // Selecting the record that is already selected is enough to clear the failure.
    store->selectRecord(discard.id);
    EXPECT_FALSE(store->recoveryError());
    EXPECT_FALSE(store->recoveryFailureKind());
}

TEST(ActivityRecoveryStore, ChangesDuringAReadCauseOneMoreReadAndALateOlderReadChangesNothing) {
    ActivityFixture f;
    f.journal->upsertActivity(plainRecord("Start", Kind::commit, Source::user, Outcome::completed));
    auto store = f.makeStore();
    // Must come before startObservingChanges, which starts read number 1.
    f.reader->hold(1);
    store->startObservingChanges();
    ASSERT_TRUE(eventually([&] { return f.reader->isWaiting(); }));
    for (int change = 0; change < 10; ++change) {
        f.journal->upsertActivity(
            plainRecord("Change " + std::to_string(change), Kind::commit, Source::user, Outcome::completed));
    }
    f.reader->release(1);
    // Ten changes during the held read are gathered into one further read, number 2. It finds the
    // first record and the ten new ones, 11 in all.
    ASSERT_TRUE(eventually([&] { return f.reader->reads() == 2 && settled(*store) && store->records().size() == 11; }));
    EXPECT_EQ(store->journalReadCount(), 2);

    // A reload that is held answers after a newer one: what it read is older and is dropped.
    f.reader->hold(3);
    // This is read number 3, which is held. The journal write below sets off read 4, which
    // overtakes it and brings the twelfth record.
    store->reloadRecords();
    ASSERT_TRUE(eventually([&] { return f.reader->isWaiting(); }));
    f.journal->upsertActivity(plainRecord("Newest", Kind::commit, Source::user, Outcome::completed));
    ASSERT_TRUE(eventually([&] { return store->records().size() == 12; }));
    QSignalSpy spy(store.get(), &ActivityRecoveryStore::changed);
    // Dropped reads are counted as finished too. That is the only sign that the late read has
    // ended, since it leaves the records alone.
    const std::int64_t finished = store->finishedJournalReadCount();
    f.reader->release(3);
    ASSERT_TRUE(eventually([&] { return store->finishedJournalReadCount() == finished + 1; }));
    EXPECT_EQ(store->records().size(), 12U);
    // Signals for other properties are allowed; only a change of the records would mean that the
    // older read was applied.
    for (const QList<QVariant>& signal : spy) {
        EXPECT_NE(signal.at(0).value<ActivityRecoveryStore::Property>(), ActivityRecoveryStore::Property::records);
    }

    // After the window's content goes away, a read still out applies nothing.
    f.reader->hold(5);
    f.journal->upsertActivity(plainRecord("Late", Kind::commit, Source::user, Outcome::completed));
    ASSERT_TRUE(eventually([&] { return f.reader->isWaiting(); }));
    store->stopTasks();
    // Taken after stopTasks but while the read is still held, so the read cannot be in this number
    // yet.
    const std::int64_t finishedBeforeStop = store->finishedJournalReadCount();
    f.reader->release(5);
    ASSERT_TRUE(eventually([&] { return store->finishedJournalReadCount() == finishedBeforeStop + 1; }));
    EXPECT_EQ(store->records().size(), 12U);
    // The dropped read does not reset the loading flag either, so waiting for settled here would
    // never succeed.
    EXPECT_TRUE(store->isLoading());
}

TEST(ActivityRecoveryStore, ArtifactFailuresReadAsTheirSentences) {
    ActivityFixture f;
    const RepositoryActivityRecord record = f.storeArtifactRecord(
        RecoveryArtifactKind::hardReset,
        {input(RecoveryArtifactComponentKind::indexPatch, "index.patch", "not a patch"),
         input(RecoveryArtifactComponentKind::worktreePatch, "worktree.patch", std::string("bad \xff bytes"))},
        f.repository.path().string(), "Reset");
    auto store = f.makeStore();
    store->startObservingChanges();
    ASSERT_TRUE(eventually([&] { return settled(*store) && store->artifactBytes(); }));
    // Bytes that do not parse as a patch are still loaded; they just yield no files.
    EXPECT_TRUE(store->artifactDocument().files.empty());
    store->selectArtifactComponent(record.recovery->components[1].id);
    ASSERT_TRUE(eventually([&] { return settled(*store) && store->artifactBytes(); }));
    EXPECT_EQ(*store->artifactBytes(), std::string("bad \xff bytes"));
    // The byte FF is not valid UTF-8, so the text shows U+FFFD, encoded as EF BF BD, in its place.
    // The bytes keep the original, so here text and bytes cannot share one copy.
    EXPECT_EQ(*store->artifactText(), "bad \xEF\xBF\xBD bytes");

    // A component changed on disk fails its checksum: the catalog re-evaluates before reading.
    std::ofstream(f.recoveryRoot / record.recovery->components[1].relativePath, std::ios::trunc) << "changed";
    // The store already holds this component's bytes, so the change on disk shows only once it is
    // loaded again.
    store->loadSelectedArtifact();
    ASSERT_TRUE(eventually([&] { return settled(*store) && store->artifactError(); }));
    EXPECT_EQ(store->artifactError(), std::string(ActivityRecoveryStore::patchCorruptMessage));
    store->exportArtifact((f.folder.path() / "x.patch").string());
    // Checked without a wait: with no artifact loaded, the export is refused within the call
    // itself.
    EXPECT_EQ(store->artifactExportError(), std::string(ActivityRecoveryStore::exportUnavailableMessage));

    // Without a catalog the feed is still read and a record selected; only loading its artifact
    // fails, with a message of its own.
    ActivityRecoveryStore withoutCatalog(f.reader, nullptr, f.recoverActivity());
    withoutCatalog.startObservingChanges();
    ASSERT_TRUE(eventually([&] { return settled(withoutCatalog) && withoutCatalog.artifactError(); }));
    EXPECT_EQ(withoutCatalog.artifactError(), std::string(ActivityRecoveryStore::recoveryStorageUnavailableMessage));
}

} // namespace activity_recovery_store_tests
} // namespace vandrel
