#pragma once

// Fixtures shared by the persistence tests: stores in memory or in a temporary folder, a manual clock,
// and real SQLite failures (a read-only connection, reads refused by SQLite's authorizer) in place of
// mocks of the store.

#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPersistence/VandrelModelContainer.hpp"
#include "VandrelPlatform/Clock.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel::testing {

inline FileURL folderURL(std::string_view path) {
    return FileURL::fromPath(path).value();
}

inline UUID uuid(std::string_view text) {
    return UUID::parse(text).value();
}

// Makes every later write of the connection fail, as a full or read-only disk would.
inline void setSavesFail(ModelContainer& container, bool fail) {
    container.database().execute(fail ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0");
}

// While it lives, SQLite refuses to read the named table, so every fetch of that record kind fails
// while the stored rows stay as they are.
class DeniedTableReads {
public:
    DeniedTableReads(ModelContainer& container, std::string table)
        : handle_(container.database().handle()), table_(std::move(table)) {
        sqlite3_set_authorizer(handle_, &DeniedTableReads::authorize, this);
    }
    ~DeniedTableReads() { sqlite3_set_authorizer(handle_, nullptr, nullptr); }
    DeniedTableReads(const DeniedTableReads&) = delete;
    DeniedTableReads& operator=(const DeniedTableReads&) = delete;

private:
    static int authorize(void* self, int action, const char* table, const char*, const char*, const char*) {
        const auto& denied = static_cast<DeniedTableReads*>(self)->table_;
        return action == SQLITE_READ && table != nullptr && denied == table ? SQLITE_DENY : SQLITE_OK;
    }

    sqlite3* handle_;
    std::string table_;
};

// While it lives, records the text of every statement the connection runs, as SQLite traces them.
class StatementLog {
public:
    explicit StatementLog(ModelContainer& container) : handle_(container.database().handle()) {
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &StatementLog::trace, this);
    }
    ~StatementLog() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;

    const std::vector<std::string>& statements() const { return statements_; }
    // Statements that read every row of the repository table.
    int fullRepositoryReads() const {
        return static_cast<int>(std::count_if(statements_.begin(), statements_.end(), [](const auto& text) {
            return text.find("FROM repository ") != std::string::npos &&
                   text.find(" WHERE ") == std::string::npos;
        }));
    }
    int commits() const {
        return static_cast<int>(std::count(statements_.begin(), statements_.end(), "COMMIT"));
    }

private:
    static int trace(unsigned, void* self, void* statement, void*) {
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<StatementLog*>(self)->statements_.emplace_back(text != nullptr ? text : "");
        return 0;
    }

    sqlite3* handle_;
    std::vector<std::string> statements_;
};

inline constexpr std::string_view repositoryTable = "repository";
inline constexpr std::string_view groupTable = "repositoryGroup";
inline constexpr std::string_view receiptTable = "removedRepositoryReceipt";

// A catalog over a fresh in-memory store with a clock that moves only when told.
class CatalogTest : public ::testing::Test {
protected:
    std::unique_ptr<ModelContainer> container = VandrelModelContainer::make(/*inMemory=*/true);
    ManualClock clock{Date{10'000}};
    RepositoryCatalog catalog{container->mainContext(), clock};

    ModelContext& context() { return container->mainContext(); }

    RepositoryCatalog::RecordHandle add(std::string_view path) {
        auto record = catalog.addRepository(folderURL(path));
        EXPECT_TRUE(record != nullptr);
        EXPECT_EQ(catalog.errorMessage(), std::nullopt);
        return record;
    }
};

} // namespace vandrel::testing

namespace vandrel::testing {

inline ByteBuffer bytesOf(std::string_view text) {
    return ByteBuffer{std::vector<std::uint8_t>(text.begin(), text.end())};
}

inline std::string textOf(const ByteBuffer& buffer) {
    return std::string(buffer.bytes.begin(), buffer.bytes.end());
}

// A summary observed at `observedAt`, with an operation in progress when one is given.
inline RepositoryLauncherSummary
launcherSummary(double observedAt, std::optional<RepositoryLauncherOperationSummary> operation = {},
                std::int64_t version = RepositoryLauncherSummary::currentVersion) {
    return RepositoryLauncherSummary::make(
        version, RepositoryLauncherHead{RepositoryLauncherHead::Unborn{"main"}}, std::nullopt, 0, 0,
        std::nullopt, 1, 0, 1, 0, 0, std::move(operation), Date{observedAt});
}

inline std::shared_ptr<RepositoryRecord> libraryRecord(std::string_view path, Date lastOpenedAt = Date{0}) {
    return std::make_shared<RepositoryRecord>(
        folderURL(path), std::nullopt, std::nullopt, RepositorySection::workingCopy, lastOpenedAt,
        RepositoryRecord::libraryDefaultSidebarWidth, RepositoryRecord::libraryDefaultContentWidth);
}

} // namespace vandrel::testing
