#include "VandrelDomain/Records/RepositoryActivityRecord.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace repository_activity_record_tests {

using Kind = RepositoryActivityKind;
using Outcome = RepositoryActivityOutcome;

RepositoryIdentity sampleIdentity() {
    return RepositoryIdentity{.stableID = uuid("11111111-2222-4333-8444-555555555555"),
                              .displayName = "Project",
                              .canonicalPath = "/home/me/Project"};
}

RecoveryArtifactManifest sampleManifest(RecoveryArtifactKind kind = RecoveryArtifactKind::hardReset) {
    return RecoveryArtifactManifest{.id = uuid("0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5"),
                                    .version = 1,
                                    .kind = kind,
                                    .components = {RecoveryArtifactComponent{
                                        .id = uuid("66666666-7777-4888-8999-AAAAAAAAAAAA"),
                                        .kind = RecoveryArtifactComponentKind::indexPatch,
                                        .relativePath = "0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5/index.patch",
                                        .checksum = std::string(64, '0'),
                                        .byteCount = 10}},
                                    .checksum = "sum",
                                    .byteCount = 10,
                                    .createdAt = Date{760000000},
                                    .expiresAt = Date{762592000},
                                    .availability = RecoveryArtifactAvailability::available};
}

MergeActivityContext sampleMergeContext() {
    return MergeActivityContext{.correlationID = uuid("99999999-8888-4777-8666-555555555555"),
                                .destinationReference = reference("refs/heads/main"),
                                .incomingReference = reference("refs/remotes/origin/feature"),
                                .incomingReferenceObjectID = GitObjectID{std::string(40, 'b')},
                                .incomingCommitObjectID = GitObjectID{std::string(40, 'c')},
                                .mode = MergeMode::fastForwardWhenPossible,
                                .originalHEAD = GitObjectID{std::string(40, 'a')}};
}

// Every field holds a distinct value.
RepositoryActivityRecord fullRecord() {
    return RepositoryActivityRecord{.id = uuid("0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5"),
                                    .correlationID = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"),
                                    .repository = sampleIdentity(),
                                    .kind = Kind::merge,
                                    .source = RepositoryActivitySource::automatic,
                                    .subject = ActivitySubject{"Merge", "feature into main"},
                                    .outcome = Outcome::completed,
                                    .startedAt = Date{760000000},
                                    .finishedAt = Date{760000042},
                                    .diagnostics = "diagnostic text",
                                    .recovery = sampleManifest(),
                                    .beforeObjectID = GitObjectID{std::string(40, 'a')},
                                    .afterObjectID = GitObjectID{std::string(40, 'd')},
                                    .referenceName = reference("refs/heads/main"),
                                    .mergeContext = sampleMergeContext()};
}

