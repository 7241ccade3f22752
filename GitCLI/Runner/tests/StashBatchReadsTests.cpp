#include "GitCLI/Runner/tests/PreparationTestSupport.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace stash_batch_reads_tests {

using namespace preparation_testing;

RepositoryPath path(std::string_view bytes) {
    return RepositoryPath::fromBytes(bytes);
}

// Names that break a line-based or option-based input: a blank, a leading dash, a newline, a leading
// quote, a backslash, a trailing carriage return and a non-ASCII letter; plus files under attributes
// that change how Git converts them.
struct BatchScene {
    testing::TemporaryRepository repository = testing::TemporaryRepository::create();
    std::vector<RepositoryPath> paths{
        path("a file.txt"),      path("-leading.txt"), path("line\nbreak.txt"), path("\"quoted.txt"),
        path("back\\slash.bin"), path("cr.txt\r"),     path("caf\xc3\xa9.txt"), path("dir/ident.c")};

    BatchScene() {
        repository.writeFile(".gitattributes", "*.txt text eol=crlf\n*.bin -text\n*.c ident filter=none\n");
        repository.commitFile("seed", "seed\n", "seed");
        for (const RepositoryPath& file : paths) {
            repository.writeFile(file.bytes, "line one\r\nline two $Id: old $\r\n" + file.bytes);
        }
    }

    GitResponse run(StashGitOperation::Value operation) const {
        return executorFor(repository)
            .execute(GitRequest::stashOperation(StashGitOperation{std::move(operation)}),
                     url(repository.path()), systemGit(), {});
    }
};

TEST(StashBatchReadsTests, BatchedAttributesAnswerEachPathAsTheSinglePathRead) {
    const BatchScene scene;
    std::vector<FilePreviewAttributeValue> expected;
    for (const RepositoryPath& file : scene.paths) {
        const GitResponse single = scene.run(StashGitOperation::Attributes{file});
        const auto& values = std::get<GitResponse::FilePreviewAttributes>(single.value()).attributes;
        ASSERT_EQ(values.size(), 6U);
        expected.insert(expected.end(), values.begin(), values.end());
    }
    const GitResponse batched = scene.run(StashGitOperation::BatchAttributes{scene.paths});
    EXPECT_EQ(std::get<GitResponse::FilePreviewAttributes>(batched.value()).attributes, expected);
    // The attributes really differ from path to path, so a misaligned answer would show.
    EXPECT_EQ(expected[1].value, "set");
    EXPECT_EQ(expected[4 * 6 + 1].value, "unset");
}

TEST(StashBatchReadsTests, BatchedConversionWritesWhatTheSinglePathConversionWould) {
    const BatchScene scene;
    std::vector<GitObjectID> expected;
    for (const RepositoryPath& file : scene.paths) {
        const std::string bytes = scene.repository.readFile(file.bytes);
        const GitResponse single = scene.run(StashGitOperation::ConvertedBlob{
            .path = file, .bytes = {bytes.begin(), bytes.end()}, .write = false});
        expected.push_back(std::get<GitResponse::ObjectID>(single.value()).objectID);
    }
    const GitResponse batched =
        scene.run(StashGitOperation::BatchConvertedBlobs{.paths = scene.paths, .write = true});
    const auto& ids = std::get<GitResponse::ObjectIDs>(batched.value()).objectIDs;
    EXPECT_EQ(ids, expected);
    for (const GitObjectID& id : ids) {
        EXPECT_EQ(scene.repository.tryGit({"cat-file", "-e", id.text()}).succeeded(), true) << id.text();
    }
    // Line endings were converted: the text file's blob is not made of its raw bytes.
    const std::string raw = scene.repository.readFile("a file.txt");
    EXPECT_NE(ids[0].text(),
              testing::trimmedLine(scene.repository.git({"hash-object", "--no-filters", "--stdin"}, raw)));
}

TEST(StashBatchReadsTests, BatchedReadsRefuseAnEmptyOrRepeatedPathListWithoutRunningGit) {
    const BatchScene scene;
    for (const auto& paths : {std::vector<RepositoryPath>{}, std::vector{path("x.txt"), path("x.txt")},
                              std::vector{path("../outside.txt")}}) {
        EXPECT_THROW(scene.run(StashGitOperation::BatchAttributes{paths}), GitCommandFailure);
        EXPECT_THROW(scene.run(StashGitOperation::BatchConvertedBlobs{.paths = paths, .write = true}),
                     GitCommandFailure);
    }
}

} // namespace stash_batch_reads_tests
} // namespace vandrel
