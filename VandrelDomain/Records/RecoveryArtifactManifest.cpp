/*
 * Builds, checks, encodes and stores the description of a recovery artifact. One rule for file
 * names serves both to build component paths and to check stored ones, so the two cannot drift
 * apart. Writing runs from the folder name check through the confinement check to the encoding and
 * the atomic write; reading only decodes, which leaves the confinement check to the caller. The
 * component checksum is computed separately and is not compared here.
 */
#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/AtomicFile.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <algorithm>
#include <cstddef>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto RecoveryArtifactComponent::jsonFields() {
    using C = RecoveryArtifactComponent;
    // These keys are part of the stored manifest, whereas the component checksum is built from its
    // own text layout and does not depend on them.
    return std::tuple{jsonField("id", &C::id), jsonField("kind", &C::kind),
                      jsonField("relativePath", &C::relativePath), jsonField("checksum", &C::checksum),
                      jsonField("byteCount", &C::byteCount)};
}

constexpr auto RecoveryArtifactManifest::jsonFields() {
    using M = RecoveryArtifactManifest;
    return std::tuple{jsonField("id", &M::id),
                      jsonField("version", &M::version),
                      jsonField("kind", &M::kind),
                      jsonField("components", &M::components),
                      jsonField("checksum", &M::checksum),
                      jsonField("byteCount", &M::byteCount),
                      jsonField("createdAt", &M::createdAt),
                      jsonField("expiresAt", &M::expiresAt),
                      jsonField("availability", &M::availability)};
}

RecoveryArtifactComponent RecoveryArtifactComponent::make(UUID id, RecoveryArtifactComponentKind kind,
                                                          std::string relativePath,
                                                          std::optional<std::string> checksum,
                                                          std::optional<std::int64_t> byteCount) {
    if (byteCount) {
        // Only a present count is limited: -5 becomes 0, and an absent one stays absent, which
        // keeps "unknown" apart from "empty file".
        byteCount = std::max<std::int64_t>(*byteCount, 0);
    }
    return RecoveryArtifactComponent{id, kind, std::move(relativePath), std::move(checksum), byteCount};
}

namespace {

// Only the owner may read what was saved from the working copy.
constexpr mode_t storedManifestMode = 0600;

// POSIX calls end a path at the first NUL, so a name holding one could pass a check as a whole and
// then open a different, shorter path.
bool holdsNUL(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

} // namespace

std::optional<std::string> RecoveryArtifactComponent::confinedRelativePath(UUID artifactID,
                                                                           std::string_view fileName) {
    // Names are refused, not repaired: "a/b" gives no value, while "a.patch" gives the
    // identifier's text, a slash and "a.patch". Names that merely begin with dots, such as "..a",
    // are accepted.
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find('/') != std::string_view::npos || holdsNUL(fileName)) {
        return std::nullopt;
    }
    return artifactID.text() + "/" + std::string(fileName);
}

bool RecoveryArtifactComponent::isConfined(UUID artifactID, RecoveryArtifactKind artifactKind) const {
    // This branch returns in every case, so a legacyPatch component never reaches the folder rule
    // below, and one inside an artifact of another kind is not confined.
    if (kind == RecoveryArtifactComponentKind::legacyPatch) {
        // An older journal entry's patch stays where it was; only a converted entry may point there.
        return artifactKind == RecoveryArtifactKind::legacyPatch && relativePath.starts_with('/') &&
               !holdsNUL(relativePath);
    }
    // Compared by bytes: a lower-case identifier names another folder on a case-sensitive file system.
    const std::string folderPrefix = artifactID.text() + "/";
    // The slash is part of the prefix, so a longer folder name that merely begins with the
    // identifier does not match.
    if (!relativePath.starts_with(folderPrefix)) {
        return false;
    }
    const std::string_view name = std::string_view(relativePath).substr(folderPrefix.size());
    // Whatever follows the prefix must pass the rule used for building paths. A rest of "../x"
    // fails because of its slash, and a path ending right after the prefix fails because the name
    // is empty.
    return confinedRelativePath(artifactID, name).has_value();
}

