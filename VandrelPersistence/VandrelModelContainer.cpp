/*
 * Opens the library store in a file or in memory, prepares its schema and hands it over inside a
 * ModelContainer. A corrupt file is renamed out of the way and the error is still thrown, so a
 * later attempt can start with a new file. makeWithFallback() turns a store error into a temporary
 * store in memory, together with the reason.
 */
#include "VandrelPersistence/VandrelModelContainer.hpp"

#include "VandrelPlatform/ApplicationFolders.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

namespace vandrel {
namespace {

constexpr std::string_view damagedSuffix = ".damaged-";
// SQLite finds these files by the database's name plus the suffix, so they have to be renamed
// along with it.
constexpr std::string_view sidecarSuffixes[] = {"-wal", "-shm"};

// Looks at the path itself, not at a link's target, so a dangling link counts as present. So does
// a path whose status cannot be read.
bool isPresent(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// Renames the database and its write-ahead log and shared-memory files to the first free
// "<name>.damaged-N" name. Returns the new name of the database.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file) {
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::filesystem::path target =
            file.string() + std::string(damagedSuffix) + std::to_string(attempt);
        // All three names must be free, since rename() replaces an existing file. If
        // "a.damaged-1-wal" is left over, "a" becomes "a.damaged-2".
        bool free = !isPresent(target);
        for (auto suffix : sidecarSuffixes) {
            free = free && !isPresent(target.string() + std::string(suffix));
        }
        if (!free) {
            continue;
        }
        // The database goes first; if that fails, the other files stay beside it.
        if (std::rename(file.c_str(), target.c_str()) != 0) {
            return std::nullopt;
        }
        for (auto suffix : sidecarSuffixes) {
            const std::string sidecar = file.string() + std::string(suffix);
            if (isPresent(sidecar)) {
                std::rename(sidecar.c_str(), (target.string() + std::string(suffix)).c_str());
            }
        }
        return target;
    }
    return std::nullopt;
}

std::unique_ptr<ModelContainer> openFile(const std::filesystem::path& file) {
    std::optional<SQLiteDatabase> database;
    try {
        database.emplace(SQLiteDatabase::openFile(file));
        prepareLibraryStoreSchema(*database, /*isFile=*/true);
    } catch (const PersistentStoreError& error) {
        // Other failures, such as a store with a newer schema, leave the file where it is.
        if (error.kind != PersistentStoreError::Kind::corrupt) {
            throw;
        }
        // Close before renaming, so that no connection keeps writing into the set-aside files.
        database.reset();
        const auto keptAs = setAside(file);
        std::string message = error.what();
        if (keptAs) {
            message += " It was kept as \"" + keptAs->filename().string() + "\".";
        }
        throw PersistentStoreError(PersistentStoreError::Kind::corrupt, message);
    }
    return std::make_unique<ModelContainer>(std::move(*database), file);
}

} // namespace

ModelContainer::ModelContainer(SQLiteDatabase database, std::optional<std::filesystem::path> storeFile)
    : database_(std::move(database)), storeFile_(std::move(storeFile)),
      mainContext_(std::make_unique<ModelContext>(database_)) {}

std::filesystem::path VandrelModelContainer::defaultStoreFile() {
    return ApplicationFolders::dataFolder() / storeFileName;
}

std::unique_ptr<ModelContainer> VandrelModelContainer::make(bool inMemory,
                                                            const std::optional<std::filesystem::path>& url) {
    // inMemory wins over a given url.
    if (inMemory) {
        SQLiteDatabase database = SQLiteDatabase::openInMemory();
        prepareLibraryStoreSchema(database, /*isFile=*/false);
        return std::make_unique<ModelContainer>(std::move(database), std::nullopt);
    }
    // The parent folder is created for the default location only; a caller's url needs an existing
    // folder.
    if (url) {
        return openFile(*url);
    }
    const std::filesystem::path file = defaultStoreFile();
    try {
        ApplicationFolders::createPrivateFolder(file.parent_path());
    } catch (const std::filesystem::filesystem_error&) {
        throw PersistentStoreError(PersistentStoreError::Kind::other,
                                   "The data folder could not be created: " + file.parent_path().string());
    }
    return openFile(file);
}

VandrelModelContainer::Opening
VandrelModelContainer::makeWithFallback(bool inMemory, const std::optional<std::filesystem::path>& url) {
    try {
        return Opening{.container = make(inMemory, url), .fallbackReason = std::nullopt};
    } catch (const PersistentStoreError& error) {
        // What is put into this store is lost when it closes. An error from opening it is not
        // caught here.
        return Opening{.container = make(/*inMemory=*/true), .fallbackReason = std::string(error.what())};
    }
}

} // namespace vandrel
