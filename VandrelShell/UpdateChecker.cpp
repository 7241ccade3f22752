/*
 * Runs an update cycle from feed to installation: the feed is fetched and decoded, its version
 * compared with the running one, the archive fetched and its digest checked, and then the delegate
 * decides when installing may begin. The state of one run lives in a shared Cycle, which outlives
 * checkForUpdates when the delegate keeps the continuation. Every path of a cycle ends through
 * finish, which reports to the delegate and frees the checker for another run. Until start has
 * succeeded, and while a cycle is open, checkForUpdates returns without doing anything. None of
 * the state is locked, so the calls belong on one thread.
 */
#include "VandrelShell/UpdateChecker.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/LoopbackHTTP.hpp"
#include "VandrelPlatform/Sha256.hpp"

#include <fstream>
#include <iterator>

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto UpdateItem::jsonFields() {
    return std::tuple{jsonField("version", &UpdateItem::version),
                      jsonField("archiveURL", &UpdateItem::archiveURL),
                      jsonField("sha256", &UpdateItem::sha256),
                      jsonField("informationURL", &UpdateItem::informationURL),
                      jsonField("releaseNotesURL", &UpdateItem::releaseNotesURL),
                      jsonField("fullReleaseNotesURL", &UpdateItem::fullReleaseNotesURL),
                      jsonField("itemDescription", &UpdateItem::itemDescription),
                      jsonField("isDeltaUpdate", &UpdateItem::isDeltaUpdate),
                      jsonField("deltaUpdates", &UpdateItem::deltaUpdates)};
}

// jsonFields has a deduced return type, so its definition above must come before this
// instantiation. Other sources see only the extern declaration in the header and link to the code
// made here.
template struct JSONForm<UpdateItem>;

