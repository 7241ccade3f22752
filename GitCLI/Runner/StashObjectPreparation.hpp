#pragma once

#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelPlatform/Process.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// What the preparation of a stash's commits needs beside the private index: its failure sentences and
// the identity it commits with when the user has none. GitCLIExecutor::prepareStashObjects runs it.
namespace vandrel::PrivateStashPreparation {

inline constexpr std::string_view repositoryRequiredMessage = "A repository is required for stash creation.";
inline constexpr std::string_view identityPolicyUnreadableMessage =
    "The stash identity policy could not be read.";
inline constexpr std::string_view objectNotPreparedMessage = "The stash object could not be prepared.";
inline constexpr std::string_view preparedObjectUnreadableMessage =
    "The exact prepared stash object could not be read.";

inline constexpr std::string_view fallbackName = "git stash";
// Names no mailbox: the reserved top-level domain cannot be delivered to.
inline constexpr std::string_view fallbackEmail = "stash@vandrel.invalid";

// The identity variables Git would otherwise fail to fill: for NAME and EMAIL, each of AUTHOR and
// COMMITTER, the fallback value unless the environment this program started with holds the variable
// (even empty), or the configuration gives a non-empty value. The role's own key ("author.name")
// outranks "user.name", even when it is empty; of several entries of one key, the last counts.
std::map<std::string, std::string> identityFallback(const std::vector<GitConfigurationEntry>& configuration,
                                                    const ProcessEnvironment& inherited);

} // namespace vandrel::PrivateStashPreparation