RecoveryArtifactManifest
RecoveryArtifactManifest::make(UUID id, std::int64_t version, RecoveryArtifactKind kind,
                               std::vector<RecoveryArtifactComponent> components,
                               std::optional<std::string> checksum, std::int64_t byteCount, Date createdAt,
                               Date expiresAt, RecoveryArtifactAvailability availability) {
    return RecoveryArtifactManifest{id,
                                    version,
                                    kind,
                                    std::move(components),
                                    std::move(checksum),
                                    std::max<std::int64_t>(byteCount, 0),
                                    createdAt,
                                    expiresAt,
                                    availability};
}

std::string
RecoveryArtifactManifest::componentsChecksum(std::span<const RecoveryArtifactComponent> components) {
    // The blank after the third colon is part of the stored format: changing it would make every
    // existing artifact read as corrupt.
    std::string lines;
    // List order enters the hash, so the same components in another order give another checksum.
    for (std::size_t index = 0; index < components.size(); ++index) {
        const RecoveryArtifactComponent& component = components[index];
        // The line feed goes between lines and not after the last one. An empty list therefore
        // hashes the empty text.
        if (index > 0) {
            lines += '\n';
        }
        lines += rawValue(component.kind);
        lines += ':';
        lines += component.relativePath;
        lines += ':';
        // An absent checksum adds nothing and an absent count adds 0: a legacyPatch component at
        // "/old/a.patch" with neither gives "legacyPatch:/old/a.patch:: 0". An absent count and a
        // count of 0 thus hash alike.
        lines += component.checksum.value_or("");
        lines += ": ";
        lines += std::to_string(component.byteCount.value_or(0));
    }
    return sha256Hex(lines);
}

bool RecoveryArtifactManifest::isConfined() const {
    // A manifest without components counts as confined, since there is no path to object to.
    return std::all_of(
        components.begin(), components.end(),
        [this](const RecoveryArtifactComponent& component) { return component.isConfined(id, kind); });
}

std::string RecoveryArtifactManifest::storedText() const {
    // The date form must match the one in fromStoredText, or manifests would not read back.
    return encodeJSONText(*this, JSONDateForm::iso8601);
}

RecoveryArtifactManifest RecoveryArtifactManifest::fromStoredText(std::string_view text) {
    return decodeJSONText<RecoveryArtifactManifest>(text, JSONDateForm::iso8601);
}

void writeRecoveryArtifactManifest(const std::filesystem::path& artifactFolder,
                                   const RecoveryArtifactManifest& manifest) {
    std::filesystem::path folderName = artifactFolder.filename();
    // A path with a trailing separator has an empty last element, so "x/ID/" takes its name from
    // the parent path "x/ID".
    if (folderName.empty()) {
        folderName = artifactFolder.parent_path().filename();
    }
    if (folderName != manifest.id.text()) {
        throw RecoveryArtifactManifestRefused("The recovery artifact folder " + artifactFolder.string() +
                                              " is not named after its manifest " + manifest.id.text() + ".");
    }
    // Both refusals come before the write, so a refused manifest leaves the folder as it was.
    if (!manifest.isConfined()) {
        throw RecoveryArtifactManifestRefused("The recovery artifact manifest " + manifest.id.text() +
                                              " names a file outside its artifact folder.");
    }
    // The text is fully encoded before the writer is entered, so an encoding error cannot disturb
    // a manifest already in place.
    writeFileAtomically(artifactFolder / RecoveryArtifactManifest::fileName, manifest.storedText(),
                        storedManifestMode);
}

template struct JSONForm<RecoveryArtifactComponent>;
template struct JSONForm<RecoveryArtifactManifest>;

} // namespace vandrel
