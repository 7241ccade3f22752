#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"

#include <cstddef>
#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace remote_address_display_tests {

const std::string hidden(RemoteAddressDisplay::hiddenAddressText);

struct DisplayCase {
    std::string address;
    std::string shown;
};

template <std::size_t N>
void expectShown(const DisplayCase (&cases)[N]) {
    for (const DisplayCase& testCase : cases) {
        EXPECT_EQ(RemoteAddressDisplay::displayText(testCase.address), testCase.shown) << testCase.address;
    }
}

TEST(RemoteAddressDisplayTests, HidesAnyAddressWithAControlOrFormatCharacter) {
    expectShown({
        {"https://example.com/team/app.git\n", hidden},
        {"https://exa\rmple.com/app.git", hidden},
        {"git@example.com:team/app.git\t", hidden},
        {"/srv/git/app\x01.git", hidden},
        {"origin\x7F", hidden},
        {"https://example.com/a\u200Bb.git", hidden},
        {"git@example.com:team/\u202Eppa.git", hidden},
        {"origin\u0085", hidden},
    });
}

TEST(RemoteAddressDisplayTests, ShowsLocalPathsWholeAndUnredacted) {
    expectShown({
        {"/srv/git/app.git", "/srv/git/app.git"},
        {"./relative/app.git", "./relative/app.git"},
        {"../up/app.git", "../up/app.git"},
        {"~/repos/app.git", "~/repos/app.git"},
        {"/srv/token=hunter2/user@host:x", "/srv/token=hunter2/user@host:x"},
    });
}

TEST(RemoteAddressDisplayTests, URLsKeepSchemeHostPortAndPathOnly) {
    expectShown({
        {"https://user:secret@example.com:8443/team/app.git?token=abc&x=1#top",
         "https://example.com:8443/team/app.git"},
        {"http://user@example.com/app.git", "http://example.com/app.git"},
        {"https://example.com", "https://example.com"},
        {"https://example.com/app.git#main", "https://example.com/app.git"},
        {"git://example.com/app.git", "git://example.com/app.git"},
        {"ftps://mirror.example.com:990/app.git", "ftps://mirror.example.com:990/app.git"},
        {"https://[2001:db8::1]:8080/app.git", "https://[2001:db8::1]:8080/app.git"},
        {"https://example.com/team%20a/app.git", "https://example.com/team%20a/app.git"},
        // The scheme is compared without letter case and shown as written.
        {"HTTPS://Example.com/App.git", "HTTPS://Example.com/App.git"},
        {"file:///srv/git/app.git", "file:///srv/git/app.git"},
        {"file://localhost/srv/git/app.git", "file://localhost/srv/git/app.git"},
    });
}

TEST(RemoteAddressDisplayTests, SSHURLsKeepAPlainUserPutBackAfterRedaction) {
    expectShown({
        {"ssh://git@example.com/team/app.git", "ssh://git@example.com/team/app.git"},
        {"ssh://git:secret@example.com:2222/team/app.git", "ssh://git@example.com:2222/team/app.git"},
        {"SSH://deploy.bot$1@example.com/app.git", "SSH://deploy.bot$1@example.com/app.git"},
        {"ssh://example.com/app.git", "ssh://example.com/app.git"},
        // A user that does not look like an account name is left out.
        {"ssh://us+er@example.com/app.git", "ssh://example.com/app.git"},
        {"ssh://a%40b@example.com/app.git", "ssh://example.com/app.git"},
        {"ssh://:secret@example.com/app.git", "ssh://example.com/app.git"},
        {"ssh://%C3%A9@example.com/app.git", "ssh://example.com/app.git"},
    });
}

