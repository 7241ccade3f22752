// A program of its own, in which nothing used Qt before the colour assets' warm-up: its one asset is a
// named pipe, so the warm-up's thread has used Qt (the file it opens) and waits in that opening while
// the application object is made on the program's first thread. Exits 1 when Qt did not count that
// thread as its main thread; its standard error says why.
#include "Vandrel/StartupWarmUp.hpp"

#include <QCoreApplication>
#include <QString>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> warnings{0};

void recordMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        warnings.fetch_add(1);
    }
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

// Opens the pipe for writing once its reader holds it open: the warm-up's thread is then in Qt.
int openOnceRead(const std::filesystem::path& pipe) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
        const int descriptor = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (descriptor >= 0 || errno != ENXIO) {
            return descriptor;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: probe FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder =
        std::filesystem::path(argv[1]) / "Colors.xcassets" / "accent.colorset";
    std::filesystem::create_directories(folder);
    const std::filesystem::path pipe = folder / "Contents.json";
    if (::mkfifo(pipe.c_str(), 0600) != 0) {
        std::perror("mkfifo");
        return 2;
    }
    qInstallMessageHandler(recordMessage);
    int status = 0;
    {
        const vandrel::ColorAssetWarmUp colorAssets(QString::fromLocal8Bit(argv[1]));
        const int writer = openOnceRead(pipe);
        if (writer < 0) {
            std::fputs("the warm-up never opened its asset\n", stderr);
            return 2;
        }
        {
            int applicationArguments = 1;
            const QCoreApplication application(applicationArguments, argv);
            if (warnings.load() != 0) {
                std::fputs("making the application object warned\n", stderr);
                status = 1;
            }
        }
        const std::string description = R"({"colors":[]})";
        static_cast<void>(::write(writer, description.data(), description.size()));
        ::close(writer);
    }
    return status;
}
