/*
 * Builds a git fast-import stream in memory, one commit or reset at a time, and hands it to git in
 * a single run. Marks stand in for commit IDs while the stream is built.
 */
#include "TestSupport/HistoryImport.hpp"

namespace vandrel::testing {

int HistoryImport::commit(std::string_view reference, std::string_view message, std::optional<int> from,
                          const std::vector<int>& merged) {
    const int mark = ++lastMark_;
    const std::string signature = std::string(testUserName) + " <" + std::string(testUserEmail) + "> " +
                                  std::to_string(time_) + " +0000\n";
    // Advanced after the signature is built, so the first commit carries the start time itself:
    // 1600000000, then 1600000060 with the defaults.
    time_ += secondsBetweenCommits_;
    stream_ += "commit " + std::string(reference) + "\nmark :" + std::to_string(mark) + "\n";
    stream_ += "author " + signature + "committer " + signature;
    // The count is in bytes and leaves out the final line feed: "commit 1" gives "data 8".
    stream_ += "data " + std::to_string(message.size()) + "\n" + std::string(message) + "\n";
    if (from) {
        stream_ += "from :" + std::to_string(*from) + "\n";
    }
    for (const int parent : merged) {
        stream_ += "merge :" + std::to_string(parent) + "\n";
    }
    stream_ += "\n";
    return mark;
}

void HistoryImport::reset(std::string_view reference, int mark) {
    stream_ += "reset " + std::string(reference) + "\nfrom :" + std::to_string(mark) + "\n\n";
}

void HistoryImport::run(const TemporaryRepository& repository) const {
    // With --done, git treats a stream that ends without `done` as cut short and fails.
    repository.git({"fast-import", "--quiet", "--force", "--done"}, stream_ + "done\n");
}

void importLinearHistory(const TemporaryRepository& repository, int commitCount) {
    HistoryImport history;
    for (int index = 1; index <= commitCount; ++index) {
        history.commit("refs/heads/main", "commit " + std::to_string(index));
    }
    history.run(repository);
}

} // namespace vandrel::testing
