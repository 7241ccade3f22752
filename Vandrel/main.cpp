#include "Vandrel/ApplicationInstance.hpp"
#include "VandrelPlatform/ProgramLifetime.hpp"
#include "VandrelPlatform/SingleInstanceLock.hpp"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <string>
#include <vector>

// Starts Vandrel: the library window, and a window for each repository folder named on the command
// line. A second start on the same data hands its folders to the first and ends.
int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    QApplication application(argc, argv);
    QApplication::setApplicationName("Vandrel");
    QApplication::setDesktopFileName("vandrel");

    std::vector<std::string> repositoryPaths;
    for (int index = 1; index < argc; ++index) {
        repositoryPaths.emplace_back(argv[index]);
    }

    int status = 0;
    {
        vandrel::ApplicationInstance instance(vandrel::VandrelLaunch::current(), std::move(repositoryPaths));
        try {
            if (instance.start() == vandrel::ApplicationInstance::Outcome::handedOver) {
                return 0;
            }
        } catch (const vandrel::AnotherInstanceRunningError& error) {
            QMessageBox::critical(nullptr, QStringLiteral("Vandrel"), QString::fromUtf8(error.what()));
            return 1;
        } catch (const vandrel::VandrelStartupFailure& error) {
            // Nothing can work without the runtime or a store: stop before any window opens.
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        status = QApplication::exec();
    }
    return status;
}
