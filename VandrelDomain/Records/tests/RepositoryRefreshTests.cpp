/*
 * Pins down how a reason for refreshing a repository turns into an impact, how impacts merge, and
 * how the outcome of a refresh is recorded and stored. An impact names components to read again,
 * an optional set of worktree paths, and two flags for index and head. Reasons yield impacts
 * through impact(), unionWith folds impacts together, and RepositoryRefreshMetadata keeps the
 * impact beside reasons, failures and read times. The expected JSON is compared as exact text, so
 * a change in key order or number form fails here.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Records/RepositoryRefresh.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace repository_refresh_tests {

using Component = RepositoryRefreshComponent;
using Impact = RepositoryRefreshImpact;
using Reason = RepositoryRefreshReason;
using Paths = std::unordered_set<RepositoryPath>;

RepositoryPath path(std::string_view text) {
    return RepositoryPath::fromText(text);
}

// The order matters, because the list is compared element by element with allCases. It also feeds
// the full component set in the impact test, so a new component has to be added here at its
// declared position.
const std::vector<Component> everyComponent = {
    Component::status,     Component::references, Component::history,
    Component::stashes,    Component::remotes,    Component::lfs,
    Component::submodules, Component::operation,  Component::configuration,
};

TEST(RepositoryRefreshComponentTests, AllNineComponentsInOrderWithTheirNamesAsRawValues) {
    EXPECT_EQ(allCases<Component>(), everyComponent);
    // The raw values are also the strings that appear in the JSON expected further down, so
    // renaming one changes the stored form. The name "index" belongs to no component, and the
    // metadata test relies on it failing to decode.
    expectRawValues<Component>({{Component::status, "status"},
                                {Component::references, "references"},
                                {Component::history, "history"},
                                {Component::stashes, "stashes"},
                                {Component::remotes, "remotes"},
                                {Component::lfs, "lfs"},
                                {Component::submodules, "submodules"},
                                {Component::operation, "operation"},
                                {Component::configuration, "configuration"}},
                               {"index"});
    using enum RepositoryRefreshLifecycle;
    expectRawValues<RepositoryRefreshLifecycle>({{focus, "focus"},
                                                 {appActivated, "appActivated"},
                                                 {tabSelected, "tabSelected"},
                                                 {becameVisible, "becameVisible"},
                                                 {wake, "wake"},
                                                 {manualFallback, "manualFallback"},
                                                 {manualRetry, "manualRetry"}});
}

TEST(RepositoryRefreshImpactTests, FixedImpactsAndWorktreeChangeHoldTheirTabledValues) {
    const std::unordered_set<Component> all(everyComponent.begin(), everyComponent.end());
    // A lifecycle refresh covers everything but history, so its expected set is derived from the
    // full one and follows along when a component is added.
    auto allButHistory = all;
    allButHistory.erase(Component::history);
    // An absent worktreePaths and an empty one mean different things in this table. std::nullopt
    // stands for any path, as in full and lifecycleRefresh, while an empty set names no path at
    // all, as in indexChange. A worktree change with no paths still asks for status and operation,
    // so an empty argument does not give an empty impact.
    const struct {
        const char* name;
        Impact impact;
        Impact expected;
    } cases[] = {
        {"full", Impact::full(),
         Impact{.components = all, .worktreePaths = std::nullopt, .indexChanged = true, .headChanged = true}},
        {"lifecycleRefresh", Impact::lifecycleRefresh(),
         Impact{.components = allButHistory,
                .worktreePaths = std::nullopt,
                .indexChanged = true,
                .headChanged = false}},
        {"indexChange", Impact::indexChange(),
         Impact{.components = {Component::status, Component::operation},
                .worktreePaths = Paths{},
                .indexChanged = true,
                .headChanged = false}},
        {"worktreeChange", Impact::worktreeChange({path("a"), path("b/c")}),
         Impact{.components = {Component::status, Component::operation},
                .worktreePaths = Paths{path("a"), path("b/c")},
                .indexChanged = false,
                .headChanged = false}},
        {"worktreeChange of nothing", Impact::worktreeChange({}),
         Impact{.components = {Component::status, Component::operation},
                .worktreePaths = Paths{},
                .indexChanged = false,
                .headChanged = false}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.impact, testCase.expected) << testCase.name;
    }
    // Nine components less history leaves eight. This literal count does not depend on
    // everyComponent, so it has to be updated by hand when a component is added.
    EXPECT_EQ(Impact::lifecycleRefresh().components.size(), 8u);
    // Computed once and shared.
    EXPECT_EQ(&Impact::full(), &Impact::full());
}

TEST(RepositoryRefreshImpactTests, UnionMergesComponentsPathsAndFlags) {
    // The merge rule has three parts: components are joined as sets, each flag is set if either
    // side sets it, and paths are joined unless one side has std::nullopt, which wins. For
    // example, indexChange has an empty path set and indexChanged true; merged with a worktree
    // change of "a" it gives the paths {a}, indexChanged true and headChanged false. Two empty
    // path sets must stay an empty set, since turning them into std::nullopt would widen the
    // impact to any path.
    const struct {
        const char* name;
        Impact left;
        Impact right;
        Impact expected;
    } cases[] = {
        {"index and worktree", Impact::indexChange(), Impact::worktreeChange({path("a")}),
         Impact{.components = {Component::status, Component::operation},
                .worktreePaths = Paths{path("a")},
                .indexChanged = true,
                .headChanged = false}},
        {"any path absorbs a path set", Impact::worktreeChange({path("a")}), Impact::lifecycleRefresh(),
         Impact::lifecycleRefresh()},
        {"two empty path sets stay present", Impact::indexChange(), Impact::worktreeChange({}),
         Impact{.components = {Component::status, Component::operation},
                .worktreePaths = Paths{},
                .indexChanged = true,
                .headChanged = false}},
        {"path sets join", Impact::worktreeChange({path("a"), path("b")}),
         Impact::worktreeChange({path("b"), path("c")}),
         Impact{.components = {Component::status, Component::operation},
                .worktreePaths = Paths{path("a"), path("b"), path("c")},
                .indexChanged = false,
                .headChanged = false}},
        {"head flag from one side",
         Impact{.components = {Component::history},
                .worktreePaths = Paths{},
                .indexChanged = false,
                .headChanged = true},
         Impact{.components = {Component::lfs},
                .worktreePaths = Paths{},
                .indexChanged = false,
                .headChanged = false},
         Impact{.components = {Component::history, Component::lfs},
                .worktreePaths = Paths{},
                .indexChanged = false,
                .headChanged = true}},
    };
    // Both directions are tried against one expected value, so the result may not depend on which
    // side makes the call.
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.left.unionWith(testCase.right), testCase.expected) << testCase.name;
        EXPECT_EQ(testCase.right.unionWith(testCase.left), testCase.expected) << testCase.name;
    }
}

TEST(RepositoryRefreshImpactTests, UnionIsAssociativeAndFullAbsorbsEverything) {
    // The samples mix absent, empty and filled path sets with different flags and components,
    // including a default-built impact. All seven run through three nested loops, which gives 7 ×
    // 7 × 7 = 343 groupings.
    const Impact samples[] = {
        Impact::full(),
        Impact::lifecycleRefresh(),
        Impact::indexChange(),
        Impact::worktreeChange({path("x")}),
        Impact::worktreeChange({}),
        Impact{.components = {Component::remotes},
               .worktreePaths = Paths{path("y")},
               .indexChanged = false,
               .headChanged = true},
        Impact{},
    };
    for (const auto& a : samples) {
        // Full already holds all components, any path and both flags, so merging it from either
        // side can add nothing. Merging a value with itself must not change it either.
        EXPECT_EQ(a.unionWith(Impact::full()), Impact::full());
        EXPECT_EQ(Impact::full().unionWith(a), Impact::full());
        EXPECT_EQ(a.unionWith(a), a);
        for (const auto& b : samples) {
            for (const auto& c : samples) {
                // Associativity means that a series of impacts can be folded in any grouping with
                // the same outcome.
                EXPECT_EQ(a.unionWith(b).unionWith(c), a.unionWith(b.unionWith(c)));
            }
        }
    }
}

TEST(RepositoryRefreshImpactTests, FieldsChangeInPlaceAndRoundTripThroughJSON) {
    // This takes a copy of the shared value, and the edits below must stay in that copy. The arrow
    // access to worktreePaths needs the optional to be present, which holds because indexChange
    // starts with an empty set and not std::nullopt.
    Impact impact = Impact::indexChange();
    impact.components.insert(Component::submodules);
    // The byte 0xFF can't occur in valid UTF-8, so this path could not be written as a JSON string
    // unchanged. It is stored as the byte list [100,255], where 100 is the letter d.
    impact.worktreePaths->insert(path("d\xFF"));
    impact.headChanged = true;
    const std::string text = encodeJSONText(impact);
    // The components live in an unordered set but are written in alphabetical order, which keeps
    // the text the same whatever order they were inserted in.
    EXPECT_EQ(text, R"({"components":["operation","status","submodules"],"headChanged":true,)"
                    R"("indexChanged":true,"worktreePaths":[{"bytes":[100,255]}]})");
    EXPECT_EQ(decodeJSONText<Impact>(text), impact);
    // The shared value is untouched by changes to a copy.
    EXPECT_EQ(Impact::indexChange().components.size(), 2u);

    const Impact anyPath{.components = {Component::history},
                         .worktreePaths = std::nullopt,
                         .indexChanged = false,
                         .headChanged = false};
    // An absent path set leaves its key out altogether, and the decoder reads the missing key back
    // as std::nullopt.
    EXPECT_EQ(encodeJSONText(anyPath),
              R"({"components":["history"],"headChanged":false,"indexChanged":false})");
    EXPECT_EQ(decodeJSONText<Impact>(encodeJSONText(anyPath)), anyPath);
    // If these two compared equal, "any path" and "no path" could be mistaken for one another.
    EXPECT_NE(anyPath, (Impact{.components = {Component::history},
                               .worktreePaths = Paths{},
                               .indexChanged = false,
                               .headChanged = false}));
    // headChanged is missing here. worktreePaths is missing too, but the round trip above shows
    // that this alone is accepted, so the error comes from the required flag.
    EXPECT_THROW((void)decodeJSONText<Impact>(R"({"components":[],"indexChanged":false})"), DecodingError);
}

TEST(RepositoryRefreshReasonTests, ImpactFollowsTheReasonTable) {
    using Lifecycle = RepositoryRefreshLifecycle;
    // A configuration change reads four components again. It leaves the paths open and marks the
    // index as changed, but not the head.
    const Impact configurationImpact{.components = {Component::status, Component::references,
                                                    Component::remotes, Component::configuration},
                                     .worktreePaths = std::nullopt,
                                     .indexChanged = true,
                                     .headChanged = false};
    const Impact watched = Impact::worktreeChange({path("src/main.cpp")});
    // Six of the seven lifecycle events share the lighter refresh, and manualRetry alone among
    // them asks for the full one. A filesystem reason hands back the impact it carries, unchanged,
    // while watcher recovery goes to full.
    const struct {
        Reason reason;
        Impact expected;
    } cases[] = {
        {Reason{Reason::Lifecycle{Lifecycle::focus}}, Impact::lifecycleRefresh()},
        {Reason{Reason::Lifecycle{Lifecycle::appActivated}}, Impact::lifecycleRefresh()},
        {Reason{Reason::Lifecycle{Lifecycle::tabSelected}}, Impact::lifecycleRefresh()},
        {Reason{Reason::Lifecycle{Lifecycle::becameVisible}}, Impact::lifecycleRefresh()},
        {Reason{Reason::Lifecycle{Lifecycle::wake}}, Impact::lifecycleRefresh()},
        {Reason{Reason::Lifecycle{Lifecycle::manualFallback}}, Impact::lifecycleRefresh()},
        {Reason{Reason::Lifecycle{Lifecycle::manualRetry}}, Impact::full()},
        {Reason{Reason::Filesystem{watched}}, watched},
        {Reason{Reason::Filesystem{Impact::indexChange()}}, Impact::indexChange()},
        {Reason{Reason::ConfigurationChanged{}}, configurationImpact},
        {Reason{Reason::WatcherRecovery{}}, Impact::full()},
    };
    // The cases have no name of their own, so the encoded reason serves as the failure message.
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.reason.impact(), testCase.expected) << encodeJSONText(testCase.reason);
    }
    EXPECT_FALSE(
        Reason{Reason::Lifecycle{Lifecycle::focus}}.impact().components.contains(Component::history));
    EXPECT_TRUE(Reason{Reason::WatcherRecovery{}}.impact().headChanged);
    EXPECT_TRUE(Reason{Reason::Lifecycle{Lifecycle::manualRetry}}.impact().headChanged);
}

TEST(RepositoryRefreshReasonTests, JSONWrapsEveryCase) {
    // A reason is written as an object with a single key that names the case. A payload sits under
    // "_0", as in {"lifecycle":{"_0":"focus"}}, and a case without payload holds an empty object.
    const struct {
        Reason reason;
        std::string text;
    } cases[] = {
        {Reason{Reason::Lifecycle{RepositoryRefreshLifecycle::focus}}, R"({"lifecycle":{"_0":"focus"}})"},
        {Reason{Reason::Filesystem{Impact::worktreeChange({path("a")})}},
         R"({"filesystem":{"_0":{"components":["operation","status"],"headChanged":false,"indexChanged":false,)"
         R"("worktreePaths":[{"bytes":[97]}]}}})"},
        {Reason{Reason::ConfigurationChanged{}}, R"({"configurationChanged":{}})"},
        {Reason{Reason::WatcherRecovery{}}, R"({"watcherRecovery":{}})"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(encodeJSONText(testCase.reason), testCase.text);
        EXPECT_EQ(decodeJSONText<Reason>(testCase.text), testCase.reason) << testCase.text;
    }
    // Each key would be valid alone, but two together leave the case ambiguous, so decoding must
    // fail with the fixed description for a wrong number of keys. FAIL returns from the test if
    // nothing is thrown.
    try {
        (void)decodeJSONText<Reason>(R"({"configurationChanged":{},"watcherRecovery":{}})");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description, invalidNumberOfKeysDescription);
    }
}

RepositoryRefreshMetadata sampleMetadata() {
    // Status fails twice, with lfs in between, so the tests can tell that the failure list keeps
    // duplicates and order while the derived component set does not. The negative, fractional date
    // checks that read times aren't cut to whole or positive numbers.
    return RepositoryRefreshMetadata{
        .impact = Impact::worktreeChange({path("a")}),
        .reasons = {Reason{Reason::Lifecycle{RepositoryRefreshLifecycle::wake}},
                    Reason{Reason::WatcherRecovery{}}},
        .successfulComponents = {Component::history},
        .failures = {RepositoryRefreshFailure{Component::status, "Status could not be read."},
                     RepositoryRefreshFailure{Component::lfs, "LFS is not installed."},
                     RepositoryRefreshFailure{Component::status, "Status timed out."}},
        .lastSuccessfulRead = {{Component::status, Date{30}}, {Component::history, Date{-12.5}}},
    };
}

TEST(RepositoryRefreshMetadataTests, FailedComponentsAreTheComponentsOfTheFailures) {
    const auto metadata = sampleMetadata();
    // Three failures reduce to two components, because both status failures fall together in the
    // set.
    EXPECT_EQ(metadata.failedComponents(),
              (std::unordered_set<Component>{Component::status, Component::lfs}));
    auto withoutFailures = metadata;
    withoutFailures.failures.clear();
    EXPECT_TRUE(withoutFailures.failedComponents().empty());
}

TEST(RepositoryRefreshMetadataTests, JSONRoundTripWritesTheMapAsAFlatArray) {
    const auto metadata = sampleMetadata();
    const std::string text = encodeJSONText(metadata);
    // The map from component to date becomes one array of alternating keys and values, sorted by
    // component name: history with -12.5 comes before status with 30.0, though the sample lists
    // status first. Failures and reasons are ordered lists and keep their given order.
    EXPECT_EQ(text,
              R"({"failures":[{"component":"status","message":"Status could not be read."},)"
              R"({"component":"lfs","message":"LFS is not installed."},)"
              R"({"component":"status","message":"Status timed out."}],)"
              R"("impact":{"components":["operation","status"],"headChanged":false,"indexChanged":false,)"
              R"("worktreePaths":[{"bytes":[97]}]},"lastSuccessfulRead":["history",-12.5,"status",30.0],)"
              R"("reasons":[{"lifecycle":{"_0":"wake"}},{"watcherRecovery":{}}],)"
              R"("successfulComponents":["history"]})");
    EXPECT_EQ(decodeJSONText<RepositoryRefreshMetadata>(text), metadata);
    // The decoded containers may have been filled in a different order than the originals, and the
    // hash must not depend on that.
    EXPECT_EQ(std::hash<RepositoryRefreshMetadata>{}(decodeJSONText<RepositoryRefreshMetadata>(text)),
              std::hash<RepositoryRefreshMetadata>{}(metadata));

    // An empty map still writes its key, with an empty array as value.
    auto empty = metadata;
    empty.lastSuccessfulRead.clear();
    EXPECT_EQ(JSONEncoder().encode(empty)["lastSuccessfulRead"], JSON::array());

    // With three elements the last key, "history", has no date to pair with. This must be reported
    // as corrupted data and not dropped.
    auto oddLength = JSONEncoder().encode(metadata);
    oddLength["lastSuccessfulRead"] = JSON::array({"status", 30, "history"});
    try {
        (void)JSONDecoder().decode<RepositoryRefreshMetadata>(oddLength);
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::dataCorrupted);
    }
    // The length is even here, so pairing succeeds and the error has to come from the unknown key.
    auto unknownComponent = JSONEncoder().encode(metadata);
    unknownComponent["lastSuccessfulRead"] = JSON::array({"index", 30});
    EXPECT_THROW((void)JSONDecoder().decode<RepositoryRefreshMetadata>(unknownComponent), DecodingError);
}

TEST(RepositoryRefreshMetadataTests, FailureRoundTripsAndRequiresBothFields) {
    const RepositoryRefreshFailure failure{Component::remotes, "Remotes could not be read."};
    EXPECT_EQ(decodeJSONText<RepositoryRefreshFailure>(encodeJSONText(failure)), failure);
    EXPECT_THROW((void)decodeJSONText<RepositoryRefreshFailure>(R"({"component":"remotes"})"), DecodingError);
    // The message is the same on both sides, so the inequality rests on the component alone.
    EXPECT_NE(failure, (RepositoryRefreshFailure{Component::stashes, failure.message}));
}

} // namespace repository_refresh_tests
} // namespace vandrel
