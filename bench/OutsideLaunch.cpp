/*
 * Starts a program on an X display, watches the screen from outside until its pixels stop
 * changing, and returns when that happened, what was shown and which Git calls were logged.
 * `launchFromOutside` runs the whole sequence: it connects a `ScreenReader`, forks the program
 * into a session of its own, waits for it to settle, runs the caller's optional steps and ends the
 * process group. The display must exist first, because reader, program and input functions all
 * reach it by name. Each input function opens a connection of its own, so a step can call it while
 * the watch keeps its connection. A wait that gives up through `fail` ends the program before it
 * throws.
 */
#include "bench/OutsideLaunch.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// Last: Xlib defines macros (Status, None, Bool) that other headers would trip over.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

extern char** environ;

namespace vandrel::bench {

namespace {

using Clock = std::chrono::steady_clock;

// The pause between two reads of the screen, where the server cannot say when it was drawn on.
constexpr auto pollInterval = std::chrono::milliseconds(4);
// How long a wait for drawing lasts before the watch looks at the clock and the program again.
constexpr auto damageWaitLimit = std::chrono::milliseconds(20);

// Reads the root window's pixels, through shared memory where the server offers it.
class ScreenReader {
public:
    // The screen's size is read once here and used for every later read, so the screen has to keep
    // its size while the reader lives.
    explicit ScreenReader(const std::string& displayName) {
        display_ = ::XOpenDisplay(displayName.c_str());
        if (display_ == nullptr) {
            throw std::runtime_error("cannot open display " + displayName);
        }
        const int screen = DefaultScreen(display_);
        root_ = RootWindow(display_, screen);
        width_ = DisplayWidth(display_, screen);
        height_ = DisplayHeight(display_, screen);
        // With shared memory the pixels do not travel through the connection. Where it is not
        // offered, `image_` stays null and `readInto` asks for a new image at each read.
        if (::XShmQueryExtension(display_)) {
            image_ =
                ::XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen),
                                  ZPixmap, nullptr, &segment_, width_, height_);
            if (image_ != nullptr) {
                // Sized by the image's own row length, which may include padding. At 1280 by 800
                // with 32 bits a pixel that is 5,120 * 800 = 4,096,000 bytes.
                segment_.shmid =
                    ::shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height_,
                             IPC_CREAT | 0600);
                // The server fills the segment and `readInto` reads it through `image_->data`, so
                // both have to point at the same mapping.
                segment_.shmaddr = image_->data = static_cast<char*>(::shmat(segment_.shmid, nullptr, 0));
                // Reading the screen makes the server write into the segment, which a read-only
                // attachment would refuse. The sync after the attach lets the server take hold of
                // the segment before it is marked for removal.
                segment_.readOnly = False;
                ::XShmAttach(display_, &segment_);
                ::XSync(display_, False);
                // Removed now, freed once both sides detach.
                ::shmctl(segment_.shmid, IPC_RMID, nullptr);
            }
        }
        // Told of drawing by the server, the watch reads the screen only when something was drawn: a
        // read of the whole screen every few milliseconds keeps the server from the program's requests
        // and slows the very start it measures.
        int errorBase = 0;
        // The extension's events are numbered from a base that the server assigns;
        // `waitForDrawing` adds `XDamageNotify` to it to recognise them.
        if (::XDamageQueryExtension(display_, &damageEventBase_, &errorBase)) {
            // At this level the server reports once when the damage stops being empty, and not
            // again until it is subtracted. `waitForDrawing` therefore has to clear it after each
            // report, or no further drawing would be told.
            damage_ = ::XDamageCreate(display_, root_, XDamageReportNonEmpty);
            ::XSync(display_, False);
        }
    }
    ~ScreenReader() {
        if (damage_ != 0) {
            ::XDamageDestroy(display_, damage_);
        }
        if (image_ != nullptr) {
            ::XShmDetach(display_, &segment_);
            // Frees the image's structure; the pixels lie in the segment, which is unmapped next.
            // The connection is closed last, since the calls before it still use it.
            XDestroyImage(image_);
            ::shmdt(segment_.shmaddr);
        }
        ::XCloseDisplay(display_);
    }
    // The destructor closes the connection and unmaps the segment, so a copy would release both
    // twice.
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Waits until something may have been drawn since the last call: until the server reports drawing,
    // for at most a short while (false when nothing was drawn in it); without the server's reports, for
    // the poll interval (true).
    bool waitForDrawing() {
        if (damage_ == 0) {
            std::this_thread::sleep_for(pollInterval);
            // Nothing is known about drawing here, so the caller has to read the screen to find
            // out.
            return true;
        }
        // Fixed once for the whole call, so events that are not damage reports cannot prolong the
        // wait.
        const Clock::time_point limit = Clock::now() + damageWaitLimit;
        while (true) {
            bool drawn = false;
            // Empties the queue before the poll below. That poll watches the socket, and an event
            // Xlib has already read from it would not wake it.
            while (::XPending(display_) > 0) {
                XEvent event;
                ::XNextEvent(display_, &event);
                drawn = drawn || event.type == damageEventBase_ + XDamageNotify;
            }
            if (drawn) {
                // Cleared before the screen is read: drawing after this is reported again.
                ::XDamageSubtract(display_, damage_, 0, 0);
                ::XFlush(display_);
                return true;
            }
            // Cut to whole milliseconds: with 0.6 ms left this is 0 and the call returns false,
            // instead of polling with a zero timeout until the limit has passed.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            // The poll's result is not needed: after an event, a timeout or a signal the loop
            // looks at the queue and the clock again.
            pollfd connection{.fd = ConnectionNumber(display_), .events = POLLIN, .revents = 0};
            ::poll(&connection, 1, static_cast<int>(left.count()));
        }
    }

    // Whether the screen differs from `frame`, which then holds the screen.
    bool readInto(ScreenFrame& frame) {
        XImage* image = image_;
        if (image != nullptr) {
            ::XShmGetImage(display_, root_, image, 0, 0, AllPlanes);
        } else {
            // This image is allocated for the one read and destroyed at the end of the call,
            // unlike `image_`, which is kept.
            image = ::XGetImage(display_, root_, 0, 0, static_cast<unsigned>(width_),
                                static_cast<unsigned>(height_), AllPlanes, ZPixmap);
            if (image == nullptr) {
                throw std::runtime_error("cannot read the screen");
            }
        }
        // The rows are copied as they are into 32-bit pixels, so another layout would be misread.
        if (image->bits_per_pixel != 32) {
            throw std::runtime_error("the screen needs 32 bits a pixel");
        }
        // A frame of another size, such as a new empty one, is resized and counts as changed even
        // when the screen is all black.
        bool changed = frame.width != width_ || frame.height != height_;
        if (changed) {
            frame.width = width_;
            frame.height = height_;
            frame.pixels.assign(static_cast<std::size_t>(width_) * height_, 0);
        }
        // Rows in the frame lie 4 * width bytes apart, while rows in the image are
        // `bytes_per_line` apart, which may be more. Copying row by row leaves the padding out.
        const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
        for (int row = 0; row < height_; ++row) {
            const char* source = image->data + static_cast<std::size_t>(row) * image->bytes_per_line;
            std::uint32_t* target = frame.pixels.data() + static_cast<std::size_t>(row) * width_;
            // Up to the first differing row the rows are only compared; from there on they are
            // copied without comparing, as the answer is already known.
            if (changed || std::memcmp(target, source, rowBytes) != 0) {
                std::memcpy(target, source, rowBytes);
                changed = true;
            }
        }
        if (image != image_) {
            XDestroyImage(image);
        }
        return changed;
    }

    // The width and height of the largest window shown on the screen.
    std::pair<int, int> largestWindow() {
        const ShownWindow largest = largestShownWindow();
        return {largest.width, largest.height};
    }

    // Where the largest window shown lies on the screen: its top left corner; the screen's own while
    // none is shown.
    std::pair<int, int> largestWindowOrigin() {
        const ShownWindow largest = largestShownWindow();
        return {largest.x, largest.y};
    }

    // Gives the largest window shown the input focus, as a window manager gives it to a window that
    // appears; false while none is shown.
    bool focusLargestWindow() {
        const ShownWindow largest = largestShownWindow();
        // Window 0 stands for none: `largestShownWindow` returns its defaults when it found
        // nothing.
        if (largest.window == 0) {
            return false;
        }
        ::XSetInputFocus(display_, largest.window, RevertToParent, CurrentTime);
        ::XFlush(display_);
        return true;
    }

