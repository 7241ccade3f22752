#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// A small persistent key-value store of settings: one JSON object in one file, rewritten atomically
// with mode 0600 on every change. The standard store is "settings.json" in the configuration
// folder; a named suite is a file of its own ("suites/<name>.json"), so an isolated run never sees the
// standard settings. Every object over one file is the same object (see `standard` and `suite`), so
// a write is seen by every reader at its next read. Safe to use from any thread.
//
// Values written by this program are texts and Booleans. A file that cannot be read counts as empty;
// a write that cannot reach the disk keeps the value for this run only (settings never fail a caller).
class UserDefaults {
public:
    static std::shared_ptr<UserDefaults> standard();
    // None for a name that cannot be a file name (empty, ".", "..", or holding "/" or a NUL byte).
    static std::shared_ptr<UserDefaults> suite(std::string_view name);
    // The store over the file, shared with every other user of the same path.
    static std::shared_ptr<UserDefaults> atFile(const std::filesystem::path& file);

    const std::filesystem::path& file() const noexcept { return file_; }

    // Whether any value is stored under the key.
    bool contains(std::string_view key) const;
    // The text stored under the key; none when absent or not a text.
    std::optional<std::string> string(std::string_view key) const;
    // The Boolean reading of whatever is stored: a Boolean as it is, a number when not zero, a text
    // when it reads "true" or "yes" (any letter case) or as a non-zero number; false when absent.
    bool boolean(std::string_view key) const;

    void setString(std::string_view key, std::string_view value);
    void setBoolean(std::string_view key, bool value);
    void remove(std::string_view key);

    // Told the key after each `setString`, `setBoolean` and `remove` that stored something, on the
    // thread that made the change, once the value is stored; an unchanged value is reported too.
    // Observers may read and write the store. Returns a token for `removeObserver`; once that
    // returns, the observer is never called again.
    using Observer = std::function<void(std::string_view key)>;
    std::size_t addObserver(Observer observer);
    void removeObserver(std::size_t token);

    // Only `atFile` makes stores, so that one file has one store.
    class ConstructionKey {
        friend class UserDefaults;
        ConstructionKey() = default;
    };
    UserDefaults(ConstructionKey, std::filesystem::path file);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;
    ~UserDefaults();

private:
    struct Values;
    void write() const;
    void notifyObservers(std::string_view key);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::unique_ptr<Values> values_;
    // Held while observers are told, so that one removed on another thread is not called afterwards;
    // an observer that writes comes back in on its own thread.
    std::recursive_mutex observerMutex_;
    std::map<std::size_t, Observer> observers_;
    std::size_t nextObserverToken_ = 0;
};

} // namespace vandrel
