#pragma once

#include "VandrelDomain/Runtime/VandrelRepositoryAdmission.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeFileIdentity.hpp"
#include "VandrelPersistence/VandrelRuntimeBootstrap.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelShell/DirectUpdater.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The proof, made once at launch, that an automated run of the QA build may try its own update path
// against a local feed on the loopback interface. It fixes the only feed and archive the updater may
// use and the defaults domain it must use, and keeps snapshots of the three files the decision rests
// on (the session's update manifest, the application's build information, the session marker), which
// every revalidation compares again.
//
// The application folder stands for a bundle: its "build-info.json" carries the identifier, the name
// and the updater's settings that a bundle's information list would carry.
class VandrelQAUpdateAdmission final : public UpdateFeedAdmission {
public:
    struct Snapshot {
        FileURL url;
        VandrelRuntimeFileIdentity identity;
        std::string data;
        bool requiresPrivatePermissions = false;

        // Throws VandrelRuntimeIsolationError `invalidRuntime` for a linked or changed path, a missing or
        // too large file, or a short read; file-system errors pass through.
        static Snapshot capture(const FileURL& url, std::uint64_t limit, bool requiresPrivatePermissions);
        // Throws `invalidRuntime` when the file is no longer the object, size or bytes captured.
        void verify() const;
    };

    static constexpr std::string_view manifestFileName = "update-test.json";
    static constexpr std::string_view buildInformationFileName = "build-info.json";
    static constexpr std::string_view bundlePathSuffix = "/Artifacts/UIReports/Runtime/VandrelQA.app";
    static constexpr std::string_view defaultArchiveFileName = "VandrelQA-update.zip";
    static constexpr std::string_view alternativeArchiveFileName = "VandrelQA-update.dmg";
    static constexpr std::string_view feedPathPrefix = "/vandrel-qa-update/";
    static constexpr std::string_view feedFileName = "appcast.xml";
    static constexpr std::string_view loopbackAddress = "127.0.0.1";
    // Appended to the session's defaults suite name to make the updater's own defaults domain.
    static constexpr std::string_view updaterDefaultsSuffix = ".updater";
    static constexpr std::uint64_t maximumManifestSize = 8192;
    static constexpr std::uint64_t maximumBuildInformationSize = 256000;
    static constexpr std::uint64_t maximumMarkerSize = 512000;

    static constexpr std::string_view stateDirectoryVariable = "VANDREL_UI_TEST_STATE_DIRECTORY";
    static constexpr std::string_view fixtureManifestVariable = "VANDREL_UI_TEST_FIXTURE_MANIFEST";
    static constexpr std::string_view updateManifestVariable = "VANDREL_UI_TEST_UPDATE_MANIFEST";

    // No admission unless every condition holds; the reason is not reported and nothing is thrown.
    static std::optional<VandrelQAUpdateAdmission>
    resolve(const VandrelRuntimeContext& context, std::optional<std::string_view> applicationIdentifier,
            const FileURL& bundleURL, const std::map<std::string, std::string>& environment);

    const std::string& feedURL() const noexcept { return feedURL_; }
    const std::string& archiveURL() const noexcept { return archiveURL_; }
    const std::string& defaultsDomain() const noexcept { return defaultsDomain_; }
    const VandrelRepositoryAdmission& repositoryAdmission() const noexcept { return repositoryAdmission_; }
    const FileURL& runtimeRoot() const noexcept { return runtimeRoot_; }
    const VandrelRuntimeFileIdentity& rootIdentity() const noexcept { return rootIdentity_; }
    const FileURL& bundleURL() const noexcept { return bundleURL_; }
    const VandrelRuntimeFileIdentity& bundleIdentity() const noexcept { return bundleIdentity_; }
    const std::vector<Snapshot>& snapshots() const noexcept { return snapshots_; }

    // UpdateFeedAdmission
    std::string feedURLText() const override { return feedURL_; }
    void revalidate() const override;
    bool admitsUpdateItem(const std::optional<std::string>& fileURL) const override;

private:
    VandrelQAUpdateAdmission() = default;

    std::string feedURL_;
    std::string archiveURL_;
    std::string defaultsDomain_;
    VandrelRepositoryAdmission repositoryAdmission_;
    FileURL runtimeRoot_ = FileURL::fromPath("/").value();
    VandrelRuntimeFileIdentity rootIdentity_;
    FileURL bundleURL_ = FileURL::fromPath("/").value();
    VandrelRuntimeFileIdentity bundleIdentity_;
    std::vector<Snapshot> snapshots_;
};

} // namespace vandrel
