#include "VandrelUI/Tags/tests/TagTestSupport.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace tag_store_tests {

using tag_testing::TagFixture;
using testing::eventually;

class TagStoreTests : public TagFixture {
protected:
    // The editor open on `name` with its target resolved and the existing tag of that name read.
    void composing(const std::string& name) {
        tags().presentCreate(TagDraft{}, true);
        tags().setCreationName(name);
        ASSERT_TRUE(eventually(
            [&] { return tags().creationPreview().has_value() && tags().collision().has_value(); }));
    }
};

TEST_F(TagStoreTests, AMoveReviewIsWithdrawnOnlyWhenTheReviewedTagChanges) {
    repository_.createTag("beta", first_);
    repository_.createTag("other", first_);
    opened();
    composing("beta");
    ASSERT_TRUE(tags().canReviewMove());
    tags().reviewMove();
    ASSERT_TRUE(tags().moveReview().has_value());

    // Another tag moving keeps the review.
    repository_.git({"tag", "-f", "other", second_});
    refreshTags();
    EXPECT_TRUE(tags().moveReview().has_value());
    EXPECT_FALSE(tags().creationError().has_value());

    repository_.git({"tag", "-f", "beta", second_});
    refreshTags();
    EXPECT_FALSE(tags().moveReview().has_value());
    EXPECT_EQ(tags().creationError(), std::optional<std::string>(std::string(TagStoreText::existingTagChanged)));
}

TEST_F(TagStoreTests, ACreatedTagIsSelectedOnlyWhenNothingWasSelectedMeanwhile) {
    repository_.createTag("old", first_);
    opened();
    for (const bool selectsMeanwhile : {false, true}) {
        SCOPED_TRACE(selectsMeanwhile);
        const std::string name = selectsMeanwhile ? "second" : "first";
        tags().select(std::nullopt);
        tags().presentCreate(TagDraft{}, true);
        tags().setCreationName(name);
        ASSERT_TRUE(eventually([&] { return tags().canCreate(); }));
        if (selectsMeanwhile) {
            // Selecting what is already selected counts too.
            tags().select(std::nullopt);
        }
        tags().createTag();
        ASSERT_TRUE(eventually([&] { return !tags().isPerforming() && tags().createdTag().has_value(); }));
        EXPECT_EQ(*tags().creationResultMessage(),
                  "Tag \u201C\u2068" + name + "\u2069\u201D was created locally.");
        EXPECT_EQ(tags().selectedID(),
                  selectsMeanwhile ? std::nullopt : std::optional<std::string>("refs/tags/" + name));
        tags().dismissCreate();
    }
}

TEST_F(TagStoreTests, TheSearchMatchesEachTagsFoldedNameOrItsObjectAndNothingAcrossTwoTags) {
    // Names of letters no object ID holds; "ky" and "later" stand side by side in name order.
    for (const char* name : {"Beta", "release-2", "ky", "lz"}) {
        repository_.createTag(name, first_);
    }
    repository_.createTag("later", second_);
    opened();
    const auto shown = [&](const std::string& search) {
        tags().setSearchText(search);
        std::vector<std::string> names;
        for (const GitReference& tag : tags().visibleReferences()) {
            names.push_back(tag.shortName);
        }
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(shown(""), (Names{"Beta", "ky", "later", "lz", "release-2"}));
    EXPECT_EQ(shown("  bEtA "), Names{"Beta"});
    EXPECT_EQ(shown("l"), (Names{"later", "lz", "release-2"}));
    EXPECT_EQ(shown("yl"), Names{});
    EXPECT_EQ(shown(std::string("y\0l", 3)), Names{});
    EXPECT_EQ(shown(second_.substr(0, 12)), Names{"later"});
    EXPECT_EQ(shown(first_.substr(30)), (Names{"Beta", "ky", "lz", "release-2"}));
    tags().setSortAscending(false);
    EXPECT_EQ(shown("l"), (Names{"release-2", "lz", "later"}));
}

} // namespace tag_store_tests
} // namespace vandrel
