/*
 * Pins down how a FileURL relates a path to its text, through tables of literal cases. One test
 * goes from path to text and back through parse(), others feed fromPath() and parse() input to
 * accept or refuse, and the last compares URLs that came by the two routes. Both factories return
 * an optional, so a refusal shows as an empty result.
 */
#include "VandrelPlatform/FileURL.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace vandrel {
namespace file_url_tests {

TEST(FileURLTests, WritesCanonicalTextAndReadsItBack) {
    const struct {
        std::string path;
        std::string text;
    } cases[] = {
        {"/", "file:///"},
        {"/tmp/a b/ü", "file:///tmp/a%20b/%C3%BC"},
        {"/dir/", "file:///dir/"},
        {"/a\xFF", "file:///a%FF"},
        {"/100%/x", "file:///100%25/x"},
        {"/a?b#c;d", "file:///a%3Fb%23c%3Bd"},
        {"/~user/x-y_z.TXT", "file:///~user/x-y_z.TXT"},
        {"/tab\there\n", "file:///tab%09here%0A"},
    };
    for (const auto& [path, text] : cases) {
        const auto url = FileURL::fromPath(path);
        ASSERT_TRUE(url.has_value()) << path;
        EXPECT_EQ(url->path(), path);
        EXPECT_EQ(url->text(), text);
        // Two optionals are compared here, so a parse() that refuses the text fails the check
        // instead of dereferencing nothing.
        EXPECT_EQ(FileURL::parse(text), url) << text;
    }
}

TEST(FileURLTests, FromPathRequiresAnAbsolutePathWithoutNUL) {
    EXPECT_FALSE(FileURL::fromPath("").has_value());
    EXPECT_FALSE(FileURL::fromPath("relative/x").has_value());
    // The length 4 carries the NUL and the "b" into the string. Built from the literal alone it
    // would stop at "/a", a path without the NUL under test.
    EXPECT_FALSE(FileURL::fromPath(std::string("/a\0b", 4)).has_value());
}

TEST(FileURLTests, ParseAcceptsLocalHostsSchemeCaseAndLowerCaseEscapes) {
    const struct {
        std::string text;
        std::string path;
    } cases[] = {
        {"file://localhost/x", "/x"},
        {"file://LocalHost/x", "/x"},
        {"FILE:///x", "/x"},
        {"File:///x/", "/x/"},
        {"file:///%c3%bc", "/ü"},
        {"file:///a%2fb", "/a/b"},
        {"file:///a:b@c!$&'()*+,;=", "/a:b@c!$&'()*+,;="},
    };
    for (const auto& [text, path] : cases) {
        const auto url = FileURL::parse(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(url->path(), path);
    }
}

TEST(FileURLTests, ParseRejectsOtherSchemesHostsAndMalformedPaths) {
    for (const std::string_view text : {
             "",
             "http://x",
             "file://host/x",
             "file://localhostx/x",
             "file:relative",
             "file:/x",
             "file://",
             "file://localhost",
             "file:///a%2",
             "file:///a%",
             "file:///a%G1",
             "file:///a%1G",
             "file:///a%00b",
             "file:///a?b",
             "file:///a#b",
             "file:///a b",
             "file:///\xC3\xBC",
             " file:///x",
         }) {
        EXPECT_FALSE(FileURL::parse(text).has_value()) << ::testing::PrintToString(std::string(text));
    }
}

TEST(FileURLTests, EqualityAndDirectoryFollowThePath) {
    const auto fromText = FileURL::parse("FILE://localhost/a%20b/");
    const auto fromPath = FileURL::fromPath("/a b/");
    ASSERT_TRUE(fromText && fromPath);
    EXPECT_EQ(*fromText, *fromPath);
    EXPECT_EQ(std::hash<FileURL>{}(*fromText), std::hash<FileURL>{}(*fromPath));
    // The trailing slash is part of a URL's identity: "/a b/" and "/a b" name the same place on
    // disk but compare unequal.
    EXPECT_NE(*fromPath, *FileURL::fromPath("/a b"));

    EXPECT_TRUE(fromPath->hasDirectoryPath());
    EXPECT_FALSE(FileURL::fromPath("/a b")->hasDirectoryPath());
    // The root ends in a slash too, yet does not count as a directory path.
    EXPECT_FALSE(FileURL::fromPath("/")->hasDirectoryPath());
}

} // namespace file_url_tests
} // namespace vandrel
