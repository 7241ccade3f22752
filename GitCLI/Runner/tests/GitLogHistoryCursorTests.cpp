/*
 * Compares a HistoryCursor, which hands out commits page by page, with separate history requests
 * sent through the same GitCLIExecutor, and checks what becomes of the Git process behind it. Real
 * repositories supply the expected pages and failures; for endless, hanging or oversized output a
 * shell script takes Git's place. The endless and hanging scripts write their process id to a
 * file, which the tests read to follow the process group through /proc. The cursor's position is
 * checked throughout: it moves by the commits returned and stays put when a page fails or is
 * cancelled.
 */
#include "GitCLI/Runner/GitCLIExecutor.hpp"
#include "GitCLI/Runner/tests/PreparationTestSupport.hpp"
#include "TestSupport/HistoryImport.hpp"
#include "TestSupport/TemporaryFolder.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Requests/GitResponseCases.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace git_log_history_cursor_tests {

using namespace std::chrono_literals;
using preparation_testing::executorFor;
using preparation_testing::gitOnPath;
using preparation_testing::systemGit;
using preparation_testing::url;
using testing::HistoryImport;
using testing::TemporaryRepository;

// A stand-in for git: a shell script in its own folder.
std::filesystem::path writeScript(const std::filesystem::path& folder, const std::string& body) {
    const std::filesystem::path script = folder / "fake-git";
    // The temporary stream is closed at the end of this statement. That matters because Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(script) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// Polls for up to 10 seconds and returns 0 if no process id turns up, so callers must check for a
// positive result before using it as a group.
pid_t waitForPidFile(const std::filesystem::path& file) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < giveUp) {
        std::ifstream stream(file);
        pid_t pid = 0;
        // The shell creates the file before echo fills it, so an empty file is normal here and
        // means another try.
        if (stream >> pid && pid > 0) {
            return pid;
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// True once no process of the group runs any more (zombies of other parents aside).
bool processGroupHasEnded(pid_t group) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are not processes, and processes that vanish during the scan, have
        // no readable stat line and are skipped.
        if (!std::getline(stat, line)) {
            continue;
        }
        // The command name stands in parentheses and may itself contain spaces or a ")", so the
        // fields are counted from the last one. For "12 (a) b) S 1 12" the text after it is "S 1
        // 12": state, parent, process group.
        const std::size_t nameEnd = line.rfind(')');
        std::istringstream fields(line.substr(nameEnd + 2));
        char state = 0;
        pid_t parent = 0;
        pid_t processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z') {
            return false;
        }
    }
    return true;
}

