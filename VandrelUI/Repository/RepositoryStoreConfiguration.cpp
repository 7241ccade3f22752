/*
 * Writes Git configuration values, imports and exports configuration files, and stores the commit
 * identity, all off the caller's path through run or launch. Work lambdas reach the session and
 * put their answers into shared objects; the completions read those objects and change the store.
 * Imports, exports and identity writes each carry a fresh UUID, and a completion whose UUID is no
 * longer the stored one leaves without touching anything. An import takes two steps: the file is
 * read into a pending preview, and a later confirmation writes it. Closing replaces both UUIDs, so
 * late completions find nothing to match.
 */
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelDomain/Commands/RepositoryCommand.hpp"
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/ExceptionText.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <set>

namespace vandrel {
namespace {

// Worktree and local entries share one label, since both belong to the repository. The switch has
// no default: unknown leaves through the break and gets the same fallback as a value outside the
// enumeration.
std::string_view identitySourceOf(GitConfigurationEntry::Scope scope) {
    switch (scope) {
    case GitConfigurationEntry::Scope::command:
        return GitConfigurationText::sourceCommand;
    case GitConfigurationEntry::Scope::worktree:
    case GitConfigurationEntry::Scope::local:
        return GitConfigurationText::sourceRepository;
    case GitConfigurationEntry::Scope::global:
        return GitConfigurationText::sourceGlobal;
    case GitConfigurationEntry::Scope::system:
        return GitConfigurationText::sourceSystem;
    case GitConfigurationEntry::Scope::unknown:
        break;
    }
    return GitConfigurationText::sourceUnknown;
}

} // namespace

// ---- values ----

void RepositoryStore::setConfigurationValue(const std::string& key, const std::optional<std::string>& value,
                                            ConfigurationScope scope,
                                            std::function<void(const std::optional<std::string>&)> answered) {
    // What the run reported before it ended; a run that reports neither was refused or superseded.
    struct Outcome {
        bool succeeded = false;
        std::optional<std::string> failure;
    };
    // Shared because three callbacks use it after this method has returned: two record how the run
    // went, and onFinish turns that into one answer.
    auto outcome = std::make_shared<Outcome>();
    RunOptions options;
    options.onSuccess = [outcome] { outcome->succeeded = true; };
    options.onFailure = [outcome](const std::string& message) { outcome->failure = message; };
    // The store is held weakly, so the callbacks don't keep it alive. The caller is still answered
    // when the store is gone; just the new read of the configuration is left out.
    options.onFinish = [weak = weak_from_this(), outcome, answered = std::move(answered)] {
        if (const auto store = weak.lock()) {
            store->readConfiguration(false);
        }
        if (answered) {
            // An empty answer means success. Otherwise the caller gets the reported message or,
            // when neither callback ran, the general refusal text, so a failure never looks like a
            // success.
            answered(outcome->succeeded ? std::nullopt
                                        : std::optional(outcome->failure.value_or(
                                              std::string(GitConfigurationText::changeRefused))));
        }
    };
    run(RepositoryCommand::setConfiguration(key, value, scope), std::move(options));
}

// ---- transfers ----

void RepositoryStore::startConfigurationTransfer(std::string_view progress,
                                                 std::function<void(std::stop_token)> work,
                                                 std::function<void(RepositoryStore& store)> succeeded) {
    // Names this transfer. Starting another one replaces the stored UUID, and the completion of
    // the earlier transfer then returns early, leaving the progress text and the running flag to
    // its successor.
    const UUID transfer = UUID::random();
    configurationTransferUIID_ = transfer;
    assign(progressMessage_, std::optional(std::string(progress)), Change::activity);
    const std::stop_token stop = configurationTransfer_.renew();
    launch(
        stop, std::move(work),
        [transfer, stop, succeeded = std::move(succeeded)](RepositoryStore* store, std::exception_ptr error) {
            // The null check has to come first, as the other two conditions read the store.
            if (store == nullptr || store->isUIOwnerClosed_ ||
                store->configurationTransferUIID_ != transfer) {
                return;
            }
            store->configurationTransfer_.running = false;
            // Work that ended without an exception still doesn't count as a success if a stop was
            // requested meanwhile: its result is dropped and the progress text is cleared below.
            if (!error && !stop.stop_requested()) {
                // The progress text is left standing here, so each success callback must clear it
                // or replace it with a closing message.
                succeeded(*store);
                return;
            }
            store->assign(store->progressMessage_, std::optional<std::string>(), Change::activity);
            // A cancellation ends silently; other exceptions become the store's error message.
            if (error && !isCancellation(error)) {
                store->assign(store->errorMessage_, std::optional(describeException(error, "")),
                              Change::activity);
            }
        });
}

void RepositoryStore::importGlobalConfiguration(const FileURL& file) {
    if (isUIOwnerClosed_) {
        return;
    }
    // Carries the entries from the work to the success callback, which runs after the work has
    // ended, so the two don't use it at once.
    auto entries = std::make_shared<std::vector<GitConfigurationEntry>>();
    startConfigurationTransfer(
        GitConfigurationText::readingFile,
        [session = session_, file, entries](std::stop_token stop) {
            *entries = session->readConfigurationFile(file, TaskContext{}.withStop(std::move(stop)));
        },
        [file, entries](RepositoryStore& store) {
            store.assign(store.progressMessage_, std::optional<std::string>(), Change::activity);
            ConfigurationImportPreview preview{
                .sourceURL = file, .entries = std::move(*entries), .review = {}};
            // The review is made from the preview's own entries, after the move; the shared vector
            // has given up its contents by then and must not be read here.
            preview.review = RepositorySession::reviewConfigurationImport(preview.entries);
            store.assign(store.pendingConfigurationImport_, std::optional(std::move(preview)),
                         Change::settings);
        });
}

void RepositoryStore::confirmConfigurationImport(bool confirmsRisks) {
    if (isUIOwnerClosed_ || !pendingConfigurationImport_) {
        return;
    }
    // A copy, because the next statement empties the member while the work still needs the entries
    // and the risks. Emptying it at once also makes a second confirmation return at the check
    // above.
    const ConfigurationImportPreview preview = *pendingConfigurationImport_;
    assign(pendingConfigurationImport_, std::optional<ConfigurationImportPreview>(), Change::settings);
    auto written = std::make_shared<std::int64_t>(0);
    startConfigurationTransfer(
        GitConfigurationText::importing,
        [session = session_, preview, confirmsRisks, written](std::stop_token stop) {
            // Without the user's consent the session gets an empty list of confirmed risks, even
            // when the review found some.
            const std::vector<ConfigurationImportRisk> confirmed =
                confirmsRisks ? preview.review.risks : std::vector<ConfigurationImportRisk>{};
            *written = session->importConfigurationEntries(preview.entries, confirmed,
                                                           TaskContext{}.withStop(std::move(stop)));
        },
        [written](RepositoryStore& store) {
            // The count picks the wording: 1 takes the singular suffix, while 0 and 2 take the
            // other one.
            store.assign(store.progressMessage_,
                         std::optional(std::string(GitConfigurationText::importedPrefix) +
                                       std::to_string(*written) +
                                       std::string(*written == 1 ? GitConfigurationText::oneTransferSuffix
                                                                 : GitConfigurationText::transferSuffix)),
                         Change::activity);
            // The import may have changed values the store already holds, so they are read again.
            store.readConfiguration(false);
        });
}

// Drops a preview that waits for confirmation. A transfer that is already running goes on.
void RepositoryStore::cancelConfigurationImport() {
    assign(pendingConfigurationImport_, std::optional<ConfigurationImportPreview>(), Change::settings);
}

void RepositoryStore::exportGlobalConfiguration(const FileURL& file) {
    if (isUIOwnerClosed_) {
        return;
    }
    auto written = std::make_shared<std::int64_t>(0);
    startConfigurationTransfer(
        GitConfigurationText::exporting,
        [session = session_, file, written](std::stop_token stop) {
            *written = session->exportGlobalConfiguration(file, TaskContext{}.withStop(std::move(stop)));
        },
        [written](RepositoryStore& store) {
            store.assign(store.progressMessage_,
                         std::optional(std::string(GitConfigurationText::exportedPrefix) +
                                       std::to_string(*written) +
                                       std::string(*written == 1 ? GitConfigurationText::oneTransferSuffix
                                                                 : GitConfigurationText::transferSuffix)),
                         Change::activity);
        });
}

// ---- identity ----

std::string RepositoryStore::commitIdentitySourceDescription() const {
    // An override hides whatever is configured, so it is answered before the entries are looked
    // at.
    if (commitIdentityOverride_) {
        return std::string(GitConfigurationText::sourceOverride);
    }
    std::set<GitConfigurationEntry::Scope> scopes;
    // Collects the distinct scopes of the two keys. Name and email both global give one scope and
    // the global label; a global name with a local email gives two and falls through to the mixed
    // label if an identity is configured. A single key that is set also gives one scope.
    for (const std::string_view key : {"user.name", "user.email"}) {
        if (const std::optional<GitConfigurationEntry> entry = configurationEntry(key)) {
            scopes.insert(entry->scope);
        }
    }
    if (scopes.size() == 1) {
        return std::string(identitySourceOf(*scopes.begin()));
    }
    return std::string(configuredIdentity() ? GitConfigurationText::sourceMixed
                                            : GitConfigurationText::sourceNotConfigured);
}

void RepositoryStore::updateCommitIdentity(std::string_view name, std::string_view email,
                                           CommitIdentityDestination destination) {
    GitIdentity identity = GitIdentity::make(name, email);
    // An incomplete identity is ignored without a message, before any state has changed.
    if (isUIOwnerClosed_ || !identity.isComplete()) {
        return;
    }
    // Both kinds of destination start with the override, so the new identity applies while the
    // configuration is still being written. For the next commit alone, that is all there is to do.
    setCommitIdentityOverride(identity);
    if (destination == CommitIdentityDestination::nextCommit) {
        return;
    }
    const UUID write = UUID::random();
    identityUIID_ = write;
    // Read after the override is set, so whatever that call does to the revision is already
    // included and a difference later on means another edit.
    const std::uint64_t editRevision = commitIdentityEditRevision_;
    assign(isUpdatingCommitIdentity_, true, Change::activity);
    assign(errorMessage_, std::optional<std::string>(), Change::activity);
    const ConfigurationScope scope = destination == CommitIdentityDestination::global
                                         ? ConfigurationScope::global
                                         : ConfigurationScope::local;
    const std::stop_token stop = identityWrite_.renew();
    launch(
        stop,
        [session = session_, identity, scope](std::stop_token token) {
            // Name and email go out as one sequence under one stop token, so the completion below
            // reports on both together.
            static_cast<void>(session->executeSequence(
                {RepositoryCommand::setConfiguration("user.name", identity.name, scope),
                 RepositoryCommand::setConfiguration("user.email", identity.email, scope)},
                false, TaskContext{}.withStop(std::move(token))));
        },
        [write, editRevision, stop](RepositoryStore* store, std::exception_ptr error) {
            if (store == nullptr || store->isUIOwnerClosed_ || store->identityUIID_ != write) {
                return;
            }
            store->identityWrite_.running = false;
            if (!error && !stop.stop_requested()) {
                // The configuration now holds the identity, so the override has done its work. If
                // the user edited it during the write, the revisions differ and the newer override
                // stays.
                if (store->commitIdentityEditRevision_ == editRevision) {
                    // The flag is up just for this one call, so code reached from it can tell this
                    // reset from other changes of the override.
                    store->isResettingConsumedCommitDraft_ = true;
                    store->setCommitIdentityOverride(std::nullopt);
                    store->isResettingConsumedCommitDraft_ = false;
                }
                store->assign(store->isUpdatingCommitIdentity_, false, Change::activity);
                store->readConfiguration(false);
                return;
            }
            // After a failure or a stop the override is kept, so the entered identity isn't lost.
            store->assign(store->isUpdatingCommitIdentity_, false, Change::activity);
            if (error && !isCancellation(error)) {
                store->assign(store->errorMessage_, std::optional(describeException(error, "")),
                              Change::activity);
            }
        });
}

// ---- palette and closing ----

void RepositoryStore::setCommandPalettePresented(bool presented) {
    assign(isCommandPalettePresented_, presented, Change::settings);
}

void RepositoryStore::closeCheckoutAndConfiguration() {
    ++commitCheckoutGeneration_;
    commitCheckoutPreparation_.cancel();
    configurationTransfer_.cancel();
    identityWrite_.cancel();
    // Fresh UUIDs that no running work knows: a completion that was already on its way fails its
    // comparison. Since it then can't lower its own flags, they are lowered here.
    configurationTransferUIID_ = UUID::random();
    identityUIID_ = UUID::random();
    isPreparingCommitCheckout_ = false;
    isUpdatingCommitIdentity_ = false;
    // The read's completion is dropped now, so nothing else would end its loading.
    isLoadingConfiguration_ = false;
    pendingAutomaticConfigurationRead_ = false;
    pendingCommitCheckoutPreview_.reset();
    pendingConfigurationImport_.reset();
    // The fields above are set directly rather than through assign, so the changes are announced
    // once everything has its final value.
    announce(Change::selection);
    announce(Change::settings);
}

} // namespace vandrel
