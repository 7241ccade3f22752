/*
 * Decides at launch whether the process runs on the standard settings or in an isolated session
 * with its own folder, settings suite and store file. An isolated launch first makes a fresh
 * private folder, then reads the fixture manifest, the library seed and the recovery variables,
 * and ends by filling that folder or by resuming an earlier session and removing the new one. The
 * marker file ties the two paths together: a new session writes it, and a resumed one must match
 * it in folder identity and admission. Errors in the checks surface as exceptions, which the entry
 * point turns into an isolated runtime that admits nothing.
 */
#include "VandrelPersistence/VandrelRuntimeBootstrap.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeFileIdentity.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

namespace {

using Kind = VandrelRuntimeIsolationError::Kind;
using ItemType = VandrelRuntimeFileIdentity::ItemType;
using Permissions = VandrelRuntimeFileIdentity::Permissions;

// Names the file that the repository admission is built from; when it is absent, the full set-up
// goes on with an admission that denies everything.
constexpr std::string_view fixtureManifestVariable = "VANDREL_UI_TEST_FIXTURE_MANIFEST";
constexpr std::string_view librarySeedVariable = "VANDREL_DEBUG_LIBRARY_REPOSITORIES";
// Its mere presence asks for a resume, so an empty value does not start a new session: it resolves
// to the current folder and goes through the same folder checks.
constexpr std::string_view stateDirectoryVariable = "VANDREL_UI_TEST_STATE_DIRECTORY";
// This variable and the next are read only in development builds, by validateRecoveryEnvironment.
constexpr std::string_view debugRepositoryVariable = "VANDREL_DEBUG_REPOSITORY";
constexpr std::string_view recoveryFileVariable = "VANDREL_UI_TEST_GIT_RECOVERY_FILE";

// The noreturn mark lets makeRuntimeDirectory end in a call to this instead of a return statement.
[[noreturn]] void fail(Kind kind) {
    throw VandrelRuntimeIsolationError(kind);
}

// The content of "session.json".
struct Marker {
    // resumeSession accepts the value 1 and no other.
    std::int64_t schemaVersion = 1;
    // Kept so that a resumed session builds its paths from the same identifier as the launch that
    // created it.
    UUID sessionID;
    // The identity of the session folder when it was created; a resume reads the folder again and
    // compares the two.
    VandrelRuntimeFileIdentity rootIdentity;
    // The admission the session was created under. A resume must bring an equal one, so a session
    // cannot be carried over to another set of fixtures.
    VandrelRepositoryAdmission admission;

