// The floor of a Qt program's start, for the launch benchmarks timed from outside: an empty main window
// of a given size, shown and left as it is.
// Usage: vandrel_empty_window WIDTH HEIGHT
#include <QApplication>
#include <QMainWindow>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 3) {
        return 2;
    }
    QMainWindow window;
    window.resize(std::atoi(argv[1]), std::atoi(argv[2]));
    window.show();
    return QApplication::exec();
}
