/*
 * Checks, with values built in memory, how merge progress is recorded and announced. One test
 * writes to a RepositoryOperationPresentation directly and counts its change signals; the other
 * hands operation events to a RepositoryMergeStore and reads the outcome from the presentation.
 * The test and the store share that presentation through a shared pointer, so the test sees what
 * an event changed through its own handle. Signals arrive by way of the event loop, so they are
 * counted only after announced() has turned it.
 */
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelDomain/Records/RepositoryEvent.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Merge/RepositoryMergeStore.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vandrel {
namespace merge_store_tests {

using testing::eventually;

// Turns the event loop until the pending announcements went out.
void announced() {
    // Two turns, so that work queued by a handler during the first is delivered before the caller
    // reads its counts.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST(MergeOperationPresentation, EqualWritesAnnounceNothingAndChangedOnesOncePerTurn) {
    RepositoryOperationPresentation presentation;
    // The spy must exist before the first write, as it records only signals emitted after it is
    // connected.
    QSignalSpy changes(&presentation, &RepositoryOperationPresentation::changed);
    presentation.setPerforming(true);
    presentation.setPerforming(true);
    announced();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(presentation.changeCount(), 1);
    // No diagnostic or receipt has been set yet, so writing none and clearing none change nothing
    // and the count stays at 1.
    presentation.setDiagnostic(std::nullopt);
    presentation.clearReceipts();
    announced();
    EXPECT_EQ(presentation.changeCount(), 1);
    // The empty text is a text: it differs from none.
    presentation.setDiagnostic(std::string());
    // Repeating the empty text adds nothing: the count goes from 1 to 2, not 3.
    presentation.setDiagnostic(std::string());
    announced();
    EXPECT_EQ(presentation.changeCount(), 2);
    EXPECT_EQ(changes.count(), 2);
}

TEST(MergeOperationPresentation, TheStoreTakesOnlyMergeCommandEvents) {
    auto presentation = std::make_shared<RepositoryOperationPresentation>();
    RepositoryMergeStore merge(RepositoryMergeStore::Configuration{
        .snapshot = RepositorySnapshot::starting(*FileURL::fromPath("/nonexistent/merge"), SystemClock::shared().now()),
        .presentation = presentation});
    // The incoming reference and commit share one ID, as with a branch, which points straight at
    // its commit; an annotated tag has an object ID of its own.
    const MergeTarget target{.destinationReference = GitReferenceName::make("refs/heads/main").value(),
                             .expectedHEADObjectID = GitObjectID{std::string(40, 'a')},
                             .incomingReference = GitReferenceName::make("refs/heads/feature").value(),
                             .incomingReferenceObjectID = GitObjectID{std::string(40, 'b')},
                             .incomingCommitObjectID = GitObjectID{std::string(40, 'b')}};
    const RepositoryCommand start = RepositoryCommand::startMerge(target, MergeMode::fastForwardWhenPossible, std::nullopt);
    const RepositoryCommand fetch = RepositoryCommand::fetch(std::nullopt, true);
    // Each call draws a new UUID, so the events below share none, even for the same command.
    const auto event = [](const RepositoryCommand& command, RepositoryOperationPhase phase) {
        return RepositoryOperationEvent::forCommand(UUID::random(), command, RepositoryOperationSource::user,
                                                    std::move(phase));
    };
    merge.handleOperationEvent(event(fetch, RepositoryOperationPhase::started()));
    merge.handleOperationEvent(event(fetch, RepositoryOperationPhase::progress("Receiving objects")));
    merge.handleOperationEvent(
        event(fetch, RepositoryOperationPhase::failed(RepositoryOperationFailureKind::network, "Offline")));
    EXPECT_FALSE(presentation->isPerforming());
    EXPECT_EQ(presentation->diagnostic(), std::nullopt);
    // No run of the store is under way: its start and Git's lines are late and change nothing; its end
    // still tells why it failed.
    merge.handleOperationEvent(event(start, RepositoryOperationPhase::started()));
    merge.handleOperationEvent(event(start, RepositoryOperationPhase::progress("Merging")));
    EXPECT_FALSE(presentation->isPerforming());
    EXPECT_EQ(presentation->diagnostic(), std::nullopt);
    merge.handleOperationEvent(
        event(start, RepositoryOperationPhase::failed(RepositoryOperationFailureKind::unknown, "It failed")));
    EXPECT_EQ(presentation->diagnostic(), std::optional<std::string>("It failed"));
    // A later completion does not wipe the failure text.
    merge.handleOperationEvent(event(start, RepositoryOperationPhase::completed()));
    EXPECT_EQ(presentation->diagnostic(), std::optional<std::string>("It failed"));

    // While it performs, the sheet cannot close and no source is chosen.
    presentation->setPerforming(true);
    merge.present(std::nullopt);
    merge.dismiss();
    EXPECT_TRUE(merge.isPresented());
    presentation->setPerforming(false);
    // The same call now closes the sheet, so the performing flag alone held it open.
    merge.dismiss();
    EXPECT_FALSE(merge.isPresented());
}

} // namespace merge_store_tests
} // namespace vandrel
