#pragma once

#include "VandrelDomain/Backend/SemanticVersion.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vandrel {

// The newest version a feed offers. The feed is one JSON object of this form.
struct UpdateItem {
    // "major.minor.patch".
    std::string version;
    // Where the archive is fetched from.
    std::string archiveURL;
    // SHA-256 of the archive, 64 hexadecimal digits. An archive whose bytes give another digest is
    // never installed.
    std::string sha256;
    std::optional<std::string> informationURL{};
    std::optional<std::string> releaseNotesURL{};
    std::optional<std::string> fullReleaseNotesURL{};
    std::optional<std::string> itemDescription{};
    std::optional<bool> isDeltaUpdate{};
    std::optional<std::vector<std::string>> deltaUpdates{};

    friend bool operator==(const UpdateItem&, const UpdateItem&) = default;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
};

extern template struct JSONForm<UpdateItem>;

enum class UpdateCheckKind { userInitiated, background };

// A failure of the update cycle itself (an unreadable feed, an archive that fails verification).
class UpdateCycleError : public std::runtime_error {
public:
    enum class Kind { noFeed, unreadableFeed, unreadableArchive, digestMismatch, installationUnavailable };

    UpdateCycleError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

// The questions the checker asks before and during an update, answered by the application's delegate.
// Every call comes on the thread that runs the check (the main thread).
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // The feed to read instead of the configured one, or nothing.
    virtual std::optional<std::string> feedURLString() = 0;
    // Throws to refuse the check.
    virtual void mayPerformUpdateCheck() = 0;
    virtual bool shouldDownloadReleaseNotes() = 0;
    // Throws to refuse the offered item.
    virtual void shouldProceedWithUpdate(const UpdateItem& item, UpdateCheckKind kind) = 0;
    // Answering true hands the installation and relaunch over to `continuation`, which the delegate
    // invokes once when the application may go on (on the main thread); false goes on at once.
    virtual bool shouldPostponeRelaunch(std::function<void()> continuation) = 0;
    virtual bool shouldRelaunchApplication() = 0;
    // Every failure of a cycle is reported here, then the cycle's end.
    virtual void didAbort(std::exception_ptr error) = 0;
    virtual void didFinishUpdateCycle(UpdateCheckKind kind, std::exception_ptr error) = 0;
};

// A small update framework: reads a feed, asks its delegate, fetches the archive, verifies its SHA-256
// against the feed, and only then hands it to the installer. Unverified bytes are never installed or
// run. Every cycle ends in exactly one didFinishUpdateCycle, preceded by didAbort when it failed
// anywhere, the installation included, so that whatever the delegate holds for the update is always
// handed back.
class UpdateChecker {
public:
    // Fetches the bytes at a URL, at most `limit` of them; throws when it cannot.
    using Transport = std::function<std::string(const std::string& url, std::size_t limit)>;
    // Installs a verified archive; throws when it cannot.
    using Installer = std::function<void(const std::string& archive, const UpdateItem& item)>;
    using Relauncher = std::function<void()>;

    static constexpr std::size_t maximumFeedBytes = 65536;
    static constexpr std::size_t maximumArchiveBytes = 512u * 1024u * 1024u;
    static constexpr std::size_t maximumReleaseNotesBytes = 1024u * 1024u;

    struct Configuration {
        SemanticVersion currentVersion;
        // The feed of the product, used unless the delegate names another.
        std::optional<std::string> configuredFeedURL;
        Transport transport;
        // Absent in a build that cannot install itself (a distribution package): an offered update then
        // ends in an abort.
        Installer installer;
        Relauncher relauncher;
    };

    UpdateChecker(Configuration configuration, UpdaterDelegate& delegate);

    // Fails when no feed can be had at all.
    void start();
    bool canCheckForUpdates() const noexcept { return started_ && !inCycle_; }
    bool automaticallyChecksForUpdates() const noexcept { return automaticallyChecks_; }
    void setAutomaticallyChecksForUpdates(bool value);

    // Called after every change of the two flags above.
    void setChangeObserver(std::function<void()> observer) { observer_ = std::move(observer); }

    // Runs one cycle on the calling thread up to the installation, which may be postponed by the
    // delegate.
    void checkForUpdates(UpdateCheckKind kind);

    // What a checker without a transport of its own reads: files (file URLs) and the loopback feed of an
    // automated run (http://127.0.0.1:<port>/…); anything else is refused.
    static std::string standardTransport(const std::string& url, std::size_t limit);
    static std::string readLocalURL(const std::string& url, std::size_t limit);

private:
    struct Cycle;
    void setInCycle(bool value);
    void finish(const std::shared_ptr<Cycle>& cycle, std::exception_ptr error);
    void install(const std::shared_ptr<Cycle>& cycle);

    Configuration configuration_;
    UpdaterDelegate& delegate_;
    bool started_ = false;
    bool inCycle_ = false;
    bool automaticallyChecks_ = false;
    std::function<void()> observer_;
    // Continuations handed to the delegate do nothing once the checker is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vandrel