    // createSession encodes and resumeSession decodes through this one list, so the names here are
    // the keys of the file.
    static constexpr auto jsonFields() {
        return std::tuple{
            jsonField("schemaVersion", &Marker::schemaVersion), jsonField("sessionID", &Marker::sessionID),
            jsonField("rootIdentity", &Marker::rootIdentity), jsonField("admission", &Marker::admission)};
    }
};

// A variable set to empty text comes back as empty text, not as none. Callers depend on the
// difference: an empty seed means no entries, while an empty recovery path is an error.
std::optional<std::string> variable(const std::map<std::string, std::string>& environment,
                                    std::string_view name) {
    const auto found = environment.find(std::string(name));
    return found != environment.end() ? std::optional(found->second) : std::nullopt;
}

// A path from the environment as a URL; a relative one is taken from the current folder.
FileURL urlFromPath(const std::string& path, bool directory) {
    // An empty path counts as relative and so becomes the current folder; callers for which that
    // would be wrong test for empty text first.
    std::filesystem::path absolute = path;
    if (absolute.is_relative()) {
        std::error_code error;
        absolute = std::filesystem::current_path(error) / absolute;
        if (error) {
            fail(Kind::invalidRuntime);
        }
    }
    std::string text = absolute.string();
    // The closing slash marks the URL as a folder: "/r/app" becomes "/r/app/", and a path that
    // already ends in a slash keeps just that one.
    if (directory && !text.ends_with('/')) {
        text += '/';
    }
    auto url = FileURL::fromPath(text);
    if (!url) {
        fail(Kind::invalidManifest);
    }
    return *url;
}

FileURL directoryURL(const std::filesystem::path& path) {
    return urlFromPath(path.string(), /*directory=*/true);
}

FileURL fileURL(const std::filesystem::path& path) {
    return urlFromPath(path.string(), /*directory=*/false);
}

// Gives one piece more than there are separators, so empty pieces survive: "a||b" gives "a", ""
// and "b", and empty text gives a single empty piece.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        pieces.emplace_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        // The last piece is stored before this test, so text after the final separator is kept,
        // even when it is empty.
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

// Reads "group|path|name|fetch", where the last two fields may be left out. "Work|/r/app||false"
// gives the group "Work", the folder "/r/app/", no display name and fetching off; "|/r/app" gives
// an entry with no group and nothing else set.
VandrelQALibrarySeedEntry parseLibrarySeedEntry(const std::string& piece,
                                                const VandrelRepositoryAdmission& admission) {
    const auto fields = split(piece, '|');
    // An empty piece has one field and is refused here, so a seed list that ends in ";" fails as a
    // whole.
    if (fields.size() < 2 || fields.size() > 4 || fields[1].empty()) {
        fail(Kind::invalidManifest);
    }
    VandrelQALibrarySeedEntry entry{.groupName = fields[0].empty() ? std::nullopt : std::optional(fields[0]),
                                    .repositoryURL = urlFromPath(fields[1], /*directory=*/true),
                                    .displayName = std::nullopt,
                                    .automaticFetchEnabled = std::nullopt};
    // The repository goes through the admission before the entry is returned, so a refusal thrown
    // here stops the whole list.
    admission.admit(entry.repositoryURL);
    if (fields.size() >= 3 && !fields[2].empty()) {
        entry.displayName = fields[2];
    }
    // Only the exact words "true" and "false" set the value, so "TRUE" is an error. An empty
    // fourth field leaves it unset, the same as a missing one.
    if (fields.size() == 4) {
        if (fields[3] == "true") {
            entry.automaticFetchEnabled = true;
        } else if (fields[3] == "false") {
            entry.automaticFetchEnabled = false;
        } else if (!fields[3].empty()) {
            fail(Kind::invalidManifest);
        }
    }
    return entry;
}

// Checks the two recovery variables and returns nothing: a value that breaks a rule throws, and
// bootstrap then falls back to the session that admits nothing.
void validateRecoveryEnvironment(const std::map<std::string, std::string>& environment,
                                 const VandrelRepositoryAdmission& admission) {
    if (const auto repository = variable(environment, debugRepositoryVariable)) {
        if (repository->empty()) {
            fail(Kind::invalidManifest);
        }
        admission.admit(urlFromPath(*repository, /*directory=*/true));
    }
    if (const auto marker = variable(environment, recoveryFileVariable)) {
        if (marker->empty()) {
            fail(Kind::invalidManifest);
        }
        // Dots are resolved on the text alone before the name is compared and the parent taken, so
        // "/r/x/../m" is judged as "/r/m".
        const std::filesystem::path standardized =
            std::filesystem::path(fileURLPath(urlFromPath(*marker, false))).lexically_normal();
        if (standardized.filename() != VandrelRuntimeBootstrap::recoveryMarkerFileName) {
            fail(Kind::invalidManifest);
        }
        // The marker need not exist yet, so it is its folder that is put to the admission.
        admission.admit(directoryURL(standardized.parent_path()));
        std::error_code error;
        // symlink_status does not follow links, so a link with no target still counts as present.
        // A status that cannot be read is not "not found" either, and so leads to the check
        // instead of being taken for a missing file.
        if (std::filesystem::symlink_status(standardized, error).type() !=
            std::filesystem::file_type::not_found) {
            (void)VandrelRuntimeFileIdentity::read(fileURL(standardized), ItemType::regularFile,
                                                   Permissions::ownerOnly);
        }
    }
}

// Tries the parents in order and returns the first folder that can be created. bootstrap calls it
// outside its try block, so a failure here reaches the caller.
std::filesystem::path makeRuntimeDirectory() {
    for (const auto& parent : VandrelRuntimeBootstrap::temporaryParents()) {
        std::string pattern =
            (parent / (std::string(VandrelRuntimeBootstrap::sessionFolderPrefix) + "XXXXXX")).string();
        // mkdtemp creates the folder with mode 0700 and writes the chosen name over the six X
        // characters, so the text must be writable and holds the real path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) {
            continue;
        }
        (void)VandrelRuntimeFileIdentity::read(directoryURL(pattern), ItemType::directory,
                                               Permissions::ownerOnly);
        return pattern;
    }
    fail(Kind::invalidRuntime);
}

