/*
 * Tests the values derived from a tag's details, their JSON form and the recognition of signature
 * blocks at the end of an annotation. Hand-written annotations cover the edges of the block scan
 * first. Then a temporary repository with a throw-away key has Git sign real tags, whose raw
 * objects are read back and put through the same check. Key setup must succeed before any tag is
 * signed; where it fails, the test is skipped and reports the last command's error.
 */
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Commands/TagPublication.hpp"
#include "VandrelDomain/Tags/TagDetails.hpp"
#include "VandrelDomain/tests/DomainTestSupport.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace vandrel {
namespace tag_details_tests {

using testing::TemporaryFolder;
using testing::TemporaryRepository;

// The two IDs differ so that a mix-up of the tag object and its target shows in a comparison.
const std::string tagObject = "1111111111111111111111111111111111111111";
const std::string commitObject = "2222222222222222222222222222222222222222";

// Two results differ only in their annotation, so the signature tests can vary that alone.
TagDetails annotatedTag(std::optional<std::string> annotation) {
    return TagDetails{.reference = reference("refs/tags/v1.0"),
                      .objectID = GitObjectID{tagObject},
                      .objectType = TagObjectType::tag,
                      .targetObjectID = GitObjectID{commitObject},
                      .targetType = TagObjectType::commit,
                      .annotation = std::move(annotation),
                      .taggerName = "Ann Lee",
                      .createdAt = Date::fromUnixSeconds(1'700'000'000)};
}

// Every line ends in a line feed and uses only characters of the Base64 alphabet. The check tests
// membership, not padding or length, so "=" may open the last line.
constexpr std::string_view pgpBody = "iHUEABYKAB0WIQQ3Xk9lT0p+abc/def=\n"
                                     "AAoJEGhZ0Lr2tZ7x9q8BAP0w\n"
                                     "=ePLW\n";

// `inner` must be empty or end in a line feed, otherwise the END line would be glued to its last
// line. "AAAA\n" gives three lines: BEGIN, "AAAA" and END. No line feed follows END, so callers
// add whatever should come after the block.
std::string armored(std::string_view kind, std::string_view inner) {
    return "-----BEGIN " + std::string(kind) + "-----\n" + std::string(inner) + "-----END " +
           std::string(kind) + "-----";
}

TEST(TagObjectTypeTests, RawValuesAreTheGitObjectTypes) {
    expectRawValues<TagObjectType>({{TagObjectType::commit, "commit"},
                                    {TagObjectType::tag, "tag"},
                                    {TagObjectType::tree, "tree"},
                                    {TagObjectType::blob, "blob"}},
                                   {"Commit", "tags", "object"});
}

TEST(TagDetailsTests, DerivedValuesFollowTheObjectAndTargetTypes) {
    const TagDetails annotated = annotatedTag("Release\n");
    EXPECT_TRUE(annotated.isAnnotated());
    EXPECT_EQ(annotated.targetCommitID(), GitObjectID{commitObject});

    // A lightweight tag has no tag object, so the reference's object and the target are the same
    // commit.
    const TagDetails lightweight{.reference = reference("refs/tags/light"),
                                 .objectID = GitObjectID{commitObject},
                                 .objectType = TagObjectType::commit,
                                 .targetObjectID = GitObjectID{commitObject},
                                 .targetType = TagObjectType::commit,
                                 .annotation = std::nullopt,
                                 .taggerName = std::nullopt,
                                 .createdAt = std::nullopt};
    EXPECT_FALSE(lightweight.isAnnotated());
    // With no annotation the answer is false before any text is looked at.
    EXPECT_FALSE(lightweight.hasSignedAnnotation());
    EXPECT_EQ(lightweight.targetCommitID(), GitObjectID{commitObject});

    // Only the type changes and the target ID stays filled in, so the missing value below comes
    // from `targetType` alone.
    TagDetails ofTree = annotated;
    ofTree.targetType = TagObjectType::tree;
    EXPECT_EQ(ofTree.targetCommitID(), std::nullopt);
    TagDetails ofTag = annotated;
    ofTag.targetType = TagObjectType::tag;
    EXPECT_EQ(ofTag.targetCommitID(), std::nullopt);
}

TEST(TagDetailsTests, JSONWritesEveryPresentFieldAndReadsMissingOrNullOptionals) {
    const TagDetails details = annotatedTag("Release\n");
    // The keys are in alphabetical order, not in the order of the field table, and the comparison
    // is of exact text. The date is encoded separately, so this test does not fix its format.
    const std::string text =
        R"({"annotation":"Release\n","createdAt":)" + encodeJSONText(Date::fromUnixSeconds(1'700'000'000)) +
        R"(,"objectID":")" + tagObject +
        R"(","objectType":"tag","reference":"refs/tags/v1.0","taggerName":"Ann Lee","targetObjectID":")" +
        commitObject + R"(","targetType":"commit"})";
    EXPECT_EQ(encodeJSONText(details), text);
    EXPECT_EQ(decodeJSONText<TagDetails>(text), details);

    TagDetails bare = details;
    bare.annotation = std::nullopt;
    bare.taggerName = std::nullopt;
    bare.createdAt = std::nullopt;
    // Absent optionals are left out of the object altogether rather than written as null.
    const JSON json = JSONEncoder().encode(bare);
    EXPECT_FALSE(json.contains("annotation"));
    EXPECT_FALSE(json.contains("taggerName"));
    EXPECT_FALSE(json.contains("createdAt"));
    // Reading is more lenient than writing: an explicit null gives the same value as a missing
    // key.
    JSON withNulls = json;
    withNulls["annotation"] = nullptr;
    withNulls["taggerName"] = nullptr;
    withNulls["createdAt"] = nullptr;
    EXPECT_EQ(JSONDecoder().decode<TagDetails>(withNulls), bare);

    // Each bad document changes one field of a valid one, so nothing else can cause the failure. A
    // bare tag name is not accepted as a reference, and raw values are matched with their letter
    // case.
    JSON badReference = json;
    badReference["reference"] = "v1.0";
    EXPECT_THROW((void)JSONDecoder().decode<TagDetails>(badReference), DecodingError);
    JSON badType = json;
    badType["targetType"] = "Commit";
    EXPECT_THROW((void)JSONDecoder().decode<TagDetails>(badType), DecodingError);
    JSON missingTarget = json;
    // Unlike the optionals, a required field has no fallback, and its absence is reported as a
    // missing key.
    missingTarget.erase("targetObjectID");
    expectDecodingFails<TagDetails>(missingTarget.dump(), DecodingError::Kind::keyNotFound);

    // Four values go in, but the two copies of `details` are equal and collapse into one, which
    // leaves three. This needs a hash that agrees with `operator==`.
    const std::unordered_set<TagDetails> set{details, details, bare, annotatedTag("Other\n")};
    EXPECT_EQ(set.size(), 3U);
}

TEST(TagDetailsTests, SignedAnnotationNeedsAFinalArmoredBlockWithABase64Body) {
    // The leading line feed makes the blank line that separates armour headers from the body, here
    // with no headers before it.
    const std::string signedBlock = armored("PGP SIGNATURE", "\n" + std::string(pgpBody));
    const struct {
        std::string annotation;
        bool isSigned;
    } cases[] = {
        {"Release notes\n\n" + signedBlock + "\n", true},
        {signedBlock, true},
        // Armour headers and blank lines are skipped, whatever they say.
        {"Notes\n" + armored("PGP SIGNATURE", "Hash: SHA512\n\n" + std::string(pgpBody)), true},
        {"Notes\n" +
             armored("PGP SIGNATURE", "Version: GnuPG v2\nComment: with spaces\n" + std::string(pgpBody)),
         true},
        // Only white space and line ends may follow the block.
        {"Notes\n" + signedBlock + "\n  \n\t\n", true},
        {"Notes\n" + signedBlock + "\nsigned off", false},
        {"Notes\n" + signedBlock + " ", true},
        {"Notes\n" + signedBlock + ".", false},
        // Nothing but headers and blank lines inside, or nothing at all.
        {"Notes\n" + armored("PGP SIGNATURE", ""), false},
        {"Notes\n" + armored("PGP SIGNATURE", "Hash: SHA512\n\n"), false},
        // Carriage returns stay in their lines and are outside the alphabet.
        {"Notes\r\n-----BEGIN PGP SIGNATURE-----\r\n\r\nAAAA\r\n=ePLW\r\n-----END PGP SIGNATURE-----\r\n",
         false},
        {"Notes\n" + armored("PGP SIGNATURE", "AAAA BBBB\n"), false},
        {"Notes\n" + armored("PGP SIGNATURE", "AAAA-BBBB\n"), false},
        {"Notes\n" + armored("PGP SIGNATURE", "AAAA\u00e9\n"), false},
        {"Notes\n" + armored("PGP SIGNATURE", "AAAA\tBB\n"), false},
        // Kinds must pair up, letter case counts, and the hyphens are exact.
        {"Notes\n-----BEGIN PGP SIGNATURE-----\nAAAA\n-----END SSH SIGNATURE-----", false},
        {"Notes\n-----begin pgp signature-----\nAAAA\n-----END PGP SIGNATURE-----", false},
        {"Notes\n----BEGIN PGP SIGNATURE----\nAAAA\n----END PGP SIGNATURE----", false},
        {"Notes\n-----BEGIN PGP SIGNATURE-----\nAAAA\n-----END PGP SIGNATURE----- ", true},
        {"-----END PGP SIGNATURE-----", false},
        {"Notes", false},
        {"", false},
        // Every kind Git writes counts alike.
        {"Notes\n" + armored("SSH SIGNATURE", "U1NIU0lHAAAAAQAAADMAAAALc3NoLWVk\nMjU1MTkAAAAg\n"), true},
        {"Notes\n" + armored("PGP MESSAGE", "\nowGbwMvMwMV4\n"), true},
        {"Notes\n" + armored("SIGNED MESSAGE", "MIAGCSqGSIb3\n"), true},
        {"Notes\n" + armored("SMIME SIGNATURE", "MIAGCSqGSIb3\n"), false},
    };
    // The free function and the member must agree on every case; the annotation is printed because
    // the cases have no names.
    for (const auto& testCase : cases) {
        EXPECT_EQ(hasArmoredSignatureBlock(testCase.annotation), testCase.isSigned) << testCase.annotation;
        EXPECT_EQ(annotatedTag(testCase.annotation).hasSignedAnnotation(), testCase.isSigned);
    }
}

TEST(TagDetailsTests, OnlyTheLinesAfterTheLastBeginLineCount) {
    // The first block's body is not Base64, but the last BEGIN line starts a valid block.
    const std::string twoBlocks = "Notes\n" + armored("PGP SIGNATURE", "not base64 at all\n") + "\n" +
                                  armored("PGP SIGNATURE", std::string(pgpBody));
    // The scan runs upwards from the END line and stops at the second BEGIN line, so the spaces in
    // the first body are never tested.
    EXPECT_TRUE(hasArmoredSignatureBlock(twoBlocks));

    // A message quoting a valid block above an invalid final one is not signed.
    const std::string quotedThenBroken = "Notes\n" + armored("PGP SIGNATURE", std::string(pgpBody)) + "\n" +
                                         armored("PGP SIGNATURE", "not base64 at all\n");
    EXPECT_FALSE(hasArmoredSignatureBlock(quotedThenBroken));

    // A BEGIN line directly above the END line has nothing between, even after an earlier block.
    const std::string emptyLast = "Notes\n" + armored("PGP SIGNATURE", std::string(pgpBody)) + "\n" +
                                  "-----BEGIN PGP SIGNATURE-----\n-----END PGP SIGNATURE-----";
    EXPECT_FALSE(hasArmoredSignatureBlock(emptyLast));
}

// --- Annotations as Git writes them ------------------------------------------------------------------

// A repository whose git can sign tags with a throw-away key; `available` is false (with the reason in
// `failure`) when this machine lacks the tools.
class SigningRepository {
public:
    // The empty commit gives HEAD something to tag.
    SigningRepository() : repository_(TemporaryRepository::create()), keys_("vandrel-signing-keys") {
        repository_.commitEmpty("First");
        // GnuPG complains about a home folder that other users can access, so only the owner keeps
        // rights to it.
        std::filesystem::permissions(keys_.path(), std::filesystem::perms::owner_all);
        // An inherited GNUPGHOME is dropped before the new one is added: the list then holds one
        // value for it, and the user's own key ring stays out of the test.
        for (std::string& variable : repository_.gitEnvironment()) {
            if (!variable.starts_with("GNUPGHOME=")) {
                environment_.push_back(std::move(variable));
            }
        }
        environment_.push_back("GNUPGHOME=" + keys_.path().string());
    }
    // The agent gpg starts lives on after gpg exits. This body runs before the members are
    // destroyed, so the key folder and the environment that lead to the agent still exist.
    ~SigningRepository() {
        if (startedAgent_) {
            (void)run({"gpgconf", "--kill", "gpg-agent"});
        }
    }
    SigningRepository(const SigningRepository&) = delete;
    SigningRepository& operator=(const SigningRepository&) = delete;

    bool useOpenPGP() {
        // Set before the first command, because a key generation that fails may already have
        // started the agent.
        startedAgent_ = true;
        // Batch mode, loopback and an empty passphrase keep gpg from waiting for a prompt. The key
        // is made for the test user's address, by which `user.signingkey` then finds it.
        return run({"gpg", "--batch", "--pinentry-mode", "loopback", "--passphrase", "", "--quick-gen-key",
                    std::string(testing::testUserName) + " <" + std::string(testing::testUserEmail) + ">",
                    "ed25519", "sign", "never"}) &&
               run({"git", "config", "user.signingkey", std::string(testing::testUserEmail)});
    }

    // The commands run in order and stop at the first failure, so `failure_` describes the one
    // that failed. The settings go into this repository's own configuration, and the SSH format
    // replaces Git's OpenPGP default there.
    bool useSSH() {
        const std::string key = (keys_.path() / "signing-key").string();
        return run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "tester", "-f", key}) &&
               run({"git", "config", "gpg.format", "ssh"}) &&
               run({"git", "config", "user.signingkey", key + ".pub"});
    }

