#pragma once

#include <thread>

namespace vandrel {

// Qt reads its first image, of any format and a PNG of its own resources too, only once it has loaded
// every image format plugin there is: about 5 ms, on the thread that reads, and the style's standard
// symbols are such images. A window that draws them in its first frame asks for the plugins ahead; they
// are then loaded beside the main thread, which finds them loaded or waits only for the rest. Not for a
// window that draws none: each library loaded holds the loader's lock, which the main thread's first use
// of each of Qt's thread-local objects waits for, and such a window's first frame came 1-2 ms later.
class ImageFormatsAhead {
public:
    // Made on the main thread after the application object and ended before it: the destructor waits
    // for the loading. Asking while none exists does nothing.
    ImageFormatsAhead();
    ~ImageFormatsAhead();
    ImageFormatsAhead(const ImageFormatsAhead&) = delete;
    ImageFormatsAhead& operator=(const ImageFormatsAhead&) = delete;

    // On the main thread; the plugins are loaded once, whoever asks first. `request`: the loading begins
    // once the event loop next runs, for a window that reads the symbols when it first draws (while it
    // is built, the loading would hold it up). `start`: at once, for one that reads them as it is built.
    static void request();
    static void start();
    // Whether either was asked of the one that exists.
    static bool wasAsked();

private:
    bool asked_ = false;
    std::jthread thread_;
};

} // namespace vandrel
