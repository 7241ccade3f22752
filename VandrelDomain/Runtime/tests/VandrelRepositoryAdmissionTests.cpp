/*
 * Checks the rules by which an isolated session admits repositories, against real folders in /tmp
 * with repositories made by `git init`. The usual path is: add repositories, write a manifest that
 * lists them, load it into an admission, change something on disk, then ask for the repository
 * again. Errors while loading come back as invalidManifest, a path that is not listed as
 * repositoryNotAdmitted, and a listed one whose files have changed as fixtureChanged. The
 * repository and the manifest must exist before the load, because loading checks both on disk.
 */
#include "TestSupport/RunGit.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Runtime/VandrelRepositoryAdmission.hpp"
#include "VandrelDomain/Runtime/VandrelRuntimeIsolationError.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace vandrel_repository_admission_tests {

namespace fs = std::filesystem;
using Kind = VandrelRuntimeIsolationError::Kind;
using testing::TemporaryFolder;

// Written in upper case here and in lower case in the decoding test, which relies on the two being
// equal.
const UUID manifestID = UUID::parse("9A2C1E5B-7F43-4D1A-8B6E-0C3D2F1A4B5E").value();

FileURL url(const std::string& path) {
    return FileURL::fromPath(path).value();
}

// The "/" at the end makes this a directory URL, the second form in which a repository may be
// named besides the plain path.
FileURL directoryURL(const fs::path& path) {
    return url(path.string() + "/");
}

// make() sets the schema version to 1, so another one has to be put in afterwards.
std::string manifestText(const std::vector<std::string>& repositories, std::int64_t schemaVersion = 1) {
    auto manifest = VandrelQAFixtureManifest::make(manifestID, repositories);
    manifest.schemaVersion = schemaVersion;
    return encodeJSONText(manifest);
}

// The stream is a temporary, closed at the end of its statement, so the bytes are written before
// the permissions change. Truncating an existing file keeps its inode: a rewrite alters the
// content but not the file's identity.
void writeFile(const fs::path& path, const std::string& bytes, fs::perms permissions) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(path, permissions);
}

// Which isolation error `action` throws, or none.
std::optional<Kind> isolationErrorOf(const std::function<void()>& action) {
    // Exceptions of other types pass through and fail the test, so a refusal for an unexpected
    // reason is not mistaken for an isolation error.
    try {
        action();
    } catch (const VandrelRuntimeIsolationError& error) {
        return error.kind();
    }
    return std::nullopt;
}

// Gives no value when the manifest loads; the admission itself is dropped.
std::optional<Kind> loadError(const FileURL& manifestURL) {
    return isolationErrorOf([&] { (void)VandrelRepositoryAdmission::fromFixtureManifest(manifestURL); });
}

std::optional<Kind> admitError(const VandrelRepositoryAdmission& admission, const FileURL& repositoryURL) {
    return isolationErrorOf([&] { admission.admit(repositoryURL); });
}

// A fixture folder directly in /tmp, owner-only like the one an automated run prepares, with real
// repositories made by `git init` and a manifest written on request.
class QAFixture {
public:
    // Git's sandbox has a folder of its own, so its files do not end up among the fixture's items.
    // It must be prepared before addRepository() runs Git.
    QAFixture() : folder_("vandrel-qa-fixture."), sandboxFolder_("vandrel-qa-sandbox") {
        sandbox_.rootFolder = sandboxFolder_.path();
        testing::prepareGitSandbox(sandbox_);
    }

    // Loading accepts a fixture folder directly in /tmp and nowhere else, while TMPDIR can send
    // temporary folders to another place.
    bool liesDirectlyInTemporaryFolder() const { return root().parent_path() == "/tmp"; }
    const fs::path& root() const { return folder_.path(); }
    fs::path manifestPath() const { return root() / "manifest.json"; }
    FileURL manifestURL() const { return url(manifestPath().string()); }

    // Takes a bare name, which Git resolves against the fixture root it runs in. The modes are set
    // afterwards because a umask of 0002 would leave the folders at 0775, and loading refuses
    // group-writable repositories.
    fs::path addRepository(const std::string& name) const {
        testing::git(sandbox_, root(), {"init", "--quiet", name});
        // Independent of the umask of whoever runs the tests.
        fs::permissions(root() / name, fs::perms(0755));
        fs::permissions(root() / name / ".git", fs::perms(0755));
        return root() / name;
    }

