#include "VandrelPlatform/TextCase.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(TextCaseTests, LowercasesEveryScriptAndRepairsIllFormedBytes) {
    EXPECT_EQ(localizedLowercase("Refs/Heads/FEATURE"), "refs/heads/feature");
    EXPECT_EQ(localizedLowercase("ÀÉÎ ΣΟΦΙΑ"), "àéî σοφια");
    EXPECT_EQ(localizedLowercase("A\xff"), "a\xef\xbf\xbd");
    EXPECT_EQ(localizedLowercase(""), "");
}

} // namespace
} // namespace vandrel
