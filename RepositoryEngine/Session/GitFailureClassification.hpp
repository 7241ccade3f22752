#pragma once

#include "VandrelDomain/Records/RepositoryEvent.hpp"

#include <exception>
#include <string>
#include <string_view>

namespace vandrel {

// Sorts a failed Git operation by the text that describes it (for a GitCommandFailure its `message`,
// for any other error its own description) into the kind the user acts on. Only fixed phrases that Git,
// SSH and the credential prompt write are looked for, case-insensitively and anywhere in the text, also
// inside longer words. Authentication phrases win over network ones, and network over rejection, so that
// a failure mentioning both a login problem and a network problem stops automatic fetching instead of
// being retried. Every text, the empty one included, gives a kind; the function has no state.
RepositoryOperationFailureKind classifyGitFailureMessage(std::string_view message);

// The text a failure is classified and shown by: a GitCommandFailure's own message, any other error's
// description, and "Git command failed." for anything that is no exception.
std::string describeGitFailure(const std::exception_ptr& error);

} // namespace vandrel