    // Replaces the content of the one manifest file, so an admission loaded from it earlier no
    // longer matches unless the bytes are the same.
    FileURL writeManifest(const std::vector<std::string>& repositories) const {
        writeFile(manifestPath(), manifestText(repositories), fs::perms(0600));
        return manifestURL();
    }

    // A manifest listing one new repository, loaded.
    std::pair<fs::path, VandrelRepositoryAdmission>
    admitOneRepository(const std::string& name = "one") const {
        // The folder has to be made first, since loading looks at it on disk. A second call
        // rewrites the manifest and so makes the admission from the first call stale.
        const fs::path repository = addRepository(name);
        return {repository,
                VandrelRepositoryAdmission::fromFixtureManifest(writeManifest({repository.string()}))};
    }

private:
    TemporaryFolder folder_;
    TemporaryFolder sandboxFolder_;
    testing::GitSandbox sandbox_;
};

// Gives each test a fresh fixture folder, as the framework builds a new object for every test.
class VandrelRepositoryAdmissionTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running. In another parent folder each load would
        // be refused for its place, and tests that expect a refusal would pass without checking
        // their own rule.
        if (!fixture.liesDirectlyInTemporaryFolder()) {
            GTEST_SKIP() << "the fixture must lie directly in /tmp, but TMPDIR puts temporary folders in "
                         << fixture.root().parent_path();
        }
    }

    QAFixture fixture;
};

// Covers the full path: load, admit, refuse what is not listed, and restore from JSON.
TEST_F(VandrelRepositoryAdmissionTests, LoadsManifestAndAdmitsExactlyTheListedRepositories) {
    const fs::path first = fixture.addRepository("first");
    const fs::path second = fixture.addRepository("second");
    // Listed in reverse order of creation to show that the admission keeps the manifest's order.
    // That is why `first` is found at index 1 below.
    const FileURL manifestURL = fixture.writeManifest({second.string(), first.string()});

    const auto admission = VandrelRepositoryAdmission::fromFixtureManifest(manifestURL);

    EXPECT_TRUE(admission.isRestricted());
    EXPECT_EQ(admission.fixtureRoot, fixture.root().string());
    EXPECT_EQ(admission.fixturePaths(), (std::vector<std::string>{second.string(), first.string()}));
    EXPECT_EQ(admission.manifestURL, manifestURL);
    std::ifstream manifestStream(fixture.manifestPath(), std::ios::binary);
    const std::string manifestBytes{std::istreambuf_iterator<char>(manifestStream), {}};
    // The admission holds the manifest's exact bytes, not merely its decoded values, so a later
    // rewrite can be noticed even when it keeps the same meaning.
    EXPECT_EQ(admission.manifestData->bytes,
              std::vector<std::uint8_t>(manifestBytes.begin(), manifestBytes.end()));
    struct stat attributes {};
    ASSERT_EQ(::stat(first.c_str(), &attributes), 0);
    EXPECT_EQ(admission.fixtures[1].repositoryIdentity.inode, attributes.st_ino);

    for (const fs::path& repository : {first, second}) {
        EXPECT_EQ(admitError(admission, directoryURL(repository)), std::nullopt) << repository;
        EXPECT_EQ(admitError(admission, url(repository.string())), std::nullopt) << repository;
    }
    // This is a proper repository inside the fixture, refused for the sole reason that the
    // manifest does not list it.
    const fs::path unlisted = fixture.addRepository("unlisted");
    fs::create_directory(first / "subfolder");
    // Being above or below a listed folder is not enough, and neither is another spelling:
    // "/./first" and "//first" reach the listed folder on disk but are not its clean path.
    for (const std::string& path :
         {unlisted.string(), (first / "subfolder").string(), (first / ".git").string(),
          fixture.root().string(), fixture.root().string() + "/./first", fixture.root().string() + "//first",
          std::string("/")}) {
        EXPECT_EQ(admitError(admission, url(path)), Kind::repositoryNotAdmitted) << path;
    }

    // The admission is kept in the session marker as JSON and revalidated when read back.
    const auto restored = decodeJSONText<VandrelRepositoryAdmission>(encodeJSONText(admission));
    EXPECT_EQ(restored, admission);
    // Still passes after "subfolder" was added to `first`, because the check is on the identity of
    // the folders and not on what they contain.
    EXPECT_NO_THROW(restored.revalidateFixtures());
}

