#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Remotes/CloneRequest.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unordered_set>

namespace vandrel {
namespace clone_request_tests {

FileURL folder(std::string_view path) {
    return FileURL::fromPath(path).value();
}

TEST(CloneRequestTests, JSONRoundTripKeepsEveryField) {
    const CloneRequest request{.remoteURL = "git@example.com:team/app.git",
                               .destinationURL = folder("/home/ann/Code/My App/"),
                               .branch = "develop",
                               .recurseSubmodules = true};
    const std::string text = R"({"branch":"develop","destinationURL":"file:///home/ann/Code/My%20App/",)"
                             R"("recurseSubmodules":true,"remoteURL":"git@example.com:team/app.git"})";
    EXPECT_EQ(encodeJSONText(request), text);
    EXPECT_EQ(decodeJSONText<CloneRequest>(text), request);
}

TEST(CloneRequestTests, AnAbsentBranchIsLeftOutAndReadFromMissingOrNull) {
    const CloneRequest request{.remoteURL = "https://example.com/app.git",
                               .destinationURL = folder("/tmp/app"),
                               .branch = std::nullopt,
                               .recurseSubmodules = false};
    const std::string text = encodeJSONText(request);
    EXPECT_EQ(text, R"({"destinationURL":"file:///tmp/app","recurseSubmodules":false,)"
                    R"("remoteURL":"https://example.com/app.git"})");
    EXPECT_EQ(decodeJSONText<CloneRequest>(text), request);
    EXPECT_EQ(decodeJSONText<CloneRequest>(
                  R"({"branch":null,"destinationURL":"file:///tmp/app",)"
                  R"("recurseSubmodules":false,"remoteURL":"https://example.com/app.git"})"),
              request);

    // An empty branch is stored as given; only the Git runner treats it as absent.
    auto emptyBranch = request;
    emptyBranch.branch = "";
    EXPECT_NE(emptyBranch, request);
    EXPECT_EQ(decodeJSONText<CloneRequest>(encodeJSONText(emptyBranch)), emptyBranch);
}

TEST(CloneRequestTests, DecodingRefusesAnythingButAFileURLAndABoolean) {
    const auto decode = [](std::string_view destination, std::string_view recurse) {
        return decodeJSONText<CloneRequest>(R"({"destinationURL":)" + std::string(destination) +
                                            R"(,"recurseSubmodules":)" + std::string(recurse) +
                                            R"(,"remoteURL":"x"})");
    };
    EXPECT_NO_THROW((void)decode(R"("file:///tmp/app")", "true"));
    for (const auto* destination : {R"("/tmp/app")", R"("https://example.com/app")", R"("file://")"}) {
        try {
            (void)decode(destination, "true");
            ADD_FAILURE() << destination;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind, DecodingError::Kind::dataCorrupted) << destination;
        }
    }
    try {
        (void)decode(R"("file:///tmp/app")", "1");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Kind::typeMismatch);
    }
}

TEST(CloneRequestTests, EqualityAndHashCoverEveryField) {
    const CloneRequest base{.remoteURL = "https://example.com/app.git",
                            .destinationURL = folder("/tmp/app"),
                            .branch = "main",
                            .recurseSubmodules = false};
    auto otherRemote = base;
    otherRemote.remoteURL = "https://example.com/App.git";
    auto otherFolder = base;
    otherFolder.destinationURL = folder("/tmp/app/");
    auto otherBranch = base;
    otherBranch.branch.reset();
    auto otherRecurse = base;
    otherRecurse.recurseSubmodules = true;

    const std::unordered_set<CloneRequest> requests{base,        base,        otherRemote,
                                                    otherFolder, otherBranch, otherRecurse};
    EXPECT_EQ(requests.size(), 5U);
    EXPECT_EQ(std::hash<CloneRequest>{}(base), std::hash<CloneRequest>{}(CloneRequest(base)));
}

} // namespace clone_request_tests
} // namespace vandrel
