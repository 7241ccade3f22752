/*
 * Helpers that turn a thrown Git failure into a value a test can compare, read the journal, set up
 * SSH signing and read or write whole files. refusalMessage() builds on failureOf() and adds the
 * checks that make a failure a refusal.
 */
#include "RepositoryEngine/Session/tests/TagTestSupport.hpp"

#include "TestSupport/RunProcess.hpp"
#include "VandrelDomain/Requests/GitRequestCases.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>

namespace vandrel::tag_testing {

std::optional<GitCommandFailure> failureOf(const std::function<void()>& call) {
    try {
        // Exceptions of other types are not caught and reach the test.
        call();
    } catch (const GitCommandFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

std::string refusalMessage(const std::function<void()>& call) {
    const std::optional<GitCommandFailure> failure = failureOf(call);
    if (!failure) {
        // A text no refusal uses, so the caller's comparison shows that nothing was thrown.
        return "(no refusal)";
    }
    EXPECT_EQ(failure->request, GitRequest::references()) << failure->message;
    EXPECT_FALSE(failure->exitCode.has_value()) << failure->message;
    return failure->message;
}

std::vector<RepositoryActivityRecord> activityRecords(OperationJournaling& journal) {
    return journal.activityPage(ActivityQuery{}, std::nullopt, 1000).records;
}

void useSSHSigning(const testing::TemporaryRepository& repository) {
    const std::filesystem::path key = repository.temporaryFolder() / "signing-key";
    const testing::ProcessResult generated =
        testing::runProcess({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "vandrel-test", "-f", key},
                            repository.temporaryFolder(), repository.gitEnvironment());
    // Throws, since a test cannot go on meaningfully without a key.
    if (!generated.succeeded()) {
        throw std::runtime_error("ssh-keygen failed: " + generated.standardError);
    }
    // These settings only choose how to sign. A tag is signed when the command or tag.gpgSign asks
    // for it.
    repository.git({"config", "gpg.format", "ssh"});
    repository.git({"config", "user.signingKey", key.string()});
}

std::string readFile(const std::filesystem::path& path) {
    // A file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The size is passed explicitly, so zero bytes are written too.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace vandrel::tag_testing
