#pragma once

#include "GitCLI/Runner/GitCommandSpecification.hpp"
#include "VandrelDomain/Backend/GitConfigurationEntry.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Tags/TagDetails.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <optional>
#include <string_view>
#include <vector>

// The reads and the command that the preparation of an annotated tag object runs, and how their output
// is read. GitCLIExecutor::prepareTagObject runs them in order.
namespace vandrel::TagObjectPreparation {

inline constexpr std::string_view configurationUnreadableMessage =
    "Tag preparation could not read repository configuration.";
inline constexpr std::string_view unsafeObjectDirectoryMessage =
    "The repository object directory could not be resolved safely.";
inline constexpr std::string_view valuelessSettingMessage =
    "A valueless or unsupported Git configuration setting prevents safe tag preparation. Give that setting "
    "an explicit UTF-8 value before moving the tag.";
inline constexpr std::string_view tagUnreadableMessage =
    "The tag is missing or its exact metadata could not be read. Refresh Tags.";

// "rev-parse --path-format=absolute --git-path objects": where the repository keeps its objects.
GitCommandSpecification objectDirectorySpecification();
// "config --null --list": the repository's effective settings.
GitCommandSpecification configurationSpecification();
// Git's own tag command for the request: signed or explicitly unsigned, the annotation on standard
// input, then "--", the name and the target.
GitCommandSpecification createTagSpecification(const TagCreationRequest& request);
// One for-each-ref record of nine NUL-ended fields for the reference.
GitCommandSpecification tagDetailsSpecification(const GitReferenceName& reference);

// The object directory: UTF-8, absolute, one line with no control character. Throws GitCommandFailure
// (no exit status) for anything else.
FileURL decodeObjectDirectory(const GitRequest& request, std::string_view output);
// NUL-ended "key\nvalue" records. A key without a value, or a record that is not UTF-8, is refused.
std::vector<GitConfigurationEntry> decodeConfiguration(const GitRequest& request, std::string_view output);
// The one tag record of `tagDetailsSpecification`; nothing when it is missing, symbolic or malformed.
std::optional<TagDetails> parseTagDetails(std::string_view output, const GitReferenceName& reference);

} // namespace vandrel::TagObjectPreparation
