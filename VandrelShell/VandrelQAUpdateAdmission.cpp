/*
 * Decides whether a QA run may use its local update feed, and keeps the evidence for that decision
 * so it can be checked again later. `resolve` tests the context, the environment, the session's
 * manifest and the bundle's build information against each other, and turns every failure into an
 * empty result. On success it stores the expected addresses together with file identities and
 * byte-for-byte snapshots. `revalidate` compares that stored state with the disk and throws on a
 * difference, while `admitsUpdateItem` only compares text and touches no file.
 */
#include "VandrelShell/VandrelQAUpdateAdmission.hpp"

#include "VandrelDomain/Runtime/VandrelRuntimeIsolation.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"
#include "VandrelPlatform/URLComponents.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace vandrel {

namespace {

using Identity = VandrelRuntimeFileIdentity;

// Any failed condition of the resolution; never leaves `resolve`.
struct NoAdmission {};

// Used by the snapshot helpers, which also run from `revalidate`. There the exception reaches the
// caller, whereas inside `resolve` it is swallowed like any other failure.
[[noreturn]] void invalidRuntime() {
    throw VandrelRuntimeIsolationError(VandrelRuntimeIsolationError::Kind::invalidRuntime);
}

// Only for code reached from `resolve`, whose catch-all absorbs `NoAdmission`. Calling it from
// `revalidate` or `Snapshot::verify` would let this private type escape to callers.
void require(bool condition) {
    if (!condition) {
        throw NoAdmission{};
    }
}

Identity::Permissions permissionsFor(bool requiresPrivatePermissions) {
    return requiresPrivatePermissions ? Identity::Permissions::ownerOnly
                                      : Identity::Permissions::notSharedForWriting;
}

// The path as written equals the path with every link resolved ("/tmp" is canonical on Linux).
void requireCanonical(const FileURL& url) {
    if (Identity::canonicalPath(url) != fileURLPath(url)) {
        invalidRuntime();
    }
}

// Uses `lstat`, so a symbolic link would report its own size and not its target's. An empty result
// means that the path could not be examined.
std::optional<std::uint64_t> fileSize(const FileURL& url) {
    struct stat status {};
    if (::lstat(fileURLPath(url).c_str(), &status) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::string readAtMost(const FileURL& url, std::uint64_t limit) {
    std::ifstream stream(fileURLPath(url), std::ios::binary);
    if (!stream) {
        invalidRuntime();
    }
    std::string bytes;
    char buffer[8192];
    // The last block is usually shorter than the buffer, so `read` fails although bytes arrived;
    // `gcount` keeps that tail. With 10000 bytes the passes append 8192 and then 1808, and the
    // third read yields 0 and ends the loop.
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(stream.gcount()));
        // Checked after each block, so a file that grows while being read is given up at most one
        // buffer past the limit.
        if (bytes.size() > limit) {
            invalidRuntime();
        }
    }
    return bytes;
}

FileURL inFolder(const FileURL& folder, std::string_view name) {
    return FileURL::fromPath(fileURLPath(folder) + "/" + std::string(name)).value();
}

// Decoded values only: apart from `sessionID` having to parse, nothing here has been compared with
// the session yet. `resolve` does that.
struct Manifest {
    std::int64_t schemaVersion = 0;
    UUID sessionID;
    std::string appBundlePath;
    std::string feedURL;
    std::optional<std::string> archiveFileName;
};

Manifest decodeManifest(std::string_view bytes) {
    // With exceptions off, malformed input gives a discarded value, which is not an object and so
    // fails the next check.
    const nlohmann::json json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    require(json.is_object());
    const auto text = [&](const char* key) -> std::string {
        require(json.contains(key) && json[key].is_string());
        return json[key].get<std::string>();
    };
    require(json.contains("schemaVersion") && json["schemaVersion"].is_number_integer());
    const std::optional<UUID> sessionID = UUID::parse(text("sessionID"));
    require(sessionID.has_value());
    Manifest manifest{.schemaVersion = json["schemaVersion"].get<std::int64_t>(),
                      .sessionID = *sessionID,
                      .appBundlePath = text("appBundlePath"),
                      .feedURL = text("feedURL"),
                      .archiveFileName = std::nullopt};
    // The key may be missing, but if it is present it must hold a string; a null value rejects the
    // whole manifest.
    if (json.contains("archiveFileName")) {
        manifest.archiveFileName = text("archiveFileName");
    }
    return manifest;
}

// Stricter than `isAbsentOrNotTrue`: the key has to be present and hold a real boolean, so a
// missing setting does not count as switched off.
bool isFalse(const nlohmann::json& object, const char* key) {
    return object.contains(key) && object[key].is_boolean() && !object[key].get<bool>();
}

bool isAbsentOrNotTrue(const nlohmann::json& object, const char* key) {
    return !object.contains(key) || !object[key].is_boolean() || !object[key].get<bool>();
}

// Ties the build to one session: the feed address and the defaults domain must equal the values
// `resolve` worked out for this run, so a build prepared for another session or port is refused.
void checkBuildInformation(std::string_view bytes, const std::string& feedURL,
                           const std::string& defaultsDomain) {
    const nlohmann::json json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    require(json.is_object());
    const auto textEquals = [&](const char* key, std::string_view expected) {
        return json.contains(key) && json[key].is_string() && json[key].get<std::string>() == expected;
    };
    require(textEquals("applicationIdentifier", VandrelRuntimeIsolation::qaBundleIdentifier));
    require(textEquals("applicationName", "VandrelQA"));
    require(textEquals("updateFeedURL", feedURL));
    require(textEquals("updateDefaultsDomain", defaultsDomain));
    // Each switch must be written out as false; leaving one out would leave its behaviour to a
    // default that is not visible in the file.
    for (const char* key : {"updateAutomaticallyChecks", "updateAutomaticallyDownloads",
                            "updateAllowsAutomaticUpdates", "updateSendsSystemProfile"}) {
        require(isFalse(json, key));
    }
    require(json.contains("transportSecurity") && json["transportSecurity"].is_object());
    const nlohmann::json& transport = json["transportSecurity"];
    require(transport.contains("allowsLocalNetworking") && transport["allowsLocalNetworking"].is_boolean() &&
            transport["allowsLocalNetworking"].get<bool>());
    require(isAbsentOrNotTrue(transport, "allowsArbitraryLoads"));
    require(isAbsentOrNotTrue(transport, "allowsArbitraryLoadsInWebContent"));
}

// Null means unset, which differs from a variable set to empty text. The pointer refers into
// `environment` and is valid only as long as that map's entry is.
const std::string* variable(const std::map<std::string, std::string>& environment, std::string_view name) {
    const auto found = environment.find(std::string(name));
    return found == environment.end() ? nullptr : &found->second;
}

} // namespace