RepositoryActivityRecord runningRecord(Kind kind, std::optional<std::string> diagnostics = std::nullopt) {
    return RepositoryActivityRecord::make(
        UUID::random(), std::nullopt, sampleIdentity(), kind, RepositoryActivitySource::user,
        ActivitySubject::make("Work"), Outcome::running, Date{760000000}, std::nullopt,
        std::move(diagnostics), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

TEST(RepositoryActivityRecordTests, SafeDiagnosticsFollowKindAndOutcome) {
    const std::string conflictReport = "CONFLICT (content): Merge conflict in secret.txt";
    const std::string failedMerge(RepositoryActivityRecord::mergeFailedDiagnostics);
    const std::string pausedMerge(RepositoryActivityRecord::mergePausedDiagnostics);
    const std::string otherMerge(RepositoryActivityRecord::mergeDiagnostics);
    const std::string stash(RepositoryActivityRecord::stashDiagnostics);
    const std::string tag(RepositoryActivityRecord::tagDiagnostics);
    const struct {
        std::optional<std::string> diagnostics;
        Kind kind;
        Outcome outcome;
        std::optional<std::string> expected;
    } cases[] = {
        {std::nullopt, Kind::merge, Outcome::failed, std::nullopt},
        {std::nullopt, Kind::commit, Outcome::failed, std::nullopt},
        {conflictReport, Kind::merge, Outcome::failed, failedMerge},
        {"", Kind::merge, Outcome::failed, failedMerge},
        {conflictReport, Kind::merge, Outcome::paused, pausedMerge},
        {conflictReport, Kind::merge, Outcome::completed, otherMerge},
        {conflictReport, Kind::merge, Outcome::running, otherMerge},
        {"", Kind::stash, Outcome::completed, stash},
        {"hook said: password=hunter2", Kind::stash, Outcome::failed, stash},
        {"", Kind::tag, Outcome::paused, tag},
        {"", Kind::commit, Outcome::failed, ""},
        {"fatal: could not read https://me:hunter2@example.com/repo.git", Kind::push, Outcome::failed,
         "fatal: could not read https://<redacted>@example.com/repo.git"},
        {"plain failure text", Kind::fetch, Outcome::failed, "plain failure text"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(
            RepositoryActivityRecord::safeDiagnostics(testCase.diagnostics, testCase.kind, testCase.outcome),
            testCase.expected)
            << rawValue(testCase.kind) << "/" << rawValue(testCase.outcome) << "/"
            << testCase.diagnostics.value_or("(absent)");
    }
    EXPECT_EQ(failedMerge,
              "Merge failed. Detailed hook and Git output is not stored to protect repository content.");
    EXPECT_EQ(pausedMerge, "Merge paused. Inspect the active operation for conflicts, hook, or signing "
                           "requirements. Detailed output is not stored.");
    EXPECT_EQ(otherMerge, "Merge diagnostic output is not stored to protect repository content.");
    EXPECT_EQ(stash, "Stash operation requires review. Detailed Git and hook output is not stored to protect "
                     "repository content.");
    EXPECT_EQ(tag, "Tag operation requires review. Detailed hook, signing and network output is not stored.");
}

TEST(RepositoryActivityRecordTests, MakeStoresSafeDiagnosticsAndEverythingElseAsGiven) {
    const auto full = fullRecord();
    const auto made = RepositoryActivityRecord::make(
        full.id, full.correlationID, full.repository, full.kind, full.source, full.subject, full.outcome,
        full.startedAt, full.finishedAt, "CONFLICT in secret.txt", full.recovery, full.beforeObjectID,
        full.afterObjectID, full.referenceName, full.mergeContext);
    auto expected = full;
    expected.diagnostics = std::string(RepositoryActivityRecord::mergeDiagnostics);
    EXPECT_EQ(made, expected);
}

TEST(RepositoryActivityRecordTests, FinishingAMergeReplacesItsDiagnosticsEachTime) {
    const std::string report = "CONFLICT (content): Merge conflict in a.txt";
    auto record = RepositoryActivityRecord::make(
        UUID::random(), std::nullopt, sampleIdentity(), Kind::merge, RepositoryActivitySource::user,
        ActivitySubject::make("Merge"), Outcome::paused, Date{1}, std::nullopt, report, std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(record.diagnostics->starts_with("Merge paused."));
    record = record.finishing(Date{2}, Outcome::failed, report, std::nullopt);
    EXPECT_TRUE(record.diagnostics->starts_with("Merge failed."));
    record = record.finishing(Date{3}, Outcome::completed, std::nullopt, std::nullopt);
    EXPECT_EQ(record.diagnostics, std::nullopt);
    EXPECT_EQ(record.outcome, Outcome::completed);
    EXPECT_EQ(record.finishedAt, Date{3});
}

TEST(RepositoryActivityRecordTests,
     FinishingKeepsIdentityAndReplacesOnlyOutcomeTimeDiagnosticsAndGivenRecovery) {
    auto record = fullRecord();
    record.kind = Kind::reset;
    record.diagnostics = "old text";

    const auto kept = record.finishing(Date{10}, Outcome::interrupted, std::nullopt, std::nullopt);
    auto expected = record;
    expected.outcome = Outcome::interrupted;
    expected.finishedAt = Date{10};
    expected.diagnostics.reset();
    EXPECT_EQ(kept, expected);

    // No ordering against the start is enforced, and any outcome is accepted.
    const auto replaced = record.finishing(Date{-5}, Outcome::running, "token=abc123",
                                           sampleManifest(RecoveryArtifactKind::deletedTag));
    EXPECT_EQ(replaced.finishedAt, Date{-5});
    EXPECT_EQ(replaced.outcome, Outcome::running);
    EXPECT_EQ(replaced.diagnostics, "token=<redacted>");
    EXPECT_EQ(replaced.recovery, sampleManifest(RecoveryArtifactKind::deletedTag));

    auto withoutRecovery = record;
    withoutRecovery.recovery.reset();
    EXPECT_EQ(withoutRecovery.finishing(Date{1}, Outcome::completed, std::nullopt, std::nullopt).recovery,
              std::nullopt);
}

TEST(RepositoryActivityRecordTests, DecodingKeepsStoredTextUntilSanitizedAndSanitizingIsStable) {
    auto stored = fullRecord();
    stored.kind = Kind::fetch;
    stored.mergeContext.reset();
    stored.diagnostics = "fatal: me@example.com:repo.git and password=hunter2";
    stored.subject = ActivitySubject{"Fetch with password=hunter2", "token=abc"};
    const std::string text = encodeJSONText(stored, JSONDateForm::iso8601);
    const auto decoded = decodeJSONText<RepositoryActivityRecord>(text, JSONDateForm::iso8601);
    EXPECT_EQ(decoded, stored);

    const auto sanitized = decoded.sanitizingDiagnosticsForPersistence();
    ASSERT_TRUE(sanitized.diagnostics);
    EXPECT_EQ(sanitized.diagnostics->find("hunter2"), std::string::npos);
    EXPECT_EQ(sanitized.diagnostics->find("me@"), std::string::npos);
    auto expected = stored;
    expected.diagnostics = sanitized.diagnostics;
    EXPECT_EQ(sanitized, expected);
    // The journal sanitises on every load and save: stored text must not grow or change.
    EXPECT_EQ(sanitized.sanitizingDiagnosticsForPersistence(), sanitized);
    const auto reloaded = decodeJSONText<RepositoryActivityRecord>(
                              encodeJSONText(sanitized, JSONDateForm::iso8601), JSONDateForm::iso8601)
                              .sanitizingDiagnosticsForPersistence();
    EXPECT_EQ(reloaded, sanitized);

    auto merge = fullRecord();
    merge.outcome = Outcome::failed;
    EXPECT_EQ(merge.sanitizingDiagnosticsForPersistence().diagnostics,
              std::string(RepositoryActivityRecord::mergeFailedDiagnostics));
}

TEST(RepositoryActivityRecordTests, SanitizingTwiceGivesTheSameRecordForEveryKindOfCredential) {
    // One text per redaction rule, and mixtures in which one rule's output looks like another's input.
    const std::string texts[] = {
        "Authorization: Bearer abc123\nProxy-Authorization: Basic eHl6\nX-Api-Key: k",
        "fatal: unable to access 'https://me:hunter2@example.com/repo.git/'",
        "ssh://deploy@example.com/repo and git@example.com:org/repo.git",
        "https://example.com/repo?access_token=abc&refresh-token=def&api_key=ghi&client_secret=jkl",
        "remote: use oauth2:abcdefg to authenticate",
        "password: hunter2, passphrase = s3cret, username=me, password=\"quoted value\"",
        "token ghp_0123456789abcdef and glpat-abc.def-ghi",
        "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk=\n-----END OPENSSH PRIVATE KEY-----",
        "me@password=x, a@b@example.com:path, <redacted>@example.com:repo.git",
        "https://u@<redacted>@example.com/ password=password=x username: password: y",
        std::string(SensitiveDataRedactor::maximumTextLength, 'a') + "\npassword=tail",
        "",
    };
    for (const Kind kind : {Kind::fetch, Kind::push, Kind::commit, Kind::merge, Kind::stash, Kind::tag}) {
        for (const std::string& text : texts) {
            auto stored = fullRecord();
            stored.kind = kind;
            stored.outcome = Outcome::failed;
            stored.diagnostics = text;
            const auto once = stored.sanitizingDiagnosticsForPersistence();
            EXPECT_EQ(once.sanitizingDiagnosticsForPersistence(), once)
                << rawValue(kind) << ": " << text.substr(0, 80);
            // As the journal does it: load, sanitize, save, load, sanitize.
            const auto reloaded = decodeJSONText<RepositoryActivityRecord>(
                                      encodeJSONText(once, JSONDateForm::iso8601), JSONDateForm::iso8601)
                                      .sanitizingDiagnosticsForPersistence();
            EXPECT_EQ(reloaded, once) << rawValue(kind) << ": " << text.substr(0, 80);
            // A record finished with the same text is already in its stored form.
            const auto finished = stored.finishing(Date{760000050}, Outcome::failed, text, std::nullopt);
            EXPECT_EQ(finished.sanitizingDiagnosticsForPersistence(), finished);
            EXPECT_EQ(finished.diagnostics, once.diagnostics);
        }
    }
}

TEST(RepositoryActivityRecordTests, JSONRoundTripKeepsEveryFieldWithSortedKeys) {
    const auto record = fullRecord();
    const auto json = JSONEncoder(JSONDateForm::iso8601).encode(record);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"afterObjectID", "beforeObjectID", "correlationID", "diagnostics",
                                        "finishedAt", "id", "kind", "mergeContext", "outcome", "recovery",
                                        "referenceName", "repository", "source", "startedAt", "subject"}));
    EXPECT_EQ(json.at("startedAt"), "2025-01-31T07:06:40Z");
    EXPECT_EQ(json.at("finishedAt"), "2025-01-31T07:07:22Z");
    EXPECT_EQ(json.at("source"), "automatic");
    EXPECT_EQ(json.at("subject"), (JSON{{"title", "Merge"}, {"detail", "feature into main"}}));
    EXPECT_EQ(JSONDecoder(JSONDateForm::iso8601).decode<RepositoryActivityRecord>(json), record);
}

TEST(RepositoryActivityRecordTests, MinimalRecordHasOnlyRequiredKeysAndRequiresThem) {
    const auto record = runningRecord(Kind::commit);
    const auto json = JSONEncoder(JSONDateForm::iso8601).encode(record);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "outcome", "repository", "source", "startedAt",
                                              "subject"}));
    EXPECT_EQ(JSONDecoder(JSONDateForm::iso8601).decode<RepositoryActivityRecord>(json), record);

    for (const auto& key : keys) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW((void)JSONDecoder(JSONDateForm::iso8601).decode<RepositoryActivityRecord>(missing),
                     DecodingError)
            << key;
    }
    auto withNulls = json;
    withNulls["finishedAt"] = nullptr;
    withNulls["mergeContext"] = nullptr;
    withNulls["unknownKey"] = 5;
    EXPECT_EQ(JSONDecoder(JSONDateForm::iso8601).decode<RepositoryActivityRecord>(withNulls), record);
}

