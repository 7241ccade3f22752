/*
 * Holds `GitObjectID` to the behaviour of `std::string`: it takes any text, hexadecimal or not,
 * and must compare, hash and join the same way. The texts from `sampleTexts` lie on both sides of
 * `ObjectIDText::inlineCapacity`, so the storage tests cross between text inside the object and
 * text on the heap.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {
namespace git_object_id_tests {

TEST(GitObjectIDTests, AbbreviatedTakesTheFirstEightCharacters) {
    // Characters are counted as a reader sees them, not as bytes. The accented row keeps eight
    // characters in ten bytes: three for the letter with its accent and seven digits. Its literal
    // is split because the escape `\x81` would otherwise swallow the digits after it.
    const struct {
        std::string raw;
        std::string abbreviated;
    } cases[] = {
        {"", ""},
        {"abc12", "abc12"},
        {"0123456789abcdef0123456789abcdef01234567", "01234567"},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "01234567"},
        {"e\xCC\x81"
         "1234567xyz",
         "e\xCC\x81"
         "1234567"},                      // a combining accent stays with its letter
        {"\r\n234567890", "\r\n2345678"}, // CR LF is one character
    };
    for (const auto& testCase : cases) {
        const GitObjectID id{testCase.raw};
        EXPECT_EQ(id.abbreviated(), testCase.abbreviated) << testCase.raw;
        EXPECT_EQ(id.text(), testCase.raw);
    }
}

TEST(GitObjectIDTests, EqualityIsPlainTextEquality) {
    // Two spellings of one hexadecimal number that differ in letter case are different IDs.
    EXPECT_NE(GitObjectID{"ABCDEF"}, GitObjectID{"abcdef"});
    EXPECT_EQ(std::hash<GitObjectID>{}(GitObjectID{"abc"}), std::hash<GitObjectID>{}(GitObjectID{"abc"}));
}

TEST(GitObjectIDTests, JSONFormIsABareStringThatAcceptsAnyText) {
    EXPECT_EQ(encodeJSONText(GitObjectID{"0123abcd"}), R"("0123abcd")");
    // `JSON(text).dump()` adds the quotes and any escapes, so each text arrives as a JSON string.
    // The bare number `42` further down is refused, although the string `"42"` would be plain
    // text.
    for (const auto* text : {"HEAD", "", "not hex at all", "0123456789abcdef0123456789abcdef01234567"}) {
        EXPECT_EQ(decodeJSONText<GitObjectID>(JSON(text).dump()), GitObjectID{text});
    }
    try {
        (void)decodeJSONText<GitObjectID>("42");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch);
    }
}

// Texts on both sides of the inline limit, a full name of each kind and bytes a C string would cut.
std::vector<std::string> sampleTexts() {
    return {"",
            "a",
            std::string("a\0b", 3),
            std::string(40, 'f'),
            std::string(ObjectIDText::inlineCapacity, 'x'),
            std::string(ObjectIDText::inlineCapacity + 1, 'y'),
            std::string(64, '0'),
            std::string(200, 'z') + std::string(1, '\0')};
}

// Text counts as inline when its first byte lies within the object's own `sizeof id` bytes.
bool heldInline(const GitObjectID& id) {
    const auto* first = reinterpret_cast<const char*>(&id);
    return id.rawValue.data() >= first && id.rawValue.data() < first + sizeof id;
}

TEST(GitObjectIDTests, HoldsAnyTextExactlyAndFullSHA1NamesInline) {
    for (const std::string& text : sampleTexts()) {
        const GitObjectID id{text};
        EXPECT_EQ(id.text(), text);
        EXPECT_EQ(id.rawValue.size(), text.size());
        EXPECT_EQ(std::string(id.rawValue), text);
        EXPECT_EQ(std::string_view(id.rawValue), text);
        // The terminator stands after the full length, not at the first NUL: for the three bytes
        // `a\0b` it is at index 3.
        EXPECT_EQ(id.rawValue.c_str()[text.size()], '\0');
        EXPECT_EQ(heldInline(id), text.size() <= ObjectIDText::inlineCapacity) << text.size();
        // Hash tables keyed by either form must agree.
        EXPECT_EQ(std::hash<GitObjectID>{}(id), std::hash<std::string>{}(text));
    }
}

TEST(GitObjectIDTests, CopiesMovesAndAssignsBetweenInlineAndHeapText) {
    const std::vector<std::string> texts = sampleTexts();
    for (const std::string& from : texts) {
        // Eight texts in both roles give 64 pairs, so inline text replaces heap text and the other
        // way round.
        for (const std::string& onto : texts) {
            const GitObjectID source{from};

            GitObjectID copied{onto};
            copied = source;
            EXPECT_EQ(copied.text(), from);
            EXPECT_EQ(source.text(), from);

            GitObjectID moving{from};
            GitObjectID moved{onto};
            moved = std::move(moving);
            EXPECT_EQ(moved.text(), from);
            // This must hold for inline text too, where a move that only copied the bytes would
            // leave the old text behind.
            EXPECT_TRUE(moving.rawValue.empty());
            moving = moved; // a moved-from value is usable again
            EXPECT_EQ(moving, moved);

            GitObjectID constructed(std::move(moved));
            EXPECT_EQ(constructed.text(), from);
        }
        GitObjectID self{from};
        GitObjectID& alias = self;
        // Releasing the old text before reading the source would lose it here, since both are the
        // same object.
        self = alias;
        self = std::move(alias);
        EXPECT_EQ(self.text(), from);
    }
}

TEST(GitObjectIDTests, TextComparesAndJoinsLikeStdString) {
    const std::vector<std::string> texts = sampleTexts();
    for (const std::string& a : texts) {
        const GitObjectID id{a};
        for (const std::string& b : texts) {
            // The pair `a` and `a\0b` matters most: a comparison that stopped at the NUL would
            // call them equal, while `std::string` puts the shorter one first.
            EXPECT_EQ(id.rawValue == b, a == b);
            EXPECT_EQ(id.rawValue == GitObjectID{b}.rawValue, a == b);
            EXPECT_EQ(id.rawValue < b, a < b);
            EXPECT_EQ(b < id.rawValue, b < a);
            EXPECT_EQ(id.rawValue + b, a + b);
            EXPECT_EQ(b + id.rawValue, b + a);
        }
        EXPECT_EQ("<" + id.text() + ">", "<" + a + ">");
        EXPECT_EQ(id.text() + '!', a + '!');
    }
}

} // namespace git_object_id_tests
} // namespace vandrel
