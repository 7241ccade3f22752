#include "TestSupport/RunGit.hpp"
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"

#include <cctype>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace {

struct RedactionCase {
    std::string input;
    std::string redacted;
};

std::string redact(std::string_view text) {
    return SensitiveDataRedactor::redact(text);
}

void expectRedactions(const std::vector<RedactionCase>& cases) {
    for (const auto& testCase : cases) {
        EXPECT_EQ(redact(testCase.input), testCase.redacted) << "input: " << testCase.input;
    }
}

TEST(SensitiveDataRedactorTests, TextWithoutCredentialsComesBackUnchanged) {
    for (const std::string& text : std::vector<std::string>{
             std::string(),
             std::string(" \n\t\r\n  "),
             std::string("fatal: not a git repository (or any of the parent directories): .git\n"),
             std::string("error: failed to push some refs to 'https://example.com/org/repo.git'\n"
                         "hint: Updates were rejected because the remote contains work that you do\r\n"),
             std::string("Grüße, 世界 🎉\n  indented\tline\n\n"),
             std::string(
                 "To https://example.com/org/repo.git\n ! [rejected]        main -> main (fetch first)"),
             std::string("mail me at alice@example.com or visit example.com:8080"),
         }) {
        EXPECT_EQ(redact(text), text);
    }
}

TEST(SensitiveDataRedactorTests, HeaderLinesLoseTheirValueAndKeepEverythingElse) {
    expectRedactions({
        {"GET /x HTTP/1.1\n  Authorization: Bearer abc.def\nAccept: */*",
         "GET /x HTTP/1.1\n  Authorization: <redacted>\nAccept: */*"},
        {"PROXY-AUTHORIZATION: Basic dXNlcjpwYXNz", "PROXY-AUTHORIZATION: <redacted>"},
        {"x-auth-token:abc", "x-auth-token:<redacted>"},
        {"\tPrivate-Token :  glpat-123", "\tPrivate-Token :  <redacted>"},
        {"X-Api-Key: k1\nx-api-key: k2", "X-Api-Key: <redacted>\nx-api-key: <redacted>"},
        // Only white space may stand before the name on its line.
        {"> Authorization: Bearer abc", "> Authorization: Bearer abc"},
        {"Authorization-Extra: x", "Authorization-Extra: x"},
        // A carriage return and line feed stay behind the marker.
        {"Authorization: Basic abc\r\nHost: example.com\r\n",
         "Authorization: <redacted>\r\nHost: example.com\r\n"},
        // "\s*" after the colon crosses the line break, so the next line is taken as the value.
        {"Authorization:\nnext line\nlast", "Authorization:\n<redacted>\nlast"},
    });
}

TEST(SensitiveDataRedactorTests, UserInformationOfURLsIsReplaced) {
    expectRedactions({
        {"https://alice:s3cret@example.com/org/repo.git", "https://<redacted>@example.com/org/repo.git"},
        {"ssh://git@example.com/org/repo.git", "ssh://<redacted>@example.com/org/repo.git"},
        {"HTTP://bob@example.com:8443/x", "HTTP://<redacted>@example.com:8443/x"},
        {"https://example.com/org/repo.git", "https://example.com/org/repo.git"},
        {"fatal: unable to access 'https://user:tok@127.0.0.1:9/x/': Failed to connect",
         "fatal: unable to access 'https://<redacted>@127.0.0.1:9/x/': Failed to connect"},
    });
}

TEST(SensitiveDataRedactorTests, UserOfScpLikeAddressesIsReplaced) {
    expectRedactions({
        {"git@github.com:org/repo.git", "<redacted>@github.com:org/repo.git"},
        {"Cloning into 'x'...\ndeploy.user@git.example-host.com:team/app.git",
         "Cloning into 'x'...\n<redacted>@git.example-host.com:team/app.git"},
        // Without a colon behind the host it is no address.
        {"alice@example.com/path", "alice@example.com/path"},
    });
}

