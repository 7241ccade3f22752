/*
 * Checks that an LFSFile is told apart by the raw bytes of its path, and that its JSON form reads
 * back equal or is refused.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/WorkingTree/LFSFile.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace vandrel {
namespace lfs_file_tests {

TEST(LFSFileTests, PathsCompareAsBytesEvenWhenTheirTextIsAlike) {
    // Both paths hold a byte that is no valid UTF-8 and show as the same repaired text.
    const LFSFile first{RepositoryPath::fromBytes("media/\xFF.bin"), "oid", true};
    const LFSFile second{RepositoryPath::fromBytes("media/\xFE.bin"), "oid", true};
    // Guards the premise: if the texts differed, the checks below would pass even with paths
    // compared as text.
    ASSERT_EQ(first.path.text(), second.path.text());
    EXPECT_NE(first, second);
    EXPECT_NE(first.id(), second.id());
    // The repeated entry must merge and the byte-different one stay, so hash and equality have to
    // agree.
    const std::unordered_set<LFSFile> files{first, second, first};
    EXPECT_EQ(files.size(), 2u);
    EXPECT_NE(first, (LFSFile{first.path, "oid", false}));
}

TEST(LFSFileTests, JSONRoundTripKeepsEveryField) {
    const LFSFile file{RepositoryPath::fromBytes("a\xFF"), "4d7a2146", true};
    const std::string text = encodeJSONText(file);
    // The path travels as byte numbers, 97 for 'a' and 255 for \xFF, because a JSON string cannot
    // carry that lone byte.
    EXPECT_EQ(text, R"({"isPointerPresent":true,"objectID":"4d7a2146","path":{"bytes":[97,255]}})");
    EXPECT_EQ(decodeJSONText<LFSFile>(text), file);

    const LFSFile absent{RepositoryPath::fromText("b"), "", false};
    EXPECT_EQ(decodeJSONText<LFSFile>(encodeJSONText(absent)), absent);
    EXPECT_THROW((void)decodeJSONText<LFSFile>(R"({"objectID":"x","path":{"bytes":[98]}})"), DecodingError);
    // The number 1 does not pass for true.
    EXPECT_THROW(
        (void)decodeJSONText<LFSFile>(R"({"isPointerPresent":1,"objectID":"x","path":{"bytes":[98]}})"),
        DecodingError);
}

} // namespace lfs_file_tests
} // namespace vandrel
