#include "VandrelUI/Foundation/ImageFormatsAhead.hpp"

#include <QCoreApplication>
#include <QImageReader>

namespace vandrel {

namespace {

// Only the main thread makes, ends and asks the one that exists.
ImageFormatsAhead* current = nullptr;

} // namespace

ImageFormatsAhead::ImageFormatsAhead() {
    current = this;
}

ImageFormatsAhead::~ImageFormatsAhead() {
    if (current == this) {
        current = nullptr;
    }
}

void ImageFormatsAhead::request() {
    if (current == nullptr || current->asked_ || QCoreApplication::instance() == nullptr) {
        return;
    }
    current->asked_ = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &ImageFormatsAhead::start, Qt::QueuedConnection);
}

void ImageFormatsAhead::start() {
    if (current == nullptr || current->thread_.joinable()) {
        return;
    }
    current->asked_ = true;
    // Kept by Qt for the whole program.
    current->thread_ = std::jthread([] { static_cast<void>(QImageReader::supportedImageFormats()); });
}

bool ImageFormatsAhead::wasAsked() {
    return current != nullptr && current->asked_;
}

} // namespace vandrel
