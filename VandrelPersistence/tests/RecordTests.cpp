/*
 * Checks how repository, group and receipt records turn stored values into domain values and back.
 * Tests assign raw fields directly, standing in for rows with unknown text, unreadable JSON or
 * numbers out of range, and then read through the record's methods, which give defaults in place
 * of failing. Decoding a removed repository's state is stricter: a missing required key throws.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPersistence/tests/PersistenceTestSupport.hpp"

#include <cmath>
#include <limits>

namespace vandrel::testing {
namespace record_tests {

TEST(RepositoryRecordTests, StandardizesThePathAndNamesTheFolderAsGiven) {
    struct Case {
        std::string_view url;
        std::string_view path;
        std::string_view displayName;
    };
    for (const Case& testCase :
         {Case{"/work/repo/", "/work/repo", "repo"}, Case{"/work/x/../repo", "/work/repo", "repo"},
          Case{"/work/./a b", "/work/a b", "a b"}}) {
        const auto record = libraryRecord(testCase.url);
        EXPECT_EQ(record->path, testCase.path) << testCase.url;
        EXPECT_EQ(record->displayName, testCase.displayName) << testCase.url;
    }
    const auto record = libraryRecord("/work/repo/");
    // The stored path has no trailing slash, but the URL made from it is a folder URL and gets
    // one.
    EXPECT_EQ(record->repositoryURL().path(), "/work/repo/");
    EXPECT_TRUE(record->automaticFetchEnabled);
    EXPECT_EQ(record->alias, std::nullopt);
    EXPECT_EQ(record->groupID, std::nullopt);
    EXPECT_EQ(record->libraryOrder, std::nullopt);
    EXPECT_EQ(record->launcherSummary(), std::nullopt);
}

TEST(RepositoryRecordTests, ReadsUnknownStoredTextAsDefaults) {
    auto record = libraryRecord("/work/repo");
    // An empty alias still counts as an alias and is shown as it is; only an absent one gives way
    // to the folder name.
    record->alias = "";
    EXPECT_EQ(record->visibleName(), "");
    record->alias.reset();
    EXPECT_EQ(record->visibleName(), "repo");

    // Only exact texts are recognised, so a capital letter is enough to make the override read as
    // none.
    for (const char* text : {"Bundled", "git", ""}) {
        record->backendOverrideRawValue = text;
        EXPECT_EQ(record->backendOverride(), std::nullopt) << text;
    }
    record->backendOverrideRawValue = "system";
    EXPECT_EQ(record->backendOverride(), GitBackendKind::system);
    record->setBackendOverride(std::nullopt);
    EXPECT_EQ(record->backendOverrideRawValue, std::nullopt);

    record->selectedSectionRawValue = "sidebar";
    EXPECT_EQ(record->selectedSection(), RepositorySection::workingCopy);
    // Goes through all sections, so a newly added one has to read back from its own raw text too.
    for (const auto section : allCases<RepositorySection>()) {
        record->selectedSectionRawValue = std::string(rawValue(section));
        EXPECT_EQ(record->selectedSection(), section);
    }
}

TEST(RepositoryRecordTests, AcceptsALauncherSummaryUnlessTheStoredOneIsNewerAndNotInTheFuture) {
    struct Case {
        std::optional<double> stored;
        double offered;
        double now;
        bool accepted;
    };
    // The columns are stored, offered, now and accepted. With 10 stored, 9 offered and 11 as now,
    // the stored summary is newer and believable, so the offer is refused. With 12 stored, its
    // time lies after now, so the older 9 replaces it. An equal time is accepted.
    const Case cases[] = {
        {std::nullopt, 9, 11, true}, {10, 9, 11, false}, {12, 9, 11, true},
        {10, 10, 11, true},          {10, 11, 11, true},
    };
    for (const Case& testCase : cases) {
        auto record = libraryRecord("/work/repo");
        if (testCase.stored) {
            record->setLauncherSummary(launcherSummary(*testCase.stored));
        }
        EXPECT_EQ(record->acceptLauncherSummary(launcherSummary(testCase.offered), Date{testCase.now}),
                  testCase.accepted);
        // The stored time is read only for a refused offer. The case without one is accepted, so
        // the empty optional is never dereferenced.
        const double kept = testCase.accepted ? testCase.offered : *testCase.stored;
        EXPECT_EQ(record->launcherSummary()->observedAt, Date{kept});
    }

    // Unreadable or unsupported stored summaries read as none and are replaced.
    for (const ByteBuffer& stored :
         {bytesOf(encodeJSONText(launcherSummary(50, {}, 3))), bytesOf("not json")}) {
        auto record = libraryRecord("/work/repo");
        record->launcherSummaryData = stored;
        EXPECT_EQ(record->launcherSummary(), std::nullopt);
        // The offer's time of 1 is older than the 50 in the version 3 summary, and 50 is not after
        // 100. Had that summary been readable, the offer would have been refused.
        EXPECT_TRUE(record->acceptLauncherSummary(launcherSummary(1), Date{100}));
    }
    auto record = libraryRecord("/work/repo");
    // Version 1 is still read, whereas version 3 above counts as no summary.
    record->launcherSummaryData = bytesOf(encodeJSONText(launcherSummary(5, {}, 1)));
    EXPECT_TRUE(record->launcherSummary().has_value());
}

TEST(RepositoryRecordTests, ALauncherSummaryReadAgainIsWhatItsStoredBytesSayNow) {
    // However the bytes change (set, accepted, assigned from a stored row, copied with the record), the
    // summary read afterwards is theirs, never the one read before.
    auto record = libraryRecord("/work/repo");
    record->setLauncherSummary(launcherSummary(1));
    EXPECT_EQ(record->launcherSummary()->observedAt, Date{1});
    // The second read finds unchanged bytes, the situation in which a remembered result could be
    // returned; the steps below then change the bytes in different ways.
    EXPECT_EQ(record->launcherSummary()->observedAt, Date{1});
    EXPECT_TRUE(record->acceptLauncherSummary(launcherSummary(2), Date{10}));
    EXPECT_EQ(record->launcherSummary()->observedAt, Date{2});
    record->launcherSummaryData = bytesOf(encodeJSONText(launcherSummary(3)));
    EXPECT_EQ(record->launcherSummary()->observedAt, Date{3});
    // The copy is made after a read, so anything the record remembers may travel with it. New
    // bytes in the copy must change the copy's summary and leave the original's alone.
    RepositoryRecord copy = *record;
    copy.launcherSummaryData = bytesOf("not json");
    EXPECT_EQ(copy.launcherSummary(), std::nullopt);
    EXPECT_EQ(record->launcherSummary()->observedAt, Date{3});
    record->launcherSummaryData.reset();
    EXPECT_EQ(record->launcherSummary(), std::nullopt);
    // The same bytes return after a spell with none, and must read as a summary again and not as
    // the nothing read in between.
    record->launcherSummaryData = bytesOf(encodeJSONText(launcherSummary(3)));
    EXPECT_EQ(record->launcherSummary()->observedAt, Date{3});
}

TEST(RepositoryWindowStateTests, NewLibraryRecordReadsTheDefaultState) {
    const auto state = libraryRecord("/work/repo")->windowState();
    RepositoryWindowState expected;
    // A library record starts with widths of its own, so these two are set by hand; everything
    // else is left at the state's defaults.
    expected.sidebarWidth = 240;
    expected.contentWidth = 420;
    EXPECT_EQ(state, expected);
}

TEST(RepositoryWindowStateTests, SeparateFieldsAreBroughtIntoRange) {
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double sidebar;
        double content;
        double expectedSidebar;
        double expectedContent;
    };
    // A width out of range is replaced by a default and not moved to the nearest limit: 0 and
    // 20000 both become 300, and NaN becomes 600. The other width of the pair keeps its value.
    for (const Case& testCase :
         {Case{0, 420, 300, 420}, Case{20000, 420, 300, 420}, Case{240, notANumber, 240, 600}}) {
        auto record = libraryRecord("/work/repo");
        record->sidebarWidth = testCase.sidebar;
        record->contentWidth = testCase.content;
        const auto state = record->windowState();
        EXPECT_EQ(state.sidebarWidth, testCase.expectedSidebar);
        EXPECT_EQ(state.contentWidth, testCase.expectedContent);
    }

    auto record = libraryRecord("/work/repo");
    // An empty path still counts as a selected path, so the staged flag that belongs to it is
    // kept.
    record->selectedPathBytes = bytesOf("");
    record->selectedChangeIsStaged = true;
    // The text is passed on without a check of its form.
    record->selectedCommitObjectID = "not an object id";
    const auto state = record->windowState();
    EXPECT_EQ(state.selectedPath, RepositoryPath::fromBytes(""));
    EXPECT_EQ(state.selectedChangeIsStaged, true);
    EXPECT_EQ(state.selectedCommitID, GitObjectID{"not an object id"});
}

TEST(RepositoryWindowStateTests, ReviewLayoutFallsBackOrIsClamped) {
    struct Case {
        std::string_view json;
        double rail;
        double shelf;
    };
    // Version 2 is ignored as a whole and gives the defaults 200 and 116. In version 1 each number
    // is clamped, 50 up to 120 and 500 down to 180. A missing shelfHeight discards the entire
    // layout, so the valid rail of 150 becomes 200 as well.
    const Case cases[] = {
        {R"({"version":2,"railWidth":300,"shelfHeight":100})", 200, 116},
        {R"({"version":1,"railWidth":50,"shelfHeight":500})", 120, 180},
        {R"({"version":1,"railWidth":150})", 200, 116},
    };
    for (const Case& testCase : cases) {
        auto record = libraryRecord("/work/repo");
        record->reviewLayoutStateData = bytesOf(testCase.json);
        const auto layout = record->windowState().reviewLayout;
        EXPECT_EQ(layout.railWidth, testCase.rail) << testCase.json;
        EXPECT_EQ(layout.shelfHeight, testCase.shelf) << testCase.json;
    }
}

TEST(RepositoryWindowStateTests, StoredJSONIsUsedOnlyForVersionOne) {
    auto record = libraryRecord("/work/repo");
    RepositoryWindowState stored;
    // The flag below differs from its default, so it would show if a state of this version were
    // used.
    stored.version = 2;
    stored.diffUsesSplit = true;
    record->windowStateData = bytesOf(encodeJSONText(stored));
    EXPECT_FALSE(record->windowState().diffUsesSplit);

    // Only a version: every other member takes the defaults of the JSON reading.
    record->windowStateData = bytesOf(R"({"version":1})");
    EXPECT_EQ(record->windowState(), RepositoryWindowState{});

    // Members that do not read take their defaults instead of failing the whole state.
    record->windowStateData = bytesOf(R"({"version":1,"sidebarWidth":"wide","diffWrapsLines":true})");
    // The bad width does not spoil its neighbour: diffWrapsLines is still read. This is more
    // lenient than the review layout, where one missing member discards both.
    const auto state = record->windowState();
    EXPECT_EQ(state.sidebarWidth, RepositoryWindowState::defaultSidebarWidth);
    EXPECT_TRUE(state.diffWrapsLines);
}

TEST(RepositoryWindowStateTests, AssignmentStoresVersionOneInBothForms) {
    auto record = libraryRecord("/work/repo");
    RepositoryWindowState state;
    // Any version given here is replaced by 1 when the state is stored.
    state.version = 7;
    state.selectedSection = RepositorySection::history;
    state.selectedPath = RepositoryPath::fromBytes("src/a.c");
    state.selectedChangeIsStaged = true;
    state.selectedCommitID = GitObjectID{"1234"};
    state.sidebarWidth = 280;
    state.navigatorStateData = ByteBuffer{{1, 2, 3}};
    state.commitComposerExpanded = true;
    record->setWindowState(state);

    // Reading returns the state in normalized form, so the expectation is normalized too before
    // its version is set.
    auto expected = state.normalized();
    expected.version = 1;
    EXPECT_EQ(record->windowState(), expected);
    // From here on the separate fields are checked, which have to agree with the JSON form written
    // by the same call.
    EXPECT_EQ(record->selectedSectionRawValue, "history");
    EXPECT_EQ(textOf(*record->selectedPathBytes), "src/a.c");
    EXPECT_EQ(record->selectedChangeIsStaged, true);
    EXPECT_EQ(record->selectedCommitObjectID, "1234");
    EXPECT_EQ(record->historyScrollObjectID, std::nullopt);
    EXPECT_EQ(record->sidebarWidth, 280);
    ASSERT_TRUE(record->reviewLayoutStateData.has_value());

    // Without a selected path the staged flag is dropped from both forms.
    state.selectedPath.reset();
    // The staged flag is still true in the state passed in, so it is the setter that has to drop
    // it.
    record->setWindowState(state);
    EXPECT_EQ(record->selectedPathBytes, std::nullopt);
    EXPECT_EQ(record->selectedChangeIsStaged, std::nullopt);

    // Unreadable stored JSON is simply overwritten by the next assignment.
    record->windowStateData = bytesOf("garbage");
    record->setWindowState(RepositoryWindowState{});
    EXPECT_EQ(record->windowState(), RepositoryWindowState{});
}

TEST(RepositoryGroupRecordTests, TrimsTheNameAndOrdersByPositionThenName) {
    const RepositoryGroupRecord trimmed(UUID::random(), "  Work\n", 1, Date{5});
    EXPECT_EQ(trimmed.name, "Work");
    EXPECT_EQ(trimmed.updatedAt, Date{5});

    // With equal positions the name decides, ignoring case and comparing digits as numbers: "group
    // 2" comes before "Group 10". A plain byte comparison would put them the other way round.
    const RepositoryGroupRecord ten(UUID::random(), "Group 10", 1, Date{0});
    const RepositoryGroupRecord two(UUID::random(), "group 2", 1, Date{0});
    // Last by name but first by position, which shows that position is compared first.
    const RepositoryGroupRecord early(UUID::random(), "Zed", 0.5, Date{0});
    EXPECT_TRUE(libraryGroupOrder(two, ten));
    EXPECT_FALSE(libraryGroupOrder(ten, two));
    EXPECT_TRUE(libraryGroupOrder(early, two));
    // A group never comes before itself; sorting with this function relies on such a strict order.
    EXPECT_FALSE(libraryGroupOrder(ten, ten));
    EXPECT_EQ(trimmed.snapshot({}).repositoryIDs, std::vector<UUID>{});
}

TEST(RemovedRepositoryStateTests, RoundTripsEveryStoredFieldOfARecord) {
    // The fields are given values other than those of a new library record, so one lost in the
    // JSON or by makeRecord shows up as a difference.
    auto record =
        std::make_shared<RepositoryRecord>(folderURL("/work/full"), bytesOf("mark"), GitBackendKind::bundled,
                                           RepositorySection::tags, Date{77}, 250, 500);
    record->alias = "Alias";
    record->groupID = UUID::random();
    record->libraryOrder = 3;
    record->setLauncherSummary(launcherSummary(4));
    record->selectedPathBytes = bytesOf("a");
    record->selectedChangeIsStaged = true;
    record->historyScrollObjectID = "h";
    record->selectedCommitObjectID = "c";
    // Neither this nor the other one-letter blobs are valid JSON, so the trip has to carry them as
    // raw bytes without reading them.
    record->navigatorStateData = bytesOf("n");
    record->syncStateData = bytesOf("s");
    record->automaticFetchEnabled = false;
    record->reviewLayoutStateData = bytesOf("r");
    record->windowStateData = bytesOf("w");

    const auto state = RemovedRepositoryState::of(*record);
    // The first leg goes through JSON text. The second, below, builds a record from the decoded
    // state and takes its state again.
    const auto decoded = decodeJSONText<RemovedRepositoryState>(encodeJSONText(state));
    EXPECT_EQ(decoded, state);
    EXPECT_EQ(RemovedRepositoryState::of(*decoded.makeRecord()), state);
}

TEST(RemovedRepositoryStateTests, JSONFormAndDecodingRules) {
    auto record = libraryRecord("/work/repo", Date{1.5});
    const std::string json = encodeJSONText(RemovedRepositoryState::of(*record));
    EXPECT_NE(json.find(record->repositoryID.text()), std::string::npos) << json;
    // Optional fields without a value are left out of the object and not written as null.
    EXPECT_EQ(json.find("null"), std::string::npos) << json;
    // Dates are written as plain numbers of seconds, fractions included.
    EXPECT_NE(json.find(R"("lastOpenedAt":1.5)"), std::string::npos) << json;

    const std::string id = UUID::random().text();
    // Left without its closing brace so that each use can add keys before closing it.
    const std::string base =
        R"({"repositoryID":")" + id +
        R"(","path":"/w/r","displayName":"r","selectedSectionRawValue":"nowhere",)"
        R"("backendOverrideRawValue":"git","sidebarWidth":1,"contentWidth":2,"lastOpenedAt":3)";
    // An unknown key is ignored, and the missing automaticFetchEnabled reads as true.
    const auto restored = decodeJSONText<RemovedRepositoryState>(base + R"(,"unknownKey":1})").makeRecord();
    EXPECT_TRUE(restored->automaticFetchEnabled);
    // Unrecognised text is carried over unchanged; turning it into a default is left to the
    // record's own readers, so the stored value is not lost.
    EXPECT_EQ(restored->selectedSectionRawValue, "nowhere");
    EXPECT_EQ(restored->backendOverrideRawValue, "git");
    EXPECT_EQ(restored->repositoryID.text(), id);

    // The required keys. backendOverrideRawValue is also in the base text but not in this list,
    // because a state without an override omits it.
    for (const char* key : {"repositoryID", "path", "displayName", "selectedSectionRawValue", "sidebarWidth",
                            "contentWidth", "lastOpenedAt"}) {
        // Parsed afresh on each pass, so exactly one key is missing and the error can be due to
        // that key alone.
        auto object = parseJSONText(base + "}");
        object.erase(key);
        EXPECT_THROW((void)decodeJSONText<RemovedRepositoryState>(jsonText(object)), DecodingError) << key;
    }
}

TEST(RemovedRepositoryReceiptRecordTests, DomainFormReadsWhatItCanAndDropsTheRest) {
    RemovedRepositoryReceiptRecord receipt(UUID::random(), UUID::random(), "/w/repo", "/trash/files/repo",
                                           std::nullopt, "repo", std::nullopt, std::nullopt, 2.0, Date{1},
                                           Date{2}, bytesOf("{}"), bytesOf("not a summary"));
    auto domain = receipt.receipt();
    // The stored operation bytes cannot be read, and that costs only this one field; the rest of
    // the receipt is still filled in.
    EXPECT_EQ(domain.operation, std::nullopt);
    // Stored without a trailing slash and returned as a folder URL, as is the trash location
    // below.
    EXPECT_EQ(domain.repositoryURL.path(), "/w/repo/");
    ASSERT_TRUE(domain.resultingTrashURL.has_value());
    EXPECT_EQ(domain.resultingTrashURL->path(), "/trash/files/repo/");
    EXPECT_EQ(domain.order, 2.0);

    const auto operation = RepositoryLauncherOperationSummary::make(
        RepositoryOperationKind::rebase, RepositoryOperationContextPhase::paused, 2, 5);
    receipt.operationSummaryData = bytesOf(encodeJSONText(operation));
    receipt.resultingTrashPath.reset();
    // Converted again from the same record, so the result has to follow the changed fields and not
    // repeat the first conversion.
    domain = receipt.receipt();
    EXPECT_EQ(domain.operation, operation);
    EXPECT_EQ(domain.resultingTrashURL, std::nullopt);
}

} // namespace record_tests
} // namespace vandrel::testing
