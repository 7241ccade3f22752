#pragma once

#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"

#include <string_view>

// What the session's tag operations share.
namespace vandrel {

inline constexpr std::string_view tagReferencePrefix = "refs/tags/";

// A tag operation's refusal, reported against the references.
GitCommandFailure tagRefusal(std::string_view message);
[[noreturn]] void refuseTag(std::string_view message);

// Whether the reference is "refs/tags/" followed by a valid tag name.
bool isExactLocalTag(std::string_view reference);
bool isExactLocalTag(const GitReferenceName& reference);

// Whether the text holds nothing but white space and line breaks.
bool hasBlankText(std::string_view text);

} // namespace vandrel