TEST(SensitiveDataRedactorTests, CredentialParametersLoseTheirValue) {
    expectRedactions({
        {"https://example.com/api?access_token=abc123&page=2",
         "https://example.com/api?access_token=<redacted>&page=2"},
        {"GET /x?API-KEY=k1&x=1", "GET /x?API-KEY=<redacted>&x=1"},
        {"refreshtoken=r&client_secret=s&token=t",
         "refreshtoken=<redacted>&client_secret=<redacted>&token=<redacted>"},
        // A name that merely ends in one of the names, behind a word character, is not matched...
        {"id_token=abc mytoken=def id2token=x", "id_token=abc mytoken=def id2token=x"},
        // ...but behind a "-" it is.
        {"id-token=abc", "id-token=<redacted>"},
        {"passwd=abc&x=1", "passwd=<redacted>&x=1"},
    });
}

TEST(SensitiveDataRedactorTests, PasswordParameterIsRewrittenByTheAssignmentRule) {
    // Step 4 replaces the value, step 6 then takes the rest up to the next white space.
    expectRedactions({
        {"https://example.com/login?user=bob&password=hunter2&next=/home done",
         "https://example.com/login?user=bob&password: <redacted> done"},
    });
}

TEST(SensitiveDataRedactorTests, OAuthTokensAreReplaced) {
    expectRedactions({
        {"using oauth2:ya29.a0AfH6 for fetch", "using oauth2:<redacted> for fetch"},
        {"OAuth2:abc", "OAuth2:<redacted>"},
        // As the user information of a URL, step 2 has already taken the whole of it.
        {"https://oauth2:glpat-xyz@gitlab.com/g/p.git", "https://<redacted>@gitlab.com/g/p.git"},
    });
}

TEST(SensitiveDataRedactorTests, AssignmentsOfPasswordsPassphrasesAndUserNamesAreReplaced) {
    expectRedactions({
        {"username: bob", "username: <redacted>"},
        {"Password = hunter2 next", "Password: <redacted> next"},
        {"passphrase=xyz", "passphrase: <redacted>"},
        {"USERNAME:alice", "USERNAME: <redacted>"},
        // Other words before the colon, or a separator without a value at the end, leave it alone.
        {"password for bob: hunter2", "password for bob: hunter2"},
        {"Enter username:", "Enter username:"},
        {"Enter password = ", "Enter password = "},
    });
}

TEST(SensitiveDataRedactorTests, EveryCredentialIsReplacedNotOnlyTheFirst) {
    expectRedactions({
        {"https://a:b@h1/x https://c:d@h2/y\ntoken=1&token=2\ngit@h3:p git@h4:q",
         "https://<redacted>@h1/x https://<redacted>@h2/y\ntoken=<redacted>&token=<redacted>\n"
         "<redacted>@h3:p <redacted>@h4:q"},
        {"Authorization: a\nAuthorization: b\n", "Authorization: <redacted>\nAuthorization: <redacted>\n"},
    });
}

// Texts that pass through redaction again each time a record is loaded and saved.
std::vector<std::string> idempotenceInputs() {
    return {
        "",
        "plain text\n",
        // The output of each rule, and the inputs that made it.
        "  Authorization: Bearer abc\nnext",
        "  Authorization: <redacted>\nnext",
        "Authorization:",
        "Authorization: \r\n",
        "Authorization:\n\nvalue",
        "https://alice:s3cret@example.com/org/repo.git",
        "https://<redacted>@example.com/org/repo.git",
        "ssh://git@example.com:22/org/repo.git",
        "ssh://<redacted>@example.com:22/org/repo.git",
        "https://user:secret@127.0.0.1:9/x",
        "https://<redacted>@127.0.0.1:9/x",
        "git@github.com:org/repo.git",
        "<redacted>@github.com:org/repo.git",
        "x<redacted>@github.com:org/repo.git",
        "a>b@host:path",
        "u@h:v@h2:x",
        "access_token=abc&page=2",
        "access_token=<redacted>&page=2",
        "password=hunter2&x=1",
        "password: <redacted>",
        "passwd=<redacted>",
        "oauth2:ya29.abc",
        "oauth2:<redacted>",
        "username = bob",
        "username: <redacted>",
        "<redacted>",
        "<<redacted>@github.com:org/repo.git",
        // A later rule making text for an earlier one.
        "me@password=x",
        "me@password: <redacted>",
        "https://token=a/b&c@host/x",
        "user@oauth2:tok",
        "fatal: unable to access 'https://user:secret@127.0.0.1:9/x/': Failed to connect to 127.0.0.1 port 9",
    };
}