// Ending a group takes a moment after the signal, so this polls for up to 5 seconds instead of
// looking once.
bool waitForProcessGroupEnd(pid_t group) {
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    while (!processGroupHasEnded(group)) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Several hundred commits: `main` with a side branch merged every 30 commits, each side branch
// started ten commits before its merge (so commit dates interleave), a branch `other` leaving main,
// a tag and a remote-tracking branch.
TemporaryRepository makeBranchyRepository() {
    TemporaryRepository repository = TemporaryRepository::create();
    HistoryImport history;
    std::vector<int> main;
    int side = 0;
    // Each pass adds one commit to main, so main has 240 commits of its own. The 8 side branches
    // add 4 each and `other` adds 40, which makes 312 imported commits.
    for (int index = 1; index <= 240; ++index) {
        if (index % 30 == 0) {
            ++side;
            const std::string branch = "refs/heads/side-" + std::to_string(side);
            // The merge is not in the vector yet: at index 30 it holds 29 commits, and main[19] is
            // "main 20", ten before the merge.
            int tip = main[main.size() - 10];
            for (int step = 1; step <= 4; ++step) {
                tip = history.commit(branch, "side " + std::to_string(side) + "." + std::to_string(step),
                                     step == 1 ? std::optional(tip) : std::nullopt);
            }
            main.push_back(
                history.commit("refs/heads/main", "Merge side " + std::to_string(side), std::nullopt, {tip}));
        } else {
            main.push_back(history.commit("refs/heads/main", "main " + std::to_string(index)));
        }
        // By now main holds 100 commits and three merged side branches, so `other` reaches 100 +
        // 12 + 40 = 152 commits, enough for several pages in its own scope.
        if (index == 100) {
            int tip = main.back();
            for (int step = 1; step <= 40; ++step) {
                tip = history.commit("refs/heads/other", "other " + std::to_string(step),
                                     step == 1 ? std::optional(tip) : std::nullopt);
            }
        }
    }
    // Indexes count from zero, so the tag sits on the 50th commit of main and the remote-tracking
    // branch on the 200th. Both add references but no commits.
    history.reset("refs/tags/v1", main[49]);
    history.reset("refs/remotes/origin/main", main[199]);
    history.run(repository);
    return repository;
}

// Runs one complete history request with its own limit and skip. The tests take its result as the
// truth that a cursor page must equal.
std::vector<CommitSummary> historyPage(GitCLIExecutor& executor, const TemporaryRepository& repository,
                                       const HistoryScope& scope, std::int64_t limit, std::int64_t skip) {
    const GitResponse response =
        executor.execute(GitRequest::history(HistoryRequest::make(scope, limit, skip)),
                         url(repository.path()), systemGit(), {});
    return std::get<GitResponse::History>(response.value()).commits;
}

// Catches GitCommandFailure alone and returns a copy for comparison; another exception type leaves
// the helper and fails the test.
std::optional<GitCommandFailure> failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const GitCommandFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

TEST(GitLogHistoryCursorTests, PagesMatchSeparateHistoryReadsForEveryScope) {
    const TemporaryRepository repository = makeBranchyRepository();
    GitCLIExecutor executor = executorFor(repository);
    struct ScopeCase {
        std::string name;
        HistoryScope scope;
        std::string countedRevisions;
    };
    const std::vector<ScopeCase> scopes = {
        {"all history", HistoryScope::allHistory(), "--all"},
        {"head", HistoryScope::head(), "HEAD"},
        {"a reference", HistoryScope::reference(*GitReferenceName::make("refs/heads/other")),
         "refs/heads/other"},
    };
    struct Paging {
        std::int64_t skip;
        std::int64_t pageSize;
    };
    for (const ScopeCase& scopeCase : scopes) {
        const std::int64_t total =
            std::stoll(repository.git({"rev-list", "--count", scopeCase.countedRevisions}));
        ASSERT_GT(total, 100);
        // The page sizes cover many small pages, a start part way in, and pages that hold most of
        // a scope. With 152 commits, pages of 7 give 21 full ones and a last page of 5.
        for (const Paging paging : {Paging{0, 7}, Paging{13, 61}, Paging{0, 200}}) {
            SCOPED_TRACE(scopeCase.name + ", skip " + std::to_string(paging.skip) + ", pages of " +
                         std::to_string(paging.pageSize));
            const std::unique_ptr<HistoryCursor> cursor =
                executor.openHistoryCursor(scopeCase.scope, paging.skip, url(repository.path()), systemGit());
            std::int64_t read = 0;
            while (true) {
                ASSERT_EQ(cursor->position(), paging.skip + read);
                // This read must come before next(), which moves the position that serves as the
                // skip here.
                const std::vector<CommitSummary> expected =
                    historyPage(executor, repository, scopeCase.scope, paging.pageSize, cursor->position());
                const std::vector<CommitSummary> page = cursor->next(paging.pageSize, {});
                ASSERT_EQ(page, expected) << "page at " << read;
                read += static_cast<std::int64_t>(page.size());
                // A short page marks the end. If the total is an exact multiple of the page size,
                // the last page is empty and ends the loop in the same way.
                if (static_cast<std::int64_t>(page.size()) < paging.pageSize) {
                    break;
                }
            }
            EXPECT_EQ(paging.skip + read, total);
            // An exhausted cursor keeps answering with empty pages, also for a limit of zero, and
            // its position stays at the total.
            EXPECT_TRUE(cursor->next(paging.pageSize, {}).empty());
            EXPECT_TRUE(cursor->next(0, {}).empty());
            EXPECT_EQ(cursor->position(), total);
        }
    }
}

TEST(GitLogHistoryCursorTests, FailsWithTheFailureOfASeparateHistoryRead) {
    TemporaryRepository damaged = TemporaryRepository::create();
    damaged.commitEmpty("first");
    const std::string middle = damaged.commitEmpty("second");
    damaged.commitEmpty("third");
    // A loose object lies in a folder named after the first two hex digits of its id, in a file
    // named after the rest. With "second" gone, the walk from "third" breaks off at its parent.
    std::filesystem::remove(damaged.gitDirectory() / "objects" / middle.substr(0, 2) / middle.substr(2));
    TemporaryRepository healthy = TemporaryRepository::create();
    healthy.commitEmpty("only");

    struct FailureCase {
        std::string name;
        // Held by reference, so both repositories have to outlive the list of cases.
        const TemporaryRepository& repository;
        HistoryScope scope;
    };
    const std::vector<FailureCase> cases = {
        {"a reference that does not exist", healthy,
         HistoryScope::reference(*GitReferenceName::make("refs/heads/missing"))},
        {"a commit missing from the object database", damaged, HistoryScope::head()},
    };
    for (const FailureCase& failureCase : cases) {
        SCOPED_TRACE(failureCase.name);
        GitCLIExecutor executor = executorFor(failureCase.repository);
        const std::optional<GitCommandFailure> expected =
            failureOf([&] { historyPage(executor, failureCase.repository, failureCase.scope, 50, 0); });
        ASSERT_TRUE(expected);
        // An exit code shows that Git itself ran and reported the failure.
        EXPECT_TRUE(expected->exitCode);
        // Opening stands outside failureOf, so the error is expected from the first next() and not
        // from here.
        const std::unique_ptr<HistoryCursor> cursor =
            executor.openHistoryCursor(failureCase.scope, 0, url(failureCase.repository.path()), systemGit());
        const std::optional<GitCommandFailure> failure = failureOf([&] { cursor->next(50, {}); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, *expected);
        EXPECT_EQ(cursor->position(), 0);
    }
}

TEST(GitLogHistoryCursorTests, DroppingACursorPartWayEndsGitsWholeProcessGroup) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const testing::TemporaryFolder folder;
    const std::filesystem::path pidFile = folder.path() / "pid";
    // Endless well-formed records: a cursor that read ahead instead of holding Git would never return.
    const GitBackendDescriptor endless = systemGit(
        writeScript(folder.path(), "echo $$ > '" + pidFile.string() + "'\nyes \"$(printf '\\036" +
                                       std::string(40, 'a') + "@@A@a@1@@subject@N@1@')\" | tr @ '\\000'\n"));
    GitCLIExecutor executor = executorFor(repository);
    // Declared outside the block because the check that matters comes after the cursor is
    // destroyed at its end.
    pid_t group = 0;
    {
        const std::unique_ptr<HistoryCursor> cursor =
            executor.openHistoryCursor(HistoryScope::head(), 0, url(repository.path()), endless);
        for (int page = 0; page < 3; ++page) {
            EXPECT_EQ(cursor->next(500, {}).size(), 500U);
        }
        EXPECT_EQ(cursor->position(), 1500);
        group = waitForPidFile(pidFile);
        ASSERT_GT(group, 0);
        // Confirms that the recorded id really names a live group; otherwise the wait after the
        // block would succeed without proving anything.
        EXPECT_FALSE(processGroupHasEnded(group));
    }
    EXPECT_TRUE(waitForProcessGroupEnd(group)) << "git outlived its cursor";
}

TEST(GitLogHistoryCursorTests, ACancelledPageEndsGitAndTheNextPageStartsAgainWhereItStood) {
    const TemporaryRepository repository = makeBranchyRepository();
    const testing::TemporaryFolder folder;
    const std::filesystem::path pidFile = folder.path() / "pid";
    // Hangs on its first run only; later runs are the real git.
    const GitBackendDescriptor hangsOnce = systemGit(writeScript(
        folder.path(), "if [ ! -e '" + pidFile.string() + "' ]; then echo $$ > '" + pidFile.string() +
                           "'; exec sleep 30; fi\nexec '" + gitOnPath().string() + "' \"$@\"\n"));
    GitCLIExecutor executor = executorFor(repository);
    const std::unique_ptr<HistoryCursor> cursor =
        executor.openHistoryCursor(HistoryScope::head(), 10, url(repository.path()), hangsOnce);

    std::stop_source stop;
    // Waiting for the pid file makes the stop arrive while the process is running, so the test
    // covers ending a live Git and not a token that was stopped beforehand.
    std::jthread canceller([&] {
        if (waitForPidFile(pidFile) > 0) {
            stop.request_stop();
        }
    });
    EXPECT_THROW(static_cast<void>(cursor->next(10, stop.get_token())), CancellationError);
    EXPECT_EQ(cursor->position(), 10);
    const pid_t hung = waitForPidFile(pidFile);
    ASSERT_GT(hung, 0);
    // The 5 second wait is much shorter than the 30 second sleep, so the group passes only if it
    // was ended early.
    EXPECT_TRUE(waitForProcessGroupEnd(hung));

    // Starts a new run at commit 10, where the cancelled page stood, and so ends at 10 + 25 = 35.
    EXPECT_EQ(cursor->next(25, {}), historyPage(executor, repository, HistoryScope::head(), 25, 10));
    EXPECT_EQ(cursor->position(), 35);
}

TEST(GitLogHistoryCursorTests, APageWhoseOutputPassesTheCapFailsAsASeparateReadDoes) {
    const TemporaryRepository repository = TemporaryRepository::create();
    const testing::TemporaryFolder folder;
    // One record whose subject never ends: 4 MiB without a NUL, then nothing.
    const GitBackendDescriptor endless = systemGit(writeScript(
        folder.path(), "printf '\\036" + std::string(40, 'a') +
                           "\\000\\000A\\000a\\0001\\000\\000'\nhead -c 4194304 /dev/zero | tr '\\000' s\n"));
    // The cap is 1 MiB, a quarter of the subject's length, so it is passed before the record can
    // be completed.
    GitCLIExecutor executor = executorFor(repository, 1024 * 1024);
    const GitRequest page = GitRequest::history(HistoryRequest::make(HistoryScope::head(), 10, 0));
    const auto limitErrorOf = [](const std::function<void()>& read) -> std::optional<ProcessErrorKind> {
        try {
            read();
        } catch (const ProcessError& error) {
            return error.kind();
        }
        return std::nullopt;
    };
    EXPECT_EQ(limitErrorOf([&] { (void)executor.execute(page, url(repository.path()), endless, {}); }),
              ProcessErrorKind::outputOverLimit);
    const std::unique_ptr<HistoryCursor> cursor =
        executor.openHistoryCursor(HistoryScope::head(), 0, url(repository.path()), endless);
    // The cursor must report the same error kind as the single request above, not a shortened
    // commit or an empty page.
    EXPECT_EQ(limitErrorOf([&] { (void)cursor->next(10, {}); }), ProcessErrorKind::outputOverLimit);
    EXPECT_EQ(cursor->position(), 0);
}

} // namespace git_log_history_cursor_tests
} // namespace vandrel