// Creates or replaces the file with mode 0600, then checks it as a private regular file.
void writePrivateFile(std::string_view bytes, const std::filesystem::path& file) {
    ::unlink(file.c_str());
    // O_EXCL makes the call fail if anything, a link included, stands at the path after the
    // unlink. The unlink result can therefore be ignored: a missing file is fine, and one that
    // could not be removed shows up here.
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        fail(Kind::invalidRuntime);
    }
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from the count reached. An
    // interrupted call is repeated; a count of zero is an error, as it would otherwise loop
    // without end. Empty content skips the loop and leaves an empty file.
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            ::close(descriptor);
            fail(Kind::invalidRuntime);
        }
        written += static_cast<std::size_t>(count);
    }
    // The mode given to open is reduced by the process umask, so it is set again exactly. The
    // result of close counts too, since a write error may be reported only there.
    if (::fchmod(descriptor, 0600) != 0 || ::close(descriptor) != 0) {
        fail(Kind::invalidRuntime);
    }
    (void)VandrelRuntimeFileIdentity::read(fileURL(file), ItemType::regularFile, Permissions::ownerOnly);
}

// Turns a suite that cannot be opened into an error, so an isolated context does not carry a null
// settings pointer.
std::shared_ptr<UserDefaults> openSuite(const VandrelIsolatedRuntimePaths& paths) {
    auto suite = UserDefaults::suite(paths.defaultsSuiteName);
    if (!suite) {
        fail(Kind::invalidRuntime);
    }
    return suite;
}

// Fills an existing private folder and returns the context for it. Both the normal path and the
// fallback in bootstrap end here; they differ in the admission, the error text and the seed.
VandrelRuntimeContext createSession(const std::filesystem::path& root,
                                    const VandrelRepositoryAdmission& admission,
                                    std::optional<std::string> bootstrapError,
                                    std::vector<VandrelQALibrarySeedEntry> seed) {
    const UUID sessionID = UUID::random();
    const auto paths = VandrelIsolatedRuntimePaths::make(sessionID, directoryURL(root));
    const auto rootIdentity =
        VandrelRuntimeFileIdentity::read(paths.sessionRoot, ItemType::directory, Permissions::ownerOnly);
    const std::filesystem::path recovery = fileURLPath(paths.recoveryRoot);
    // mkdir also fails when the folder already exists, so this step expects a root without a
    // recovery folder.
    if (::mkdir(recovery.c_str(), 0700) != 0) {
        throw std::filesystem::filesystem_error("Could not create the recovery folder", recovery,
                                                std::error_code(errno, std::generic_category()));
    }
    writePrivateFile("", fileURLPath(paths.gitConfigurationURL));
    const Marker marker{
        .schemaVersion = 1, .sessionID = sessionID, .rootIdentity = rootIdentity, .admission = admission};
    // Written after the recovery folder and the Git configuration, so a marker on disk means that
    // those steps had succeeded.
    writePrivateFile(encodeJSONText(marker), root / VandrelRuntimeBootstrap::markerFileName);
    auto defaults = openSuite(paths);
    return VandrelRuntimeContext{.descriptor = VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Isolated{
                                     .paths = paths, .admission = admission}},
                                 .defaults = std::move(defaults),
                                 .isNewCatalog = true,
                                 .bootstrapError = std::move(bootstrapError),
                                 .librarySeed = std::move(seed)};
}

// Returns the whole file or throws when it is longer than the limit; a file of exactly the limit
// is accepted.
std::string readBoundedFile(const std::filesystem::path& file, std::uint64_t limit) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        throw std::filesystem::filesystem_error("Could not read the session marker", file,
                                                std::error_code(errno, std::generic_category()));
    }
    if (static_cast<std::uint64_t>(status.st_size) > limit) {
        fail(Kind::invalidRuntime);
    }
    std::ifstream stream(file, std::ios::binary);
    // One byte more than the limit is asked for, so a file that grew after the size check is
    // noticed: with a limit of 512000, reading 512001 bytes is an error.
    std::string bytes(static_cast<std::size_t>(limit) + 1, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    if (bytes.size() > limit) {
        fail(Kind::invalidRuntime);
    }
    return bytes;
}