private:
    struct ShownWindow {
        ::Window window = 0;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    ShownWindow largestShownWindow() {
        ::Window rootReturn = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        ShownWindow largest;
        // A failed query counts as no window shown, so callers get size 0 by 0 and origin 0, 0.
        if (::XQueryTree(display_, root_, &rootReturn, &parent, &children, &count) == 0) {
            return largest;
        }
        // Looks at the root's direct children, not at windows inside them. Of two with the same
        // area the first listed stays, since a later one has to be larger.
        for (unsigned index = 0; index < count; ++index) {
            XWindowAttributes attributes{};
            if (::XGetWindowAttributes(display_, children[index], &attributes) != 0 &&
                attributes.map_state == IsViewable &&
                attributes.width * attributes.height > largest.width * largest.height) {
                largest = {children[index], attributes.x, attributes.y, attributes.width, attributes.height};
            }
        }
        if (children != nullptr) {
            ::XFree(children);
        }
        return largest;
    }

    ::Display* display_ = nullptr;
    ::Window root_ = 0;
    int width_ = 0;
    int height_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo segment_{};
    int damageEventBase_ = 0;
    Damage damage_ = 0;
};

void writeText(const std::filesystem::path& file, const std::string& text) {
    // The text is gathered in the stream's buffer and goes out in one write. The kernel needs that
    // for the uid and gid maps, each of which can be written once.
    std::ofstream stream(file, std::ios::trunc);
    stream << text;
    if (!stream) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// In the child, before exec: a mount namespace of its own in which `folder` stands over /usr/local/bin.
// Root needs only the mount namespace; anyone else maps their own user and group into a user namespace.
bool putFolderOverLocalBin(const std::filesystem::path& folder) {
    // Read before `unshare`: in a new user namespace without a map, both calls would return the
    // overflow ids instead of the user's own.
    const uid_t user = ::geteuid();
    const gid_t group = ::getegid();
    if (user == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            return false;
        }
    } else {
        // The new user namespace gives the process the rights inside it that the mounts below
        // need.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        try {
            // Has to come before `gid_map`: the kernel refuses a group map from an unprivileged
            // process while `setgroups` is still allowed.
            writeText("/proc/self/setgroups", "deny");
            // The fields are the id inside, the id outside and the count. User 1000 writes "1000
            // 1000 1" and so keeps the same id inside the namespace.
            writeText("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1");
            writeText("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1");
        } catch (const std::exception&) {
            return false;
        }
    }
    // Making every mount private comes first, so that the bind mount does not spread to the rest
    // of the system. The program and what it starts then see `folder` as /usr/local/bin.
    return ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), "/usr/local/bin", nullptr, MS_BIND, nullptr) == 0;
}