TEST(SensitiveDataRedactorTests, RedactingRedactedTextChangesNothing) {
    for (const std::string& input : idempotenceInputs()) {
        const std::string once = redact(input);
        EXPECT_EQ(redact(once), once) << "input: " << input;
    }
}

TEST(SensitiveDataRedactorTests, ScpLikeAddressDoesNotGrowWhenRedactedRepeatedly) {
    std::string text = "fatal: could not read from git@github.com:org/repo.git";
    for (int round = 0; round < 5; ++round) {
        text = redact(text);
    }
    EXPECT_EQ(text, "fatal: could not read from <redacted>@github.com:org/repo.git");
    EXPECT_EQ(redact("ssh://git@example.com:22/x"), "ssh://<redacted>@example.com:22/x");
}

TEST(SensitiveDataRedactorTests, TextThatOnePassLeavesUnsettledIsRedactedToAFixedPoint) {
    // Step 6 makes "me@password:", which step 3 reads as an scp-like address.
    EXPECT_EQ(redact("me@password=x"), "<redacted>@password: <redacted>");
    // Step 4 removes the "/" that kept step 2 from reading user information.
    EXPECT_EQ(redact("https://token=a/b&c@host/x"), "https://<redacted>@host/x");
}

TEST(SensitiveDataRedactorTests, RandomMixturesOfCredentialPiecesAreRedactedToAFixedPoint) {
    const std::vector<std::string> pieces = {
        "https://",  "ssh://",
        "http://",   "@",
        "@",         ":",
        ":",         "/",
        " ",         "\n",
        "\r\n",      "\t",
        "&",         "=",
        "=",         "token",
        "password",  "passwd",
        "username",  "passphrase",
        "oauth2:",   "Authorization",
        "X-Api-Key", "<redacted>",
        "<",         ">",
        "a",         "host",
        "h.x",       "-",
        "_",         "api_key",
        "é",         "9",
    };
    std::mt19937 random(20240611);
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int piece = 0; piece < count; ++piece) {
            text += pieces[random() % pieces.size()];
        }
        const std::string once = redact(text);
        ASSERT_EQ(redact(once), once) << "input: " << text;
    }
}

// About a megabyte of Git error output: progress, remote messages, URLs, addresses, headers of a
// verbose HTTP trace and one very long line.
struct LongOutput {
    std::string raw;
    std::string redacted;
};

