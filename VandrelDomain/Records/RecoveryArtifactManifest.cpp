#include "VandrelDomain/Records/RecoveryArtifactManifest.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <algorithm>
#include <cstddef>

namespace vandrel {

RecoveryArtifactComponent RecoveryArtifactComponent::make(UUID id, RecoveryArtifactComponentKind kind,
                                                          std::string relativePath,
                                                          std::optional<std::string> checksum,
                                                          std::optional<std::int64_t> byteCount) {
    if (byteCount) {
        byteCount = std::max<std::int64_t>(*byteCount, 0);
    }
    return RecoveryArtifactComponent{id, kind, std::move(relativePath), std::move(checksum), byteCount};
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
    for (std::size_t index = 0; index < components.size(); ++index) {
        const RecoveryArtifactComponent& component = components[index];
        if (index > 0) {
            lines += '\n';
        }
        lines += rawValue(component.kind);
        lines += ':';
        lines += component.relativePath;
        lines += ':';
        lines += component.checksum.value_or("");
        lines += ": ";
        lines += std::to_string(component.byteCount.value_or(0));
    }
    return sha256Hex(lines);
}

template struct JSONForm<RecoveryArtifactComponent>;
template struct JSONForm<RecoveryArtifactManifest>;

} // namespace vandrel
