/*
 * Treats a repository path as a sequence of bytes for which text is only a rendering. Equality,
 * hashing and JSON work on the bytes; `text` and `lastComponent` return repaired UTF-8, from which
 * the path cannot always be rebuilt.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace repository_path_tests {

TEST(RepositoryPathTests, EqualityIsByteEqualityWhateverTheRendering) {
    // Both render as "café": the first has é as one code point, the second as e followed by a
    // combining accent.
    const auto composed = RepositoryPath::fromText("caf\xC3\xA9");
    const auto decomposed = RepositoryPath::fromText("cafe\xCC\x81");
    EXPECT_NE(composed, decomposed);
    // Holds for this pair; unequal paths may in general share a hash.
    EXPECT_NE(std::hash<RepositoryPath>{}(composed), std::hash<RepositoryPath>{}(decomposed));
    EXPECT_EQ(composed.text(), "caf\xC3\xA9");
    EXPECT_EQ(decomposed.text(), "cafe\xCC\x81");
}

TEST(RepositoryPathTests, IllFormedBytesAreRepairedInTextButKeptInJSON) {
    // FF never occurs in UTF-8, so the text shows U+FFFD in its place, while the JSON keeps the
    // number 255. The literal is split because `\xFFb` would be read as a single escape.
    const auto path = RepositoryPath::fromBytes("a\xFF"
                                                "b");
    EXPECT_EQ(path.text(), "a\xEF\xBF\xBD"
                           "b");
    EXPECT_EQ(encodeJSONText(path), R"({"bytes":[97,255,98]})");
    EXPECT_EQ(decodeJSONText<RepositoryPath>(encodeJSONText(path)), path);
    EXPECT_EQ(encodeJSONText(RepositoryPath::fromText("a/b")), R"({"bytes":[97,47,98]})");
}

TEST(RepositoryPathTests, LastComponentIsTheLastNonEmptyPiece) {
    // A trailing slash is skipped, so `dir/sub/` gives `sub`. With no non-empty piece at all, as
    // in `///`, the whole text is the answer.
    const struct {
        std::string bytes;
        std::string lastComponent;
    } cases[] = {
        {"dir/sub/file.txt", "file.txt"},
        {"dir/sub/", "sub"},
        {"file", "file"},
        {"", ""},
        {"///", "///"},
        {"/lead", "lead"},
        {"a//b", "b"},
        {"dir/\xFF", "\xEF\xBF\xBD"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(RepositoryPath::fromBytes(testCase.bytes).lastComponent(), testCase.lastComponent)
            << testCase.bytes;
    }
}

TEST(RepositoryPathTests, DecodingRequiresTheByteArray) {
    EXPECT_EQ(decodeJSONText<RepositoryPath>(R"({"bytes":[]})"), RepositoryPath{});
    // Unknown keys are ignored, and a zero byte is kept like any other.
    EXPECT_EQ(decodeJSONText<RepositoryPath>(R"({"bytes":[0,47],"extra":1})"),
              RepositoryPath::fromBytes(std::string("\0/", 2)));
    // A missing key and a null value are told apart. The number just below 47 must fail although
    // its nearest double is exactly 47, so a decoder that saw only the double would wrongly read
    // it as a slash.
    const struct {
        const char* json;
        DecodingError::Kind kind;
    } failures[] = {
        {R"({})", DecodingError::Kind::keyNotFound},
        {R"({"bytes":null})", DecodingError::Kind::valueNotFound},
        {R"({"bytes":"a/b"})", DecodingError::Kind::typeMismatch},
        {R"({"bytes":[256]})", DecodingError::Kind::dataCorrupted},
        {R"({"bytes":[1.5]})", DecodingError::Kind::dataCorrupted},
        {R"({"bytes":[46.9999999999999999]})", DecodingError::Kind::dataCorrupted}, // nearest double: 47
        {R"("a/b")", DecodingError::Kind::typeMismatch},
    };
    for (const auto& failure : failures) {
        try {
            (void)decodeJSONText<RepositoryPath>(failure.json);
            ADD_FAILURE() << failure.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, failure.kind) << failure.json;
        }
    }
}

} // namespace repository_path_tests
} // namespace vandrel
