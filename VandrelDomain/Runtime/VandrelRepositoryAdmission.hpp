#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeFileIdentity.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vandrel {

// The content of the fixture manifest that an automated run writes next to its test repositories.
// Decoding only reads the three keys; every rule on their values is applied when an admission loads it.
struct VandrelQAFixtureManifest {
    std::int64_t schemaVersion = 1;
    UUID id;
    // Absolute paths of the repository folders.
    std::vector<std::string> repositories;

    static VandrelQAFixtureManifest make(UUID id, std::vector<std::string> repositories) {
        return VandrelQAFixtureManifest{
            .schemaVersion = 1, .id = id, .repositories = std::move(repositories)};
    }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const VandrelQAFixtureManifest&, const VandrelQAFixtureManifest&) = default;
};

extern template struct JSONForm<VandrelQAFixtureManifest>;

// Which repositories this run may open. A production run admits everything; an isolated run admits
// exactly the folders of its fixture manifest, and only while they, their `.git` folders, the fixture
// folder and the manifest are still the file-system objects (and the manifest still the bytes) that
// were checked when the manifest was loaded.
struct VandrelRepositoryAdmission {
    struct Fixture {
        // The path exactly as the manifest lists it.
        std::string lexicalPath;
        // The same folder with every symbolic link resolved.
        std::string canonicalPath;
        VandrelRuntimeFileIdentity rootIdentity;
        VandrelRuntimeFileIdentity repositoryIdentity;
        VandrelRuntimeFileIdentity gitIdentity;

        static constexpr auto jsonFields();
        using JSONFieldsOutOfLine = void;

        friend bool operator==(const Fixture&, const Fixture&) = default;
    };

    static constexpr std::string_view manifestFileName = "manifest.json";
    static constexpr std::string_view fixtureFolderPrefix = "vandrel-qa-fixture.";
    // The system temporary folder, which the fixture folder must lie directly in. On Linux it is
    // canonical itself, so lexical and canonical paths under it compare as they are.
    static constexpr std::string_view temporaryFolderPath = "/tmp";
    static constexpr std::uint64_t maximumManifestSize = 256000;
    static constexpr std::size_t maximumRepositoryCount = 32;

    bool permitsAll = false;
    std::optional<std::string> fixtureRoot;
    std::vector<Fixture> fixtures;
    std::optional<FileURL> manifestURL;
    std::optional<VandrelRuntimeFileIdentity> manifestIdentity;
    // The whole manifest as it was read when it was loaded.
    std::optional<ByteBuffer> manifestData;

    // Admits everything; for production runs.
    static const VandrelRepositoryAdmission& unrestricted();
    // Admits nothing; for an isolated run whose manifest is missing or failed to load.
    static const VandrelRepositoryAdmission& denyAll();

    // Loads and checks the manifest, its fixture folder and every repository it lists, then admits each
    // of them once. Every failure, whatever its cause, is VandrelRuntimeIsolationError `invalidManifest`.
    static VandrelRepositoryAdmission fromFixtureManifest(const FileURL& manifestURL);

    // Returns when the repository is admitted; throws VandrelRuntimeIsolationError
    // `repositoryNotAdmitted` when it is not one of the fixtures, `fixtureChanged` when it is but the
    // fixture or the manifest on disk is no longer what was admitted.
    void admit(const FileURL& repositoryURL) const;
    // Admits every fixture again, in manifest order; for an admission restored from storage.
    void revalidateFixtures() const;

    std::vector<std::string> fixturePaths() const;
    bool isRestricted() const noexcept { return !permitsAll; }

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;

    friend bool operator==(const VandrelRepositoryAdmission&, const VandrelRepositoryAdmission&) = default;
};

extern template struct JSONForm<VandrelRepositoryAdmission::Fixture>;
extern template struct JSONForm<VandrelRepositoryAdmission>;

} // namespace vandrel
