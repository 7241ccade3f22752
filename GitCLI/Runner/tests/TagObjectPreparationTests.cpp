/*
 * Runs the tag object preparation against temporary repositories and checks both what it answers
 * and what it leaves behind. Two tests send a request through the executor's general entry point,
 * then compare the answer and the repository with snapshots taken just before. A third collects
 * failure messages from the direct call, and the last feeds raw bytes to the two decoders without
 * a repository. Within each repository test the setup must come before the snapshots, because the
 * setup itself changes the configuration.
 */
#include "GitCLI/Requests/RequestGuards.hpp"
#include "GitCLI/Runner/TagObjectPreparation.hpp"
#include "GitCLI/Runner/tests/PreparationTestSupport.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace tag_object_preparation_tests {

using namespace preparation_testing;

// A null annotation asks for a lightweight tag, and a present one, even if blank, asks for an
// annotated tag. Both signing flags default to off, so a test that cares about signing has to turn
// it on.
TagCreationRequest tagRequest(std::string name, std::string target, std::optional<std::string> annotation,
                              bool signingRequired = false, bool annotationSigningRequired = false) {
    return TagCreationRequest{.name = std::move(name),
                              .preview =
                                  TagCreationPreview{.targetObjectID = GitObjectID{std::move(target)},
                                                     .signingRequired = signingRequired,
                                                     .annotationSigningRequired = annotationSigningRequired},
                              .annotation = std::move(annotation)};
}

