#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace vandrel {

class AutomaticFetchCoordinator;
class ModelContext;
class RepositoryRecord;
struct RepositorySyncRestorationState;

// What a repository window's sidebar and sync stores are built from when its session has loaded.
struct RepositoryWindowSubStoreInputs {
    // The remembered window state, for the sidebar's own state.
    std::optional<RepositoryWindowState> state{};
    // The repository's record, for the sync state; none in a run without a store.
    std::shared_ptr<RepositoryRecord> record{};
    // Saves the record after the sync state changed; none in a run without a store.
    ModelContext* modelContext = nullptr;
    // The application's coordinator of automatic fetches; the process's own when null.
    AutomaticFetchCoordinator* coordinator = nullptr;
};

// Gives the configuration the window's navigator store, restored from the window state's navigator
// data, and its sync store, restored from the record's sync data and writing every newer state back
// into the record. Undecodable data restores nothing. Call after the configuration holds its session,
// section and automatic-fetch switches.
void addRepositoryWindowSubStores(RepositoryStoreConfiguration& configuration,
                                  const RepositoryWindowSubStoreInputs& inputs);

// Lets the navigator store of a store built from such a configuration ask the store to save the
// window's presentation whenever its own remembered state changed.
void connectRepositoryWindowSubStores(const std::shared_ptr<RepositoryStore>& store);

// The sync state that a window should keep after `kept`, or none when `current` reached no remote later
// than `kept` did. A newer time replaces the kept one together with its fingerprint (none when `current`
// has none); remotes `current` no longer holds keep what was kept, so a date dropped for a changed fetch
// configuration stays stored until the next success.
std::optional<RepositorySyncRestorationState>
syncRestorationToKeep(const RepositorySyncRestorationState& kept,
                      const RepositorySyncRestorationState& current);

// Hands `write` the sync store's restoration data whenever a fetch reached a remote later than the
// window kept so far, including the fetches the window ran itself; a window in which nothing newer
// succeeded writes nothing.
void keepSyncRestoration(const std::shared_ptr<RepositoryStore>& store,
                         std::function<void(const ByteBuffer&)> write);

// The sidebar's state as the window state keeps it, and back; none for data that does not decode.
ByteBuffer encodedNavigatorState(const RepositoryNavigatorRestorationState& state);
std::optional<RepositoryNavigatorRestorationState>
decodedNavigatorState(const std::optional<ByteBuffer>& data);

} // namespace vandrel
