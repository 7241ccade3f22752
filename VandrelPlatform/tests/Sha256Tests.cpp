#include "VandrelPlatform/Sha256.hpp"

#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/opensslv.h>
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

// Bytes that differ along the message, so that a misplaced block or word changes the digest.
std::string patterned(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t index = 0; index < length; ++index) {
        bytes[index] = static_cast<char>((index * 31 + 7) % 251);
    }
    return bytes;
}

// Lengths on both sides of each padding case (the length field fitting in the last block or not) and
// of the length up to which the digest is computed without the crypto library.
TEST(Sha256Tests, MatchesReferenceDigestsAroundPaddingAndLibraryLengths) {
    const struct {
        std::size_t length;
        const char* digest;
    } cases[] = {
        {1, "ca358758f6d27e6cf45272937977a748fd88391db679ceda7dc7bf1f005ee879"},
        {55, "e40272620990d5f772101e014a0fe168d9ab13215739a04bdcb4b9cadc303c75"},
        {56, "5b3154594d65c2a11e797576e2b4ece47f48373d8acfc0ae2cc3b87ca7adaedc"},
        {63, "2caeed71c024d190f2f9633bdac2b8f283b1cb86dfe7709023ab70f11f747a1b"},
        {64, "3483dc12a3fea6618642162f88124ea56e797597a97483d5ba597a42d98aaf6b"},
        {65, "3a513663aae909c328f43e2d74265dc5ec35495c99dfde7b8f9dd37f297dfa40"},
        {119, "c06b1fcfb8d206bb4fe8e8cde10de7af236f619ff29c720de0083f7377491fd9"},
        {120, "f425d2567f5c636c99335e5e8bb04669475b3b8b6f7523bbabbd11115cef8550"},
        {128, "43a42610c7b657d1ce21bf0255e86be7ea01aa9dddf0701f596e99a4c6f61001"},
        {65535, "7dad0dd6a5a9d94d5c0af761d89d4def9e9bb415be9838d72700e702eb03b8f9"},
        {65536, "c2a19b29e9a734066ffb748d00176ca95e52545a0b0afe9e73f085740aeb97f8"},
        {65537, "186ecbca9e96dd4161bddd2a1b83578f69841c33036c83244c72e9d7ee1fd058"},
        {200000, "3d46a15a54cf33991f077e628582a654e184f139cf03fcbcd7c89fb4213e1023"},
    };
    for (const auto& example : cases) {
        const std::string bytes = patterned(example.length);
        EXPECT_EQ(sha256Hex(bytes), example.digest) << example.length;
        // In pieces that end on each side of the library's length.
        for (const std::size_t piece : {std::size_t{7}, std::size_t{4096}, std::size_t{65535}}) {
            Sha256 digest;
            for (std::size_t start = 0; start < bytes.size(); start += piece) {
                digest.update(std::string_view(bytes).substr(start, piece));
            }
            EXPECT_EQ(digest.finishHex(), example.digest) << example.length << " in pieces of " << piece;
        }
    }
}

#define VANDREL_TEST_CRYPTO_TEXT(major) #major
#define VANDREL_TEST_CRYPTO_NAME(major) "libcrypto.so." VANDREL_TEST_CRYPTO_TEXT(major)

// A window's fingerprints are short digests: they must not bring the crypto library into the process.
// Checked in a process of its own, which no other test's digest has loaded the library into.
TEST(Sha256Tests, ShortDigestsLeaveTheCryptoLibraryUnloaded) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto loaded = [] {
        return ::dlopen(VANDREL_TEST_CRYPTO_NAME(OPENSSL_VERSION_MAJOR), RTLD_NOW | RTLD_NOLOAD) != nullptr;
    };
    EXPECT_EXIT(
        {
            const bool before = loaded();
            Sha256 digest;
            digest.update(patterned(1000));
            (void)digest.finishHex();
            (void)sha256Hex(patterned(60000));
            const bool afterShort = loaded();
            (void)sha256Hex(patterned(100000));
            std::exit(!before && !afterShort && loaded() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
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
