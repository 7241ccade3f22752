#include "VandrelPlatform/URLComponents.hpp"

#include <gtest/gtest.h>
#include <string>

namespace vandrel {
namespace url_components_tests {

TEST(URLComponentsTests, SplitsAbsoluteURLsIntoTheirParts) {
    const struct {
        std::string text;
        URLComponents expected;
    } cases[] = {
        {"https://github.com/acme/widgets.git",
         {"https", std::nullopt, "github.com", std::nullopt, "/acme/widgets.git", std::nullopt,
          std::nullopt}},
        {"ssh://git@ssh.github.com:443/acme/widgets",
         {"ssh", "git", "ssh.github.com", 443, "/acme/widgets", std::nullopt, std::nullopt}},
        {"HTTPS://user:pa%20ss@GitHub.COM:0080/a%2Fb?x=1&y=/?#frag/?",
         {"HTTPS", "user:pa%20ss", "GitHub.COM", 80, "/a%2Fb", "x=1&y=/?", "frag/?"}},
        {"http://example.com:/",
         {"http", std::nullopt, "example.com", std::nullopt, "/", std::nullopt, std::nullopt}},
        {"git://example.com",
         {"git", std::nullopt, "example.com", std::nullopt, "", std::nullopt, std::nullopt}},
        {"https://example.com/x?#", {"https", std::nullopt, "example.com", std::nullopt, "/x", "", ""}},
        {"file:///tmp/a", {"file", std::nullopt, "", std::nullopt, "/tmp/a", std::nullopt, std::nullopt}},
        {"mailto:ada@example.com",
         {"mailto", std::nullopt, std::nullopt, std::nullopt, "ada@example.com", std::nullopt, std::nullopt}},
        {"urn:isbn:0451450523",
         {"urn", std::nullopt, std::nullopt, std::nullopt, "isbn:0451450523", std::nullopt, std::nullopt}},
        {"a+b-c.d:", {"a+b-c.d", std::nullopt, std::nullopt, std::nullopt, "", std::nullopt, std::nullopt}},
        {"https://[::1]:8080/x", {"https", std::nullopt, "[::1]", 8080, "/x", std::nullopt, std::nullopt}},
        {"https://[2001:db8::7]/",
         {"https", std::nullopt, "[2001:db8::7]", std::nullopt, "/", std::nullopt, std::nullopt}},
        {"https://[1:2:3:4:5:6:7:8]/",
         {"https", std::nullopt, "[1:2:3:4:5:6:7:8]", std::nullopt, "/", std::nullopt, std::nullopt}},
        {"https://[::ffff:192.0.2.1]/",
         {"https", std::nullopt, "[::ffff:192.0.2.1]", std::nullopt, "/", std::nullopt, std::nullopt}},
        {"https://[v7.fe80::a+b]/",
         {"https", std::nullopt, "[v7.fe80::a+b]", std::nullopt, "/", std::nullopt, std::nullopt}},
        {"https://192.0.2.1:65535/",
         {"https", std::nullopt, "192.0.2.1", 65535, "/", std::nullopt, std::nullopt}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(URLComponents::parse(text), expected) << text;
    }
}

TEST(URLComponentsTests, RefusesTextsThatAreNoAbsoluteURL) {
    const std::string refused[] = {
        "",
        "github.com/acme",
        ":no-scheme",
        "1http://example.com",
        "ht tp://example.com",
        "git@github.com:acme/widgets.git",
        "https://example.com/a b",
        "https://example.com/a\n",
        "https://example.com/caf\xC3\xA9",
        "https://example.com/%",
        "https://example.com/%4",
        "https://example.com/%zz",
        "https://example.com/x?%G0",
        "https://example.com/x#a#b",
        "https://example.com/x|y",
        "https://a@b@example.com/",
        "https://exa mple.com/",
        "https://example.com:80a/",
        "https://example.com:65536/",
        "https://example.com:99999999999999999999/",
        "https://example.com:1:2/",
        "https://[::1/",
        "https://[::1]x/",
        "https://[1:2:3:4:5:6:7:8:9]/",
        "https://[1::2::3]/",
        "https://[12345::]/",
        "https://[::1.2.3]/",
        "https://[::01.2.3.4]/",
        "https://[::256.2.3.4]/",
        "https://[1:2:3:4:5:6:7]/",
        "https://[v.x]/",
        "https://[vq.x]/",
        "https://[v1.]/",
        "https://ex[ample.com/",
    };
    for (const auto& text : refused) {
        EXPECT_EQ(URLComponents::parse(text), std::nullopt) << text;
    }
}

TEST(URLComponentsTests, PathIsPercentDecodedToBytes) {
    const struct {
        std::string text;
        std::string decodedPath;
    } cases[] = {
        {"https://github.com/acme/w%69dgets", "/acme/widgets"},
        {"https://github.com/acme%2Fwidgets", "/acme/widgets"},
        {"https://github.com/a%20b/%E2%82%AC", "/a b/\xE2\x82\xAC"},
        {"https://github.com/%ff%00", std::string("/\xFF\0", 3)},
        {"https://github.com", ""},
    };
    for (const auto& [text, decodedPath] : cases) {
        const auto url = URLComponents::parse(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(url->percentDecodedPath(), decodedPath) << text;
    }
}

TEST(URLComponentsTests, PercentEncodingRoundTripsWithUpperCaseDigits) {
    const std::string_view unreserved = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
    const struct {
        std::string bytes;
        std::string encoded;
    } cases[] = {
        {"feature/login", "feature%2Flogin"},
        {"a~b.c_d-e", "a~b.c_d-e"},
        {"\xC3\xA9 %", "%C3%A9%20%25"},
        {std::string("\0\xFF", 2), "%00%FF"},
        {"", ""},
    };
    for (const auto& [bytes, encoded] : cases) {
        EXPECT_EQ(percentEncoded(bytes, unreserved), encoded) << encoded;
        EXPECT_EQ(percentDecoded(encoded), bytes) << encoded;
    }
    EXPECT_EQ(percentEncoded("a/b", "ab/"), "a/b");
    EXPECT_EQ(percentDecoded("%2f%2F"), "//");
    EXPECT_EQ(percentDecoded("100%"), std::nullopt);
    EXPECT_EQ(percentDecoded("%g1"), std::nullopt);
}

} // namespace url_components_tests
} // namespace vandrel
