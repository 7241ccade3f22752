/*
 * Checks that `UUID` generates, writes and parses identifiers consistently. Random values go out
 * through `text` and back through `parse`, so the two directions are held to each other, while
 * fixed strings pin the byte order, the upper-case output and the texts that must yield an empty
 * optional.
 */
#include "VandrelPlatform/UUID.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace vandrel {
namespace uuid_tests {

TEST(UUIDTests, RandomIdentifiersAreDistinctVersionFourInUpperCase) {
    std::unordered_set<UUID> seen;
    for (int index = 0; index < 1000; ++index) {
        const UUID uuid = UUID::random();
        EXPECT_TRUE(seen.insert(uuid).second);
        // The version sits in the high half of byte 6 and the variant in the top two bits of byte
        // 8, so byte 6 runs from 0x40 to 0x4F and byte 8 from 0x80 to 0xBF.
        EXPECT_EQ(uuid.bytes[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes[8] >> 6, 0b10);

        const std::string text = uuid.text();
        ASSERT_EQ(text.size(), 36u);
        // Eight digits, a hyphen, four digits and a hyphen fill indexes 0 to 13, so index 14 is
        // the first digit of byte 6.
        EXPECT_EQ(text[14], '4');
        for (const char character : text) {
            EXPECT_TRUE((character >= '0' && character <= '9') || (character >= 'A' && character <= 'F') ||
                        character == '-')
                << text;
        }
        EXPECT_EQ(UUID::parse(text), uuid);
    }
}

TEST(UUIDTests, ParsesEitherCaseAndWritesUpperCase) {
    const auto lower = UUID::parse("123e4567-e89b-42d3-a456-4266141740ff");
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->bytes[0], 0x12);
    EXPECT_EQ(lower->bytes[15], 0xFF);
    EXPECT_EQ(lower->text(), "123E4567-E89B-42D3-A456-4266141740FF");
    EXPECT_EQ(UUID::parse("123E4567-e89B-42D3-a456-4266141740Ff"), lower);
    // Parsing does not insist on version 4: identifiers written by other tools are read as they are.
    EXPECT_EQ(UUID::parse("00000000-0000-0000-0000-000000000000")->text(),
              "00000000-0000-0000-0000-000000000000");
}

TEST(UUIDTests, RejectsTextOutsideTheHyphenatedPattern) {
    // Several entries keep the right length of 36, so a length check alone would let them through:
    // a hyphen moved by one place, an underscore, a space, or `+0`, which a lenient number parser
    // would read as zero.
    for (const std::string_view text : {
             "",
             "123e4567-e89b-42d3-a456-42661417400",
             "123e4567-e89b-42d3-a456-4266141740000",
             "123e4567e89b-42d3-a456-4266141740000",
             "123e456-7e89b-42d3-a456-426614174000",
             "123e4567-e89b-42d3-a456_426614174000",
             "123e4567-e89b-42d3-a456-42661417400g",
             "123e4567-e89b-42d3-a456-4266141740+0",
             "123e4567-e89b-42d3-a456-42661417400 ",
             "123e4567e89b42d3a456426614174000",
             "{123e4567-e89b-42d3-a456-426614174000}",
             "123e4567--89b-42d3-a456-426614174000",
         }) {
        EXPECT_FALSE(UUID::parse(text).has_value()) << text;
    }
}

} // namespace uuid_tests
} // namespace vandrel