// Each manifest here has valid content, so what is tested is where it lies and how it is named.
TEST_F(VandrelRepositoryAdmissionTests, RefusesManifestOutsideAFixtureFolderDirectlyInTheTemporaryFolder) {
    const fs::path repository = fixture.addRepository("repository");
    fixture.writeManifest({repository.string()});

    // The same folder through a symbolic link.
    const fs::path link = fixture.root().string() + "-link";
    // The link stands beside the fixture folder, and its name starts with the same prefix. Its
    // parent and name would therefore pass; what gives it away is that the path changes once links
    // are resolved.
    fs::create_directory_symlink(fixture.root(), link);
    EXPECT_EQ(loadError(url((link / "manifest.json").string())), Kind::invalidManifest);
    fs::remove(link);

    // A manifest whose name differs only in letter case.
    writeFile(fixture.root() / "Manifest.json", manifestText({repository.string()}), fs::perms(0600));
    EXPECT_EQ(loadError(url((fixture.root() / "Manifest.json").string())), Kind::invalidManifest);

    // A fixture folder one level deeper.
    const fs::path nested = fixture.root() / "vandrel-qa-fixture.nested";
    // The prefix and the private mode are both right here, which leaves the extra level as the
    // reason for refusal.
    fs::create_directory(nested);
    fs::permissions(nested, fs::perms(0700));
    writeFile(nested / "manifest.json", manifestText({repository.string()}), fs::perms(0600));
    EXPECT_EQ(loadError(url((nested / "manifest.json").string())), Kind::invalidManifest);

    // A folder whose name does not begin with the fixture prefix.
    TemporaryFolder otherFolder("vandrel-qa-other.");
    fs::permissions(otherFolder.path(), fs::perms(0700));
    writeFile(otherFolder.path() / "manifest.json", manifestText({repository.string()}), fs::perms(0600));
    EXPECT_EQ(loadError(url((otherFolder.path() / "manifest.json").string())), Kind::invalidManifest);

    // The manifest named through a path that is not lexically normal.
    EXPECT_EQ(loadError(url(fixture.root().string() + "/./manifest.json")), Kind::invalidManifest);

    // A fixture folder named exactly the prefix, with nothing after it.
    const fs::path bare = "/tmp/vandrel-qa-fixture.";
    // create_directory() returns false when the folder is already there. The check is then left
    // out, so that a folder belonging to another run is neither changed nor removed.
    if (fs::create_directory(bare)) {
        fs::permissions(bare, fs::perms(0700));
        writeFile(bare / "manifest.json", manifestText({repository.string()}), fs::perms(0600));
        EXPECT_EQ(loadError(url((bare / "manifest.json").string())), Kind::invalidManifest);
        fs::remove_all(bare);
    }

    // The properly placed manifest still loads, which shows that the refusals above came from the
    // changed locations.
    EXPECT_EQ(loadError(fixture.manifestURL()), std::nullopt);
}

// Two levels of strictness apply. The fixture folder and manifest may give group and others no
// permission at all, so even 0701 and 0604 fail. A repository and its .git may be readable by
// others but not writable: 0775 and 0757 fail, while 0750 and 0705 load.
TEST_F(VandrelRepositoryAdmissionTests, RequiresPrivateFixtureFolderAndManifestAndUnsharedRepositoryWrites) {
    const fs::path repository = fixture.addRepository("repository");
    const FileURL manifestURL = fixture.writeManifest({repository.string()});
    struct Case {
        fs::path path;
        fs::perms permissions;
        bool loads;
    };
    const std::vector<Case> cases = {
        {fixture.root(), fs::perms(0750), false},
        {fixture.root(), fs::perms(0701), false},
        {fixture.manifestPath(), fs::perms(0640), false},
        {fixture.manifestPath(), fs::perms(0604), false},
        {repository, fs::perms(0775), false},
        {repository, fs::perms(0757), false},
        {repository / ".git", fs::perms(0775), false},
        {repository, fs::perms(0750), true},
        {repository / ".git", fs::perms(0705), true},
    };
    for (const Case& testCase : cases) {
        // The mode found here is put back after the check, so each case has exactly one item with
        // unusual permissions.
        const fs::perms original = fs::status(testCase.path).permissions();
        fs::permissions(testCase.path, testCase.permissions);
        EXPECT_EQ(loadError(manifestURL),
                  testCase.loads ? std::nullopt : std::optional(Kind::invalidManifest))
            << testCase.path << " " << std::oct << static_cast<int>(testCase.permissions);
        fs::permissions(testCase.path, original);
    }
}