    // Tags HEAD the way a verified tag creation asks Git to: the message on standard input, kept verbatim.
    bool tag(const std::string& name, const std::string& message, bool sign) {
        return run(
            {"git", "tag", sign ? "--sign" : "--annotate", "--file=-", "--cleanup=verbatim", "--", name},
            message);
    }

    // The part of the raw tag object after its first empty line, as the tag-details reader takes it.
    std::string annotationOf(const std::string& name) const {
        // Needs an annotated tag: its object has header lines, an empty line and then the message
        // with any signature. Adding 2 steps over both line feeds.
        const std::string object = repository_.git({"cat-file", "tag", name});
        return object.substr(object.find("\n\n") + 2);
    }

    const std::string& failure() const { return failure_; }

private:
    // A failed exit and a `std::system_error` both become false, so a tool that cannot be run
    // leads to a skip rather than an error. `failure_` is overwritten on every completed run,
    // successful ones included, and is meaningful only right after a false result.
    bool run(const std::vector<std::string>& arguments, std::string_view standardInput = {}) {
        try {
            const testing::ProcessResult result =
                testing::runProcess(arguments, repository_.path(), environment_, standardInput);
            failure_ = testing::describeCommandLine(arguments) + ": " + result.standardError;
            return result.succeeded();
        } catch (const std::system_error& error) {
            failure_ = testing::describeCommandLine(arguments) + ": " + error.what();
            return false;
        }
    }

