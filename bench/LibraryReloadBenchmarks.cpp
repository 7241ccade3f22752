// A library reload (catalog read, one stat per folder, outline build) against `git rev-parse --git-dir`
// run once in each repository, for 500 and 1,000 generated repositories. The reload should cost at most
// a tenth of the Git runs and grow linearly.
#include "VandrelPersistence/RepositoryCatalog.hpp"
#include "VandrelPersistence/VandrelModelContainer.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelPlatform/UserDefaults.hpp"
#include "VandrelUI/Library/RepositoryLibraryStore.hpp"
#include "bench/BareSpawn.hpp"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vandrel::bench::seconds;
using vandrel::bench::timed;

// Takes its own copy, so sorting leaves the caller's samples in the order they were run. It needs
// at least one value. With 5 samples it returns index 2 of the sorted values, with 3 samples index
// 1; an even count gives the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Both figures are in seconds and cover the whole library: one reload of it, and one pass of Git
// over all its repositories.
struct Measurement {
    double reload = 0;
    double git = 0;
};

Measurement measure(const std::filesystem::path& root, const std::filesystem::path& templateRepository,
                    int count) {
    // Each count gets a folder of its own, so the two sizes share no repositories, catalog store
    // or settings file.
    const std::filesystem::path folder = root / ("library-" + std::to_string(count));
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> repositories;
    for (int index = 0; index < count; ++index) {
        const auto repository = folder / ("repository-" + std::to_string(index));
        std::filesystem::copy(templateRepository, repository, std::filesystem::copy_options::recursive);
        repositories.push_back(repository);
    }
    // Declared before the store, which holds a pointer to its main context, so that it is
    // destroyed after it.
    auto container = vandrel::VandrelModelContainer::make(false, folder / "Vandrel.store");
    {
        vandrel::RepositoryCatalog catalog(container->mainContext());
        for (const auto& repository : repositories) {
            (void)catalog.addRepository(vandrel::FileURL::fromPath(repository.string()).value());
        }
    }
    vandrel::RepositoryLibraryStore store(vandrel::RepositoryLibraryStoreConfiguration{
        .modelContext = &container->mainContext(),
        .isWindowVisible = false,
        .defaults = vandrel::UserDefaults::atFile(folder / "settings.json"),
    });
    // Checked before timing: a library that read too few repositories would reload faster while
    // Git still ran in all of them.
    if (store.snapshot().repositories.size() != repositories.size()) {
        throw std::runtime_error("the library did not read every repository");
    }
    std::vector<double> reloads;
    for (int run = 0; run < 5; ++run) {
        // The store is already loaded here, so these are repeat reloads. No events are processed
        // between runs, so only what reload() does before it returns is counted.
        reloads.push_back(seconds(timed([&] { store.reload(); })));
    }

    const vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
    // Looked up once, outside the timed passes.
    const std::filesystem::path git = vandrel::bench::findGit(environment);
    std::vector<double> gits;
    for (int run = 0; run < 3; ++run) {
        // One sample is a full pass, so 1,000 repositories mean 1,000 Git runs a sample and 3,000
        // in all.
        gits.push_back(seconds(timed([&] {
            for (const auto& repository : repositories) {
                (void)vandrel::bench::runBare(vandrel::ProcessLaunch{.executable = git,
                                                                     .arguments = {"rev-parse", "--git-dir"},
                                                                     .environment = environment,
                                                                     .workingDirectory = repository,
                                                                     .standardOutputLimit = 1u << 20});
            }
        })));
    }
    return Measurement{.reload = median(reloads), .git = median(gits)};
}

} // namespace

// Exits with 0 when both sizes keep the bound, 1 when either passes over it, and 2 when a
// measurement throws.
int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    QCoreApplication application(argc, argv);
    // The process id keeps benchmarks running at the same time out of each other's folders.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vandrel-library-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    const auto templateRepository = root / "template";
    const vandrel::ProcessEnvironment environment = vandrel::ProcessEnvironment::capture();
    (void)vandrel::bench::runBare(
        vandrel::ProcessLaunch{.executable = vandrel::bench::findGit(environment),
                               .arguments = {"init", "-q", templateRepository.string()},
                               .environment = environment,
                               .workingDirectory = root,
                               .standardOutputLimit = 1u << 20});

    int status = 0;
    try {
        // Only the ratio decides the status. Linear growth shows in the printed time per
        // repository, which should stay about the same from 500 to 1,000.
        for (const int count : {500, 1000}) {
            const Measurement result = measure(root, templateRepository, count);
            // If Git takes 2 s, a reload of 0.2 s still passes and one of 0.25 s, ratio 0.125,
            // does not.
            const bool over = result.reload > 0.1 * result.git;
            std::printf(
                "%5d repositories: reload %.4f s, git rev-parse %.4f s, ratio %.4f (at most 0.10)%s, reload "
                "per repository %.1f us\n",
                count, result.reload, result.git, result.reload / result.git, over ? "  OVER THE BOUND" : "",
                result.reload / count * 1e6);
            if (over) {
                status = 1;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        // Replaces a 1 set by the smaller library, and the sizes left are not measured.
        status = 2;
    }
    // Runs after a caught failure too. The stores under this folder are closed by then, being
    // locals of measure().
    std::filesystem::remove_all(root);
    return status;
}