// Each hook appends its own name to the marker, so the marker's mere existence proves that a hook
// ran and its contents tell which one. The marker path is written between single quotes in the
// script and must not contain one itself.
void installMarkerHook(const FormatRepository& repository, const std::filesystem::path& marker) {
    const std::filesystem::path hooks = repository.path / ".git" / "hooks";
    std::filesystem::create_directories(hooks);
    for (const char* hook : {"reference-transaction", "post-index-change", "pre-commit"}) {
        const std::filesystem::path script = hooks / hook;
        // The temporary stream closes at the end of this statement, so the script is complete
        // before its permissions change.
        std::ofstream(script) << "#!/bin/sh\necho " << hook << " >> '" << marker.string() << "'\n";
        // Git skips hook files that are not executable, so without this the test would pass even
        // if hooks were enabled.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    // Named in the configuration too, so that only the store's own hooks setting keeps them from running.
    repository.git({"config", "core.hooksPath", hooks.string()});
}

TEST(TagObjectPreparationTests, WritesAnUnreferencedTagObjectWithoutHooksInBothObjectFormats) {
    for (const std::string_view format : {"sha1", "sha256"}) {
        const ScopedTemporaryDirectory temporary;
        const FormatRepository repository(format);
        const std::filesystem::path marker = repository.host.temporaryFolder() / "hook-ran";
        installMarkerHook(repository, marker);
        // Every snapshot is taken after the hooks are installed, since the installation writes
        // core.hooksPath into the same configuration file that is compared later. Commands run
        // through the repository from here on must be read-only: one that updates a reference
        // would fire the hook and create the marker.
        const std::string head = repository.revParse("HEAD");
        const std::string referencesBefore = repository.git({"for-each-ref"});
        const std::string configurationBefore = fileContents(repository.path / ".git" / "config");

        const GitResponse answer =
            executorFor(environmentOf(repository.host))
                .execute(GitRequest::prepareTagObject(tagRequest("v1.0", head, "Release\n")),
                         url(repository.path), systemGit(), {});

        // If the answer holds another alternative, std::get throws and the test fails here instead
        // of reading wrong details.
        const auto& details = std::get<GitResponse::TagDetails>(answer.value()).details;
        // The answer carries the full name the tag would have, although the reference comparison
        // below shows that no such reference was created.
        EXPECT_EQ(details.reference.rawValue(), "refs/tags/v1.0");
        EXPECT_EQ(details.objectType, TagObjectType::tag);
        EXPECT_EQ(details.targetObjectID.text(), head);
        EXPECT_EQ(details.targetType, TagObjectType::commit);
        EXPECT_EQ(details.annotation, "Release\n");
        EXPECT_EQ(details.taggerName, testing::testUserName);
        // The new ID must be in the repository's own format: 40 hexadecimal digits for sha1 and 64
        // for sha256.
        EXPECT_EQ(details.objectID.text().size(), head.size()) << format;
        // Asking the repository itself for the type shows that the object can be reached from
        // there after the preparation ended, not merely that an ID was computed.
        EXPECT_EQ(testing::trimmedLine(repository.git({"cat-file", "-t", details.objectID.text()})), "tag");
        EXPECT_EQ(repository.git({"for-each-ref"}), referencesBefore) << format;
        EXPECT_EQ(fileContents(repository.path / ".git" / "config"), configurationBefore);
        // The contents are read only when the expectation fails, because GoogleTest evaluates the
        // streamed part just then, so the missing file is no problem on success.
        EXPECT_FALSE(std::filesystem::exists(marker)) << fileContents(marker);
        EXPECT_TRUE(temporary.holdsNoPrivateStore()) << format;
    }
}

TEST(TagObjectPreparationTests, LightweightRequestWritesNoObjectAndAnswersTheTargetItself) {
    // A policy that signs annotated tags only leaves a replacement without annotation lightweight.
    for (const bool annotationSigningRequired : {false, true}) {
        const ScopedTemporaryDirectory temporary;
        const FormatRepository repository("sha1");
        repository.git({"config", "tag.forceSignAnnotated", annotationSigningRequired ? "true" : "false"});
        const std::string head = repository.revParse("HEAD");
        // The verbose count covers loose and packed objects, so even one additional object would
        // make the later comparison fail.
        const std::string objectsBefore = repository.git({"count-objects", "-v"});

        const GitResponse answer =
            executorFor(environmentOf(repository.host))
                .execute(GitRequest::prepareTagObject(
                             tagRequest("light", head, std::nullopt, false, annotationSigningRequired)),
                         url(repository.path), systemGit(), {});

        const auto& details = std::get<GitResponse::TagDetails>(answer.value()).details;
        // With no tag object to name, the object ID is the target commit's own, and the type below
        // is therefore commit instead of tag.
        EXPECT_EQ(details.objectID.text(), head);
        EXPECT_EQ(details.objectType, TagObjectType::commit);
        EXPECT_EQ(details.annotation, std::nullopt);
        EXPECT_EQ(repository.git({"count-objects", "-v"}), objectsBefore);
        EXPECT_EQ(repository.git({"tag", "--list"}), "");
        EXPECT_TRUE(temporary.holdsNoPrivateStore()) << annotationSigningRequired;
    }
}

TEST(TagObjectPreparationTests, RefusesBeforeAnyGitRunAndLeavesNoStoreWhenAStepFails) {
    const ScopedTemporaryDirectory temporary;
    const FormatRepository repository("sha1");
    const std::string head = repository.revParse("HEAD");
    const GitCLIExecutor executor = executorFor(environmentOf(repository.host));
    // Turns a refusal into its message so that the cases below stay one line each. It also checks
    // that the failure carries the same request and no exit code, which is how a refusal without a
    // Git exit status shows itself. If nothing is thrown, the text "no failure" makes the caller's
    // comparison fail.
    const auto failureOf = [&](const TagCreationRequest& request, const std::optional<FileURL>& where) {
        try {
            (void)executor.prepareTagObject(request, where, systemGit(), {});
        } catch (const GitCommandFailure& failure) {
            EXPECT_EQ(failure.request, GitRequest::prepareTagObject(request));
            EXPECT_EQ(failure.exitCode, std::nullopt);
            return failure.message;
        }
        return std::string("no failure");
    };

    const std::string invalid(tagTargetMessage);
    // Five different faults share one message: a name with two dots in a row, an ID cut to 12
    // digits, signing asked for without an annotation, signing with an annotation of white space
    // alone, and an annotation with a NUL inside. The last needs the explicit length 3, as the
    // string would otherwise end after "a".
    EXPECT_EQ(failureOf(tagRequest("bad..name", head, "m"), url(repository.path)), invalid);
    EXPECT_EQ(failureOf(tagRequest("v1", head.substr(0, 12), "m"), url(repository.path)), invalid);
    EXPECT_EQ(failureOf(tagRequest("v1", head, std::nullopt, true), url(repository.path)), invalid);
    EXPECT_EQ(failureOf(tagRequest("v1", head, " \n", true), url(repository.path)), invalid);
    EXPECT_EQ(failureOf(tagRequest("v1", head, std::string("a\0b", 3)), url(repository.path)), invalid);
    // The request is valid here, so the different message comes from the absent repository
    // location alone.
    EXPECT_EQ(failureOf(tagRequest("v1", head, "m"), std::nullopt),
              TagObjectPreparation::configurationUnreadableMessage);

    // Git's tag command fails (an existing tag in the private store cannot happen, so a missing
    // target object): the store made for it is gone too.
    const std::string missing(head.size(), 'a');
    EXPECT_THROW((void)executor.prepareTagObject(tagRequest("v1", missing, "m"), url(repository.path),
                                                 systemGit(), {}),
                 GitCommandFailure);
    EXPECT_TRUE(temporary.holdsNoPrivateStore());

    // A valueless setting stops the preparation before any store is made.
    std::ofstream(repository.path / ".git" / "config", std::ios::app) << "[vandrel]\n\tflag\n";
    try {
        (void)executor.prepareTagObject(tagRequest("v1", head, "m"), url(repository.path), systemGit(), {});
        ADD_FAILURE() << "no failure";
    } catch (const GitCommandFailure& failure) {
        EXPECT_EQ(failure.message, TagObjectPreparation::valuelessSettingMessage);
    }
    EXPECT_TRUE(temporary.holdsNoPrivateStore());
    EXPECT_EQ(repository.git({"tag", "--list"}), "");
}

TEST(TagObjectPreparationTests, ReadsOutputStrictly) {
    // The request is needed only as context for the failure; no Git process runs in this test.
    const GitRequest read = GitRequest::tagObjectDirectory();
    EXPECT_EQ(TagObjectPreparation::decodeObjectDirectory(read, "/repo/.git/objects\n").path(),
              "/repo/.git/objects");
    // One case for each rule: the path must be absolute, end with a newline, hold no control
    // character, end with no second newline, and be valid UTF-8, which the byte 0xFF never is.
    for (const std::string_view unsafe : {"relative/objects\n", "/repo/objects", "/repo/\x01objects\n",
                                          "/repo/objects\n\n", "/repo/\xff\n"}) {
        EXPECT_THROW(TagObjectPreparation::decodeObjectDirectory(read, unsafe), GitCommandFailure) << unsafe;
    }

    const GitRequest configuration = GitRequest::tagPreparationConfiguration();
    // The explicit length is needed because a view built from the bare literal would stop at the
    // first NUL. Records are separated by NUL, and the first newline in a record ends the key:
    // "a.b\nline\nnext" gives the key "a.b" and the value "line\nnext". A key followed by a
    // newline and nothing more, as in "core.x", has an empty value and is accepted.
    const std::vector<GitConfigurationEntry> entries = TagObjectPreparation::decodeConfiguration(
        configuration, std::string_view("user.name\nAda\0core.x\n\0a.b\nline\nnext\0", 35));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].key, "core.x");
    EXPECT_EQ(entries[1].value, "");
    EXPECT_EQ(entries[2].value, "line\nnext");
    EXPECT_TRUE(TagObjectPreparation::decodeConfiguration(configuration, "").empty());
    // No newline at all, an empty key and a value that is not UTF-8 are refused with the same
    // message. The first differs from the accepted "core.x" only by the missing newline.
    for (const std::string_view valueless : {std::string_view("flag\0", 5), std::string_view("\nvalue\0", 7),
                                             std::string_view("a.b\n\xff\0", 6)}) {
        try {
            (void)TagObjectPreparation::decodeConfiguration(configuration, valueless);
            ADD_FAILURE() << valueless;
        } catch (const GitCommandFailure& failure) {
            EXPECT_EQ(failure.exitCode, std::nullopt);
            EXPECT_EQ(failure.message, TagObjectPreparation::valuelessSettingMessage);
        }
    }
}

} // namespace tag_object_preparation_tests
} // namespace vandrel
