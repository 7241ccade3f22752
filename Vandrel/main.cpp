#include "Vandrel/ApplicationInstance.hpp"
#include "Vandrel/StartupFailureAlert.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelUI/Foundation/VandrelStyle.hpp"

#include <QApplication>
#include <optional>
#include <string>
#include <vector>

// Starts Vandrel: the library window, and a window for each repository folder named on the command
// line. A second start on the same data hands its folders to the first and ends.
int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    QApplication application(argc, argv);
    QApplication::setApplicationName("Vandrel");
    QApplication::setDesktopFileName("vandrel");
    vandrel::installVandrelStyle();

    std::vector<std::string> repositoryPaths;
    for (int index = 1; index < argc; ++index) {
        repositoryPaths.emplace_back(argv[index]);
    }

    int status = 0;
    {
        vandrel::ApplicationInstance instance(vandrel::VandrelLaunch::current(), std::move(repositoryPaths));
        if (const std::optional<int> ended = vandrel::startOrReportFailure(instance)) {
            return *ended;
        }
        status = QApplication::exec();
    }
    return status;
}
