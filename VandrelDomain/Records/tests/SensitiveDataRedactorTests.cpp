#include "TestSupport/RunGit.hpp"
#include "TestSupport/RunProcess.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"
#include "VandrelPlatform/RegularExpression.hpp"

#include <array>
#include <cctype>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vandrel {
namespace sensitive_data_redactor_tests {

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

std::string repeated(std::string_view unit, std::size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t index = 0; index < count; ++index) {
        text += unit;
    }
    return text;
}

// The six regular-expression rules that the scans implement, applied once each, in order. Slow on long
// runs of blank lines or word pieces, so only for short texts. One change from the plain patterns: the
// scp-like user part stops at ">", without which the rule wraps an earlier "<redacted>" in one more "<"
// ("https://<redacted>@host:8443/" would become "https://<<redacted>@host:8443/").
std::string redactWithReferenceRules(std::string_view text) {
    static const std::array<std::pair<RegularExpression, std::string_view>, 6> rules = {{
        {RegularExpression(
             R"((?im)^(\s*(?:authorization|proxy-authorization|x-auth-token|private-token|x-api-key)\s*:\s*).*$)"),
         "$1<redacted>"},
        {RegularExpression(R"((?i)\b((?:https?|ssh)://)[^/@\s]+@)"), "$1<redacted>@"},
        {RegularExpression(R"((?i)\b[^/\s:@>]+@([a-z0-9.-]+:))"), "<redacted>@$1"},
        {RegularExpression(
             R"((?i)\b(access[_-]?token|refresh[_-]?token|token|password|passwd|api[_-]?key|client[_-]?secret)=([^&\s]+))"),
         "$1=<redacted>"},
        {RegularExpression(R"((?i)\b(oauth2:)[^\s]+)"), "$1<redacted>"},
        {RegularExpression(R"((?i)\b(password|passphrase|username)\s*[:=]\s*[^\s]+)"), "$1: <redacted>"},
    }};
    std::string result(text);
    for (const auto& [pattern, replacementTemplate] : rules) {
        result = pattern.replacingAllMatches(result, replacementTemplate);
    }
    return result;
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
             std::string("-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n"),
             std::string("ill-formed \xff\xfe bytes stay \xc3 as they are\n"),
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
        {"Authorization-Extra: x", "Authorization-Extra: x"},
        // A carriage return and line feed stay behind the marker.
        {"Authorization: Basic abc\r\nHost: example.com\r\n",
         "Authorization: <redacted>\r\nHost: example.com\r\n"},
        // White space after the colon crosses the line break, so the next line is taken as the value.
        {"Authorization:\nnext line\nlast", "Authorization:\n<redacted>\nlast"},
        // The value ends at any line terminator: vertical tab, form feed, U+2028.
        {"Authorization: a\vb", "Authorization: <redacted>\vb"},
        {"Authorization: a\xe2\x80\xa8"
         "b",
         "Authorization: <redacted>\xe2\x80\xa8"
         "b"},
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
        // An opening quote is no part of the user.
        {"fatal: 'git@github.com:org/missing.git' does not appear to be a git repository",
         "fatal: '<redacted>@github.com:org/missing.git' does not appear to be a git repository"},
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
        {"id-token=abc", "id-token=<redacted>"},
        {"passwd=abc&x=1", "passwd=<redacted>&x=1"},
        // An empty value is left alone.
        {"token=&x=1", "token=&x=1"},
    });
}

TEST(SensitiveDataRedactorTests, PasswordParameterIsRewrittenByTheAssignmentRule) {
    // The parameter's value goes first, then the assignment takes the rest up to the next white space.
    expectRedactions({
        {"https://example.com/login?user=bob&password=hunter2&next=/home done",
         "https://example.com/login?user=bob&password: <redacted> done"},
    });
}

TEST(SensitiveDataRedactorTests, OAuthTokensAreReplaced) {
    expectRedactions({
        {"using oauth2:ya29.a0AfH6 for fetch", "using oauth2:<redacted> for fetch"},
        {"OAuth2:abc", "OAuth2:<redacted>"},
        // As the user information of a URL, the URL rule has already taken the whole of it.
        {"https://oauth2:glpat-xyz@gitlab.com/g/p.git", "https://<redacted>@gitlab.com/g/p.git"},
    });
}

