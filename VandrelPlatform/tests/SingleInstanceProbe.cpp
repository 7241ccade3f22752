// A second process for the single-instance lock tests.
//
// `vandrel_single_instance_probe hold FOLDER` takes the lock, writes "held\n" and keeps the lock until its
// standard input ends. `... try FOLDER` takes the lock and gives it back: exit status 0 when it got it, 3
// with the error's message on standard error when another holder has it, 1 on any other failure.
// `... wait` holds nothing of its own and waits for its standard input to end; started by a holder, it
// shows what the holder's children inherit.

#include "VandrelPlatform/SingleInstanceLock.hpp"

#include <cstdio>
#include <exception>
#include <string_view>
#include <unistd.h>

namespace {

void waitForEndOfInput() {
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "wait") {
        waitForEndOfInput();
        return 0;
    }
    if (argc != 3 || (mode != "hold" && mode != "try")) {
        std::fputs("usage: vandrel_single_instance_probe hold|try FOLDER | wait\n", stderr);
        return 2;
    }
    try {
        const vandrel::SingleInstanceLock lock(argv[2]);
        if (mode == "hold") {
            std::fputs("held\n", stdout);
            std::fflush(stdout);
            waitForEndOfInput();
        }
        return 0;
    } catch (const vandrel::AnotherInstanceRunningError& error) {
        std::fputs(error.what(), stderr);
        return 3;
    } catch (const std::exception& error) {
        std::fputs(error.what(), stderr);
        return 1;
    }
}
