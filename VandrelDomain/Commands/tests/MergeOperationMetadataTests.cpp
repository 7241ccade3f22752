#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Commands/MergeOperationMetadata.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace merge_operation_metadata_tests {

TEST(MergeOperationMetadataTests, JSONRoundTripKeepsEveryFieldAndHeadOrder) {
    const MergeOperationMetadata metadata{{GitObjectID{"bbbb"}, GitObjectID{"aaaa"}},
                                          "Merge branch 'feature'",
                                          "This merge names more than one incoming commit."};
    const std::string text = encodeJSONText(metadata);
    EXPECT_EQ(text, R"({"headObjectIDs":["bbbb","aaaa"],"message":"Merge branch 'feature'",)"
                    R"("unsupportedReason":"This merge names more than one incoming commit."})");
    EXPECT_EQ(decodeJSONText<MergeOperationMetadata>(text), metadata);
}

TEST(MergeOperationMetadataTests, AbsentMessageAndReasonAreLeftOutAndMayBeMissing) {
    const MergeOperationMetadata metadata{{GitObjectID{"aaaa"}}, std::nullopt, std::nullopt};
    EXPECT_EQ(encodeJSONText(metadata), R"({"headObjectIDs":["aaaa"]})");
    EXPECT_EQ(decodeJSONText<MergeOperationMetadata>(R"({"headObjectIDs":["aaaa"],"message":null})"),
              metadata);
    try {
        (void)decodeJSONText<MergeOperationMetadata>(R"({"message":"m"})");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::keyNotFound);
    }
}

TEST(MergeOperationMetadataTests, EqualityAndHashFollowHeadOrder) {
    const MergeOperationMetadata first{{GitObjectID{"a"}, GitObjectID{"b"}}, std::nullopt, std::nullopt};
    const MergeOperationMetadata swapped{{GitObjectID{"b"}, GitObjectID{"a"}}, std::nullopt, std::nullopt};
    EXPECT_NE(first, swapped);
    EXPECT_EQ(std::hash<MergeOperationMetadata>{}(first), std::hash<MergeOperationMetadata>{}(first));
    EXPECT_NE((MergeOperationMetadata{{}, "m", std::nullopt}),
              (MergeOperationMetadata{{}, std::nullopt, "m"}));
}

} // namespace merge_operation_metadata_tests
} // namespace vandrel