TEST(RepositoryActivityRecordTests, SourceAndOtherEnumerationsReadOnlyTheirRawValues) {
    auto json = JSONEncoder(JSONDateForm::iso8601).encode(runningRecord(Kind::commit));
    json["source"] = "legacyUnknown";
    EXPECT_EQ(JSONDecoder(JSONDateForm::iso8601).decode<RepositoryActivityRecord>(json).source,
              RepositoryActivitySource::legacyUnknown);
    const std::pair<const char*, const char*> invalid[] = {
        {"source", "User"}, {"source", "legacy"}, {"kind", "Commit"}, {"outcome", "done"}};
    for (const auto& [key, value] : invalid) {
        auto wrong = json;
        wrong[key] = value;
        EXPECT_THROW((void)JSONDecoder(JSONDateForm::iso8601).decode<RepositoryActivityRecord>(wrong),
                     DecodingError)
            << key << "=" << value;
    }
    auto badReference = JSONEncoder(JSONDateForm::iso8601).encode(fullRecord());
    badReference["referenceName"] = "main";
    EXPECT_THROW((void)JSONDecoder(JSONDateForm::iso8601).decode<RepositoryActivityRecord>(badReference),
                 DecodingError);
}

TEST(RepositoryActivityRecordTests, EnumerationRawValuesAreTheCaseNames) {
    expectRawValues<Kind>({{Kind::workingCopy, "workingCopy"},
                           {Kind::commit, "commit"},
                           {Kind::branch, "branch"},
                           {Kind::tag, "tag"},
                           {Kind::stash, "stash"},
                           {Kind::fetch, "fetch"},
                           {Kind::pull, "pull"},
                           {Kind::push, "push"},
                           {Kind::merge, "merge"},
                           {Kind::rebase, "rebase"},
                           {Kind::cherryPick, "cherryPick"},
                           {Kind::revert, "revert"},
                           {Kind::reset, "reset"},
                           {Kind::lfs, "lfs"},
                           {Kind::submodule, "submodule"},
                           {Kind::configuration, "configuration"},
                           {Kind::repositoryLibrary, "repositoryLibrary"},
                           {Kind::unknown, "unknown"}});
    expectRawValues<RepositoryActivitySource>({{RepositoryActivitySource::user, "user"},
                                               {RepositoryActivitySource::automatic, "automatic"},
                                               {RepositoryActivitySource::legacyUnknown, "legacyUnknown"}},
                                              {"legacy"});
    expectRawValues<Outcome>({{Outcome::running, "running"},
                              {Outcome::completed, "completed"},
                              {Outcome::paused, "paused"},
                              {Outcome::failed, "failed"},
                              {Outcome::aborted, "aborted"},
                              {Outcome::interrupted, "interrupted"}},
                             {"done"});
}