// Changing an item's owner takes root, so other users skip this test.
TEST_F(VandrelRepositoryAdmissionTests, RefusesItemsOwnedByAnotherAccount) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "giving a folder to another account needs root; the owner check is not exercised";
    }
    constexpr uid_t otherAccount = 65534;
    const auto [repository, admission] = fixture.admitOneRepository();
    // One item at a time is given away, checked and taken back. A group of -1 leaves the group
    // alone.
    for (const fs::path& path : {repository, repository / ".git", fixture.manifestPath(), fixture.root()}) {
        ASSERT_EQ(::lchown(path.c_str(), otherAccount, static_cast<gid_t>(-1)), 0) << path;
        // Root can still read the item, so the refusal comes from the owner check and not from a
        // failed read. The same change reads as invalidManifest while loading and as
        // fixtureChanged for an admission already held.
        EXPECT_EQ(loadError(fixture.manifestURL()), Kind::invalidManifest) << path;
        EXPECT_EQ(admitError(admission, directoryURL(repository)), Kind::fixtureChanged) << path;
        ASSERT_EQ(::lchown(path.c_str(), ::getuid(), static_cast<gid_t>(-1)), 0) << path;
    }
    // Once ownership is restored the old admission works again: it is not spoilt by a refusal, and
    // changing the owner does not alter a folder's identity.
    EXPECT_EQ(admitError(admission, directoryURL(repository)), std::nullopt);
}

// Tests both limits at their edges: 256000 bytes load and 256001 do not; 1 and 32 repositories
// load, 0 and 33 do not.
TEST_F(VandrelRepositoryAdmissionTests, LimitsManifestSizeAndRepositoryCount) {
    const fs::path repository = fixture.addRepository("repository");
    const std::string text = manifestText({repository.string()});
    // JSON allows trailing white space, so a valid manifest can be padded to any size.
    writeFile(fixture.manifestPath(), text + std::string(256000 - text.size(), ' '), fs::perms(0600));
    EXPECT_EQ(loadError(fixture.manifestURL()), std::nullopt);
    writeFile(fixture.manifestPath(), text + std::string(256001 - text.size(), ' '), fs::perms(0600));
    EXPECT_EQ(loadError(fixture.manifestURL()), Kind::invalidManifest);

    EXPECT_EQ(loadError(fixture.writeManifest({})), Kind::invalidManifest);
    std::vector<std::string> repositories = {repository.string()};
    // Starts at 1 because the list already holds one repository; the 31 added here bring it to 32.
    for (int index = 1; index < 32; ++index) {
        repositories.push_back(fixture.addRepository("repository" + std::to_string(index)).string());
    }
    EXPECT_EQ(loadError(fixture.writeManifest(repositories)), std::nullopt);
    repositories.push_back(fixture.addRepository("repository32").string());
    EXPECT_EQ(loadError(fixture.writeManifest(repositories)), Kind::invalidManifest);
}

// The manifests break rules of three kinds: the JSON and its schema, the spelling of a path, and
// what the path leads to on disk.
TEST_F(VandrelRepositoryAdmissionTests, RefusesManifestContentThatBreaksTheRules) {
    const fs::path repository = fixture.addRepository("repository");
    const fs::path other = fixture.addRepository("other");
    // This folder and the link below really exist, so their entries are not refused merely for
    // being missing.
    fs::create_directory(repository / "inner");
    const fs::path linked = fixture.root() / "linked";
    fs::create_directory_symlink(repository, linked);
    TemporaryFolder outside("vandrel-qa-outside");
    const std::string root = fixture.root().string();

    // The entry with a missing key leaves out "id". The spelling cases with "/./" and "//" lead to
    // the real repository on disk, so a check that only looked for the folder would accept them.
    const std::vector<std::pair<std::string, std::string>> manifests = {
        {"schema version 2", manifestText({repository.string()}, 2)},
        {"not JSON", "{"},
        {"missing key", R"({"schemaVersion":1,"repositories":[]})"},
        {"two equal entries", manifestText({repository.string(), other.string(), repository.string()})},
        {"trailing slash", manifestText({repository.string() + "/"})},
        {"relative entry", manifestText({"repository"})},
        {"dot component", manifestText({root + "/./repository"})},
        {"dot-dot component", manifestText({root + "/inner/../repository"})},
        {"double slash", manifestText({root + "//repository"})},
        {"subfolder of a repository", manifestText({(repository / "inner").string()})},
        {"symbolic link to a repository", manifestText({linked.string()})},
        {"missing folder", manifestText({root + "/missing"})},
        {"folder outside the fixture", manifestText({outside.path().string()})},
        {"the manifest itself", manifestText({(fixture.manifestPath()).string()})},
    };
    for (const auto& [name, text] : manifests) {
        // Written over the same file with the same mode, so the manifest's place and permissions
        // stay right and its content decides.
        writeFile(fixture.manifestPath(), text, fs::perms(0600));
        EXPECT_EQ(loadError(fixture.manifestURL()), Kind::invalidManifest) << name;
    }
}

