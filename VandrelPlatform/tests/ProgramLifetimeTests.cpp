/*
 * Judges program exit from outside: each scenario runs in a separate probe process, and the tests
 * read its status, signal and captured output afterwards. Static destruction and an abort both end
 * the process they happen in, so the test runner can't go through them itself.
 */
#include "TestSupport/RunProcess.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace vandrel {
namespace program_lifetime_tests {

std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> environment;
    // The environ array ends with a null pointer, not a count.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    return environment;
}

testing::ProcessResult runShutdownProbe(const std::string& scenario) {
    return testing::runProcess({VANDREL_SHUTDOWN_PROBE, scenario}, std::filesystem::current_path(),
                               inheritedEnvironment());
}

// The probe's static is destroyed at exit; under AddressSanitizer a job still running then reports
// a use after free on stderr.
TEST(ProgramLifetimeTests, ExitWaitsForACancelledJobThatIsStillCleaningUp) {
    for (const std::string scenario : {"task", "stream"}) {
        SCOPED_TRACE(scenario);
        const testing::ProcessResult result = runShutdownProbe(scenario);

        EXPECT_TRUE(result.succeeded()) << result.describeStatus();
        // Output is compared with nothing at all, so even a warning printed during exit fails the
        // test.
        EXPECT_EQ(result.standardError, "");
        EXPECT_NE(result.standardOutput.find("clean-up finished"), std::string::npos)
            << "the job's clean-up did not run to its end";
    }
}

TEST(ProgramLifetimeTests, SharedPoolIsRefusedOutsideAProgramLifetime) {
    const testing::ProcessResult unowned = runShutdownProbe("unowned");
    EXPECT_EQ(unowned.signal, SIGABRT) << unowned.describeStatus();
    // The text ties the abort to the missing lifetime; SIGABRT alone could come from any failed
    // assertion.
    EXPECT_NE(unowned.standardError.find("ProgramLifetime"), std::string::npos) << unowned.standardError;

    // This program's main holds one already.
    EXPECT_THROW((void)ProgramLifetime{}, std::logic_error);
}

} // namespace program_lifetime_tests
} // namespace vandrel