    TemporaryRepository repository_;
    TemporaryFolder keys_;
    std::vector<std::string> environment_;
    // Stays false for SSH, where no gpg agent has to be stopped.
    bool startedAgent_ = false;
    std::string failure_;
};

// Under a signing policy the message handed to Git ends in a line feed; without one, Git glues the
// armour's BEGIN line onto the message's last line and the tag would no longer read as signed.
TagCreationRequest signedRequest(std::string annotation) {
    return TagCreationRequest{.name = "v1.0",
                              .preview = {.targetObjectID = GitObjectID{commitObject},
                                          .signingRequired = true,
                                          .annotationSigningRequired = false},
                              .annotation = std::move(annotation)};
}

void expectGitSignaturesAreRecognised(SigningRepository& repository) {
    // One message lacks a final line feed, one has a body with a colon, and one is empty. The
    // colon is harmless because lines above BEGIN are not examined.
    const std::string messages[] = {"Release 1.0", "Release 1.0\n\nWith a body: and a colon.\n", ""};
    int index = 0;
    for (const std::string& message : messages) {
        // Git refuses to create a tag that already exists, so each message gets its own name,
        // "signed-0" to "signed-2".
        const std::string name = "signed-" + std::to_string(index++);
        // The message goes through `annotationForGit`, so the line feed before the armour comes
        // from the domain code and not from the test. A failed assertion leaves only this helper,
        // not the calling test.
        ASSERT_TRUE(repository.tag(name, *signedRequest(message).annotationForGit(), true))
            << repository.failure();
        const std::string annotation = repository.annotationOf(name);
        EXPECT_TRUE(annotatedTag(annotation).hasSignedAnnotation()) << annotation;

        // The same annotation with a line of text after the block is no longer a signed tag's.
        EXPECT_FALSE(annotatedTag(annotation + "Signed-off-by: nobody\n").hasSignedAnnotation());
    }

    // The counterpart: a tag made the same way but without a signature must read as unsigned.
    ASSERT_TRUE(repository.tag("unsigned", "Release 1.0\n", false)) << repository.failure();
    EXPECT_FALSE(annotatedTag(repository.annotationOf("unsigned")).hasSignedAnnotation());
}

TEST(TagDetailsTests, TagsSignedByGitWithOpenPGPReadAsSigned) {
    SigningRepository repository;
    if (!repository.useOpenPGP()) {
        // Skipping returns from the test, and the repository's destructor still stops the agent.
        // Once a key exists, a failure to sign counts as a test failure.
        GTEST_SKIP() << "no OpenPGP key could be made: " << repository.failure();
    }
    expectGitSignaturesAreRecognised(repository);
}

TEST(TagDetailsTests, TagsSignedByGitWithSSHReadAsSigned) {
    // A fresh repository keeps the OpenPGP settings of the other test away from this one.
    SigningRepository repository;
    if (!repository.useSSH()) {
        GTEST_SKIP() << "no SSH key could be made: " << repository.failure();
    }
    expectGitSignaturesAreRecognised(repository);
}

} // namespace tag_details_tests
} // namespace vandrel
