// 1,000 runs of `git rev-parse HEAD` in a temporary repository through the process layer, against the
// same runs through a bare posix_spawn with pipes, poll and waitpid. Prints the time per run of each
// and their ratio; the layer should stay within 1.05 of the bare spawn. The two kinds of run take turns
// one by one, so that a change in the machine's load falls on both alike.

#include "VandrelPlatform/Process.hpp"
#include "bench/BareComparison.hpp"
#include "bench/BenchGit.hpp"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr int totalRuns = 1000;
constexpr double boundRatio = 1.05;

std::string runThroughLayer(const vandrel::ProcessLaunch& launch) {
    vandrel::ProcessResult result = vandrel::runProcess(launch);
    if (!result.termination.succeeded()) {
        throw std::runtime_error("git failed: " + result.standardError);
    }
    return std::move(result.standardOutput);
}

} // namespace

int main() {
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "vandrel-bench-XXXXXX").string();
    if (::mkdtemp(folderTemplate.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::filesystem::path repository = folderTemplate;
    int status = 0;
    try {
        const vandrel::bench::GitIn git(repository, vandrel::bench::homeEnvironment(repository));
        git({"init", "-q"});
        git({"commit", "-q", "--allow-empty", "-m", "bench"});

        vandrel::ProcessLaunch revParse = git.launch({"rev-parse", "HEAD"});
        revParse.standardOutputLimit = 1024 * 1024;
        revParse.standardError = vandrel::CollectStandardError{.limit = 1024 * 1024};
        if (!vandrel::bench::compareRunByRun(
                "git rev-parse HEAD", "process layer", [&] { return runThroughLayer(revParse); }, revParse,
                totalRuns, boundRatio)) {
            status = 1;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        status = 2;
    }
    std::error_code ignored;
    std::filesystem::remove_all(repository, ignored);
    return status;
}