LongOutput longGitErrorOutput() {
    const std::string block =
        "remote: Enumerating objects: 1532, done.\r\n"
        "remote: Counting objects: 100% (1532/1532), done.\n"
        "fatal: unable to access 'https://builder:ghp_secret123@example.com:8443/org/repo.git/': "
        "The requested URL returned error: 403\n"
        "ERROR: Repository not found. git@github.com:org/missing.git\n"
        "\n"
        "> GET /org/repo.git/info/refs?service=git-upload-pack HTTP/1.1\n"
        "    Authorization: Basic YnVpbGRlcjpnaHBfc2VjcmV0MTIz\n"
        "< HTTP/1.1 401 Unauthorized\n"
        "hint: see https://example.com/help?access_token=abc&lang=en\n";
    const std::string redactedBlock =
        "remote: Enumerating objects: 1532, done.\r\n"
        "remote: Counting objects: 100% (1532/1532), done.\n"
        "fatal: unable to access 'https://<redacted>@example.com:8443/org/repo.git/': "
        "The requested URL returned error: 403\n"
        "ERROR: Repository not found. <redacted>@github.com:org/missing.git\n"
        "\n"
        "> GET /org/repo.git/info/refs?service=git-upload-pack HTTP/1.1\n"
        "    Authorization: <redacted>\n"
        "< HTTP/1.1 401 Unauthorized\n"
        "hint: see https://example.com/help?access_token=<redacted>&lang=en\n";
    LongOutput output;
    while (output.raw.size() < 900'000) {
        output.raw += block;
        output.redacted += redactedBlock;
    }
    const std::string longLine =
        "error: " + std::string(150'000, 'x') + " token=" + std::string(50'000, 'y') + "\n";
    output.raw += longLine;
    output.redacted += "error: " + std::string(150'000, 'x') + " token=<redacted>\n";
    return output;
}

TEST(SensitiveDataRedactorTests, MegabyteOfGitErrorOutputIsRedactedAndStaysRedacted) {
    const LongOutput output = longGitErrorOutput();
    ASSERT_GT(output.raw.size(), 1'000'000U);
    const std::string once = redact(output.raw);
    EXPECT_TRUE(once == output.redacted) << "the redaction of the long output differs";
    EXPECT_EQ(once.find("secret"), std::string::npos);
    EXPECT_TRUE(redact(once) == once) << "redacting the long output again changed it";
}

TEST(SensitiveDataRedactorTests, ManyThreadsRedactAtOnce) {
    std::vector<std::thread> threads;
    std::vector<int> failures(6, 0);
    for (std::size_t thread = 0; thread < failures.size(); ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 100; ++round) {
                const std::string suffix = std::to_string(thread) + "-" + std::to_string(round);
                if (redact("https://u:p" + suffix + "@h/x git@h:x" + suffix) !=
                    "https://<redacted>@h/x <redacted>@h:x" + suffix) {
                    ++failures[thread];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const int count : failures) {
        EXPECT_EQ(count, 0);
    }
}

// The environment of a test git: isolated from the developer's configuration, never prompting, and
// without proxy settings, so that the connection goes to the loopback address and nowhere else.
std::vector<std::string> loopbackGitEnvironment(const testing::GitSandbox& sandbox, bool traceCommands) {
    std::vector<std::string> environment;
    for (std::string& entry : testing::isolatedGitEnvironment(sandbox)) {
        const std::string name = entry.substr(0, entry.find('='));
        std::string lowered;
        for (const char character : name) {
            lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(character))));
        }
        if (lowered.ends_with("_proxy")) {
            continue;
        }
        environment.push_back(std::move(entry));
    }
    environment.emplace_back("GIT_TERMINAL_PROMPT=0");
    environment.emplace_back("NO_PROXY=*");
    if (traceCommands) {
        // The trace prints every command line, credentials included.
        environment.emplace_back("GIT_TRACE=1");
    }
    return environment;
}

testing::ProcessResult failingLsRemote(bool traceCommands) {
    const testing::TemporaryFolder folder("vandrel-redaction");
    const testing::GitSandbox sandbox{folder.path()};
    testing::prepareGitSandbox(sandbox);
    // Port 9 (discard) on the loopback address refuses the connection at once.
    return testing::runProcess({"git", "ls-remote", "https://user:secret@127.0.0.1:9/x"}, folder.path(),
                               loopbackGitEnvironment(sandbox, traceCommands));
}

TEST(SensitiveDataRedactorTests, ErrorOutputOfAFailingLsRemoteHoldsNoPassword) {
    const testing::ProcessResult result = failingLsRemote(false);
    ASSERT_FALSE(result.succeeded()) << result.standardError;
    ASSERT_FALSE(result.standardError.empty());
    const std::string redacted = redact(result.standardError);
    EXPECT_EQ(redacted.find("secret"), std::string::npos) << redacted;
    EXPECT_EQ(redact(redacted), redacted);
}

TEST(SensitiveDataRedactorTests, TracedErrorOutputOfAFailingLsRemoteHoldsNoPassword) {
    const testing::ProcessResult result = failingLsRemote(true);
    ASSERT_FALSE(result.succeeded()) << result.standardError;
    // The trace does show the password, so the redaction has something to remove.
    ASSERT_NE(result.standardError.find("user:secret@127.0.0.1"), std::string::npos) << result.standardError;
    const std::string redacted = redact(result.standardError);
    EXPECT_EQ(redacted.find("secret"), std::string::npos) << redacted;
    EXPECT_NE(redacted.find("https://<redacted>@127.0.0.1:9/x"), std::string::npos) << redacted;
    EXPECT_EQ(redact(redacted), redacted);
}

} // namespace
} // namespace vandrel