TEST(ActivitySubjectTests, MakeRedactsBothTextsButDecodingKeepsThem) {
    const auto subject =
        ActivitySubject::make("Clone with password=hunter2", "https://me:pw@example.com/r.git");
    EXPECT_EQ(subject.title, "Clone with password: <redacted>");
    EXPECT_EQ(subject.detail, "https://<redacted>@example.com/r.git");
    EXPECT_EQ(ActivitySubject::make("Create Stash"), (ActivitySubject{"Create Stash", std::nullopt}));

    const ActivitySubject stored{"Clone with password=hunter2", std::nullopt};
    const std::string text = encodeJSONText(stored);
    EXPECT_EQ(text, R"({"title":"Clone with password=hunter2"})");
    EXPECT_EQ(decodeJSONText<ActivitySubject>(text), stored);
    EXPECT_EQ(decodeJSONText<ActivitySubject>(R"({"title":"T","detail":"D"})"), (ActivitySubject{"T", "D"}));
    EXPECT_THROW((void)decodeJSONText<ActivitySubject>(R"({"detail":"D"})"), DecodingError);
}

TEST(MergeActivityContextTests, JSONRoundTripKeepsEveryFieldAndLeavesOutAbsentOnes) {
    const auto context = sampleMergeContext();
    const std::string text = encodeJSONText(context);
    EXPECT_EQ(text,
              R"({"correlationID":"99999999-8888-4777-8666-555555555555",)"
              R"("destinationReference":"refs/heads/main","incomingCommitObjectID":")" +
                  std::string(40, 'c') +
                  R"(","incomingReference":"refs/remotes/origin/feature","incomingReferenceObjectID":")" +
                  std::string(40, 'b') + R"(","mode":"fastForwardWhenPossible","originalHEAD":")" +
                  std::string(40, 'a') + R"("})");
    EXPECT_EQ(decodeJSONText<MergeActivityContext>(text), context);

    auto bare = context;
    bare.incomingReference.reset();
    bare.incomingReferenceObjectID.reset();
    bare.mode.reset();
    const auto json = JSONEncoder().encode(bare);
    EXPECT_FALSE(json.contains("mode"));
    EXPECT_FALSE(json.contains("incomingReference"));
    EXPECT_EQ(JSONDecoder().decode<MergeActivityContext>(json), bare);

    auto alwaysCommit = json;
    alwaysCommit["mode"] = "alwaysCreateCommit";
    EXPECT_EQ(JSONDecoder().decode<MergeActivityContext>(alwaysCommit).mode, MergeMode::alwaysCreateCommit);
    for (const auto* key :
         {"correlationID", "destinationReference", "incomingCommitObjectID", "originalHEAD"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_THROW((void)JSONDecoder().decode<MergeActivityContext>(missing), DecodingError) << key;
    }
}

} // namespace repository_activity_record_tests
} // namespace vandrel