// .git must be a real folder inside the repository; otherwise Git's data could lie outside what
// the manifest lists.
TEST_F(VandrelRepositoryAdmissionTests, RefusesRepositoryWhoseGitIsAFileOrALink) {
    const fs::path fileGit = fixture.root() / "file-git";
    fs::create_directory(fileGit);
    // A .git file with a "gitdir:" line is how Git points a linked worktree or a submodule at data
    // kept elsewhere.
    writeFile(fileGit / ".git", "gitdir: /tmp/elsewhere/.git\n", fs::perms(0644));
    EXPECT_EQ(loadError(fixture.writeManifest({fileGit.string()})), Kind::invalidManifest);

    const fs::path real = fixture.addRepository("real");
    const fs::path linkedGit = fixture.root() / "linked-git";
    fs::create_directory(linkedGit);
    // The link leads to a valid .git folder in the same fixture. It is refused all the same,
    // because the attributes are read from the link and not from its target.
    fs::create_directory_symlink(real / ".git", linkedGit / ".git");
    EXPECT_EQ(loadError(fixture.writeManifest({linkedGit.string()})), Kind::invalidManifest);

    fs::create_directory(fixture.root() / "no-git");
    EXPECT_EQ(loadError(fixture.writeManifest({(fixture.root() / "no-git").string()})),
              Kind::invalidManifest);
}

// Each change is made after a successful admission. The repository keeps its listed path, so the
// answer must be fixtureChanged and not repositoryNotAdmitted.
TEST_F(VandrelRepositoryAdmissionTests, RefusesAdmissionOnceTheFixtureChangedOnDisk) {
    struct Change {
        std::string name;
        std::function<void(const fs::path& repository)> apply;
    };
    const std::vector<Change> changes = {
        {"repository folder replaced by a new one",
         [&](const fs::path& repository) {
             // The new folder has the same name and may even be given the freed inode number; the
             // birth time in the identity then tells the two apart.
             fs::remove_all(repository);
             fixture.addRepository(repository.filename().string());
         }},
        {".git folder replaced",
         [&](const fs::path& repository) {
             // The old folder stays on disk under another name, so its inode is still in use and
             // the copy must get a different one. Content and name are the same; the identity is
             // what differs.
             fs::rename(repository / ".git", repository / "old-git");
             fs::copy(repository / "old-git", repository / ".git", fs::copy_options::recursive);
             fs::permissions(repository / ".git", fs::perms(0755));
         }},
        {"repository made group-writable",
         [&](const fs::path& repository) { fs::permissions(repository, fs::perms(0775)); }},
        {"repository replaced by a symbolic link",
         [&](const fs::path& repository) {
             // The link leads back to the very folder that was admitted. A check that followed it
             // would find the same device and inode and notice nothing.
             fs::rename(repository, repository.string() + "-moved");
             fs::create_directory_symlink(repository.string() + "-moved", repository);
         }},
        {"manifest rewritten with other bytes of the same length",
         [&](const fs::path&) {
             std::ifstream stream(fixture.manifestPath(), std::ios::binary);
             std::string text{std::istreambuf_iterator<char>(stream), {}};
             // Puts a space in place of the last byte, or a newline if it was a space already, so
             // one byte does change while the length stays equal. The file is rewritten in place
             // and keeps its inode, which leaves the comparison of bytes to find the change.
             text.back() = text.back() == ' ' ? '\n' : ' ';
             writeFile(fixture.manifestPath(), text, fs::perms(0600));
         }},
        {"manifest replaced by a copy",
         [&](const fs::path&) {
             // The opposite case: the bytes are equal but the file is another one. The copy is
             // made while the old manifest still exists, so the two cannot share an inode.
             fs::copy_file(fixture.manifestPath(), fixture.root() / "copy");
             fs::rename(fixture.root() / "copy", fixture.manifestPath());
         }},
        {"manifest readable by others",
         [&](const fs::path&) { fs::permissions(fixture.manifestPath(), fs::perms(0644)); }},
    };
    int index = 0;
    for (const Change& change : changes) {
        // A new repository and a newly loaded manifest for each change, so damage done by an
        // earlier one does not carry over.
        const auto [repository, admission] =
            fixture.admitOneRepository("repository" + std::to_string(index++));
        // Admission must work before the change, or the refusal after it would prove nothing.
        ASSERT_EQ(admitError(admission, directoryURL(repository)), std::nullopt) << change.name;
        change.apply(repository);
        EXPECT_EQ(admitError(admission, directoryURL(repository)), Kind::fixtureChanged) << change.name;
        // revalidateFixtures() must reach the same verdict without being asked about a particular
        // repository. The capture names `admission` because some compilers do not accept a
        // structured binding in a default capture.
        EXPECT_EQ(isolationErrorOf([&admission = admission] { admission.revalidateFixtures(); }),
                  Kind::fixtureChanged)
            << change.name;
        fs::permissions(fixture.manifestPath(), fs::perms(0600));
    }
}

