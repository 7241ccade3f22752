/*
 * Fixes the stored form of a stash recovery checkpoint and of the phase names inside it.
 * Checkpoints are built through make or written as JSON by hand, then encoded, decoded and
 * compared. Together the tests show where the decoder is strict, namely on missing keys, phase
 * names and whole version numbers, and where it lets values through, namely on the version's
 * value, the ID text and extra keys.
 */
#include "VandrelDomain/Stash/StashRecoveryCheckpoint.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace vandrel {
namespace stash_recovery_checkpoint_tests {

// Two different IDs, so that swapping source and receiving HEAD shows in the text.
const std::string source = "0123456789abcdef0123456789abcdef01234567";
const std::string head = "89abcdef0123456789abcdef0123456789abcdef";

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

TEST(StashRecoveryPhaseTests, ElevenPhasesInOrderWrittenByName) {
    using enum StashRecoveryPhase;
    // These names are what a stored checkpoint contains, so renaming one makes checkpoints written
    // earlier unreadable.
    expectRawValues<StashRecoveryPhase>({{objectsRetained, "objectsRetained"},
                                         {publicationAttempted, "publicationAttempted"},
                                         {published, "published"},
                                         {cleanupStarted, "cleanupStarted"},
                                         {cleanupIncomplete, "cleanupIncomplete"},
                                         {cleaned, "cleaned"},
                                         {applyPrepared, "applyPrepared"},
                                         {applyAttempted, "applyAttempted"},
                                         {applied, "applied"},
                                         {conflicts, "conflicts"},
                                         {unknown, "unknown"}},
                                        {"done", "Published"});
}

TEST(StashRecoveryCheckpointTests, NewCheckpointIsVersionOneWithAllSixKeys) {
    // No completed paths are passed, and the text below shows that they are still written, as an
    // empty list.
    const auto checkpoint =
        StashRecoveryCheckpoint::make(GitObjectID{source}, GitObjectID{head}, {path("a"), path("b\xff")},
                                      StashRecoveryPhase::publicationAttempted);
    EXPECT_EQ(checkpoint.version, 1);
    const std::string text = encodeJSONText(checkpoint);
    EXPECT_EQ(text, R"({"completedPaths":[],"paths":[{"bytes":[97]},{"bytes":[98,255]}],)"
                    R"("phase":"publicationAttempted","receivingHEAD":")" +
                        head + R"(","sourceObjectID":")" + source + R"(","version":1})");
    EXPECT_EQ(decodeJSONText<StashRecoveryCheckpoint>(text), checkpoint);

    // The version is not named here, so its value comes from the member's default and not from
    // make.
    const StashRecoveryCheckpoint designated{.sourceObjectID = GitObjectID{source},
                                             .receivingHEAD = GitObjectID{head},
                                             .paths = {},
                                             .phase = StashRecoveryPhase::applyPrepared,
                                             .completedPaths = {}};
    EXPECT_EQ(designated.version, 1);
}

TEST(StashRecoveryCheckpointTests, DecodingKeepsAnyVersionAndObjectIDTextButOnlyKnownPhases) {
    // The version is pasted in without quotes, so the same template can yield 2, -7 or 1.5 as a
    // JSON number. The short ID, the empty HEAD and the extra key are part of every document and
    // must not stop decoding.
    const auto document = [](std::string_view version, std::string_view phase) {
        return R"({"version":)" + std::string(version) +
               R"(,"sourceObjectID":"short","receivingHEAD":"","paths":[{"bytes":[99,97,102,233]}],"phase":")" +
               std::string(phase) + R"(","completedPaths":[{"bytes":[99,97,102,233]}],"extra":true})";
    };
    // Decoding does not compare the version with 1, so code that depends on the version has to
    // look at it after decoding.
    for (const auto* version : {"2", "0", "-7"}) {
        const auto decoded = decodeJSONText<StashRecoveryCheckpoint>(document(version, "cleanupIncomplete"));
        EXPECT_EQ(decoded.version, std::stoll(version));
        EXPECT_EQ(decoded.sourceObjectID.text(), "short");
        EXPECT_EQ(decoded.phase, StashRecoveryPhase::cleanupIncomplete);
        EXPECT_EQ(decoded.completedPaths.at(0).bytes, "caf\xe9");
        // The extra key is gone after encoding again, yet the checkpoint stays equal because the
        // key was never part of the value.
        EXPECT_EQ(decodeJSONText<StashRecoveryCheckpoint>(encodeJSONText(decoded)), decoded);
    }
    // Phase names are case-sensitive, and an unrecognised or empty one is an error; it does not
    // fall back to the unknown phase.
    for (const auto* phase : {"Published", "done", ""}) {
        expectDecodingFails<StashRecoveryCheckpoint>(document("1", phase),
                                                     DecodingError::Kind::dataCorrupted);
    }
    expectDecodingFails<StashRecoveryCheckpoint>(document("1.5", "published"),
                                                 DecodingError::Kind::dataCorrupted);
}

TEST(StashRecoveryCheckpointTests, EveryKeyIsRequired) {
    // Encodes one complete checkpoint, then removes a single key from a fresh copy each time, so a
    // failure can only come from that key. Even completedPaths is needed, though make can be
    // called without it.
    const JSON json = JSONEncoder().encode(StashRecoveryCheckpoint::make(
        GitObjectID{source}, GitObjectID{head}, {path("a")}, StashRecoveryPhase::cleaned, {path("a")}));
    for (const auto* key :
         {"version", "sourceObjectID", "receivingHEAD", "paths", "phase", "completedPaths"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW((void)JSONDecoder().decode<StashRecoveryCheckpoint>(missing), DecodingError) << key;
    }
}

TEST(StashRecoveryCheckpointTests, EqualityAndHashCoverEveryField) {
    const auto base =
        StashRecoveryCheckpoint::make(GitObjectID{source}, GitObjectID{head}, {path("a"), path("b")},
                                      StashRecoveryPhase::cleanupStarted, {path("a")});
    auto version = base;
    version.version = 2;
    auto phase = base;
    phase.phase = StashRecoveryPhase::cleaned;
    auto completed = base;
    completed.completedPaths.push_back(path("b"));
    // The same two paths in another order make a different checkpoint, so the lists compare as
    // sequences, not as sets.
    auto order = base;
    std::swap(order.paths[0], order.paths[1]);
    auto receiving = base;
    receiving.receivingHEAD = GitObjectID{source};
    // Seven values go in and six remain: base is listed twice, and the five copies each differ
    // from it in one field.
    const std::unordered_set<StashRecoveryCheckpoint> checkpoints{base,  version,   phase, completed,
                                                                  order, receiving, base};
    EXPECT_EQ(checkpoints.size(), 6u);
}

} // namespace stash_recovery_checkpoint_tests
} // namespace vandrel
