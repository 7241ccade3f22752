/*
 * Checks when an automated QA run may use a local update feed, and that the permission lapses once
 * the files behind it change. AdmissionFixture prepares one complete setup that is admitted:
 * environment, session marker, update manifest, build information and application folder. Tests
 * alter a single part of it and call resolve(), which writes the texts to disk and asks for an
 * admission. A refusal comes back as an empty optional, while revalidate() on an admission already
 * given throws. The tests skip themselves unless the fixture folder lies directly in /tmp.
 */
#include "TestSupport/RunGit.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelShell/VandrelQAUpdateAdmission.hpp"
#include "VandrelShell/tests/ShellTestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vandrel {
namespace vandrel_qa_update_admission_tests {

namespace fs = std::filesystem;
using testing::fileURL;
using testing::TemporaryFolder;

// The stream is a temporary, so the bytes are flushed and the file is closed before the mode is
// set. The mode replaces whatever was there and does not depend on the umask. Writing a file again
// therefore also undoes an earlier change of its permissions.
void writeFile(const fs::path& path, const std::string& bytes, fs::perms permissions) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(path, permissions);
}

// Everything an automated run prepares before the QA build starts: a fixture folder with a repository
// and its manifest, a private session folder with its marker and update manifest, and the application
// folder with its build information. Tests change the texts before `write` and `resolve`.
class AdmissionFixture {
public:
    // The IDs, paths and folders are ready before this body runs, since default member
    // initialisers come first. The sandbox needs its root folder before it is prepared, and must
    // be prepared before Git runs in it.
    AdmissionFixture() {
        sandbox_.rootFolder = sandboxFolder_.path();
        testing::prepareGitSandbox(sandbox_);
        testing::git(sandbox_, fixtureFolder_.path(), {"init", "--quiet", "one"});
        // Fixed modes here and below keep the umask of the machine from deciding what the
        // admission sees.
        fs::permissions(fixtureFolder_.path() / "one", fs::perms(0755));
        fs::permissions(fixtureFolder_.path() / "one" / ".git", fs::perms(0755));
        writeFile(fixtureManifestPath(),
                  encodeJSONText(VandrelQAFixtureManifest::make(UUID::random(),
                                                                {(fixtureFolder_.path() / "one").string()})),
                  fs::perms(0600));

        bundle = artifactsFolder_.path() / "Artifacts" / "UIReports" / "Runtime" / "VandrelQA.app";
        fs::create_directories(bundle);
        // Walks from the application folder up to the temporary folder, leaving that one out. It
        // sets the mode of four folders: VandrelQA.app, Runtime, UIReports and Artifacts.
        for (fs::path folder = bundle; folder != artifactsFolder_.path(); folder = folder.parent_path()) {
            fs::permissions(folder, fs::perms(0755));
        }
        // The feed address contains the session ID, which ties it to this one run. It is copied
        // into both the manifest and the build information, so changing `feedURL` later alters
        // neither.
        feedURL = "http://127.0.0.1:8123/vandrel-qa-update/" + sessionID.text() + "/appcast.xml";
        // No archiveFileName is given, in which case the admission falls back to
        // VandrelQA-update.zip.
        manifest = {{"schemaVersion", 1},
                    {"sessionID", sessionID.text()},
                    {"appBundlePath", bundle.string()},
                    {"feedURL", feedURL}};
        // The update switches are written out as false because a missing key does not count as
        // false: one case below erases updateAutomaticallyChecks and is refused. The defaults
        // domain is derived from the session's own suite name.
        buildInformation = {
            {"applicationIdentifier", "com.dorvale.VandrelQA"},
            {"applicationName", "VandrelQA"},
            {"updateFeedURL", feedURL},
            {"updateDefaultsDomain", paths.defaultsSuiteName + ".updater"},
            {"updateAutomaticallyChecks", false},
            {"updateAutomaticallyDownloads", false},
            {"updateAllowsAutomaticUpdates", false},
            {"updateSendsSystemProfile", false},
            {"transportSecurity", {{"allowsLocalNetworking", true}, {"allowsArbitraryLoads", false}}}};
        // Passed to resolve() as a map and not set in the process, so a test can change a variable
        // without affecting the others.
        environment = {
            {"VANDREL_UI_TEST_MODE", "1"},
            {"VANDREL_UI_TEST_STATE_DIRECTORY", sessionFolder_.path().string()},
            {"VANDREL_UI_TEST_FIXTURE_MANIFEST", fixtureManifestPath().string()},
            {"VANDREL_UI_TEST_UPDATE_MANIFEST", (sessionFolder_.path() / "update-test.json").string()}};
    }

