#pragma once

// Which response case answers which request, and how a receiver takes its answer: a response of any
// other case is a failure of the call, never read as an empty or default value.

#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitResponse.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace vandrel {

// The failures of the repository session's reads when Git answers with another case.
inline constexpr std::string_view unexpectedConfigurationResponseMessage =
    "Git returned an unexpected configuration response.";
inline constexpr std::string_view unexpectedConfigurationFileResponseMessage =
    "Git returned an unexpected configuration-file response.";
inline constexpr std::string_view unexpectedDiffResponseMessage = "Git returned an unexpected diff response.";
inline constexpr std::string_view unexpectedDiffOverviewResponseMessage =
    "Git returned an unexpected diff overview response.";
inline constexpr std::string_view unexpectedHistoryResponseMessage =
    "Git returned an unexpected history response.";
inline constexpr std::string_view unexpectedMergeBaseResponseMessage =
    "Git returned an unexpected merge-base response.";
// A refresh fails only the part whose read got another case; the operation part says this instead.
std::string unexpectedLocalResponseMessage(std::string_view partName);
inline constexpr std::string_view incompleteActiveOperationMetadataMessage =
    "Git returned incomplete active-operation metadata. Refresh before continuing.";

// The one case that answers the request. For `stashOperation` and `compareRead` it is decided by the
// step or read they carry.
GitResponse::Case answeringResponseCase(const GitRequest& request);

// Throws GitCommandFailure for the request, without exit code and with the receiver's sentence.
[[noreturn]] void throwUnexpectedResponse(const GitRequest& request,
                                          std::string_view unexpectedResponseMessage);

// Throws as throwUnexpectedResponse unless the response has the case that answers the request.
void requireAnsweringResponse(const GitRequest& request, const GitResponse& response,
                              std::string_view unexpectedResponseMessage);

// The payload of `ResponseCase` (a struct of GitResponseCases.hpp) when the response has that case and
// it is the case that answers the request; otherwise throws as throwUnexpectedResponse, also when the
// receiver itself expects a case that does not answer its request.
// (`Response` is always GitResponse; being a parameter keeps the cases out of this header until use.)
template <class ResponseCase, class Response = GitResponse>
const ResponseCase& answeringResponse(const GitRequest& request, const Response& response,
                                      std::string_view unexpectedResponseMessage) {
    const auto* payload = std::get_if<ResponseCase>(&response.value());
    if (payload == nullptr || response.responseCase() != answeringResponseCase(request)) {
        throwUnexpectedResponse(request, unexpectedResponseMessage);
    }
    return *payload;
}

} // namespace vandrel
