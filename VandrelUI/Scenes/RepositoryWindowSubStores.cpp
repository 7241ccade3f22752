/*
 * Builds the navigator and sync stores of a repository window and links their remembered state to
 * storage. Stored bytes are decoded on the way in. On the way out the sync state goes into the
 * repository record, while navigator changes ask the window's store to save its presentation. Both
 * stores start from one snapshot taken from the session, so the configuration must hold its
 * session first. A separate path lets a window keep just the fetch times that moved past those it
 * started with.
 */
#include "VandrelUI/Scenes/RepositoryWindowSubStores.hpp"

#include "RepositoryEngine/Coordination/AutomaticFetchCoordinator.hpp"
#include "RepositoryEngine/Session/RepositorySession.hpp"
#include "VandrelPersistence/ModelContext.hpp"
#include "VandrelPersistence/RepositoryRecord.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Navigator/RepositoryNavigatorStore.hpp"
#include "VandrelUI/Sync/RepositorySyncStore.hpp"

#include <map>
#include <string>

namespace vandrel {

namespace {

// Copies the characters byte for byte, with no terminator and no conversion, so textOf gives back
// the same string, embedded zero bytes included.
ByteBuffer bytesOf(const std::string& text) {
    return ByteBuffer{.bytes = std::vector<std::uint8_t>(text.begin(), text.end())};
}

std::string textOf(const ByteBuffer& buffer) {
    return std::string(buffer.bytes.begin(), buffer.bytes.end());
}

// Writes the sync store's newest state into the record. A failed save is left for the next change,
// which writes the whole state again.
RepositorySyncStore::Persist persistingInto(const std::shared_ptr<RepositoryRecord>& record,
                                            ModelContext* modelContext) {
    // Without a record the callback itself is empty, so nothing is written for this window.
    if (!record) {
        return {};
    }
    // The callback holds the record weakly and does not extend its life: once the record is gone,
    // a late change is dropped. The model context is a bare pointer and must outlive the callback.
    return [weak = std::weak_ptr(record), modelContext](const RepositorySyncRestorationState& state) {
        const std::shared_ptr<RepositoryRecord> held = weak.lock();
        if (!held) {
            return;
        }
        // The record is updated before the save, and also when there is no context, so a failed or
        // absent save still leaves the newest state in memory.
        held->syncStateData = bytesOf(state.encoded());
        if (modelContext == nullptr) {
            return;
        }
        try {
            modelContext->save();
        } catch (const std::exception&) {
            // The record keeps the state; the next save carries it.
        }
    };
}

} // namespace

ByteBuffer encodedNavigatorState(const RepositoryNavigatorRestorationState& state) {
    return bytesOf(encodeNavigatorRestorationState(state));
}

std::optional<RepositoryNavigatorRestorationState>
decodedNavigatorState(const std::optional<ByteBuffer>& data) {
    if (!data) {
        return std::nullopt;
    }
    // Only the decoding error is turned into "nothing to restore"; an exception of another type
    // reaches the caller.
    try {
        return decodeNavigatorRestorationState(textOf(*data));
    } catch (const NavigatorRestorationDecodingError&) {
        return std::nullopt;
    }
}

void addRepositoryWindowSubStores(RepositoryStoreConfiguration& configuration,
                                  const RepositoryWindowSubStoreInputs& inputs) {
    // The session is dereferenced at once, so it must already be set. The snapshot made from it is
    // handed to both stores, which therefore begin with the same repository URL and time.
    const std::shared_ptr<RepositorySession>& session = configuration.session;
    const RepositorySnapshot starting =
        RepositorySnapshot::starting(session->repositoryURL(), SystemClock::shared().now());

    // The decoded state is stored in the configuration before the navigator store is built,
    // because the constructor call below reads it from there.
    configuration.navigatorRestoration =
        inputs.state ? decodedNavigatorState(inputs.state->navigatorStateData) : std::nullopt;
    configuration.subStores.navigator = std::make_shared<RepositoryNavigatorStore>(
        starting, configuration.selectedSection, configuration.navigatorRestoration, configuration.pool);

    std::optional<RepositorySyncRestorationState> syncRestoration;
    if (inputs.record && inputs.record->syncStateData) {
        syncRestoration = RepositorySyncRestorationState::decode(textOf(*inputs.record->syncStateData));
    }
    // The coordinator outlives every window: the application's, or the process's own.
    AutomaticFetchCoordinator* coordinator =
        inputs.coordinator != nullptr ? inputs.coordinator : &AutomaticFetchCoordinator::shared();
    // The live dependencies are taken first and then given the configuration's pool, so the sync
    // store uses the same pool as the navigator store.
    RepositorySyncSchedulingDependencies scheduling = RepositorySyncSchedulingDependencies::live();
    scheduling.pool = configuration.pool;
    // The coordinator is wrapped in a shared pointer that owns nothing, so destroying the sync
    // store never deletes it. Automatic fetch starts enabled only if both the repository's switch
    // and the global one are on.
    configuration.subStores.sync = std::make_shared<RepositorySyncStore>(
        session, std::shared_ptr<AutomaticFetchCoordinator>(std::shared_ptr<void>(), coordinator), starting,
        configuration.repositoryAutomaticFetchEnabled && configuration.globalAutomaticFetchEnabled,
        std::move(syncRestoration), persistingInto(inputs.record, inputs.modelContext),
        std::move(scheduling));
}

std::optional<RepositorySyncRestorationState>
syncRestorationToKeep(const RepositorySyncRestorationState& kept,
                      const RepositorySyncRestorationState& current) {
    RepositorySyncRestorationState result = kept;
    result.version = RepositorySyncRestorationState::currentVersion;
    std::map<std::string, std::string> fingerprints =
        kept.fetchConfigurationFingerprintByRemote.value_or(std::map<std::string, std::string>{});
    // A named empty map gives the reference below something that lives as long as the function
    // when the current state has no fingerprints.
    const std::map<std::string, std::string> noFingerprints;
    const std::map<std::string, std::string>& currentFingerprints =
        current.fetchConfigurationFingerprintByRemote ? *current.fetchConfigurationFingerprintByRemote
                                                      : noFingerprints;
    bool reachedLater = false;
    for (const auto& [remote, date] : current.lastSuccessfulFetchByRemote) {
        const auto held = result.lastSuccessfulFetchByRemote.find(remote);
        // Equal times count as already kept. With origin kept at 10:00, a current 10:00 or 09:55
        // is skipped, while 10:05 replaces it; a remote without a kept time is always taken.
        if (held != result.lastSuccessfulFetchByRemote.end() && !(held->second < date)) {
            continue;
        }
        reachedLater = true;
        result.lastSuccessfulFetchByRemote[remote] = date;
        if (const auto fingerprint = currentFingerprints.find(remote);
            fingerprint != currentFingerprints.end()) {
            fingerprints[remote] = fingerprint->second;
        } else {
            // The old fingerprint belonged to the replaced time, so it must not stay beside the
            // new one.
            fingerprints.erase(remote);
        }
    }
    // The version set above is not a reason to write by itself: without a later time the whole
    // result is discarded.
    if (!reachedLater) {
        return std::nullopt;
    }
    result.fetchConfigurationFingerprintByRemote = std::move(fingerprints);
    return result;
}

void keepSyncRestoration(const std::shared_ptr<RepositoryStore>& store,
                         std::function<void(const ByteBuffer&)> write) {
    auto* sync = dynamic_cast<RepositorySyncStore*>(store->subStores().sync.get());
    if (sync == nullptr || !write) {
        return;
    }
    // What the window started from: the restored state, so that reopening writes nothing by itself.
    QObject::connect(sync, &RepositorySyncStore::changed, sync,
                     [sync, kept = sync->restorationState(), write = std::move(write)]() mutable {
                         // The baseline lives in the callback and moves forward with each write,
                         // so a second change signal with the same times writes nothing. The store
                         // is also the connection's context, so the callback ends with it and its
                         // bare pointer stays valid.
                         std::optional<RepositorySyncRestorationState> newer =
                             syncRestorationToKeep(kept, sync->restorationState());
                         if (!newer) {
                             return;
                         }
                         kept = std::move(*newer);
                         write(bytesOf(kept.encoded()));
                     });
}

void connectRepositoryWindowSubStores(const std::shared_ptr<RepositoryStore>& store) {
    auto* navigator = dynamic_cast<RepositoryNavigatorStore*>(store->subStores().navigator.get());
    if (navigator == nullptr) {
        return;
    }
    // The store owns the navigator that holds this callback; a strong pointer here would form a
    // cycle and keep both alive. A store whose UI owner has closed schedules no more saves.
    navigator->restorationChanged = [weak = std::weak_ptr(store)] {
        if (const auto held = weak.lock(); held && !held->isUIOwnerClosed()) {
            held->schedulePresentationPersistence();
        }
    };
}

} // namespace vandrel
