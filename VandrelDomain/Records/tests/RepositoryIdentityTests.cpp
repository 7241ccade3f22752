/*
 * Checks that a RepositoryIdentity survives JSON encoding and decoding, and that its equality and
 * hash work on the raw bytes of its strings. Values go out through encodeJSONText and back through
 * decodeJSONText, while direct encode and decode calls are used where a key has to be removed in
 * between.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Records/RepositoryIdentity.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace vandrel {
namespace repository_identity_tests {

TEST(RepositoryIdentityTests, JSONRoundTripKeepsEveryField) {
    const RepositoryIdentity identity{.stableID = UUID::parse("0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5").value(),
                                      .displayName = "Project",
                                      .canonicalPath = "/home/me/src/Project"};
    const std::string text = encodeJSONText(identity);
    // Keys are expected in alphabetical order, so stableID comes last although it is the first
    // field initialized.
    EXPECT_EQ(text, R"({"canonicalPath":"/home/me/src/Project","displayName":"Project",)"
                    R"("stableID":"0F1E2D3C-4B5A-4C7D-8E9F-A0B1C2D3E4F5"})");
    EXPECT_EQ(decodeJSONText<RepositoryIdentity>(text), identity);

    // A fresh encoding loses one key per pass, so a DecodingError can be traced to that key alone;
    // it proves that none of the three is optional.
    for (const auto* key : {"stableID", "displayName", "canonicalPath"}) {
        auto json = JSONEncoder().encode(identity);
        json.erase(key);
        EXPECT_THROW((void)JSONDecoder().decode<RepositoryIdentity>(json), DecodingError) << key;
    }
}

TEST(RepositoryIdentityTests, DisplayNameCountsForEquality) {
    const RepositoryIdentity identity{
        .stableID = UUID::random(), .displayName = "Project", .canonicalPath = "/home/me/src/Project"};
    auto renamed = identity;
    renamed.displayName = "Project 2";
    EXPECT_NE(identity, renamed);
    // Equal values must hash alike. Nothing is asked of the renamed value's hash, since unequal
    // values may collide.
    EXPECT_EQ(std::hash<RepositoryIdentity>{}(identity),
              std::hash<RepositoryIdentity>{}(RepositoryIdentity(identity)));
}

TEST(RepositoryIdentityTests, PathsAndNamesCompareAsBytesNotByCanonicalEquivalence) {
    // "Café" composed (U+00E9) and decomposed (e + U+0301): on Linux two different folders.
    const UUID stableID = UUID::random();
    const RepositoryIdentity composed{
        .stableID = stableID, .displayName = "Caf\xC3\xA9", .canonicalPath = "/home/me/Caf\xC3\xA9"};
    // Each variant changes one field of the same stableID, so neither inequality can come from the
    // other string.
    auto decomposedPath = composed;
    decomposedPath.canonicalPath = "/home/me/Cafe\xCC\x81";
    auto decomposedName = composed;
    decomposedName.displayName = "Cafe\xCC\x81";
    EXPECT_NE(composed, decomposedPath);
    EXPECT_NE(composed, decomposedName);
    const std::unordered_set<RepositoryIdentity> identities{composed, decomposedPath, decomposedName};
    EXPECT_EQ(identities.size(), 3u);

    // Stored bytes come back unchanged, not normalized.
    const auto decoded = decodeJSONText<RepositoryIdentity>(encodeJSONText(decomposedPath));
    EXPECT_EQ(decoded.canonicalPath, "/home/me/Cafe\xCC\x81");
    EXPECT_EQ(decoded, decomposedPath);
}

} // namespace repository_identity_tests
} // namespace vandrel