// Looks at the last path component alone. The path must come without a closing slash, because
// filename() is then empty and the test fails.
bool hasSessionPrefix(const std::filesystem::path& folder) {
    return folder.filename().string().starts_with(VandrelRuntimeBootstrap::sessionFolderPrefix);
}

// Reopens the session in the given folder, going from the outside in: the name and parent of the
// folder, its identity, the marker, the fixtures, then the files inside. It creates nothing in the
// folder, so a failed check leaves the new root of bootstrap free for the fallback.
VandrelRuntimeContext resumeSession(const std::string& folderValue,
                                    const VandrelRepositoryAdmission& admission) {
    std::vector<std::string> allowedParents;
    for (const auto& parent : VandrelRuntimeBootstrap::temporaryParents()) {
        allowedParents.push_back(VandrelRuntimeFileIdentity::canonicalPath(directoryURL(parent)));
    }
    const FileURL folderURL = urlFromPath(folderValue, /*directory=*/true);
    const std::filesystem::path lexical = fileURLPath(folderURL);
    if (!hasSessionPrefix(lexical)) {
        fail(Kind::invalidRuntime);
    }
    const std::string canonical = VandrelRuntimeFileIdentity::canonicalPath(folderURL);
    const std::string canonicalParent =
        VandrelRuntimeFileIdentity::canonicalPath(directoryURL(lexical.parent_path()));
    // Both sides are canonical, so a parent that is itself reached through a link still compares
    // equal.
    if (std::find(allowedParents.begin(), allowedParents.end(), canonicalParent) == allowedParents.end()) {
        fail(Kind::invalidRuntime);
    }
    // No link on the way: the folder must be named by its canonical path.
    if (!hasSessionPrefix(canonical) || canonical != lexical.string()) {
        fail(Kind::invalidRuntime);
    }
    // A resume needs an admission that has a manifest.
    if (!admission.manifestURL) {
        fail(Kind::invalidRuntime);
    }
    const FileURL canonicalURL = directoryURL(canonical);
    const auto identity =
        VandrelRuntimeFileIdentity::read(canonicalURL, ItemType::directory, Permissions::ownerOnly);
    const std::filesystem::path markerFile =
        std::filesystem::path(canonical) / VandrelRuntimeBootstrap::markerFileName;
    (void)VandrelRuntimeFileIdentity::read(fileURL(markerFile), ItemType::regularFile,
                                           Permissions::ownerOnly);
    const auto marker =
        decodeJSONText<Marker>(readBoundedFile(markerFile, VandrelRuntimeBootstrap::maximumMarkerSize));
    // An equal identity shows that this is the folder the marker was written for, and an equal
    // admission that this launch was given the same fixtures.
    if (marker.schemaVersion != 1 || !(marker.rootIdentity == identity) || !(marker.admission == admission)) {
        fail(Kind::invalidRuntime);
    }
    admission.revalidateFixtures();
    const auto paths = VandrelIsolatedRuntimePaths::make(marker.sessionID, canonicalURL);
    (void)VandrelRuntimeFileIdentity::read(paths.recoveryRoot, ItemType::directory, Permissions::ownerOnly);
    (void)VandrelRuntimeFileIdentity::read(paths.gitConfigurationURL, ItemType::regularFile,
                                           Permissions::ownerOnly);
    std::error_code error;
    // The store file may be missing, since createSession does not create it. When present it is
    // checked with notSharedForWriting, unlike the marker and the Git configuration, which need
    // ownerOnly.
    if (std::filesystem::symlink_status(fileURLPath(paths.catalogURL), error).type() !=
        std::filesystem::file_type::not_found) {
        (void)VandrelRuntimeFileIdentity::read(paths.catalogURL, ItemType::regularFile,
                                               Permissions::notSharedForWriting);
    }
    auto defaults = openSuite(paths);
    return VandrelRuntimeContext{.descriptor = VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Isolated{
                                     .paths = paths, .admission = admission}},
                                 .defaults = std::move(defaults),
                                 .isNewCatalog = false,
                                 .bootstrapError = std::nullopt,
                                 .librarySeed = {}};
}

} // namespace