// The size is taken before the read and compared with the bytes obtained, so a file that shrinks
// or grows in between is rejected. The limit is inclusive: a file of exactly `limit` bytes passes.
VandrelQAUpdateAdmission::Snapshot
VandrelQAUpdateAdmission::Snapshot::capture(const FileURL& url, std::uint64_t limit,
                                            bool requiresPrivatePermissions) {
    requireCanonical(url);
    const Identity identity =
        Identity::read(url, Identity::ItemType::regularFile, permissionsFor(requiresPrivatePermissions));
    const std::optional<std::uint64_t> size = fileSize(url);
    if (!size || *size > limit) {
        invalidRuntime();
    }
    std::string data = readAtMost(url, limit);
    if (data.size() != *size) {
        invalidRuntime();
    }
    return Snapshot{.url = url,
                    .identity = identity,
                    .data = std::move(data),
                    .requiresPrivatePermissions = requiresPrivatePermissions};
}

// Repeats the checks of `capture` with the same permission rule, then compares the content too, so
// an edit in place that keeps the size is still noticed.
void VandrelQAUpdateAdmission::Snapshot::verify() const {
    if (Identity::read(url, Identity::ItemType::regularFile, permissionsFor(requiresPrivatePermissions)) !=
        identity) {
        invalidRuntime();
    }
    requireCanonical(url);
    // An empty `fileSize` compares unequal to any number, so a vanished file fails here. The
    // stored size serves as the read limit, which stops the read early if the file has grown.
    if (fileSize(url) != data.size() || readAtMost(url, data.size()) != data) {
        invalidRuntime();
    }
}

