/*
 * Checks the tag store through its own calls rather than through widgets: when a pending move
 * review is dropped, when a created tag becomes the selection, what a search matches, and whether
 * the reference lists share the snapshot's objects. The tests prepare tags in a real repository,
 * call opened() to start the store, and then drive it through tags(). Tags that git changes after
 * that reach the store through refreshTags(), so checks on them follow that call. Work that
 * finishes later is awaited with eventually().
 */
#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Merge/RepositoryMergeStore.hpp"
#include "VandrelUI/Tags/tests/TagTestSupport.hpp"

#include <functional>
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
        // Both the target preview and the collision are awaited, since the caller checks
        // canReviewMove() straight away.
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

    // Now the reviewed tag itself goes from first_ to second_, so the review no longer describes
    // it: it is dropped and the error says why.
    repository_.git({"tag", "-f", "beta", second_});
    refreshTags();
    EXPECT_FALSE(tags().moveReview().has_value());
    EXPECT_EQ(tags().creationError(),
              std::optional<std::string>(std::string(TagStoreText::existingTagChanged)));
}

TEST_F(TagStoreTests, ACreatedTagIsSelectedOnlyWhenNothingWasSelectedMeanwhile) {
    repository_.createTag("old", first_);
    opened();
    for (const bool selectsMeanwhile : {false, true}) {
        SCOPED_TRACE(selectsMeanwhile);
        const std::string name = selectsMeanwhile ? "second" : "first";
        // Round one leaves refs/tags/first selected, so each round clears the selection before it
        // opens the editor.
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
        // Round one ends on refs/tags/first. In round two the select call made after the sheet
        // opened counts as a choice, so the selection stays empty.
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
    // Sets the search and reads the list back at once, so filtering must be finished when
    // setSearchText returns.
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
    // Joined in name order, ky and later would read kylater and contain yl. The next search tries
    // the same with a null between, its length given so the literal is not cut there.
    EXPECT_EQ(shown("yl"), Names{});
    EXPECT_EQ(shown(std::string("y\0l", 3)), Names{});
    // Lightweight tags carry the commit's own ID, and a piece from its start or, below, from
    // position 30 on is enough to match.
    EXPECT_EQ(shown(second_.substr(0, 12)), Names{"later"});
    EXPECT_EQ(shown(first_.substr(30)), (Names{"Beta", "ky", "lz", "release-2"}));
    tags().setSortAscending(false);
    EXPECT_EQ(shown("l"), (Names{"release-2", "lz", "later"}));
}

TEST_F(TagStoreTests, TheListsOfReferencesReadTheSnapshotsOwnReferencesInTheirOwnOrder) {
    // Hundreds of tags are held once, in the window's snapshot, however many lists show them.
    for (const char* name : {"v10", "v9", "release"}) {
        repository_.createTag(name, first_);
    }
    repository_.createBranch("topic");
    // The window's own merge store, in place of the stand-in the other tests take.
    operations_ = nullptr;
    opened();
    ASSERT_NE(store_->merge(), nullptr);
    const auto& merge = *store_->merge();
    const auto& compare = dynamic_cast<const RepositoryCompareStore&>(*store_->subStores().compare);
    struct Listing {
        const char* store;
        std::function<const GitReferenceSelection&()> references;
        std::vector<std::string> names;
    };
    // The return types are spelled out because a lambda would otherwise return the selection by
    // value. Names sort naturally, v9 before v10, and refs/heads/main is in the compare list but
    // not among the merge sources.
    const std::vector<Listing> listings{
        {"tags",
         [&]() -> const GitReferenceSelection& { return tags().references(); },
         {"refs/tags/release", "refs/tags/v9", "refs/tags/v10"}},
        {"merge sources",
         [&]() -> const GitReferenceSelection& { return merge.sortedSources(); },
         {"refs/heads/topic", "refs/remotes/origin/main", "refs/tags/release", "refs/tags/v9",
          "refs/tags/v10"}},
        {"compare endpoints",
         [&]() -> const GitReferenceSelection& { return compare.references(); },
         {"refs/heads/main", "refs/heads/topic", "refs/remotes/origin/main", "refs/tags/release",
          "refs/tags/v9", "refs/tags/v10"}},
    };
    for (const bool refreshedAgain : {false, true}) {
        if (refreshedAgain) {
            // A later snapshot's list is read from then on, not the first one kept.
            repository_.createTag("v11", second_);
            refreshTags();
        }
        for (const Listing& listing : listings) {
            SCOPED_TRACE(std::string(listing.store) + (refreshedAgain ? " after a refresh" : ""));
            const GitReferenceList& own = store_->snapshot().references;
            std::vector<std::string> names;
            for (const GitReference& reference : listing.references()) {
                names.push_back(reference.fullName);
                const auto found = std::ranges::find(own, reference.fullName, &GitReference::fullName);
                ASSERT_NE(found, own.end());
                // Equal addresses, not just equal names, show that the list hands out the
                // snapshot's own object and no copy.
                EXPECT_EQ(&reference, &*found);
            }
            std::vector<std::string> expected = listing.names;
            if (refreshedAgain) {
                // Tags come last in all three lists and v11 follows v10, so appending keeps the
                // expected order.
                expected.push_back("refs/tags/v11");
            }
            EXPECT_EQ(names, expected);
        }
    }
}

} // namespace tag_store_tests
} // namespace vandrel