    // Compares the parent path as text, so a temporary folder in another place, or one reached
    // through a longer path to /tmp, gives false. The tests then skip, since the setup would not
    // be admitted there.
    bool runsInSystemTemporaryFolder() const { return fixtureFolder_.path().parent_path() == "/tmp"; }
    fs::path fixtureManifestPath() const { return fixtureFolder_.path() / "manifest.json"; }
    fs::path sessionFile(std::string_view name) const { return sessionFolder_.path() / name; }

    // Puts the current texts on disk and replaces what is there, including any change a test made
    // to these three files by hand. The fixture manifest is not among them; the constructor writes
    // it once.
    void write() {
        writeFile(sessionFile("session.json"), R"({"sessionID":")" + sessionID.text() + R"("})",
                  fs::perms(0600));
        writeFile(sessionFile("update-test.json"), manifest.dump(), fs::perms(0600));
        writeFile(bundle / "build-info.json", buildInformation.dump(), fs::perms(0644));
    }

    // Changes to the public members must come before this call, because it writes them out.
    // Changes made directly to the files must come after it, or they are overwritten. The
    // repository admission is read from the fixture manifest each time.
    std::optional<VandrelQAUpdateAdmission> resolve() {
        write();
        const VandrelRuntimeContext context{
            .descriptor = VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Isolated{
                .paths = paths,
                .admission =
                    VandrelRepositoryAdmission::fromFixtureManifest(fileURL(fixtureManifestPath()))}},
            .defaults = nullptr,
            .isNewCatalog = isNewCatalog,
            .bootstrapError = bootstrapError,
            .librarySeed = {},
        };
        return VandrelQAUpdateAdmission::resolve(context, identifier, fileURL(bundle), environment);
    }

private:
    // The folders must stay above the public members: `paths` is initialised from the session
    // folder's path and from `sessionID`, and members are initialised in the order they are
    // declared.
    TemporaryFolder fixtureFolder_{"vandrel-qa-fixture."};
    TemporaryFolder sandboxFolder_{"vandrel-qa-sandbox"};
    TemporaryFolder sessionFolder_{"vandrel-qa-runtime."};
    TemporaryFolder artifactsFolder_{"vandrel-shell-artifacts"};
    testing::GitSandbox sandbox_;

public:
    UUID sessionID = UUID::random();
    VandrelIsolatedRuntimePaths paths =
        VandrelIsolatedRuntimePaths::make(sessionID, fileURL(sessionFolder_.path().string() + "/"));
    fs::path bundle;
    std::string feedURL;
    nlohmann::json manifest;
    nlohmann::json buildInformation;
    std::map<std::string, std::string> environment;
    std::optional<std::string> identifier = "com.dorvale.VandrelQA";
    bool isNewCatalog = false;
    std::optional<std::string> bootstrapError;
};

TEST(VandrelQAUpdateAdmissionTests, AdmitsOnlyTheSessionsOwnFeedAndArchive) {
    AdmissionFixture fixture;
    if (!fixture.runsInSystemTemporaryFolder()) {
        GTEST_SKIP() << "fixture folders must lie directly in /tmp";
    }
    const std::optional<VandrelQAUpdateAdmission> admission = fixture.resolve();
    ASSERT_TRUE(admission);
    const std::string base = "http://127.0.0.1:8123/vandrel-qa-update/" + fixture.sessionID.text() + "/";
    EXPECT_EQ(admission->feedURL(), base + "appcast.xml");
    EXPECT_EQ(admission->archiveURL(), base + "VandrelQA-update.zip");
    EXPECT_EQ(admission->defaultsDomain(), fixture.paths.defaultsSuiteName + ".updater");
    EXPECT_EQ(admission->snapshots().size(), 3u);
    // The item's address has to equal the archive address. The feed itself, the other archive
    // format and a missing address are all turned down, although the first two lie in the same
    // folder.
    EXPECT_TRUE(admission->admitsUpdateItem(base + "VandrelQA-update.zip"));
    EXPECT_FALSE(admission->admitsUpdateItem(base + "appcast.xml"));
    EXPECT_FALSE(admission->admitsUpdateItem(base + "VandrelQA-update.dmg"));
    EXPECT_FALSE(admission->admitsUpdateItem(std::nullopt));
    // Has to come before the second resolve() below, which rewrites the files this admission was
    // based on.
    EXPECT_NO_THROW(admission->revalidate());

    // Naming the archive in the manifest moves the admission from the .zip to the .dmg.
    fixture.manifest["archiveFileName"] = "VandrelQA-update.dmg";
    const auto disk = fixture.resolve();
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->archiveURL(), base + "VandrelQA-update.dmg");
}