std::optional<VandrelQAUpdateAdmission> VandrelQAUpdateAdmission::resolve(
    const VandrelRuntimeContext& context, std::optional<std::string_view> applicationIdentifier,
    const FileURL& bundleURL, const std::map<std::string, std::string>& environment) {
    try {
        // An absent identifier compares unequal and is refused.
        require(applicationIdentifier == VandrelRuntimeIsolation::qaBundleIdentifier);
        const std::string* testMode = variable(environment, VandrelRuntimeIsolation::testModeVariable);
        require(testMode != nullptr && *testMode == "1");
        require(!context.bootstrapError);
        require(!context.isNewCatalog);
        const auto* isolated = std::get_if<VandrelRuntimeDescriptor::Isolated>(&context.descriptor.value);
        require(isolated != nullptr);
        const VandrelIsolatedRuntimePaths& paths = isolated->paths;
        const VandrelRepositoryAdmission& admission = isolated->admission;
        require(!admission.fixturePaths().empty());

        const std::string sessionRootPath = fileURLPath(paths.sessionRoot);
        const std::string* stateDirectory = variable(environment, stateDirectoryVariable);
        require(stateDirectory != nullptr && *stateDirectory == sessionRootPath);
        const std::string* fixtureManifest = variable(environment, fixtureManifestVariable);
        // Both directions are enforced: the variable must name the admission's manifest when there
        // is one, and must not be set at all when there is none.
        if (admission.manifestURL) {
            require(fixtureManifest != nullptr && *fixtureManifest == fileURLPath(*admission.manifestURL));
        } else {
            require(fixtureManifest == nullptr);
        }

        const std::string bundlePath = fileURLPath(bundleURL);
        require(bundlePath.ends_with(bundlePathSuffix));
        require(Identity::canonicalPath(bundleURL) == bundlePath);

        const FileURL manifestURL = inFolder(paths.sessionRoot, manifestFileName);
        const std::string* updateManifest = variable(environment, updateManifestVariable);
        require(updateManifest != nullptr && *updateManifest == fileURLPath(manifestURL));
        // Decoding works on the captured bytes, not on a second read, so what is checked here is
        // exactly what `revalidate` later compares with the disk.
        Snapshot manifestSnapshot = Snapshot::capture(manifestURL, maximumManifestSize, true);
        const Manifest manifest = decodeManifest(manifestSnapshot.data);
        const std::string archiveName =
            manifest.archiveFileName.value_or(std::string(defaultArchiveFileName));
        require(manifest.schemaVersion == 1);
        require(manifest.sessionID == paths.sessionID);
        require(manifest.appBundlePath == bundlePath);
        // Only two fixed names are accepted. As the name is appended to the archive address below,
        // a free text could otherwise bring in path segments of its own.
        require(archiveName == defaultArchiveFileName || archiveName == alternativeArchiveFileName);

        const std::optional<URLComponents> components = URLComponents::parse(manifest.feedURL);
        require(components.has_value());
        // Must precede the rebuilding below, which dereferences the port. Port 1023 is refused and
        // 1024 is accepted.
        require(components->scheme == "http" && components->host == loopbackAddress && components->port &&
                *components->port >= 1024 && !components->userInformation && !components->query &&
                !components->fragment);
        // The address is rebuilt from known parts and compared as a whole, so only the port is
        // taken from the manifest. A different path, another session's identifier or a port
        // spelled with a leading zero all fail the comparison.
        const std::string expectedFeed = "http://" + std::string(loopbackAddress) + ":" +
                                         std::to_string(*components->port) + std::string(feedPathPrefix) +
                                         paths.sessionID.text() + "/" + std::string(feedFileName);
        require(manifest.feedURL == expectedFeed);

        const std::string defaultsDomain = paths.defaultsSuiteName + std::string(updaterDefaultsSuffix);
        // The bundle's file need only be closed to writing by others, while the files in the
        // session folder must be private to the owner.
        Snapshot buildSnapshot = Snapshot::capture(inFolder(bundleURL, buildInformationFileName),
                                                   maximumBuildInformationSize, false);
        checkBuildInformation(buildSnapshot.data, manifest.feedURL, defaultsDomain);

        VandrelQAUpdateAdmission result;
        result.feedURL_ = expectedFeed;
        // Cuts the feed's file name but keeps the slash before it, so the archive is a sibling of
        // the feed: with a feed ending in "/a.xml", five characters are removed and the archive
        // name follows the slash.
        result.archiveURL_ = expectedFeed.substr(0, expectedFeed.size() - feedFileName.size()) + archiveName;
        result.defaultsDomain_ = defaultsDomain;
        result.repositoryAdmission_ = admission;
        result.runtimeRoot_ = paths.sessionRoot;
        result.rootIdentity_ = Identity::read(paths.sessionRoot, Identity::ItemType::directory,
                                              Identity::Permissions::ownerOnly);
        result.bundleURL_ = bundleURL;
        result.bundleIdentity_ = Identity::read(bundleURL, Identity::ItemType::directory,
                                                Identity::Permissions::notSharedForWriting);
        // The moves come last because the decoding and the build check above read the snapshots'
        // data. The marker's content is not interpreted here; it is kept so that a later change to
        // it is detected.
        result.snapshots_ = {
            std::move(manifestSnapshot), std::move(buildSnapshot),
            Snapshot::capture(inFolder(paths.sessionRoot, VandrelRuntimeBootstrap::markerFileName),
                              maximumMarkerSize, true)};
        // The pieces were read one after another; this pass confirms that they all still hold
        // before the result is handed out.
        result.revalidate();
        return result;
    } catch (...) {
        return std::nullopt;
    }
}

// Returns normally only if nothing differs. Folder identities are compared before the files inside
// them, so a replaced session root or bundle is reported without reading any snapshot.
void VandrelQAUpdateAdmission::revalidate() const {
    if (Identity::read(runtimeRoot_, Identity::ItemType::directory, Identity::Permissions::ownerOnly) !=
        rootIdentity_) {
        invalidRuntime();
    }
    if (Identity::read(bundleURL_, Identity::ItemType::directory,
                       Identity::Permissions::notSharedForWriting) != bundleIdentity_) {
        invalidRuntime();
    }
    repositoryAdmission_.revalidateFixtures();
    for (const Snapshot& snapshot : snapshots_) {
        snapshot.verify();
    }
}

// An exact text comparison without normalising: an absent address, another spelling of the same
// one or an added query is refused.
bool VandrelQAUpdateAdmission::admitsUpdateItem(const std::optional<std::string>& fileURL) const {
    return fileURL.has_value() && *fileURL == archiveURL_;
}

} // namespace vandrel