namespace {

// Gives a transport failure the kind of the step it broke, so a feed failure and an archive
// failure can be told apart. The cause stays in the text: "The update feed could not be read:
// Could not open /tmp/feed.json".
std::string fetchOrThrow(const UpdateChecker::Transport& transport, const std::string& url, std::size_t limit,
                         UpdateCycleError::Kind kind, std::string_view what) {
    try {
        return transport(url, limit);
    } catch (const std::exception& error) {
        throw UpdateCycleError(kind, std::string(what) + " could not be read: " + error.what());
    }
}

// Only A to F are lowered, which is enough for hexadecimal digits: "AB0F" becomes "ab0f", while
// "XYZ" stays as it is and isLowerHexDigest then refuses it.
std::string lowercasedASCII(std::string_view text) {
    std::string lowered(text);
    for (char& character : lowered) {
        if (character >= 'A' && character <= 'F') {
            character = static_cast<char>(character - 'A' + 'a');
        }
    }
    return lowered;
}

bool isLowerHexDigest(std::string_view text) {
    // SHA-256 gives 32 bytes, written as two digits each.
    if (text.size() != 64) {
        return false;
    }
    for (const char character : text) {
        if (!((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f'))) {
            return false;
        }
    }
    return true;
}

} // namespace

// `item` and `archive` are filled together, after the digest has matched, so install may
// dereference `item` without a check.
struct UpdateChecker::Cycle {
    UpdateCheckKind kind;
    std::optional<UpdateItem> item{};
    std::string archive{};
    // Copies of the continuation share this cycle, so once one of them has gone on, calling it or
    // another copy again does nothing.
    bool continued = false;
    bool finished = false;
};

UpdateChecker::UpdateChecker(Configuration configuration, UpdaterDelegate& delegate)
    : configuration_(std::move(configuration)), delegate_(delegate) {
    // Calling an empty std::function throws, so every later fetch relies on a transport being set
    // here.
    if (!configuration_.transport) {
        configuration_.transport = standardTransport;
    }
}

void UpdateChecker::start() {
    if (!configuration_.configuredFeedURL && !delegate_.feedURLString()) {
        throw UpdateCycleError(UpdateCycleError::Kind::noFeed, "No update feed is configured.");
    }
    // Not reached when no feed is known, so canCheckForUpdates then goes on answering no.
    started_ = true;
    if (observer_) {
        observer_();
    }
}

void UpdateChecker::setAutomaticallyChecksForUpdates(bool value) {
    // An observer that writes the same value back ends here instead of being called again without
    // end.
    if (automaticallyChecks_ == value) {
        return;
    }
    automaticallyChecks_ = value;
    if (observer_) {
        observer_();
    }
}

void UpdateChecker::setInCycle(bool value) {
    inCycle_ = value;
    if (observer_) {
        observer_();
    }
}

void UpdateChecker::checkForUpdates(UpdateCheckKind kind) {
    if (!canCheckForUpdates()) {
        return;
    }
    auto cycle = std::make_shared<Cycle>(Cycle{.kind = kind});
    // Set before the first call to the delegate, so a check started from inside a delegate call
    // returns at the guard above.
    setInCycle(true);
    try {
        delegate_.mayPerformUpdateCheck();
        const std::optional<std::string> feedURL =
            delegate_.feedURLString() ? delegate_.feedURLString() : configuration_.configuredFeedURL;
        // start found a feed, but the delegate may have stopped naming one since.
        if (!feedURL) {
            throw UpdateCycleError(UpdateCycleError::Kind::noFeed, "No update feed is configured.");
        }
        const std::string feed = fetchOrThrow(configuration_.transport, *feedURL, maximumFeedBytes,
                                              UpdateCycleError::Kind::unreadableFeed, "The update feed");
        UpdateItem item = [&] {
            try {
                return decodeJSONText<UpdateItem>(feed);
            } catch (const std::exception& error) {
                throw UpdateCycleError(UpdateCycleError::Kind::unreadableFeed,
                                       std::string("The update feed is invalid: ") + error.what());
            }
        }();
        const std::optional<SemanticVersion> offered = SemanticVersion::parse(item.version);
        // An unreadable version ends the cycle without an error, as does one that is not newer: at
        // 1.4.0, an offer of 1.3.9 or 1.4.0 stops here and 1.4.1 goes on.
        if (!offered || !(*offered > configuration_.currentVersion)) {
            finish(cycle, nullptr);
            return;
        }
        delegate_.shouldProceedWithUpdate(item, kind);
        if (delegate_.shouldDownloadReleaseNotes() && item.releaseNotesURL) {
            try {
                (void)configuration_.transport(*item.releaseNotesURL, maximumReleaseNotesBytes);
            } catch (const std::exception&) {
                // Release notes are for reading only; the update does not depend on them.
            }
        }
        std::string archive = fetchOrThrow(configuration_.transport, item.archiveURL, maximumArchiveBytes,
                                           UpdateCycleError::Kind::unreadableArchive, "The update archive");
        // The digest is checked whatever the feed's origin: a feed on a loopback port can be served by
        // any local user, and only the digest ties the archive to the feed the delegate admitted.
        const std::string expected = lowercasedASCII(item.sha256);
        // The form is tested first, so a malformed digest is refused without hashing the archive.
        if (!isLowerHexDigest(expected) || sha256Hex(archive) != expected) {
            throw UpdateCycleError(UpdateCycleError::Kind::digestMismatch,
                                   "The update archive does not match the digest in the update feed.");
        }
        cycle->item = std::move(item);
        cycle->archive = std::move(archive);
    } catch (...) {
        finish(cycle, std::current_exception());
        return;
    }

    std::weak_ptr<bool> alive = alive_;
    auto continuation = [this, alive, cycle] {
        // The expiry test must precede any use of `this`, which dangles once the checker is
        // destroyed; `alive` and `cycle` belong to the closure itself.
        if (alive.expired() || cycle->continued) {
            return;
        }
        cycle->continued = true;
        install(cycle);
    };
    bool postponed = false;
    try {
        // The delegate may run the continuation inside this call. If it then answers false, the
        // call below finds `continued` set; if it then throws, finish finds the cycle already
        // finished. After true, the checker stays in its cycle until the continuation runs.
        postponed = delegate_.shouldPostponeRelaunch(continuation);
    } catch (...) {
        finish(cycle, std::current_exception());
        return;
    }
    if (!postponed) {
        continuation();
    }
}

void UpdateChecker::install(const std::shared_ptr<Cycle>& cycle) {
    try {
        // The delegate says no while repository work is open: nothing is installed then.
        if (!delegate_.shouldRelaunchApplication()) {
            finish(cycle, nullptr);
            return;
        }
        if (!configuration_.installer) {
            throw UpdateCycleError(UpdateCycleError::Kind::installationUnavailable,
                                   "This build of Vandrel cannot install updates itself.");
        }
        configuration_.installer(cycle->archive, *cycle->item);
        // Runs before finish, so a relaunch that throws still ends the cycle as a failure.
        if (configuration_.relauncher) {
            configuration_.relauncher();
        }
        finish(cycle, nullptr);
    } catch (...) {
        finish(cycle, std::current_exception());
    }
}

void UpdateChecker::finish(const std::shared_ptr<Cycle>& cycle, std::exception_ptr error) {
    if (cycle->finished) {
        return;
    }
    cycle->finished = true;
    // The delegate may keep the continuation, and the cycle with it, long after this; the
    // archive's bytes are not kept that long.
    cycle->archive.clear();
    if (error) {
        delegate_.didAbort(error);
    }
    delegate_.didFinishUpdateCycle(cycle->kind, error);
    // Comes last, so the delegate still sees an open cycle in both calls above and cannot start
    // another from inside them.
    setInCycle(false);
}

std::string UpdateChecker::standardTransport(const std::string& url, std::size_t limit) {
    // "https:" does not match this prefix and goes to readLocalURL, which throws for whatever
    // FileURL cannot parse.
    if (url.starts_with("http:")) {
        return fetchLoopbackHTTP(url, limit);
    }
    return readLocalURL(url, limit);
}

std::string UpdateChecker::readLocalURL(const std::string& url, std::size_t limit) {
    const std::optional<FileURL> file = FileURL::parse(url);
    if (!file) {
        throw std::runtime_error("Only local update feeds can be read: " + url);
    }
    std::ifstream stream(file->path(), std::ios::binary);
    if (!stream) {
        throw std::runtime_error("Could not open " + file->path());
    }
    std::string bytes;
    char buffer[65536];
    // A short last read fails the stream but still delivers bytes, hence the second test: 70000
    // bytes come as 65536, then 4464, then 0, which ends the loop.
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(stream.gcount()));
        // Exactly `limit` bytes are accepted. Testing after each block keeps the excess held in
        // memory to one buffer at most.
        if (bytes.size() > limit) {
            throw std::runtime_error("More than " + std::to_string(limit) + " bytes at " + file->path());
        }
    }
    return bytes;
}

} // namespace vandrel