std::optional<FileURL> VandrelRuntimeContext::catalogURL() const {
    if (const auto* isolated = std::get_if<VandrelRuntimeDescriptor::Isolated>(&descriptor.value)) {
        return isolated->paths.catalogURL;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> VandrelRuntimeBootstrap::temporaryParents() {
    std::vector<std::filesystem::path> parents{"/tmp"};
    if (const char* folder = std::getenv("TMPDIR"); folder != nullptr && folder[0] == '/') {
        std::filesystem::path user = std::filesystem::path(folder).lexically_normal();
        // A closing slash leaves an empty last component, so "/var/tmp/" is cut to "/var/tmp"; "/"
        // itself is kept. Without the cut, "/tmp/" would differ from "/tmp" and be listed twice.
        if (user.has_filename() == false && user != "/") {
            user = user.parent_path();
        }
        if (user != parents.front()) {
            parents.push_back(user);
        }
    }
    return parents;
}

std::vector<VandrelQALibrarySeedEntry>
VandrelRuntimeBootstrap::parseLibrarySeed(const std::optional<std::string>& value,
                                          const VandrelRepositoryAdmission& admission) {
    // Handled before the split, which would turn empty text into one empty piece that the entry
    // parser refuses. It also means that no manifest is needed when there is no seed.
    if (!value || value->empty()) {
        return {};
    }
    if (value->size() > maximumSeedSize || !admission.manifestURL) {
        fail(Kind::invalidManifest);
    }
    std::vector<VandrelQALibrarySeedEntry> entries;
    for (const auto& piece : split(*value, ';')) {
        entries.push_back(parseLibrarySeedEntry(piece, admission));
    }
    return entries;
}

// The new folder is made before the try block, so the handler has a place for the fallback
// session. Steps that only check or parse come before the ones that write to it.
VandrelRuntimeContext VandrelRuntimeBootstrap::bootstrap(
    std::optional<std::string_view> bundleIdentifier, const std::map<std::string, std::string>& environment,
    bool isDevelopmentBuild, const std::function<std::shared_ptr<UserDefaults>()>& standardDefaults) {
    if (!VandrelRuntimeIsolation::isIsolated(bundleIdentifier, environment)) {
        return VandrelRuntimeContext{.descriptor =
                                         VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Production{}},
                                     .defaults = standardDefaults(),
                                     .isNewCatalog = false,
                                     .bootstrapError = std::nullopt,
                                     .librarySeed = {}};
    }
    const std::filesystem::path root = makeRuntimeDirectory();
    // A missing variable compares unequal to "1". An isolated launch that fails this test still
    // gets a session, but none of the fixture, seed or state variables is read.
    const bool fullSetUp =
        variable(environment, VandrelRuntimeIsolation::testModeVariable) == "1" &&
        (isDevelopmentBuild || bundleIdentifier == VandrelRuntimeIsolation::qaBundleIdentifier);
    try {
        if (!fullSetUp) {
            return createSession(root, VandrelRepositoryAdmission::denyAll(), std::nullopt, {});
        }
        const auto manifest = variable(environment, fixtureManifestVariable);
        const VandrelRepositoryAdmission admission =
            manifest
                ? VandrelRepositoryAdmission::fromFixtureManifest(urlFromPath(*manifest, /*directory=*/false))
                : VandrelRepositoryAdmission::denyAll();
        // Parsed before the resume, so a malformed seed ends in the fallback even when a state
        // folder is given. A resumed session then drops the parsed entries, as its library already
        // had its start.
        auto seed = parseLibrarySeed(variable(environment, librarySeedVariable), admission);
        if (isDevelopmentBuild) {
            validateRecoveryEnvironment(environment, admission);
        }
        if (const auto state = variable(environment, stateDirectoryVariable)) {
            auto resumed = resumeSession(*state, admission);
            // rmdir removes only an empty folder, which the new root still is because nothing has
            // been written to it. If it fails, the handler uses that root for the fallback
            // session.
            if (::rmdir(root.c_str()) != 0) {
                fail(Kind::invalidRuntime);
            }
            return resumed;
        }
        return createSession(root, admission, std::nullopt, std::move(seed));
    } catch (const std::exception&) {
        // Whatever went wrong, the run stays isolated and admits nothing; the cause is not shown.
        return createSession(root, VandrelRepositoryAdmission::denyAll(),
                             std::string(VandrelRuntimeIsolationError::invalidRuntimeMessage), {});
    }
}

} // namespace vandrel
