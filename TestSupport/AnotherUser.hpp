#pragma once

// Processes and files of another user, for tests of what this program may and may not learn about
// them. Making them needs root: tests skip where it is missing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::testing {

// "nobody" on the distributions the tests run on.
inline constexpr std::uint32_t anotherUserID = 65534;

// Why files of another user cannot be made here (it needs root), or nothing when they can.
std::optional<std::string> whyAnotherUsersFilesAreUnavailable();

// Why processes of another user cannot be started here, or nothing when they can: it needs root,
// setpriv, and the capability to trace other users' processes. Without that capability a process
// of another user would be hidden from every test on this computer that looks at processes where it
// works, and could change what they see.
std::optional<std::string> whyAnotherUsersProcessesAreUnavailable();

// Why processes of this program's own user that may not be looked into cannot be had here, or nothing
// when they can: a process of root holds every capability, and a thread of root without
// CAP_SYS_PTRACE (see withoutTracingOtherUsers) may not look into it. It needs root and that
// capability.
std::optional<std::string> whyClosedProcessesOfThisUserAreUnavailable();

// A shell command line that runs `commandLine` as anotherUserID, without supplementary groups. Its
// working directory is the shell's; Git run so needs to be let through the folders above it.
std::string asAnotherUserInShell(std::string_view commandLine);

// Lets every user pass through `folder` (a temporary folder, made for its owner alone) to what lies
// below it, without listing it.
void letAnotherUserThrough(const std::filesystem::path& folder);

// Gives a file (not what a link points to) to anotherUserID.
void giveToAnotherUser(const std::filesystem::path& file);

// Runs `look` on a thread of its own whose effective capabilities lack CAP_SYS_PTRACE, and waits for
// it: the view a program that is not root has of the processes of other users, and of root's that hold
// that capability (their working directory and program may not be read, their command name and status
// may). Capabilities belong to a thread; the rest of the test program keeps its own. What `look` throws
// is thrown here.
void withoutTracingOtherUsers(const std::function<void()>& look);

} // namespace vandrel::testing