// Each case breaks one condition of a setup that is otherwise admitted, so a refusal can be traced
// to that condition.
TEST(VandrelQAUpdateAdmissionTests, AnyFailedConditionGivesNoAdmission) {
    struct Case {
        std::string_view name;
        std::function<void(AdmissionFixture&)> change;
    };
    // Changes the address in both places. If just one were changed, the two would disagree, and
    // the refusal would say nothing about the form of the address itself.
    const auto feedWith = [](AdmissionFixture& fixture, const std::string& feed) {
        fixture.manifest["feedURL"] = feed;
        fixture.buildInformation["updateFeedURL"] = feed;
    };
    const auto path = [](AdmissionFixture& fixture) {
        return "/vandrel-qa-update/" + fixture.sessionID.text();
    };
    // The port cases sit at the edges: 1023 is the last privileged port, and 65536 is one past the
    // largest port number. The padding alone fills 8192 bytes, so the manifest with its other keys
    // is longer than that. The trailing slash, the leading zero and the lower-case ID show that
    // equivalent spellings are refused too.
    const std::vector<Case> cases = {
        {"new session", [](AdmissionFixture& f) { f.isNewCatalog = true; }},
        {"bootstrap error", [](AdmissionFixture& f) { f.bootstrapError = "failed"; }},
        {"production identifier", [](AdmissionFixture& f) { f.identifier = "com.pradex.vandrel"; }},
        {"test mode not 1", [](AdmissionFixture& f) { f.environment["VANDREL_UI_TEST_MODE"] = "true"; }},
        {"state folder with a trailing slash",
         [](AdmissionFixture& f) { f.environment["VANDREL_UI_TEST_STATE_DIRECTORY"] += "/"; }},
        {"fixture manifest variable missing",
         [](AdmissionFixture& f) { f.environment.erase("VANDREL_UI_TEST_FIXTURE_MANIFEST"); }},
        {"port 1023",
         [&](AdmissionFixture& f) { feedWith(f, "http://127.0.0.1:1023" + path(f) + "/appcast.xml"); }},
        {"port 65536",
         [&](AdmissionFixture& f) { feedWith(f, "http://127.0.0.1:65536" + path(f) + "/appcast.xml"); }},
        {"host name",
         [&](AdmissionFixture& f) { feedWith(f, "http://localhost:8123" + path(f) + "/appcast.xml"); }},
        {"query",
         [&](AdmissionFixture& f) { feedWith(f, "http://127.0.0.1:8123" + path(f) + "/appcast.xml?a"); }},
        {"fragment",
         [&](AdmissionFixture& f) { feedWith(f, "http://127.0.0.1:8123" + path(f) + "/appcast.xml#a"); }},
        {"leading zero in the port",
         [&](AdmissionFixture& f) { feedWith(f, "http://127.0.0.1:08123" + path(f) + "/appcast.xml"); }},
        {"lower-case session ID",
         [&](AdmissionFixture& f) {
             std::string lower = f.sessionID.text();
             for (char& c : lower) {
                 // The cast to unsigned char is needed because std::tolower is undefined for
                 // negative values other than EOF.
                 c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             }
             feedWith(f, "http://127.0.0.1:8123/vandrel-qa-update/" + lower + "/appcast.xml");
         }},
        {"other archive name", [](AdmissionFixture& f) { f.manifest["archiveFileName"] = "Vandrel.tar"; }},
        {"other bundle path",
         [](AdmissionFixture& f) { f.manifest["appBundlePath"] = "/Applications/VandrelQA.app"; }},
        {"schema 2", [](AdmissionFixture& f) { f.manifest["schemaVersion"] = 2; }},
        {"manifest over 8192 bytes",
         [](AdmissionFixture& f) { f.manifest["padding"] = std::string(8192, 'x'); }},
        {"automatic checks key missing",
         [](AdmissionFixture& f) { f.buildInformation.erase("updateAutomaticallyChecks"); }},
        {"automatic downloads on",
         [](AdmissionFixture& f) { f.buildInformation["updateAutomaticallyDownloads"] = true; }},
        {"local networking missing",
         [](AdmissionFixture& f) { f.buildInformation["transportSecurity"].erase("allowsLocalNetworking"); }},
        {"arbitrary loads on",
         [](AdmissionFixture& f) { f.buildInformation["transportSecurity"]["allowsArbitraryLoads"] = true; }},
        {"production identifier in the build information",
         [](AdmissionFixture& f) { f.buildInformation["applicationIdentifier"] = "com.pradex.vandrel"; }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        // A new fixture for each case, so that no change carries over to the next.
        AdmissionFixture fixture;
        if (!fixture.runsInSystemTemporaryFolder()) {
            GTEST_SKIP() << "fixture folders must lie directly in /tmp";
        }
        entry.change(fixture);
        EXPECT_FALSE(fixture.resolve());
    }

    AdmissionFixture shared;
    shared.write();
    // 0640 adds read access for the group to the 0600 that write() sets. This cannot be a case in
    // the table, because the fixture's resolve() would set the mode back before the file is read.
    fs::permissions(shared.sessionFile("update-test.json"), fs::perms(0640));
    // resolve() writes the files again; make the group-readable manifest the one that is read.
    const VandrelRuntimeContext context{
        .descriptor = VandrelRuntimeDescriptor{VandrelRuntimeDescriptor::Isolated{
            .paths = shared.paths,
            .admission =
                VandrelRepositoryAdmission::fromFixtureManifest(fileURL(shared.fixtureManifestPath()))}},
        .defaults = nullptr,
        .isNewCatalog = false,
        .bootstrapError = std::nullopt,
        .librarySeed = {},
    };
    // Apart from the file mode, the arguments match those of the fixture's own resolve(), so the
    // mode is what causes the refusal.
    EXPECT_FALSE(VandrelQAUpdateAdmission::resolve(context, shared.identifier, fileURL(shared.bundle),
                                                   shared.environment));
}

TEST(VandrelQAUpdateAdmissionTests, RevalidationCatchesAnyChangedFileOrFolder) {
    // Changes one byte and keeps the length, so a comparison of file sizes alone would miss it.
    // The files end in "}", which becomes a space; a space would become a tab, so the byte differs
    // in either case. The second seek is required between reading and writing on the same stream.
    const auto flipLastByte = [](const fs::path& file) {
        std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
        stream.seekg(-1, std::ios::end);
        const char last = static_cast<char>(stream.get());
        stream.seekp(-1, std::ios::end);
        stream.put(last == ' ' ? '\t' : ' ');
    };
    struct Case {
        std::string_view name;
        std::function<void(AdmissionFixture&)> change;
    };
    // The last case puts a new folder at the same path, with the same mode and a copy of the same
    // build information. Path and contents still match, so the admission has to notice that the
    // folder itself is another one.
    const std::vector<Case> cases = {
        {"update manifest", [&](AdmissionFixture& f) { flipLastByte(f.sessionFile("update-test.json")); }},
        {"build information", [&](AdmissionFixture& f) { flipLastByte(f.bundle / "build-info.json"); }},
        {"session marker", [&](AdmissionFixture& f) { flipLastByte(f.sessionFile("session.json")); }},
        {"replaced application folder",
         [](AdmissionFixture& f) {
             fs::rename(f.bundle, f.bundle.parent_path() / "old.app");
             fs::create_directories(f.bundle);
             fs::permissions(f.bundle, fs::perms(0755));
             fs::copy_file(f.bundle.parent_path() / "old.app" / "build-info.json",
                           f.bundle / "build-info.json");
         }},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        AdmissionFixture fixture;
        if (!fixture.runsInSystemTemporaryFolder()) {
            GTEST_SKIP() << "fixture folders must lie directly in /tmp";
        }
        const std::optional<VandrelQAUpdateAdmission> admission = fixture.resolve();
        ASSERT_TRUE(admission);
        // The change is made on disk after the admission was given, and resolve() is not called
        // again because it would restore the files.
        entry.change(fixture);
        // Any exception will do, as the cases fail for different reasons and the test does not fix
        // the type.
        EXPECT_ANY_THROW(admission->revalidate());
    }
}

} // namespace vandrel_qa_update_admission_tests
} // namespace vandrel
