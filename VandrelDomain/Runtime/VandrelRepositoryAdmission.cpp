/*
 * Decides whether a repository folder may be opened, by comparing what is on disk with a record
 * made when a manifest was loaded. fromFixtureManifest checks the manifest's place, owner, mode,
 * size and content, resolves each listed folder into a Fixture, and runs the finished admission
 * through revalidateFixtures before returning it. admit looks the path up among the fixtures, then
 * has requireUnchanged read the identities and the manifest bytes again. The helpers fail by
 * throwing CheckFailed, a system error or an identity error, and fromFixtureManifest and admit
 * replace whatever those steps threw with a single VandrelRuntimeIsolationError kind.
 */
#include "VandrelDomain/Runtime/VandrelRepositoryAdmission.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto VandrelQAFixtureManifest::jsonFields() {
    // The strings are the JSON keys of the manifest, so renaming one here changes which manifests
    // can be read.
    return std::tuple{jsonField("schemaVersion", &VandrelQAFixtureManifest::schemaVersion),
                      jsonField("id", &VandrelQAFixtureManifest::id),
                      jsonField("repositories", &VandrelQAFixtureManifest::repositories)};
}

constexpr auto VandrelRepositoryAdmission::Fixture::jsonFields() {
    return std::tuple{jsonField("lexicalPath", &Fixture::lexicalPath),
                      jsonField("canonicalPath", &Fixture::canonicalPath),
                      jsonField("rootIdentity", &Fixture::rootIdentity),
                      jsonField("repositoryIdentity", &Fixture::repositoryIdentity),
                      jsonField("gitIdentity", &Fixture::gitIdentity)};
}

constexpr auto VandrelRepositoryAdmission::jsonFields() {
    using A = VandrelRepositoryAdmission;
    // Everything that requireUnchanged compares against is stored, so an admission decoded later
    // can be checked against the disk without loading the manifest afresh.
    return std::tuple{jsonField("permitsAll", &A::permitsAll),
                      jsonField("fixtureRoot", &A::fixtureRoot),
                      jsonField("fixtures", &A::fixtures),
                      jsonField("manifestURL", &A::manifestURL),
                      jsonField("manifestIdentity", &A::manifestIdentity),
                      jsonField("manifestData", &A::manifestData)};
}

// The header declares these instantiations extern, and jsonFields has a deduced return type that
// is known only after its definition, so they must stand here, below the tables.
template struct JSONForm<VandrelQAFixtureManifest>;
template struct JSONForm<VandrelRepositoryAdmission::Fixture>;
template struct JSONForm<VandrelRepositoryAdmission>;

namespace {

using Kind = VandrelRuntimeIsolationError::Kind;

// Only thrown inside the loading and admitting steps, which turn every failure into their own error.
struct CheckFailed {};

// Call this only where a catch turns CheckFailed into an isolation error; in this file that is
// below fromFixtureManifest and inside the second try block of admit.
void require(bool condition) {
    if (!condition) {
        throw CheckFailed{};
    }
}

// The path without its last component; paths here are absolute and lexically normal.
std::string parentPath(std::string_view path) {
    // "/tmp/a" gives "/tmp". For "/tmp" the slash is at 0 and cutting there would leave an empty
    // string, so "/" is returned.
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string_view::npos ? std::string("/")
                                                         : std::string(path.substr(0, slash));
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

FileURL fileURL(std::string_view path) {
    auto url = FileURL::fromPath(path);
    require(url.has_value());
    return *std::move(url);
}

FileURL directoryURL(std::string_view path) {
    // The root already ends in the slash that marks a directory, so no second one is added.
    return fileURL(path == "/" ? std::string(path) : std::string(path) + "/");
}

// The size in the item's own attributes; a link is not followed.
std::uint64_t fileSize(const FileURL& url) {
    const std::string path = fileURLPath(url);
    struct stat attributes {};
    if (::lstat(path.c_str(), &attributes) != 0) {
        throw std::system_error(errno, std::generic_category(), "lstat " + path);
    }
    require(attributes.st_size >= 0);
    return static_cast<std::uint64_t>(attributes.st_size);
}

// Owns one descriptor. A negative value from a failed open may be held and is not closed, which
// lets a caller wrap first and test after. Copying is deleted because two owners would close the
// same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return descriptor_; }

private:
    int descriptor_;
};

// The file's bytes; a file that has grown past `limit` since its size was checked fails instead of
// being read on without bound.
std::vector<std::uint8_t> readFileBytes(const FileURL& url, std::uint64_t limit) {
    const std::string path = fileURLPath(url);
    // O_NOFOLLOW makes open fail if the last component has become a symbolic link since its
    // identity was read.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        throw std::system_error(errno, std::generic_category(), "open " + path);
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[16384];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw std::system_error(errno, std::generic_category(), "read " + path);
        }
        if (count == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
        // Checked after each chunk, so at most one buffer beyond the limit is held: with 256000,
        // fifteen full reads give 245760 and pass, and a sixteenth gives 262144 and throws.
        // Exactly the limit is accepted.
        require(bytes.size() <= limit);
    }
}