TEST(SensitiveDataRedactorTests, AssignmentsOfPasswordsPassphrasesAndUserNamesAreReplaced) {
    expectRedactions({
        {"username: bob", "username: <redacted>"},
        {"Password = hunter2 next", "Password: <redacted> next"},
        {"passphrase=xyz", "passphrase: <redacted>"},
        {"USERNAME:alice", "USERNAME: <redacted>"},
        {"password:\n  hunter2 next", "password: <redacted> next"},
        // Other words before the colon, or a separator without a value at the end, leave it alone.
        {"password for bob: hunter2", "password for bob: hunter2"},
        {"Enter username:", "Enter username:"},
        {"Enter password = ", "Enter password = "},
        {"passwords: 3", "passwords: 3"},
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

// What Git and its servers print, in the forms that the leak mends below leave alone.
const std::vector<std::string>& realisticGitOutputs() {
    static const std::vector<std::string> outputs = {
        "Cloning into 'repo'...\nremote: Enumerating objects: 1532, done.\n"
        "remote: Counting objects: 100% (1532/1532), done.\n"
        "Receiving objects:  45% (690/1532)\rReceiving objects: 100% (1532/1532), 1.21 MiB | 3.40 MiB/s, "
        "done.\n"
        "Resolving deltas: 100% (803/803), done.\n",
        "fatal: unable to access 'https://alice:s3cret@git.example.com/org/repo.git/': The requested URL "
        "returned error: 403\n",
        "fatal: unable to access 'https://builder:tok@127.0.0.1:9/x/': Failed to connect to 127.0.0.1 port 9 "
        "after 0 ms: Couldn't connect to server\n",
        "git@github.com: Permission denied (publickey).\r\nfatal: Could not read from remote "
        "repository.\r\n\r\n"
        "Please make sure you have the correct access rights\r\nand the repository exists.\r\n",
        "To github.com:org/repo.git\n ! [rejected]        main -> main (fetch first)\n"
        "error: failed to push some refs to 'git@github.com:org/repo.git'\n"
        "hint: Updates were rejected because the remote contains work that you do\nhint: not have locally.\n",
        "To ssh://deploy@git.example.com:2222/srv/repo.git\n   1a2b3c4..5d6e7f8  main -> main\n",
        "remote: \nremote: To create a merge request for feature, visit:\nremote:   "
        "https://gitlab.example.com/group/project/-/merge_requests/"
        "new?merge_request%5Bsource_branch%5D=feature\n",
        "remote: Create a pull request for 'feature' on GitHub by visiting:\n"
        "remote:      https://github.com/org/repo/pull/new/feature\n",
        "fatal: could not read Username for 'https://github.com': terminal prompts disabled\n",
        "Password for 'https://alice@github.com': ",
        "fatal: repository 'https://example.com/missing.git/' not found\n",
        "warning: redirecting to https://example.com/org/repo.git/\n",
        "hint: see https://example.com/help?access_token=abc&lang=en\n",
        "error: RPC failed; HTTP 401 curl 22 The requested URL returned error: 401\n"
        "fatal: expected flush after ref listing\n",
        "12:00:00.000000 git.c:460               trace: built-in: git fetch origin\n"
        "12:00:00.000100 run-command.c:655       trace: run_command: GIT_DIR=.git git remote-https origin "
        "https://user:pw@example.com/org/repo.git\n",
        "> GET /org/repo.git/info/refs?service=git-upload-pack HTTP/1.1\n"
        "    Authorization: Basic YnVpbGRlcjpnaHBfc2VjcmV0MTIz\n< HTTP/1.1 401 Unauthorized\n",
        "Password = hunter2 next\nusername: bob\npassphrase=xyz",
        "using oauth2:ya29.a0AfH6 for fetch; https://oauth2:glpat-xyz@gitlab.com/g/p.git",
        "ssh: connect to host example.com port 22: Connection refused\n",
        "The authenticity of host 'example.com (203.0.113.5)' can't be established.\n"
        "ED25519 key fingerprint is SHA256:abcdEFGH1234ijklMNOP.\n",
        "CONFLICT (content): Merge conflict in README.md\n"
        "Automatic merge failed; fix conflicts and then commit the result.\n",
        "batch response: Authentication required: Authorization error: "
        "https://example.com/org/repo.git/info/lfs/objects/batch\n",
        "Klone nach 'repo'...\nfatal: Authentifizierung fehlgeschlagen für 'https://example.com/repo.git/'\n",
        "remote: 🎉 Merged! Grüße\n * branch            main       -> FETCH_HEAD\n",
        "error: Your local changes to the following files would be overwritten by checkout:\n\tsrc/main.c\n"
        "Please commit your changes or stash them before you switch branches.\nAborting\n",
        "https://example.com/login?user=bob&password=hunter2&next=/home done",
        "refreshtoken=r&client_secret=s&token=t&api-key=k&passwd=p",
    };
    return outputs;
}

TEST(SensitiveDataRedactorTests, MatchesTheReferenceRulesOnRealisticGitOutput) {
    for (const std::string& output : realisticGitOutputs()) {
        EXPECT_EQ(redact(output), redactWithReferenceRules(output)) << "input: " << output;
    }
}

// Each table below shows a credential that the reference rules let through.

TEST(SensitiveDataRedactorTests, CredentialHeadersAnywhereOnTheLineLoseTheirValue) {
    expectRedactions({
        {"> Authorization: Basic dXNlcjpzZWNyZXQ=", "> Authorization: <redacted>"},
        {"09:21:26.382303 http.c:676              => Send header: Authorization: Basic dXNlcjpzZWNyZXQ=\n"
         "09:21:26.382310 http.c:676              => Send header: Accept: */*\n",
         "09:21:26.382303 http.c:676              => Send header: Authorization: <redacted>\n"
         "09:21:26.382310 http.c:676              => Send header: Accept: */*\n"},
        {"=> Send header: Proxy-Authorization: Basic dXNlcjpzZWNyZXQ=",
         "=> Send header: Proxy-Authorization: <redacted>"},
        {"trace: built-in: git -c 'http.extraHeader=Authorization: Bearer sekrit' ls-remote origin",
         "trace: built-in: git -c 'http.extraHeader=Authorization: <redacted>"},
        {"> X-Api-Key: k1 and > Private-Token:t2", "> X-Api-Key: <redacted>"},
    });
}

TEST(SensitiveDataRedactorTests, CookieHeadersLoseTheirValue) {
    expectRedactions({
        {"Cookie: _session=abc123; theme=dark", "Cookie: <redacted>"},
        {"=> Send header: Cookie: _gitlab_session=abc123\n", "=> Send header: Cookie: <redacted>\n"},
        {"<= Recv header: Set-Cookie: _gitlab_session=abc123; path=/; HttpOnly\r\n<= Recv header: Vary: "
         "Accept",
         "<= Recv header: Set-Cookie: <redacted>\r\n<= Recv header: Vary: Accept"},
        {"error: cookie file 'x' could not be read", "error: cookie file 'x' could not be read"},
    });
}

TEST(SensitiveDataRedactorTests, UserInformationOfAnySchemeEndsAtTheLastAtSign) {
    expectRedactions({
        {"https://alice:p@ss@host/x", "https://<redacted>@host/x"},
        {"fatal: unable to access 'https://alice:p@ss@host:8443/': Failed",
         "fatal: unable to access 'https://<redacted>@host:8443/': Failed"},
        {"ftp://user:pw@ftp.example.com/pub", "ftp://<redacted>@ftp.example.com/pub"},
        {"ftps://user:pw@ftp.example.com:990/pub", "ftps://<redacted>@ftp.example.com:990/pub"},
        {"git+https://bot:pw@example.com/r.git svn+ssh://me@svn.example.com/r",
         "git+https://<redacted>@example.com/r.git svn+ssh://<redacted>@svn.example.com/r"},
        {"https://@host/x", "https://@host/x"},
    });
}

TEST(SensitiveDataRedactorTests, ParametersNamingATokenPasswordSecretOrKeyLoseTheirValue) {
    expectRedactions({
        {"https://gitlab.example.com/api/v4/projects?private_token=abc123&per_page=100",
         "https://gitlab.example.com/api/v4/projects?private_token=<redacted>&per_page=100"},
        {"id_token=abc mytoken=def id2token=x", "id_token=<redacted> mytoken=<redacted> id2token=<redacted>"},
        {"?X-Amz-Security-Token=t1&secret=s2&sshkey=k3&user[password]=p4 end",
         "?X-Amz-Security-Token=<redacted>&secret=<redacted>&sshkey=<redacted>&user[password]=<redacted> "
         "end"},
        {"credential.helper=store remote.origin.url=x", "credential.helper=store remote.origin.url=x"},
    });
}

TEST(SensitiveDataRedactorTests, QuotedValuesAreReplacedUpToTheirClosingQuote) {
    expectRedactions({
        {"password = \"hunter 2\"", "password: <redacted>"},
        {"password: 'hunter 2' next", "password: <redacted> next"},
        {"username=\"John Smith\" logged in", "username: <redacted> logged in"},
        {"passphrase: \"correct horse battery staple\"\nnext line", "passphrase: <redacted>\nnext line"},
        {"token=\"abc def\"&x=1", "token=<redacted>&x=1"},
        {"password=\"a b\"", "password: <redacted>"},
        // Without a closing quote the value runs to the end of its line.
        {"password: \"abc def\nnext", "password: <redacted>\nnext"},
    });
}

TEST(SensitiveDataRedactorTests, WellKnownTokenShapesAreReplaced) {
    expectRedactions({
        {"remote: ghp_16C7e42F292c6912E7710c838347Ae178B4a rejected", "remote: ghp_<redacted> rejected"},
        {"gho_abc ghu_def ghs_ghi ghr_jkl", "gho_<redacted> ghu_<redacted> ghs_<redacted> ghr_<redacted>"},
        {"github_pat_11ABCDEFG0123456789_abcdefghijklmnopqrstuvwxyzABCDEF.", "github_pat_<redacted>."},
        {"git push with glpat-xxxxxxxxxxxxxxxxxxxx failed", "git push with glpat-<redacted> failed"},
        {"Authorization: token ghp_abc", "Authorization: <redacted>"},
        // A bare prefix, or one inside a longer word, is no token.
        {"ghp_ tokens start with ghp_", "ghp_ tokens start with ghp_"},
        {"myghp_abc", "myghp_abc"},
    });
}

TEST(SensitiveDataRedactorTests, PrivateKeyBlocksAreReplaced) {
    expectRedactions({
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\nabcdEFGH==\n-----END RSA PRIVATE KEY-----\n",
         "-----BEGIN RSA PRIVATE KEY-----\n<redacted>\n-----END RSA PRIVATE KEY-----\n"},
        {"key:\r\n-----BEGIN OPENSSH PRIVATE KEY-----\r\nb3BlbnNzaC1rZXktdjEAAAAA\r\n"
         "-----END OPENSSH PRIVATE KEY-----\r\nok",
         "key:\r\n-----BEGIN OPENSSH PRIVATE KEY-----\r\n<redacted>\r\n-----END OPENSSH PRIVATE "
         "KEY-----\r\nok"},
        {"-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF\n-----END PGP PRIVATE KEY BLOCK-----",
         "-----BEGIN PGP PRIVATE KEY BLOCK-----\n<redacted>\n-----END PGP PRIVATE KEY BLOCK-----"},
        {"remote: -----BEGIN ENCRYPTED PRIVATE KEY-----\nremote: MIIFHzBJBgkq\n"
         "remote: -----END ENCRYPTED PRIVATE KEY-----\nremote: done",
         "remote: -----BEGIN ENCRYPTED PRIVATE KEY-----\n<redacted>-----END ENCRYPTED PRIVATE KEY-----\n"
         "remote: done"},
        // A block that never ends loses everything behind its first line.
        {"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkq\nhkiG9w0BAQEFAASC\n",
         "-----BEGIN PRIVATE KEY-----\n<redacted>\n"},
        {"-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0C\n-----END PUBLIC KEY-----",
         "-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0C\n-----END PUBLIC KEY-----"},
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
        "password = \"hunter 2\"",
        "ghp_abc github_pat_<redacted>",
        "-----BEGIN RSA PRIVATE KEY-----\n<redacted>",
        "-----BEGIN RSA PRIVATE KEY-----\n-----END RSA PRIVATE KEY-----",
        "-----BEGIN RSA PRIVATE KEY-----<redacted>-----END RSA PRIVATE KEY-----",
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
    // The assignment rule makes "me@password:", which reads as an scp-like address.
    EXPECT_EQ(redact("me@password=x"), "<redacted>@password: <redacted>");
    // The parameter rule removes the "/" that kept the URL rule from reading user information.
    EXPECT_EQ(redact("https://token=a/b&c@host/x"), "https://<redacted>@host/x");
}

TEST(SensitiveDataRedactorTests, RandomMixturesOfCredentialPiecesAreRedactedToAFixedPoint) {
    const std::vector<std::string> pieces = {
        "https://",
        "ssh://",
        "ftp://",
        "://",
        "@",
        "@",
        ":",
        ":",
        "/",
        " ",
        "\n",
        "\r\n",
        "\t",
        "\v",
        "\xe2\x80\xa8",
        "&",
        "=",
        "=",
        "\"",
        "'",
        "token",
        "private_token",
        "secret",
        "key",
        "password",
        "passwd",
        "username",
        "passphrase",
        "oauth2:",
        "Authorization",
        "X-Api-Key",
        "Set-Cookie",
        "> ",
        "<redacted>",
        "<",
        ">",
        "a",
        "host",
        "h.x",
        "-",
        "_",
        "api_key",
        "ghp_",
        "glpat-",
        "github_pat_",
        "-----BEGIN RSA PRIVATE KEY-----",
        "-----END RSA PRIVATE KEY-----",
        "é",
        "\xc5\xbf",
        "\xe2\x84\xaa",
        "9",
    };
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 16);
        for (int piece = 0; piece < count; ++piece) {
            text += pieces[random() % pieces.size()];
        }
        const std::string once = redact(text);
        ASSERT_EQ(redact(once), once) << "input: " << text;
    }
}

// Shapes that a chatty or hostile server can send in bulk; each used to take the pattern engine minutes.
TEST(SensitiveDataRedactorTests, LongRunsOfBlankLinesAndWordPiecesAreRedacted) {
    constexpr std::size_t size = 200'000;
    for (const std::string& unchanged : {
             repeated("\n", size),
             repeated(" \n", size / 2),
             repeated("a.b-c_d", size / 7),
             "remote: " + repeated("a.b-c_d ", size / 8),
             "https://" + repeated("a", size),
             repeated("Authorization", size / 13),
         }) {
        EXPECT_TRUE(redact(unchanged) == unchanged) << "input begins: " << unchanged.substr(0, 40);
    }
    EXPECT_EQ(redact(repeated("password=", size / 9)), "password: <redacted>");
    // Each header takes the next line as its value.
    EXPECT_EQ(redact(repeated("Authorization: \n", size / 16)),
              repeated("Authorization: \n<redacted>\n", size / 32));
}

// About 900 kilobytes of Git error output: progress, remote messages, URLs, addresses, headers of a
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
    while (output.raw.size() < 700'000) {
        output.raw += block;
        output.redacted += redactedBlock;
    }
    const std::string longLine =
        "error: " + std::string(150'000, 'x') + " token=" + std::string(50'000, 'y') + "\n";
    output.raw += longLine;
    output.redacted += "error: " + std::string(150'000, 'x') + " token=<redacted>\n";
    return output;
}

TEST(SensitiveDataRedactorTests, LongGitErrorOutputIsRedactedAndStaysRedacted) {
    const LongOutput output = longGitErrorOutput();
    ASSERT_GT(output.raw.size(), 900'000U);
    ASSERT_LE(output.raw.size(), SensitiveDataRedactor::maximumTextLength);
    const std::string once = redact(output.raw);
    EXPECT_TRUE(once == output.redacted) << "the redaction of the long output differs";
    EXPECT_EQ(once.find("secret"), std::string::npos);
    EXPECT_TRUE(redact(once) == once) << "redacting the long output again changed it";
}

// Filler lines up to about `size` bytes, each with a credential of its own.
std::string credentialLines(std::size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line) {
        text += "line " + std::to_string(line) + " https://u:secret" + std::to_string(line) + "@h/x\n";
    }
    return text;
}

void expectWithinBoundAndSettled(const std::string& redacted) {
    EXPECT_LE(redacted.size(), SensitiveDataRedactor::maximumTextLength);
    EXPECT_TRUE(redact(redacted) == redacted) << "redacting the result again changed it";
}

TEST(SensitiveDataRedactorTests, TextBeyondTheBoundKeepsItsLeadingLinesAndWithholdsTheRest) {
    const std::string text = credentialLines(SensitiveDataRedactor::maximumTextLength + 100'000) +
                             "fatal: https://u:tail-secret@h/x\n";
    const std::string redacted = redact(text);
    expectWithinBoundAndSettled(redacted);
    EXPECT_TRUE(redacted.starts_with("line 0 https://<redacted>@h/x\nline 1 https://<redacted>@h/x\n"));
    EXPECT_TRUE(redacted.ends_with("@h/x\n<redacted>")) << redacted.substr(redacted.size() - 60);
    EXPECT_GT(redacted.size(), SensitiveDataRedactor::maximumTextLength / 10 * 8);
    EXPECT_EQ(redacted.find("secret"), std::string::npos);
}

TEST(SensitiveDataRedactorTests, PrivateKeyCutByTheBoundLeavesNoKeyMaterial) {
    std::string text = credentialLines(SensitiveDataRedactor::maximumTextLength - 1'000);
    text += "-----BEGIN RSA PRIVATE KEY-----\n";
    while (text.size() < SensitiveDataRedactor::maximumTextLength + 5'000) {
        text += "KEYMATERIALKEYMATERIALKEYMATERIALKEYMATERIALKEYMATERIAL\n";
    }
    text += "-----END RSA PRIVATE KEY-----\n";
    const std::string redacted = redact(text);
    expectWithinBoundAndSettled(redacted);
    EXPECT_EQ(redacted.find("KEYMATERIAL"), std::string::npos);
    EXPECT_TRUE(redacted.ends_with("-----BEGIN RSA PRIVATE KEY-----\n<redacted>"));
}

TEST(SensitiveDataRedactorTests, TextWhoseRedactionOutgrowsTheBoundIsCutToFitIt) {
    // Each line grows from 6 to 15 bytes.
    const std::string text = repeated("a@h:x\n", SensitiveDataRedactor::maximumTextLength / 6);
    const std::string redacted = redact(text);
    expectWithinBoundAndSettled(redacted);
    EXPECT_TRUE(redacted.starts_with("<redacted>@h:x\n<redacted>@h:x\n"));
    EXPECT_TRUE(redacted.ends_with("<redacted>@h:x\n<redacted>"));
}

TEST(SensitiveDataRedactorTests, SingleLineBeyondTheBoundIsWithheldWhole) {
    const std::string text = "token=" + std::string(SensitiveDataRedactor::maximumTextLength, 'y');
    EXPECT_EQ(redact(text), "<redacted>");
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

// Git removes the user information from the address in its own message, but keeps the query.
constexpr std::string_view unreachableRemote = "https://user:secret@127.0.0.1:9/x?private_token=tok3n";

testing::ProcessResult failingLsRemote(bool traceCommands) {
    const testing::TemporaryFolder folder("vandrel-redaction");
    const testing::GitSandbox sandbox{folder.path()};
    testing::prepareGitSandbox(sandbox);
    // Port 9 (discard) on the loopback address refuses the connection at once.
    return testing::runProcess({"git", "ls-remote", std::string(unreachableRemote)}, folder.path(),
                               loopbackGitEnvironment(sandbox, traceCommands));
}

TEST(SensitiveDataRedactorTests, ErrorOutputOfAFailingLsRemoteHoldsNoCredential) {
    const testing::ProcessResult result = failingLsRemote(false);
    ASSERT_FALSE(result.succeeded()) << result.standardError;
    // Git's own message still carries the token, so the redaction has something to remove.
    ASSERT_NE(result.standardError.find("private_token=tok3n"), std::string::npos) << result.standardError;
    const std::string redacted = redact(result.standardError);
    EXPECT_EQ(redacted.find("tok3n"), std::string::npos) << redacted;
    EXPECT_NE(redacted.find("?private_token=<redacted>"), std::string::npos) << redacted;
    EXPECT_EQ(redact(redacted), redacted);
}

TEST(SensitiveDataRedactorTests, TracedErrorOutputOfAFailingLsRemoteHoldsNoCredential) {
    const testing::ProcessResult result = failingLsRemote(true);
    ASSERT_FALSE(result.succeeded()) << result.standardError;
    // The trace does show the password, so the redaction has something to remove.
    ASSERT_NE(result.standardError.find("user:secret@127.0.0.1"), std::string::npos) << result.standardError;
    const std::string redacted = redact(result.standardError);
    EXPECT_EQ(redacted.find("secret"), std::string::npos) << redacted;
    EXPECT_EQ(redacted.find("tok3n"), std::string::npos) << redacted;
    EXPECT_NE(redacted.find("https://<redacted>@127.0.0.1:9/x"), std::string::npos) << redacted;
    EXPECT_EQ(redact(redacted), redacted);
}

} // namespace sensitive_data_redactor_tests
} // namespace vandrel