// Builds the program's whole environment: of the caller's own variables just PATH is taken over,
// so the user's settings do not reach the program.
std::vector<std::string> programEnvironment(const std::string& display, const std::filesystem::path& home) {
    // Creates the folder as its entry is written. The permissions are replaced, not added to, so
    // the caller's umask has no say in them.
    const auto folder = [&](const std::filesystem::path& path, std::filesystem::perms permissions) {
        std::filesystem::create_directories(path);
        std::filesystem::permissions(path, permissions, std::filesystem::perm_options::replace);
        return path.string();
    };
    const auto ownerAll = std::filesystem::perms::owner_all;
    const auto usual = ownerAll | std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                       std::filesystem::perms::others_read | std::filesystem::perms::others_exec;
    const char* path = std::getenv("PATH");
    // Made ahead of the list because two entries use it. A runtime folder is expected to be open
    // to its owner alone, hence 0700 here and 0755 for the others.
    const std::string runtime = folder(home / "runtime", ownerAll);
    return {
        "HOME=" + folder(home, usual),
        "XDG_CONFIG_HOME=" + folder(home / ".config", usual),
        "XDG_DATA_HOME=" + folder(home / ".local" / "share", usual),
        "XDG_STATE_HOME=" + folder(home / ".local" / "state", usual),
        "XDG_CACHE_HOME=" + folder(home / ".cache", usual),
        "XDG_RUNTIME_DIR=" + runtime,
        // The private display has no session bus. Left unnamed, the bus library would try to start one
        // by forking the program while its threads run; under the sanitizers' allocator that child can
        // hang before its exec, and the program's first window with it. A socket that is not there makes
        // the program find no bus at once, as on a machine without one.
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/no-session-bus",
        "PATH=" + std::string(path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin"),
        "DISPLAY=" + display,
        "QT_QPA_PLATFORM=xcb",
        "LANG=C.UTF-8",
    };
}

// Forks and starts the program as the leader of a session of its own; a failure before its exec comes
// back through a pipe.
pid_t spawnProgram(const OutsideLaunchOptions& options, const std::vector<std::string>& environment) {
    // The first argument is also the path that `execve` runs. There is no search in PATH, and a
    // relative path would be looked up from `options.home`, where the child has moved by then.
    std::vector<std::string> arguments{options.program.string()};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    // The pointers lead into the strings of `arguments`, so they are gathered once that vector is
    // complete; growing it afterwards could move the strings.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // A copy, since `execve` wants pointers to writable characters and `environment` is const.
    std::vector<std::string> entries = environment;
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::array<int, 2> failure{};
    // Close-on-exec is what reports success: a working `execve` closes the child's write end and
    // the parent reads end of file. Otherwise the program would hold the pipe open and the parent
    // would wait until it ended.
    if (::pipe2(failure.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::close(failure[0]);
        // Names the step that failed: i for the session, m for the mounts, c for the change of
        // folder, e for the exec.
        char step = 's';
        // Makes the child the leader of a process group whose id is its own pid, which
        // `endProgram` relies on when it signals `-child`.
        if (::setsid() < 0) {
            step = 'i';
        } else if (options.recordingGitFolder && !putFolderOverLocalBin(*options.recordingGitFolder)) {
            step = 'm';
        } else if (::chdir(options.home.c_str()) != 0) {
            step = 'c';
        } else {
            // The program gets an empty standard input; its output and errors still go where the
            // benchmark's go.
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            // Reached when `execve` returned, which it does just on failure.
            step = 'e';
        }
        (void)::write(failure[1], &step, 1);
        ::_exit(127);
    }
    ::close(failure[1]);
    char step = 0;
    // Blocks until the child has started the program or failed. The parent has closed its own
    // write end first; while that was open, end of file could not come.
    const ssize_t count = ::read(failure[0], &step, 1);
    ::close(failure[0]);
    // One byte means a failed step. The child exits by itself after writing it, so it is collected
    // here before the throw.
    if (count == 1) {
        ::waitpid(child, nullptr, 0);
        throw std::runtime_error(
            step == 'm' ? "cannot put the recording git over /usr/local/bin (needs root or user namespaces)"
                        : "cannot start " + options.program.string() + " (step " + step + ")");
    }
    return child;
}

// Ends the program's process group: SIGTERM, then SIGKILL after two seconds.
void endProgram(pid_t child) {
    ::kill(-child, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    int status = 0;
    // `waitpid` gives 0 while the program runs. It gives the pid once it has ended, or -1 when
    // `exited` has already collected it, and both end the loop, so this also works after the
    // program ended by itself.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(-child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Whatever else of the group is left.
    ::kill(-child, SIGKILL);
}

// True for an empty list: a program that ran no Git has nothing to wait for.
bool everyCallEnded(const std::vector<GitCall>& calls) {
    for (const GitCall& call : calls) {
        if (!call.ended) {
            return false;
        }
    }
    return true;
}

Clock::time_point lastGitActivity(const std::vector<GitCall>& calls, Clock::time_point otherwise) {
    Clock::time_point last = otherwise;
    for (const GitCall& call : calls) {
        last = std::max(last, call.ended.value_or(call.started));
    }
    return last;
}

} // namespace

std::size_t ScreenFrame::differingPixels(const ScreenFrame& other) const {
    if (width != other.width || height != other.height) {
        // Frames of different sizes cannot be compared by index, so all their pixels count: 2 by 2
        // against 3 by 3 gives 4 + 9 = 13.
        return pixels.size() + other.pixels.size();
    }
    std::size_t differing = 0;
    for (std::size_t index = 0; index < pixels.size(); ++index) {
        // The top byte carries no colour, so 0xff112233 and 0x00112233 count as equal.
        differing += (pixels[index] & 0xffffffU) != (other.pixels[index] & 0xffffffU) ? 1 : 0;
    }
    return differing;
}

void ScreenFrame::writePPM(const std::filesystem::path& file) const {
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream << "P6\n" << width << ' ' << height << "\n255\n";
    for (const std::uint32_t pixel : pixels) {
        // PPM wants red, green, blue, one byte each: the pixel 0x00ff8000 is written as ff 80 00.
        const char rgb[3] = {static_cast<char>((pixel >> 16) & 0xff), static_cast<char>((pixel >> 8) & 0xff),
                             static_cast<char>(pixel & 0xff)};
        stream.write(rgb, 3);
    }
}

PrivateDisplay::PrivateDisplay(int width, int height) {
    // With a display given by the environment no server is started, and `width` and `height` have
    // no effect.
    if (const char* given = std::getenv("VANDREL_BENCH_DISPLAY"); given != nullptr && *given != '\0') {
        name_ = given;
        return;
    }
    std::array<int, 2> numberPipe{};
    // Made without close-on-exec, because the server has to inherit the write end, whose number it
    // gets as `-displayfd`.
    if (::pipe(numberPipe.data()) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Such as "1280x800x24". Xvfb stores a depth of 24 in 32 bits a pixel, which `readInto`
    // demands.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string descriptor = std::to_string(numberPipe[1]);
    server_ = ::fork();
    if (server_ < 0) {
        throw std::runtime_error("fork failed");
    }
    // The session of its own keeps a Ctrl+C in the terminal from reaching the server directly.
    // `-noreset` keeps the server's state when its last client leaves, as happens between
    // launches.
    if (server_ == 0) {
        ::close(numberPipe[0]);
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execlp("Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-screen", "0", screen.c_str(),
                 "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(numberPipe[1]);
    std::string number;
    char character = 0;
    pollfd watched{.fd = numberPipe[0], .events = POLLIN, .revents = 0};
    // The server picks a free display number and writes it with a newline once it accepts
    // connections: "99" becomes ":99". The loop also ends after 30 seconds without a byte, or at
    // end of file when the server could not start.
    while (::poll(&watched, 1, 30000) > 0 && ::read(numberPipe[0], &character, 1) == 1 && character != '\n') {
        number += character;
    }
    ::close(numberPipe[0]);
    // Covers a server that never ran and one that is stuck. The kill comes before the wait, which
    // would otherwise block on the stuck one.
    if (number.empty()) {
        ::kill(server_, SIGKILL);
        ::waitpid(server_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is the package xvfb installed?)");
    }
    name_ = ":" + number;
}

PrivateDisplay::~PrivateDisplay() {
    if (server_ > 0) {
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
    }
}

namespace {

// Gives the largest window shown the input focus and puts the pointer at `point` of it, from its top
// left corner (at its centre without one); false while none is shown.
bool focusLargestWindowAt(::Display* connection, std::optional<std::pair<int, int>> point) {
    ::Window root = DefaultRootWindow(connection);
    ::Window rootReturn = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    ::Window largest = 0;
    // Chooses by the same rule as `ScreenReader::largestShownWindow`, so input goes to the window
    // the watch measures.
    int largestArea = 0;
    XWindowAttributes found{};
    if (::XQueryTree(connection, root, &rootReturn, &parent, &children, &count) != 0) {
        for (unsigned index = 0; index < count; ++index) {
            XWindowAttributes attributes{};
            if (::XGetWindowAttributes(connection, children[index], &attributes) != 0 &&
                attributes.map_state == IsViewable && attributes.width * attributes.height > largestArea) {
                largest = children[index];
                largestArea = attributes.width * attributes.height;
                found = attributes;
            }
        }
        if (children != nullptr) {
            ::XFree(children);
        }
    }
    if (largest == 0) {
        return false;
    }
    // The point counts from the window's corner and the pointer is moved in root coordinates:
    // without a point, a window of 800 by 600 at 100, 50 gets the pointer at 500, 350.
    const auto [x, y] = point.value_or(std::pair(found.width / 2, found.height / 2));
    ::XWarpPointer(connection, 0, root, 0, 0, 0, 0, found.x + x, found.y + y);
    ::XSetInputFocus(connection, largest, RevertToParent, CurrentTime);
    ::XSync(connection, False);
    // Gives the program time to handle the focus and pointer events before keys or a click follow.
    // The pause is part of the time a step takes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return true;
}

bool focusLargestWindowAtCentre(::Display* connection) {
    return focusLargestWindowAt(connection, std::nullopt);
}

void clickInLargestWindow(const PrivateDisplay& display, std::optional<std::pair<int, int>> point) {
    ::Display* connection = ::XOpenDisplay(display.name().c_str());
    if (connection == nullptr) {
        throw std::runtime_error("cannot open display " + display.name());
    }
    // With no window shown nothing is clicked, and the caller is not told.
    if (focusLargestWindowAt(connection, point)) {
        ::XTestFakeButtonEvent(connection, 1, True, CurrentTime);
        ::XTestFakeButtonEvent(connection, 1, False, CurrentTime);
        ::XSync(connection, False);
    }
    ::XCloseDisplay(connection);
}

} // namespace

void pressChord(const PrivateDisplay& display, const std::vector<std::string>& keys) {
    ::Display* connection = ::XOpenDisplay(display.name().c_str());
    if (connection == nullptr) {
        throw std::runtime_error("cannot open display " + display.name());
    }
    (void)focusLargestWindowAtCentre(connection);
    // All names are translated before any key is pressed, so an unknown one throws without leaving
    // a key held down.
    std::vector<unsigned> codes;
    for (const std::string& key : keys) {
        const KeySym symbol = ::XStringToKeysym(key.c_str());
        if (symbol == NoSymbol) {
            ::XCloseDisplay(connection);
            throw std::runtime_error("no key " + key);
        }
        codes.push_back(::XKeysymToKeycode(connection, symbol));
    }
    for (const unsigned code : codes) {
        ::XTestFakeKeyEvent(connection, code, True, CurrentTime);
    }
    // Released in reverse, as a hand would: Control_L and k go down in that order, then k comes up
    // before Control_L.
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
        ::XTestFakeKeyEvent(connection, *code, False, CurrentTime);
    }
    ::XSync(connection, False);
    ::XCloseDisplay(connection);
}

void clickWindowCentre(const PrivateDisplay& display) {
    clickInLargestWindow(display, std::nullopt);
}

void clickWindowAt(const PrivateDisplay& display, int x, int y) {
    clickInLargestWindow(display, std::pair(x, y));
}

// Sends the keys to whatever has the focus, without moving it, and returns the moment just before
// the first key. An unknown name throws after the keys before it have been sent, unlike in
// `pressChord`.
Clock::time_point typeKeys(const PrivateDisplay& display, const std::vector<std::string>& keys) {
    ::Display* connection = ::XOpenDisplay(display.name().c_str());
    if (connection == nullptr) {
        throw std::runtime_error("cannot open display " + display.name());
    }
    std::optional<Clock::time_point> first;
    for (const std::string& key : keys) {
        const KeySym symbol = ::XStringToKeysym(key.c_str());
        if (symbol == NoSymbol) {
            ::XCloseDisplay(connection);
            throw std::runtime_error("no key " + key);
        }
        const unsigned code = ::XKeysymToKeycode(connection, symbol);
        if (!first) {
            first = Clock::now();
        }
        ::XTestFakeKeyEvent(connection, code, True, CurrentTime);
        ::XTestFakeKeyEvent(connection, code, False, CurrentTime);
        ::XSync(connection, False);
        // A key at a time, as a fast typist: the program sees each one as its own event.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ::XCloseDisplay(connection);
    // Without keys there is no first one, and the present moment is returned.
    return first.value_or(Clock::now());
}

namespace {

// Press and release are separate calls with separate connections. The key's state belongs to the
// server, so a key pressed here stays down after the connection closes.
void sendKey(const PrivateDisplay& display, const std::string& key, bool isPress) {
    ::Display* connection = ::XOpenDisplay(display.name().c_str());
    if (connection == nullptr) {
        throw std::runtime_error("cannot open display " + display.name());
    }
    const KeySym symbol = ::XStringToKeysym(key.c_str());
    if (symbol == NoSymbol) {
        ::XCloseDisplay(connection);
        throw std::runtime_error("no key " + key);
    }
    ::XTestFakeKeyEvent(connection, ::XKeysymToKeycode(connection, symbol), isPress ? True : False,
                        CurrentTime);
    ::XSync(connection, False);
    ::XCloseDisplay(connection);
}

} // namespace

// Has to be followed by `releaseKey` with the same name, or the key stays down for whatever runs
// next on the display.
void holdKey(const PrivateDisplay& display, const std::string& key) {
    sendKey(display, key, true);
}

void releaseKey(const PrivateDisplay& display, const std::string& key) {
    sendKey(display, key, false);
}

std::filesystem::path freshHome(const std::filesystem::path& root, const std::string& name) {
    const std::filesystem::path home = root / name;
    // Everything under the old folder is lost, so `name` must stand for a folder that belongs to
    // the benchmark. A folder that does not exist is no error.
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    return home;
}

void installRecordingGit(const std::filesystem::path& recorder, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // The copy has to be called `git` to be found in place of the real one, and `copy_file` takes
    // the recorder's permissions along, so it stays executable.
    std::filesystem::copy_file(recorder, folder / "git", std::filesystem::copy_options::overwrite_existing);
}

OutsideLaunchResult launchFromOutside(const PrivateDisplay& display, const OutsideLaunchOptions& options) {
    // Connected before the program starts, so that its first drawing is already reported.
    ScreenReader screen(display.name());
    const std::optional<std::filesystem::path> log =
        options.recordingGitFolder ? std::optional(*options.recordingGitFolder / "git-calls.log")
                                   : std::nullopt;
    if (log) {
        // Calls logged by an earlier launch would otherwise be counted as this one's.
        std::filesystem::remove(*log);
    }
    std::vector<std::string> environment = programEnvironment(display.name(), options.home);
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    OutsideLaunchResult result;
    // The first read fills the empty frame and its result is dropped: what was on the screen
    // before the launch does not count as a change.
    ScreenFrame frame;
    (void)screen.readInto(frame);
    // Taken before the fork, so the namespace, the exec and the program's loading are part of the
    // measured start. `options.limit` counts from here too.
    result.spawned = Clock::now();
    const pid_t child = spawnProgram(options, environment);
    // Ends the program, keeps the last frame read if a folder for screenshots is set, and throws,
    // so code after a call to it does not run.
    const auto fail = [&](const std::string& message) {
        endProgram(child);
        if (const char* folder = std::getenv("VANDREL_BENCH_SCREENSHOTS");
            folder != nullptr && *folder != '\0') {
            frame.writePPM(std::filesystem::path(folder) / "failed.ppm");
        }
        throw std::runtime_error(message);
    };
    // Collects the program when it has ended, so it answers true just once; the callers go
    // straight to `fail`.
    const auto exited = [&] {
        int status = 0;
        return ::waitpid(child, &status, WNOHANG) == child;
    };

    const char* screenshots = std::getenv("VANDREL_BENCH_SCREENSHOTS");
    const bool keepsChanges = screenshots != nullptr && *screenshots != '\0';
    // Empty until the first change, so a program that has drawn nothing yet cannot count as
    // settled.
    std::optional<Clock::time_point> lastChange;
    // The watched region's pixels as last seen, and when they last changed.
    std::vector<std::uint32_t> regionPixels;
    std::optional<Clock::time_point> regionChange;
    const auto watchRegion = [&](Clock::time_point now) {
        // Wherever the program placed its window.
        const auto [left, top] = screen.largestWindowOrigin();
        // The region is given from the window's corner: x 10 in a window whose left edge is at 200
        // is column 210 of the screen.
        const ScreenRegion region{.x = options.watchedRegion->x + left,
                                  .y = options.watchedRegion->y + top,
                                  .width = options.watchedRegion->width,
                                  .height = options.watchedRegion->height};
        std::vector<std::uint32_t> pixels;
        // Rows and columns outside the screen are left out: a region from column -20 with width
        // 100 gives columns 0 to 79.
        for (int row = std::max(region.y, 0); row < std::min(region.y + region.height, frame.height); ++row) {
            const auto start = frame.pixels.begin() + static_cast<std::ptrdiff_t>(row) * frame.width;
            pixels.insert(pixels.end(), start + std::clamp(region.x, 0, frame.width),
                          start + std::clamp(region.x + region.width, 0, frame.width));
        }
        if (pixels != regionPixels) {
            regionPixels = std::move(pixels);
            regionChange = now;
        }
    };
    // Starts as done when no focus is wanted. Otherwise each change tries again until a window is
    // shown to take it.
    bool focused = !options.focusesWindow;
    while (true) {
        const bool drawn = screen.waitForDrawing();
        // When the drawing was reported, before the screen is read.
        const Clock::time_point now = Clock::now();
        // A pass without reported drawing skips the read, and a report alone is not a change:
        // drawing the same pixels again leaves the settle period running.
        const bool changed = drawn && screen.readInto(frame);
        if (changed && !focused) {
            focused = screen.focusLargestWindow();
        }
        if (changed) {
            lastChange = now;
            if (options.watchedRegion) {
                watchRegion(now);
            }
            ++result.changes;
            if (result.changes == 1) {
                result.firstChange = result.since(now);
            }
            if (keepsChanges) {
                result.changedFrames.emplace_back(result.since(now), frame);
            }
        } else if (lastChange && now - *lastChange >= options.settlePeriod &&
                   (options.expectedFrame == nullptr || frame.differingPixels(*options.expectedFrame) == 0)) {
            // Reached in a pass without a change, after a whole settle period of quiet. With an
            // expected frame, quiet is not enough: every pixel has to match as well, or the wait
            // goes on to the limit.
            break;
        }
        if (exited()) {
            fail(options.program.filename().string() + " ended by itself");
        }
        if (now - result.spawned > options.limit) {
            fail(options.program.filename().string() + (options.expectedFrame != nullptr
                                                            ? " never settled on the expected screen"
                                                            : " never settled"));
        }
    }
    // The last change, not the end of the quiet period: with a change at 800 ms and a period of
    // 500 ms the result is 800 ms. The loop breaks only when `lastChange` is set.
    result.settled = result.since(*lastChange);
    if (regionChange) {
        result.regionSettled = result.since(*regionChange);
    }
    result.settledFrame = frame;
    const auto [width, height] = screen.largestWindow();
    result.windowWidth = width;
    result.windowHeight = height;

    if (options.waitsForGit && log) {
        // Running out of this time is no failure: the launch goes on with the frame it has.
        const Clock::time_point limit = Clock::now() + options.gitLimit;
        while (Clock::now() < limit) {
            if (screen.waitForDrawing() && screen.readInto(frame)) {
                result.changedAfterSettling = result.since(Clock::now());
            }
            const std::vector<GitCall> calls = readGitCallLog(*log);
            // Every logged call has to have ended and the quiet period to have passed since the
            // last one, or since the launch when there was none. This leaves room for a call that
            // starts when another ends.
            if (everyCallEnded(calls) &&
                Clock::now() - lastGitActivity(calls, result.spawned) >= options.gitQuietPeriod) {
                break;
            }
            if (exited()) {
                fail(options.program.filename().string() + " ended by itself");
            }
        }
        result.finalFrame = frame;
    }
    for (const auto& step : options.steps) {
        OutsideLaunchStep taken;
        // The step sends its input and returns the moment that counts as its start, as `typeKeys`
        // does.
        taken.sent = step();
        Clock::time_point quietSince = Clock::now();
        // The limit covers the launch and all steps together, not each step by itself.
        while (Clock::now() - result.spawned < options.limit) {
            const bool drawn = screen.waitForDrawing();
            const Clock::time_point now = Clock::now();
            if (drawn && screen.readInto(frame)) {
                taken.lastChange = now;
                ++taken.changes;
                quietSince = now;
                continue;
            }
            if (now - quietSince < options.settlePeriod) {
                continue;
            }
            // Without a call log a quiet screen is all that can be asked for.
            if (!log) {
                break;
            }
            const std::vector<GitCall> calls = readGitCallLog(*log);
            // `quietSince` is the lower limit here, so Git's quiet is counted from the last change
            // on the screen or the last call, whichever is later.
            if (everyCallEnded(calls) && now - lastGitActivity(calls, quietSince) >= options.gitQuietPeriod) {
                break;
            }
            if (exited()) {
                fail(options.program.filename().string() + " ended by itself");
            }
        }
        if (Clock::now() - result.spawned >= options.limit) {
            fail(options.program.filename().string() + " never settled after a step");
        }
        taken.settledFrame = frame;
        result.steps.push_back(std::move(taken));
    }
    if (options.afterSettling) {
        options.afterSettling();
        std::optional<Clock::time_point> changedSince = Clock::now();
        // Waits for the screen to rest after the callback. Reaching the limit here just ends the
        // wait.
        while (Clock::now() - *changedSince < options.settlePeriod &&
               Clock::now() - result.spawned < options.limit) {
            if (screen.waitForDrawing() && screen.readInto(frame)) {
                changedSince = Clock::now();
            }
        }
    }
    if (options.holdingKey) {
        std::optional<Clock::time_point> quietSince;
        // Quiet has not begun while `quietSince` is empty, and the loop goes on until it has
        // lasted for the whole period or the limit is reached.
        while ((!quietSince || Clock::now() - *quietSince < options.holdSettlePeriod) &&
               Clock::now() - result.spawned < options.limit) {
            // The callback sees the program's pid and tells whether it is still at work, so a busy
            // program that draws nothing does not pass for settled.
            const bool atWork = options.holdingKey(child);
            const bool changed = screen.waitForDrawing() && screen.readInto(frame);
            result.changesWhileHolding += changed ? 1 : 0;
            if (changed) {
                result.lastChangeWhileHolding = Clock::now();
            }
            // A change or work of any kind throws the quiet time gathered so far away; it starts
            // again at the next idle pass.
            if (changed || atWork) {
                quietSince.reset();
            } else if (!quietSince) {
                quietSince = Clock::now();
            }
            if (exited()) {
                fail(options.program.filename().string() + " ended by itself");
            }
        }
        // The loop also ends at the limit, and this tells the two endings apart.
        if (!quietSince || Clock::now() - *quietSince < options.holdSettlePeriod) {
            fail(options.program.filename().string() + " never settled while the key was held");
        }
        // Replaces the frame kept after the wait for Git.
        result.finalFrame = frame;
    }
    // The last point at which the program still runs and can be inspected by its pid.
    if (options.beforeEnding) {
        options.beforeEnding(child);
    }
    endProgram(child);
    if (log) {
        // Runs the program left behind finish before the next launch.
        const Clock::time_point limit = Clock::now() + std::chrono::seconds(30);
        while (!everyCallEnded(readGitCallLog(*log)) && Clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Read after the program has ended, so calls that finished during the shutdown are
        // included. After 30 seconds the log is taken as it is, with any call still open.
        result.gitCalls = readGitCallLog(*log);
    }
    return result;
}

} // namespace vandrel::bench