// Turns one manifest entry into a fixture or throws. The text of the entry is checked first, then
// the resolved path, then the identities, so the identities are read only for a folder already
// known to lie directly in the root.
VandrelRepositoryAdmission::Fixture resolveEntry(const std::string& entry, const std::string& canonicalRoot,
                                                 const VandrelRuntimeFileIdentity& rootIdentity) {
    // The entry must already be the absolute path without a trailing "/" that its URL gives back.
    require(!entry.ends_with('/'));
    const auto entryURL = FileURL::fromPath(entry + "/");
    require(entryURL.has_value() && fileURLPath(*entryURL) == entry);
    const auto entryPath = lexicallyNormalizedPath(*entryURL);
    require(entryPath.has_value());
    // Only direct children count: with the root "/tmp/vandrel-qa-fixture.x", the entry
    // "/tmp/vandrel-qa-fixture.x/a" passes, while "/tmp/vandrel-qa-fixture.x/a/b" has the parent
    // "/tmp/vandrel-qa-fixture.x/a" and fails.
    require(parentPath(*entryPath) == canonicalRoot);
    require(lastComponent(*entryPath) != VandrelRepositoryAdmission::manifestFileName);

    const std::string canonicalRepository = VandrelRuntimeFileIdentity::canonicalPath(*entryURL);
    require(parentPath(canonicalRepository) == canonicalRoot);
    // An entry that is itself a symbolic link resolves to a different path and fails here, even if
    // its target is another folder in the same root.
    require(*entryPath == canonicalRepository);
    const std::string gitPath = canonicalRepository + "/.git";
    const FileURL gitURL = directoryURL(gitPath);
    // `.git` must exist and must not be a symbolic link.
    require(VandrelRuntimeFileIdentity::canonicalPath(gitURL) == gitPath);

    return VandrelRepositoryAdmission::Fixture{
        .lexicalPath = *entryPath,
        .canonicalPath = canonicalRepository,
        .rootIdentity = rootIdentity,
        .repositoryIdentity = VandrelRuntimeFileIdentity::read(
            directoryURL(canonicalRepository), VandrelRuntimeFileIdentity::ItemType::directory,
            VandrelRuntimeFileIdentity::Permissions::notSharedForWriting),
        // A `.git` file, as in a linked worktree, is not a directory and fails here.
        .gitIdentity =
            VandrelRuntimeFileIdentity::read(gitURL, VandrelRuntimeFileIdentity::ItemType::directory,
                                             VandrelRuntimeFileIdentity::Permissions::notSharedForWriting),
    };
}

