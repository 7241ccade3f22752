/*
 * Checks that a list of Git references acts as a value while its copies share one storage. The
 * first test follows a list through snapshot copies: they share until one goes through `edit()`,
 * which separates that copy and leaves the others as they were. The second holds the wrapper
 * against a plain vector of the same references for equality, hash and JSON text. Both draw their
 * data from one builder.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/History/GitReferenceList.hpp"
#include "VandrelDomain/Records/RepositorySnapshot.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vandrel {
namespace git_reference_list_tests {

// Names depend on the index alone, so two calls with one count give equal lists in separate
// storage, and a shorter list is the start of a longer one.
std::vector<GitReference> branches(int count) {
    std::vector<GitReference> made;
    for (int index = 0; index < count; ++index) {
        made.push_back(GitReference{.fullName = "refs/heads/topic-" + std::to_string(index),
                                    .shortName = "topic-" + std::to_string(index),
                                    .objectID = GitObjectID{std::to_string(index)},
                                    .kind = GitReferenceKind::localBranch});
    }
    return made;
}

TEST(GitReferenceListTests, CopiesOfASnapshotShareItsReferencesUntilOneOfThemChangesThem) {
    RepositorySnapshot snapshot =
        RepositorySnapshot::starting(FileURL::fromPath("/tmp/repository").value(), Date{});
    snapshot.references = branches(3);
    const RepositorySnapshot window = snapshot;
    RepositorySnapshot store = window;
    EXPECT_TRUE(store.references.sharesWith(snapshot.references));
    // Equal addresses show one element in memory, which equal contents would not prove.
    EXPECT_EQ(&store.references[0], &snapshot.references[0]);

    store.references.edit()[1].shortName = "renamed";
    EXPECT_FALSE(store.references.sharesWith(snapshot.references));
    EXPECT_EQ(store.references[1].shortName, "renamed");
    EXPECT_EQ(window.references[1].shortName, "topic-1");
    EXPECT_EQ(snapshot.references[1].shortName, "topic-1");
    EXPECT_NE(store, window);
    EXPECT_EQ(snapshot, window);

    // A list nobody else holds is changed where it is.
    const GitReference* before = &store.references[0];
    store.references.edit().pop_back();
    // `pop_back` never moves a vector's remaining elements, so a new address here could only come
    // from `edit()` copying a list that has a single holder.
    EXPECT_EQ(&store.references[0], before);
    EXPECT_EQ(store.references.size(), 2U);
}

TEST(GitReferenceListTests, ReadsWritesComparesAndHashesAsTheListItHolds) {
    const std::vector<GitReference> listed = branches(2);
    const GitReferenceList references(listed);
    const GitReferenceList empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty, GitReferenceList(std::vector<GitReference>{}));
    EXPECT_EQ(references, listed);
    EXPECT_EQ(references, GitReferenceList(branches(2)));
    EXPECT_NE(references, GitReferenceList(branches(3)));
    EXPECT_EQ(hashValue(references), hashValue(listed));
    // The two sides were built separately, so the hash has to come from the contents and not from
    // the storage.
    EXPECT_EQ(hashValue(references), hashValue(GitReferenceList(branches(2))));

    const std::string json = encodeJSONText(references);
    EXPECT_EQ(json, encodeJSONText(listed));
    EXPECT_EQ(decodeJSONText<GitReferenceList>(json), references);
    EXPECT_TRUE(decodeJSONText<GitReferenceList>("[]").empty());
}

} // namespace git_reference_list_tests
} // namespace vandrel
