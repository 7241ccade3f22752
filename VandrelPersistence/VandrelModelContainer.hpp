#pragma once

#include "VandrelPersistence/ModelContext.hpp"
#include "VandrelPersistence/SQLiteDatabase.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// An open library store: one SQLite database (a file, or memory only) and its main context. It lives
// until the process ends; the context and every record refer to it.
class ModelContainer {
public:
    ModelContainer(SQLiteDatabase database, std::optional<std::filesystem::path> storeFile);
    ModelContainer(const ModelContainer&) = delete;
    ModelContainer& operator=(const ModelContainer&) = delete;

    ModelContext& mainContext() noexcept { return *mainContext_; }
    SQLiteDatabase& database() noexcept { return database_; }
    // None for a store held in memory only.
    const std::optional<std::filesystem::path>& storeFile() const noexcept { return storeFile_; }
    bool isStoredInMemoryOnly() const noexcept { return !storeFile_; }

private:
    SQLiteDatabase database_;
    std::optional<std::filesystem::path> storeFile_;
    std::unique_ptr<ModelContext> mainContext_;
};

// The one place that configures and opens the library store, with its three record kinds: repository
// records (unique by path), groups and removal receipts (unique by id).
struct VandrelModelContainer {
    static constexpr std::string_view storeFileName = "Vandrel.store";
    // The title of the notice every main window shows while the store is held in memory only.
    static constexpr std::string_view temporaryStorageNoticeTitle = "Temporary storage in use";

    // The store file of a normal run: "Vandrel.store" in the data folder.
    static std::filesystem::path defaultStoreFile();

    // In memory when `inMemory` is true (a given URL is then ignored); otherwise the given file, or the
    // default one when none is given. A damaged file is set aside (renamed beside itself, never
    // deleted) before the error is thrown, so the next launch starts a new store and the old one can
    // still be examined. Throws PersistentStoreError.
    static std::unique_ptr<ModelContainer>
    make(bool inMemory, const std::optional<std::filesystem::path>& url = std::nullopt);

    struct Opening {
        std::unique_ptr<ModelContainer> container;
        // The first attempt's error when the store had to fall back to memory.
        std::optional<std::string> fallbackReason;
    };

    // The launch's two attempts: as asked, then in memory. Throws only when both fail.
    static Opening makeWithFallback(bool inMemory, const std::optional<std::filesystem::path>& url);
};

} // namespace vandrel