VandrelRepositoryAdmission loadManifest(const FileURL& manifestURL) {
    using A = VandrelRepositoryAdmission;
    // For "/tmp/vandrel-qa-fixture.x/manifest.json" the fixture folder is
    // "/tmp/vandrel-qa-fixture.x" and its parent "/tmp". These checks on the text come first, so a
    // path outside that layout is refused before it is resolved on disk.
    const auto manifestPath = lexicallyNormalizedPath(manifestURL);
    require(manifestPath.has_value());
    require(lastComponent(*manifestPath) == A::manifestFileName);
    const std::string fixtureFolder = parentPath(*manifestPath);
    require(parentPath(fixtureFolder) == A::temporaryFolderPath);
    require(lastComponent(fixtureFolder).starts_with(A::fixtureFolderPrefix));

    const std::string canonicalRoot = VandrelRuntimeFileIdentity::canonicalPath(directoryURL(fixtureFolder));
    require(parentPath(canonicalRoot) == A::temporaryFolderPath);
    // The prefix alone is not enough: a folder named "vandrel-qa-fixture." with nothing after the
    // dot is refused.
    const std::string_view rootName = lastComponent(canonicalRoot);
    require(rootName.starts_with(A::fixtureFolderPrefix) && rootName.size() > A::fixtureFolderPrefix.size());
    // No symbolic link may lie on the way to the fixture folder or the manifest.
    require(fixtureFolder == canonicalRoot);
    require(*manifestPath == VandrelRuntimeFileIdentity::canonicalPath(manifestURL));

    // The root must be closed to group and others, while a repository inside it may be readable by
    // them: mode 0755 fails here but passes in resolveEntry.
    const auto rootIdentity = VandrelRuntimeFileIdentity::read(
        directoryURL(canonicalRoot), VandrelRuntimeFileIdentity::ItemType::directory,
        VandrelRuntimeFileIdentity::Permissions::ownerOnly);
    // The identity is taken before the content, and revalidateFixtures compares both again, so a
    // different file put in place in between makes the load fail.
    const auto manifestIdentity =
        VandrelRuntimeFileIdentity::read(manifestURL, VandrelRuntimeFileIdentity::ItemType::regularFile,
                                         VandrelRuntimeFileIdentity::Permissions::ownerOnly);
    require(fileSize(manifestURL) <= A::maximumManifestSize);
    std::vector<std::uint8_t> bytes = readFileBytes(manifestURL, A::maximumManifestSize);
    const auto manifest = decodeJSONText<VandrelQAFixtureManifest>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    require(manifest.schemaVersion == 1);
    require(!manifest.repositories.empty() && manifest.repositories.size() <= A::maximumRepositoryCount);
    // Two equal entries shrink the set, say from 3 to 2, and fail the comparison.
    require(std::set<std::string>(manifest.repositories.begin(), manifest.repositories.end()).size() ==
            manifest.repositories.size());
    std::vector<A::Fixture> fixtures;
    std::set<std::string> canonicalPaths;
    for (const std::string& entry : manifest.repositories) {
        // One bad entry rejects the whole manifest; no admission is built from the remaining ones.
        fixtures.push_back(resolveEntry(entry, canonicalRoot, rootIdentity));
        require(canonicalPaths.insert(fixtures.back().canonicalPath).second);
    }

    VandrelRepositoryAdmission admission{
        .permitsAll = false,
        .fixtureRoot = canonicalRoot,
        .fixtures = std::move(fixtures),
        .manifestURL = manifestURL,
        .manifestIdentity = manifestIdentity,
        .manifestData = ByteBuffer{std::move(bytes)},
    };
    // Each fixture goes through admit, which reads the disk again, so a folder swapped during the
    // load fails before the admission is handed out. The fixtureChanged thrown then does not reach
    // the caller, as fromFixtureManifest turns it into invalidManifest.
    admission.revalidateFixtures();
    return admission;
}

// Compares the disk with the stored record of one fixture. Identities hold device, inode and birth
// time but no modification time, so work inside a repository leaves them equal, while a different
// folder moved to the path has another inode. The mode is not stored either;
// VandrelRuntimeFileIdentity::read tests it afresh and throws if it has been loosened too far.
void requireUnchanged(const VandrelRepositoryAdmission& admission,
                      const VandrelRepositoryAdmission::Fixture& fixture, const FileURL& repositoryURL,
                      const std::string& repositoryPath) {
    // A restored admission may lack one of these, and dereferencing an empty optional is
    // undefined, so that case is refused first.
    require(admission.fixtureRoot && admission.manifestURL && admission.manifestIdentity &&
            admission.manifestData);
    const FileURL& manifestURL = *admission.manifestURL;
    require(VandrelRuntimeFileIdentity::read(manifestURL, VandrelRuntimeFileIdentity::ItemType::regularFile,
                                             VandrelRuntimeFileIdentity::Permissions::ownerOnly) ==
            *admission.manifestIdentity);
    // An edit in place keeps the inode, so the bytes are compared too. The stored size also serves
    // as the read limit: a file that grows after the size check throws, and one that shrinks fails
    // the comparison.
    const std::vector<std::uint8_t>& storedBytes = admission.manifestData->bytes;
    require(fileSize(manifestURL) == storedBytes.size());
    require(readFileBytes(manifestURL, storedBytes.size()) == storedBytes);

    require(VandrelRuntimeFileIdentity::canonicalPath(repositoryURL) == fixture.canonicalPath);
    require(repositoryPath == fixture.canonicalPath);
    require(VandrelRuntimeFileIdentity::read(
                directoryURL(*admission.fixtureRoot), VandrelRuntimeFileIdentity::ItemType::directory,
                VandrelRuntimeFileIdentity::Permissions::ownerOnly) == fixture.rootIdentity);
    require(VandrelRuntimeFileIdentity::read(
                directoryURL(fixture.canonicalPath), VandrelRuntimeFileIdentity::ItemType::directory,
                VandrelRuntimeFileIdentity::Permissions::notSharedForWriting) == fixture.repositoryIdentity);
    require(VandrelRuntimeFileIdentity::read(directoryURL(fixture.canonicalPath + "/.git"),
                                             VandrelRuntimeFileIdentity::ItemType::directory,
                                             VandrelRuntimeFileIdentity::Permissions::notSharedForWriting) ==
            fixture.gitIdentity);
}

} // namespace

