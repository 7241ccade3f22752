/*
 * Builds a throwaway bare repository in a temporary folder, together with the environment that
 * makes Git use it while reading and writing objects in another object directory. create makes the
 * folders and files first and the environment last, and deletes the folder again if an entry
 * fails. The environment shuts out the global and system configuration and passes on only the
 * settings that isPassedThrough lets by. Whoever receives the store has to call remove when Git is
 * done.
 */
#include "GitCLI/Runner/GitPrivateTagObjectStore.hpp"

#include "VandrelPlatform/UUID.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vandrel {

namespace {

namespace fs = std::filesystem;

// Git accepts a folder as a repository only with a well-formed HEAD; the branch it names need not
// exist.
constexpr std::string_view headText = "ref: refs/heads/unborn\n";

// Keys that would let the repository's configuration pull in other files, change the private
// directory's own format, or run its hooks.
constexpr std::array<std::string_view, 3> withheldKeyPrefixes = {"include.", "includeif.", "extensions."};
constexpr std::array<std::string_view, 4> withheldKeys = {"core.repositoryformatversion", "core.bare",
                                                          "core.worktree", "core.hookspath"};

std::string lowercased(std::string_view text) {
    std::string result(text);
    // The parameter is unsigned because tolower is undefined for negative values, which a plain
    // char above 127 may have.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return result;
}

// Git ignores case in section and key names, so "Include.Path" must be caught like "include.path".
// The lowered copy serves only the comparison; the key is handed on as it was written.
bool isPassedThrough(std::string_view key) {
    const std::string lower = lowercased(key);
    for (std::string_view prefix : withheldKeyPrefixes) {
        if (std::string_view(lower).starts_with(prefix)) {
            return false;
        }
    }
    return std::find(withheldKeys.begin(), withheldKeys.end(), lower) == withheldKeys.end();
}

void makePrivateDirectory(const fs::path& path) {
    // mkdir fails on an existing entry, so a name that is somehow taken is never reused.
    if (::mkdir(path.c_str(), 0700) != 0) {
        const std::error_code error(errno, std::generic_category());
        throw fs::filesystem_error("Could not create the private tag object store", path, error);
    }
    // The process umask may have narrowed the mode further; set it exactly.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
}

// O_EXCL makes an existing file or link an error instead of writing through it. A failure midway
// leaves a partial file, which create removes with the folder.
void writePrivateFile(const fs::path& path, std::string_view contents) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        throw GitPrivateTagObjectStore::FileWriteError();
    }
    bool written = ::fchmod(descriptor, 0600) == 0;
    std::size_t offset = 0;
    // write may take only part of the text, so the loop goes on from `offset`. An interrupted call
    // is repeated; a result of 0 counts as failure, as it could otherwise repeat forever.
    while (written && offset < contents.size()) {
        const ssize_t count = ::write(descriptor, contents.data() + offset, contents.size() - offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        written = count > 0;
        offset += written ? static_cast<std::size_t>(count) : 0;
    }
    // close comes first in the condition so that the descriptor is released even after a failed
    // write. Its own result counts too, because some file systems report write errors only then.
    if (::close(descriptor) != 0 || !written) {
        throw GitPrivateTagObjectStore::FileWriteError();
    }
}

fs::path systemTemporaryFolder() {
    return fs::temp_directory_path();
}

} // namespace

// Git honours objectFormat only from format version 1, so SHA-256 needs both lines; SHA-1 stays at
// version 0.
std::string GitPrivateTagObjectStore::configurationText(bool usesSHA256) {
    std::string text = "[core]\nrepositoryFormatVersion = ";
    text += usesSHA256 ? "1" : "0";
    text += "\nbare = true\n";
    if (usesSHA256) {
        text += "[extensions]\nobjectFormat = sha256\n";
    }
    return text;
}

GitEnvironmentOverrides
GitPrivateTagObjectStore::makeEnvironment(const fs::path& directory, const fs::path& objectDirectory,
                                          const std::vector<GitConfigurationEntry>& configuration) {
    GitEnvironmentOverrides environment;
    environment["GIT_DIR"] = directory.string();
    environment["GIT_OBJECT_DIRECTORY"] = objectDirectory.string();
    environment["GIT_CONFIG_GLOBAL"] = "/dev/null";
    environment["GIT_CONFIG_NOSYSTEM"] = "1";
    environment["GIT_NO_REPLACE_OBJECTS"] = "1";
    environment["GIT_NO_LAZY_FETCH"] = "1";
    // Present and empty: no transport protocol at all.
    environment["GIT_ALLOW_PROTOCOL"] = "";
    for (std::string_view removed : {"GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_INDEX_FILE", "GIT_NAMESPACE",
                                     "GIT_CONFIG", "GIT_CONFIG_PARAMETERS"}) {
        environment[std::string(removed)] = std::nullopt;
    }

    // Numbers must run without gaps, since Git reads entries 0 to count - 1 and fails on a missing
    // one, so `count` grows only for settings passed on. Given user.name, include.path and
    // user.email, the first and last get 0 and 1, hooksPath gets 2 and GIT_CONFIG_COUNT is 3.
    std::size_t count = 0;
    for (const GitConfigurationEntry& entry : configuration) {
        if (!isPassedThrough(entry.key)) {
            continue;
        }
        environment["GIT_CONFIG_KEY_" + std::to_string(count)] = entry.key;
        environment["GIT_CONFIG_VALUE_" + std::to_string(count)] = entry.value;
        ++count;
    }
    // Counted settings outrank every configuration file, so no hook of the repository can run.
    environment["GIT_CONFIG_KEY_" + std::to_string(count)] = "core.hooksPath";
    environment["GIT_CONFIG_VALUE_" + std::to_string(count)] = "/dev/null";
    environment["GIT_CONFIG_COUNT"] = std::to_string(count + 1);
    return environment;
}

GitPrivateTagObjectStore GitPrivateTagObjectStore::create(
    const fs::path& objectDirectory, const std::vector<GitConfigurationEntry>& configuration, bool usesSHA256,
    const fs::path& temporaryFolder, const std::function<void(std::string_view)>& beforeEachEntry) {
    const fs::path folder = temporaryFolder.empty() ? systemTemporaryFolder() : temporaryFolder;
    GitPrivateTagObjectStore store{
        .directory = folder / (std::string(directoryPrefix) + UUID::random().text()), .environment = {}};
    // Stays outside the try block: if the name is taken, the cleanup below must not delete a
    // folder this call did not make.
    makePrivateDirectory(store.directory);
    const auto announce = [&](std::string_view entry) {
        // The callback may be empty. If it throws, the entries made so far are removed and the
        // exception goes on to the caller.
        if (beforeEachEntry) {
            beforeEachEntry(entry);
        }
    };
    try {
        for (std::string_view name : {"refs", "objects"}) {
            announce(name);
            makePrivateDirectory(store.directory / name);
        }
        try {
            announce("HEAD");
            writePrivateFile(store.directory / "HEAD", headText);
            announce("config");
            writePrivateFile(store.directory / "config", configurationText(usesSHA256));
        } catch (const fs::filesystem_error&) {
            // Gives failures around the two files one type, including a filesystem_error thrown by
            // the callback; failures for the folders keep their own type.
            throw FileWriteError();
        }
    } catch (...) {
        store.remove();
        throw;
    }
    store.environment = makeEnvironment(store.directory, objectDirectory, configuration);
    return store;
}

// Deletes only the private folder. The object directory is merely named in the environment, so
// objects Git wrote there outlive the store.
void GitPrivateTagObjectStore::remove() const noexcept {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
}

} // namespace vandrel
