/*
 * Runs parts of a test as, or as seen by, another user. The three "why" functions come first: each
 * returns a reason to skip, or nothing when the matching helper can work. The others then build a
 * command line for setpriv, change a file's owner or a folder's mode, or run a callback on a
 * thread that has given up CAP_SYS_PTRACE.
 */
#include "TestSupport/AnotherUser.hpp"

#include <cerrno>
#include <exception>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace vandrel::testing {

namespace {

constexpr const char* setprivProgram = "/usr/bin/setpriv";

struct Capabilities {
    __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
    // Version 3 of the interface spreads 64 capabilities over two 32-bit words. CAP_SYS_PTRACE is
    // number 19, so CAP_TO_INDEX gives word 0 and CAP_TO_MASK gives bit 19.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
};

Capabilities capabilitiesOfThisThread() {
    Capabilities capabilities;
    if (::syscall(SYS_capget, &capabilities.header, capabilities.data) != 0) {
        throw std::system_error(errno, std::generic_category(), "capget");
    }
    return capabilities;
}

bool mayTraceOtherUsers() {
    const Capabilities capabilities = capabilitiesOfThisThread();
    return (capabilities.data[CAP_TO_INDEX(CAP_SYS_PTRACE)].effective & CAP_TO_MASK(CAP_SYS_PTRACE)) != 0;
}

// Takes CAP_SYS_PTRACE out of the calling thread's effective set. The raw system call changes this
// thread alone, where the C library's wrappers of credential calls would change every thread.
void dropTracingCapabilityOfThisThread() {
    // capset replaces all the sets at once, so the current ones are read first and only one
    // effective bit is cleared.
    Capabilities capabilities = capabilitiesOfThisThread();
    capabilities.data[CAP_TO_INDEX(CAP_SYS_PTRACE)].effective &= ~CAP_TO_MASK(CAP_SYS_PTRACE);
    if (::syscall(SYS_capset, &capabilities.header, capabilities.data) != 0) {
        throw std::system_error(errno, std::generic_category(), "capset");
    }
}

} // namespace

std::optional<std::string> whyAnotherUsersFilesAreUnavailable() {
    if (::geteuid() != 0) {
        return "making another user's files needs root";
    }
    return std::nullopt;
}

std::optional<std::string> whyAnotherUsersProcessesAreUnavailable() {
    if (::geteuid() != 0) {
        return "starting another user's processes needs root";
    }
    if (::access(setprivProgram, X_OK) != 0) {
        return std::string("starting a program as another user needs ") + setprivProgram;
    }
    if (!mayTraceOtherUsers()) {
        return "looking into another user's processes needs CAP_SYS_PTRACE";
    }
    return std::nullopt;
}

std::optional<std::string> whyClosedProcessesOfThisUserAreUnavailable() {
    if (::geteuid() != 0) {
        return "a process of this user closed to a look needs root";
    }
    if (!mayTraceOtherUsers()) {
        return "a look without CAP_SYS_PTRACE needs that capability first";
    }
    return std::nullopt;
}

// The command line is appended unquoted for the shell to split: "git status" becomes
// "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups git status". After a ";" or "&&"
// the shell's own user is back.
std::string asAnotherUserInShell(std::string_view commandLine) {
    const std::string user = std::to_string(anotherUserID);
    return std::string(setprivProgram) + " --reuid=" + user + " --regid=" + user + " --clear-groups " +
           std::string(commandLine);
}

void letAnotherUserThrough(const std::filesystem::path& folder) {
    // Adding keeps the other bits: a folder of mode 0700 becomes 0701.
    std::filesystem::permissions(folder, std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
}

void giveToAnotherUser(const std::filesystem::path& file) {
    if (::lchown(file.c_str(), anotherUserID, anotherUserID) != 0) {
        throw std::system_error(errno, std::generic_category(), "lchown " + file.string());
    }
}

void withoutTracingOtherUsers(const std::function<void()>& look) {
    std::exception_ptr failure;
    std::thread([&] {
        try {
            dropTracingCapabilityOfThisThread();
            look();
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it is carried
            // out and rethrown after the join.
            failure = std::current_exception();
        }
    }).join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace vandrel::testing
