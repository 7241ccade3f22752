/*
 * Checks the digests taken over Git configuration entries and over lists of attribute values. For
 * UTF-8 input the digest must equal both jsonFingerprint and the SHA-256 of the compact JSON with
 * sorted keys. Further tests change one input at a time and collect the digests in a set, where a
 * repeated digest means that a change went unnoticed. The last test uses long lists with many
 * repeats, where a reused text for the wrong path would show.
 */
#include "VandrelDomain/Stash/StashReviewDigest.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace vandrel {
namespace stash_review_digest_tests {

// The first test spells these entries out as JSON, so a change here must be made there too.
std::vector<GitConfigurationEntry> sampleConfiguration() {
    using Scope = GitConfigurationEntry::Scope;
    return {
        GitConfigurationEntry{.key = "core.autocrlf",
                              .value = "input",
                              .scope = Scope::global,
                              .origin = "file:/home/ada/.gitconfig"},
        GitConfigurationEntry{.key = "filter.lfs.clean",
                              .value = "git-lfs clean -- %f",
                              .scope = Scope::local,
                              .origin = "file:.git/config"},
    };
}

// The outer list has one element per path, and the inner list holds that path's attribute values.
// The two lists differ in length, which the grouping change below builds on.
std::vector<std::vector<FilePreviewAttributeValue>> sampleAttributes() {
    return {
        {FilePreviewAttributeValue{
             .attribute = FilePreviewAttribute::text, .value = "set", .isSpecified = true},
         FilePreviewAttributeValue{
             .attribute = FilePreviewAttribute::eol, .value = "crlf", .isSpecified = true}},
        {FilePreviewAttributeValue{
            .attribute = FilePreviewAttribute::filter, .value = "unspecified", .isSpecified = false}},
    };
}

// SHA-256 gives 32 bytes, hence 64 hexadecimal digits; capitals are refused because digests are
// compared as text.
bool isLowerHexDigest(const std::string& digest) {
    return digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(StashReviewDigestTests, DigestOfUTF8ValuesIsTheSHA256OfTheirSortedKeyJSONForm) {
    const auto configuration = sampleConfiguration();
    const std::string configurationDigest = canonicalJSONDigest(configuration);
    EXPECT_TRUE(isLowerHexDigest(configurationDigest));
    EXPECT_EQ(configurationDigest, jsonFingerprint(configuration));
    // The literal text pins the format itself: if key order or spacing changed in both functions
    // compared above, they would still agree with each other, but not with this.
    EXPECT_EQ(configurationDigest,
              sha256Hex(R"([{"key":"core.autocrlf","origin":"file:/home/ada/.gitconfig","scope":"global",)"
                        R"("value":"input"},{"key":"filter.lfs.clean","origin":"file:.git/config",)"
                        R"("scope":"local","value":"git-lfs clean -- %f"}])"));

    const auto attributes = sampleAttributes();
    EXPECT_EQ(canonicalJSONDigest(attributes), jsonFingerprint(attributes));
    // An empty list still has a digest, that of the two characters []. The span types are written
    // out because an empty pair of braces would not say which element type is meant.
    EXPECT_EQ(canonicalJSONDigest(std::span<const std::vector<FilePreviewAttributeValue>>{}),
              sha256Hex("[]"));
    EXPECT_EQ(canonicalJSONDigest(std::span<const GitConfigurationEntry>{}), sha256Hex("[]"));
}

TEST(StashReviewDigestTests, ConfigurationDigestChangesWithEveryCoveredInputAndOnlyThen) {
    const auto base = sampleConfiguration();
    const std::string baseDigest = canonicalJSONDigest(base);
    EXPECT_EQ(canonicalJSONDigest(sampleConfiguration()), baseDigest);

    using Change = std::function<void(std::vector<GitConfigurationEntry>&)>;
    // Each change starts from a fresh copy of the base. The three odd values matter most: 0xFF,
    // 0xFE and the encoded replacement character EF BF BD would share one digest if invalid bytes
    // were replaced before hashing.
    const std::vector<std::pair<std::string, Change>> changes{
        {"key", [](auto& entries) { entries[0].key = "core.autoCRLF"; }},
        {"value", [](auto& entries) { entries[0].value = "true"; }},
        {"scope", [](auto& entries) { entries[0].scope = GitConfigurationEntry::Scope::system; }},
        {"origin", [](auto& entries) { entries[1].origin = "file:.git/config.worktree"; }},
        {"order", [](auto& entries) { std::swap(entries[0], entries[1]); }},
        {"extra entry", [](auto& entries) { entries.push_back(entries[0]); }},
        {"missing entry", [](auto& entries) { entries.pop_back(); }},
        {"value bytes", [](auto& entries) { entries[0].value = "in\xffput"; }},
        {"other value bytes", [](auto& entries) { entries[0].value = "in\xfeput"; }},
        {"replacement character", [](auto& entries) { entries[0].value = "in\xef\xbf\xbdput"; }},
        {"key bytes", [](auto& entries) { entries[0].key = "core.\xff"; }},
    };
    std::set<std::string> digests{baseDigest};
    for (const auto& [name, change] : changes) {
        auto changed = base;
        change(changed);
        const std::string digest = canonicalJSONDigest(changed);
        EXPECT_TRUE(isLowerHexDigest(digest)) << name;
        // The insertion fails if the digest equals that of the base or of an earlier change, so
        // the changes are compared with one another as well.
        EXPECT_TRUE(digests.insert(digest).second) << name << " gives a digest seen before";
        // Hashing the same value again must give the same digest.
        EXPECT_EQ(canonicalJSONDigest(changed), digest) << name;
    }
}

TEST(StashReviewDigestTests, AttributesDigestChangesWithEveryCoveredInputAndOnlyThen) {
    const auto base = sampleAttributes();
    const std::string baseDigest = canonicalJSONDigest(base);
    EXPECT_EQ(canonicalJSONDigest(sampleAttributes()), baseDigest);

    using Change = std::function<void(std::vector<std::vector<FilePreviewAttributeValue>>&)>;
    const std::vector<std::pair<std::string, Change>> changes{
        {"attribute", [](auto& lists) { lists[0][1].attribute = FilePreviewAttribute::crlf; }},
        {"value", [](auto& lists) { lists[0][1].value = "lf"; }},
        {"specified", [](auto& lists) { lists[1][0].isSpecified = true; }},
        {"path order", [](auto& lists) { std::swap(lists[0], lists[1]); }},
        {"grouping",
         [](auto& lists) {
             // Moves the only value of the second path to the end of the first path's list. Read
             // in one run, the values stay the same, so only the list boundaries can alter the
             // digest.
             lists[0].push_back(lists[1][0]);
             lists[1].clear();
         }},
        {"extra path", [](auto& lists) { lists.emplace_back(); }},
        {"value bytes", [](auto& lists) { lists[0][1].value = "\xff"; }},
        {"other value bytes", [](auto& lists) { lists[0][1].value = "\xfe"; }},
    };
    std::set<std::string> digests{baseDigest};
    for (const auto& [name, change] : changes) {
        auto changed = base;
        change(changed);
        EXPECT_TRUE(digests.insert(canonicalJSONDigest(changed)).second)
            << name << " gives a digest seen before";
    }
}

TEST(StashReviewDigestTests, AttributesDigestOfManyPathsCoversEachPathsOwnValues) {
    // More distinct lists than are written once and reused, repeated in an order that returns to
    // lists seen long before, so that a reused text is only ever the one of equal values.
    std::vector<std::vector<FilePreviewAttributeValue>> lists;
    for (int round = 0; round < 3; ++round) {
        for (int number = 0; number < 40; ++number) {
            // Gives 23 different lists spread over 120 paths. In round 0 the kinds run 0, 7, 14,
            // 21, 5 and so on, and kind 0 comes back only at number 23, so equal lists lie far
            // apart and never next to each other.
            const int kind = (number * 7 + round) % 23;
            lists.push_back({FilePreviewAttributeValue{.attribute = FilePreviewAttribute::eol,
                                                       .value = "value-" + std::to_string(kind),
                                                       .isSpecified = kind % 2 == 0},
                             FilePreviewAttributeValue{.attribute = FilePreviewAttribute::filter,
                                                       .value = "unspecified",
                                                       .isSpecified = false}});
        }
    }
    // The fingerprint serves as the reference here, which works because these values are plain
    // ASCII.
    EXPECT_EQ(canonicalJSONDigest(lists), jsonFingerprint(lists));

    // Equal values at many paths, one of them not UTF-8: changing one path's copy changes the digest.
    std::vector<std::vector<FilePreviewAttributeValue>> same(
        30, {FilePreviewAttributeValue{
                .attribute = FilePreviewAttribute::text, .value = "\xff", .isSpecified = true}});
    const std::string sameDigest = canonicalJSONDigest(same);
    std::set<std::string> digests{sameDigest};
    // Tries the first path, one in the middle and the last. The changed lists hold the same values
    // and differ only in where the 0xFE stands, so the digest must also depend on position.
    for (const std::size_t index : {std::size_t{0}, std::size_t{17}, std::size_t{29}}) {
        auto changed = same;
        changed[index][0].value = "\xfe";
        EXPECT_TRUE(digests.insert(canonicalJSONDigest(changed)).second) << index;
    }
}

} // namespace stash_review_digest_tests
} // namespace vandrel