TEST(RemoteAddressDisplayTests, HidesURLsWithoutHostOfAnotherSchemeOrThatDoNotParse) {
    expectShown({
        {"https:///team/app.git", hidden},
        {"http:///app.git", hidden},
        {"ssh://git@/app.git", hidden},
        {"git:///app.git", hidden},
        {"ftp:///app.git", hidden},
        {"ftps:///app.git", hidden},
        {"svn://example.com/app", hidden},
        {"ext::ssh://example.com/app", hidden},
        {"https://exa mple.com/app.git", hidden},
        {"https://example.com/caf\u00e9.git", hidden},
        {"https://a@b@example.com/app.git", hidden},
        {"https://example.com:99999/app.git", hidden},
        {"://example.com/app.git", hidden},
        {"1https://example.com/app.git", hidden},
    });
}

TEST(RemoteAddressDisplayTests, ScpLikeAddressesShowUserHostAndPath) {
    expectShown({
        {"git@example.com:team/app.git", "git@example.com:team/app.git"},
        {"example.com:team/app.git", "example.com:team/app.git"},
        {"deploy$1@example.com:/srv/app.git", "deploy$1@example.com:/srv/app.git"},
        {"git@[::1]:app.git", "git@[::1]:app.git"},
        {"[fe80::1%en0]:app.git", "[fe80::1%en0]:app.git"},
        {"git@[fe80::1%eth0.2]:team/app.git", "git@[fe80::1%eth0.2]:team/app.git"},
        // "@" alone, or "@" and ":" only past the first "/", do not hide the address; the redactor
        // still takes what looks like a user in front of a host.
        {"host:team@corp/app.git", "host:team@corp/app.git"},
        {"host:team/a@b:c.git", "host:team/<redacted>@b:c.git"},
    });
}

TEST(RemoteAddressDisplayTests, HidesScpLikeAddressesOutsideThePattern) {
    expectShown({
        {"example.com:", hidden},
        {"example.com::team/app.git", hidden},
        {"ext::sh -c touch% /tmp/x", hidden},
        {"us+er@example.com:app.git", hidden},
        {"user@exa+mple.com:app.git", hidden},
        {"user@@example.com:app.git", hidden},
        {"git@[::1%]:app.git", hidden},
        {"git@[g::1]:app.git", hidden},
        {"caf\u00e9@example.com:app.git", hidden},
        // A credential-like first path segment.
        {"example.com:token:secret@host/app.git", hidden},
        {"example.com:a@b:c", hidden},
        // ICU's "$" also matches before a final line separator; the whole text must match.
        {"example.com:app.git\u2028", hidden},
        {"example.com:app\u2028.git", hidden},
    });
}

TEST(RemoteAddressDisplayTests, NamesAndRelativePathsAreRedactedOnly) {
    expectShown({
        {"origin", "origin"},
        {"repos/app.git", "repos/app.git"},
        {"repos/sub:dir/app.git", "repos/sub:dir/app.git"},
        {"", ""},
    });
}

TEST(RemoteAddressDisplayTests, RedactsCredentialsLeftInTheShownParts) {
    const std::string addresses[] = {
        "https://example.com/token=hunter2/app.git",
        "ssh://git@example.com/password=hunter2",
        "example.com:access_token=hunter2/app.git",
        "git@example.com:team/password=hunter2",
        "repos/password=hunter2",
        "team/oauth2:hunter2",
    };
    for (const std::string& address : addresses) {
        const std::string shown = RemoteAddressDisplay::displayText(address);
        EXPECT_EQ(shown.find("hunter2"), std::string::npos) << address << " -> " << shown;
        EXPECT_NE(shown.find("<redacted>"), std::string::npos) << address << " -> " << shown;
    }
    // The user of an SSH URL or an scp-like address survives the redactor's rule for users before a host.
    EXPECT_EQ(RemoteAddressDisplay::displayText("ssh://git@example.com/password=hunter2").substr(0, 22),
              "ssh://git@example.com/");
    EXPECT_EQ(RemoteAddressDisplay::displayText("git@example.com:team/password=hunter2").substr(0, 21),
              "git@example.com:team/");
}

} // namespace remote_address_display_tests
} // namespace vandrel
