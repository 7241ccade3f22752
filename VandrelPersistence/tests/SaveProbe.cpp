// Saves to the library store in a loop and prints the number of each save once it returned, until it
// is killed. Each save inserts the group "group <n>" and sets the probe repository's last-opened time
// to n seconds.

#include "VandrelPersistence/RepositoryGroupRecord.hpp"
#include "VandrelPersistence/RepositoryRecord.hpp"
#include "VandrelPersistence/VandrelModelContainer.hpp"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    using namespace vandrel;
    if (argc != 2) {
        std::fprintf(stderr, "usage: vandrel_persistence_save_probe STORE-FILE\n");
        return 2;
    }
    try {
        auto container = VandrelModelContainer::make(false, std::filesystem::path(argv[1]));
        ModelContext& context = container->mainContext();
        auto probe = std::make_shared<RepositoryRecord>(FileURL::fromPath("/probe/repository").value(),
                                                        std::nullopt, std::nullopt,
                                                        RepositorySection::workingCopy, Date{0}, 240, 420);
        context.insert(probe);
        context.save();
        for (long number = 1;; ++number) {
            context.insert(std::make_shared<RepositoryGroupRecord>(
                UUID::random(), "group " + std::to_string(number), static_cast<double>(number), Date{0}));
            probe->lastOpenedAt = Date{static_cast<double>(number)};
            context.save();
            std::printf("%ld\n", number);
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