const VandrelRepositoryAdmission& VandrelRepositoryAdmission::unrestricted() {
    // Built once, on the first call, and shared by reference. The empty fields do not matter to
    // admit, which returns on permitsAll before looking at them.
    static const VandrelRepositoryAdmission admission{.permitsAll = true,
                                                      .fixtureRoot = std::nullopt,
                                                      .fixtures = {},
                                                      .manifestURL = std::nullopt,
                                                      .manifestIdentity = std::nullopt,
                                                      .manifestData = std::nullopt};
    return admission;
}

const VandrelRepositoryAdmission& VandrelRepositoryAdmission::denyAll() {
    // With no fixtures the search in admit finds nothing, so a path given to it ends in
    // repositoryNotAdmitted before the disk is read.
    static const VandrelRepositoryAdmission admission{.permitsAll = false,
                                                      .fixtureRoot = std::nullopt,
                                                      .fixtures = {},
                                                      .manifestURL = std::nullopt,
                                                      .manifestIdentity = std::nullopt,
                                                      .manifestData = std::nullopt};
    return admission;
}

VandrelRepositoryAdmission VandrelRepositoryAdmission::fromFixtureManifest(const FileURL& manifestURL) {
    try {
        return loadManifest(manifestURL);
    } catch (...) {
        // The cause is dropped on purpose: the bootstrap refuses every repository either way.
        throw VandrelRuntimeIsolationError(Kind::invalidManifest);
    }
}

// The result is not cached: for a restricted admission, each call that finds a fixture reads the
// manifest and the identities again.
void VandrelRepositoryAdmission::admit(const FileURL& repositoryURL) const {
    if (permitsAll) {
        return;
    }
    const auto path = lexicallyNormalizedPath(repositoryURL);
    if (!path) {
        throw VandrelRuntimeIsolationError(Kind::repositoryNotAdmitted);
    }
    // Only the repository folder itself matches: neither a folder inside it nor its `.git`.
    const auto fixture = std::find_if(fixtures.begin(), fixtures.end(), [&](const Fixture& candidate) {
        // resolveEntry builds fixtures with both paths equal; the second comparison holds a
        // restored admission to the same rule.
        return candidate.canonicalPath == *path && candidate.lexicalPath == candidate.canonicalPath;
    });
    if (fixture == fixtures.end()) {
        throw VandrelRuntimeIsolationError(Kind::repositoryNotAdmitted);
    }
    try {
        // The path is a known fixture from here on, so an unreadable manifest or a failed lookup
        // is reported as fixtureChanged too.
        requireUnchanged(*this, *fixture, repositoryURL, *path);
    } catch (...) {
        throw VandrelRuntimeIsolationError(Kind::fixtureChanged);
    }
}

// Stops at the first fixture that fails. With an empty list it returns without checking anything,
// so a normal return for denyAll() does not mean that something is admitted.
void VandrelRepositoryAdmission::revalidateFixtures() const {
    for (const Fixture& fixture : fixtures) {
        // The added slash makes this a directory URL; admit drops it again through fileURLPath, so
        // the path compares equal to the stored one.
        const auto url = FileURL::fromPath(fixture.lexicalPath + "/");
        if (!url) {
            throw VandrelRuntimeIsolationError(Kind::repositoryNotAdmitted);
        }
        admit(*url);
    }
}

std::vector<std::string> VandrelRepositoryAdmission::fixturePaths() const {
    std::vector<std::string> paths;
    // The list is empty for both unrestricted() and denyAll(); isRestricted tells them apart.
    paths.reserve(fixtures.size());
    for (const Fixture& fixture : fixtures) {
        paths.push_back(fixture.lexicalPath);
    }
    return paths;
}

} // namespace vandrel