// An admission read back from JSON may lack optional parts. With no recorded bytes to compare
// against, a listed repository is refused as changed; the missing part does not cause the
// comparison to be skipped.
TEST_F(VandrelRepositoryAdmissionTests, RestoredAdmissionMissingItsManifestFieldsIsChanged) {
    auto [repository, admission] = fixture.admitOneRepository();
    admission.manifestData.reset();
    EXPECT_EQ(admitError(admission, directoryURL(repository)), Kind::fixtureChanged);
}

// The two fixed admissions answer without looking at the path: one accepts a folder that does not
// exist and a path with "..", the other refuses both.
TEST(VandrelRepositoryAdmissionFixedTests, UnrestrictedAdmitsEverythingAndDenyAllNothing) {
    for (const std::string& path :
         {std::string("/"), std::string("/nowhere/at/all"), std::string("/a/../b")}) {
        EXPECT_EQ(admitError(VandrelRepositoryAdmission::unrestricted(), url(path)), std::nullopt) << path;
        EXPECT_EQ(admitError(VandrelRepositoryAdmission::denyAll(), url(path)), Kind::repositoryNotAdmitted)
            << path;
    }
    EXPECT_FALSE(VandrelRepositoryAdmission::unrestricted().isRestricted());
    EXPECT_TRUE(VandrelRepositoryAdmission::denyAll().isRestricted());
    // Optional parts without a value are left out of the text, so no manifest fields appear.
    EXPECT_EQ(encodeJSONText(VandrelRepositoryAdmission::unrestricted()),
              R"({"fixtures":[],"permitsAll":true})");
}

// Works on the text alone. One "/" at the end is dropped, so "/tmp/a/" gives "/tmp/a", but
// "/tmp/a//" contains an empty component and gives no value. Dots matter only as a whole
// component: "..a" and "a." are ordinary names.
TEST(VandrelRepositoryAdmissionFixedTests, LexicalCheckAcceptsOnlyAbsoluteCleanPaths) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/tmp/a", "/tmp/a"},       {"/tmp/a/", "/tmp/a"},       {"/tmp/..a/a.", "/tmp/..a/a."},
        {"/", std::nullopt},        {"/tmp//a", std::nullopt},   {"/tmp/a//", std::nullopt},
        {"/tmp/./a", std::nullopt}, {"/tmp/../a", std::nullopt}, {"/tmp/a/..", std::nullopt},
        {"/.", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(lexicallyNormalizedPath(url(path)), expected) << path;
    }
}

// Decoding takes schema version 7 and the relative path "x" as they are; those rules are applied
// when a manifest is loaded for an admission.
TEST(VandrelRepositoryAdmissionFixedTests, ManifestDecodesItsThreeKeysAndIgnoresOthers) {
    const auto manifest = decodeJSONText<VandrelQAFixtureManifest>(
        R"({"schemaVersion":7,"id":"9a2c1e5b-7f43-4d1a-8b6e-0c3d2f1a4b5e","repositories":["x"],"extra":1})");
    EXPECT_EQ(manifest.schemaVersion, 7);
    EXPECT_EQ(manifest.id, manifestID);
    EXPECT_EQ(manifest.repositories, std::vector<std::string>{"x"});
    EXPECT_EQ(VandrelQAFixtureManifest::make(manifestID, {}).schemaVersion, 1);
}

} // namespace vandrel_repository_admission_tests
} // namespace vandrel
