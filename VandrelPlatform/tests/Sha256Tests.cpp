#include "VandrelPlatform/Sha256.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace vandrel {
namespace sha256_tests {

const std::string twoBlockMessage = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

TEST(Sha256Tests, MatchesKnownVectors) {
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(twoBlockMessage), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(sha256Hex(std::string("\0\xFF", 2)), sha256Hex(std::string("\0\xFF", 2)));
    EXPECT_NE(sha256Hex(std::string("\0", 1)), sha256Hex(""));
}

TEST(Sha256Tests, IncrementalDigestEqualsOneShotAtEverySplit) {
    const std::string expected = sha256Hex(twoBlockMessage);
    for (std::size_t split = 0; split <= twoBlockMessage.size(); ++split) {
        Sha256 digest;
        digest.update(std::string_view(twoBlockMessage).substr(0, split));
        digest.update(std::string_view(twoBlockMessage).substr(split));
        EXPECT_EQ(digest.finishHex(), expected) << split;
    }

    Sha256 million;
    const std::string chunk(1000, 'a');
    for (int index = 0; index < 1000; ++index) {
        million.update(chunk);
    }
    EXPECT_EQ(million.finishHex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256Tests, MovedDigestContinuesAndFinishedDigestRefusesMore) {
    Sha256 first;
    first.update("a");
    Sha256 second = std::move(first);
    second.update("bc");
    EXPECT_EQ(second.finishHex(), sha256Hex("abc"));
    EXPECT_THROW(second.update("x"), std::logic_error);
    EXPECT_THROW(second.finishHex(), std::logic_error);
}

} // namespace sha256_tests
} // namespace vandrel
