#pragma once

#include "GitCLI/Environment/GitProcessEnvironment.hpp"
#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitResponse.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The per-request decisions of the runner: the command line, what of the request the environment
// depends on, how much output to collect, which exit statuses answer, and how the output decodes.
namespace vandrel::GitRequestDispatch {

// The failure of a request whose command line or decoding this runner does not have yet.
inline constexpr std::string_view requestNotSupportedMessage =
    "This Git request is not supported by the Git runner yet.";

// The command line of the request; nothing when it needs no Git process. Throws GitCommandFailure for
// a request this runner cannot build yet.
std::optional<GitCommandSpecification> invocation(const GitRequest& request);
// The command lines that carry out the request one after another, in order: several for a command whose
// paths are cut into runs, none when it needs no Git process. Throws as invocation does.
std::vector<GitCommandSpecification> invocations(const GitRequest& request);

GitEnvironmentRequestTraits environmentTraits(const GitRequest& request);

// The standard-output limit under the configured cap `maximum`.
std::int64_t outputLimit(const GitRequest& request, std::int64_t maximum);

// Whether a non-zero exit status is a regular answer to the request; an absent one never is.
bool acceptsExitStatus(const GitRequest& request, std::optional<int> exitStatus,
                       std::string_view standardOutput, std::string_view standardError);

// Whether the request changes the repository: once Git has accepted such a command, a cancellation
// that arrives later must not hide that it happened.
bool isMutation(const GitRequest& request);

// The response to a run Git ended as accepted.
GitResponse decodeResponse(const GitRequest& request, std::string_view standardOutput);

} // namespace vandrel::GitRequestDispatch
