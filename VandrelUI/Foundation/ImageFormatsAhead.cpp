#include "VandrelUI/Foundation/ImageFormatsAhead.hpp"

#include <QCoreApplication>
#include <QImageReader>

namespace vandrel {

namespace {

// Only the main thread makes, ends and asks the one that exists.
ImageFormatsAhead* currentInstance = nullptr;

} // namespace

ImageFormatsAhead::ImageFormatsAhead() {
    currentInstance = this;
}

ImageFormatsAhead::~ImageFormatsAhead() {
    if (currentInstance == this) {
        currentInstance = nullptr;
    }
}

void ImageFormatsAhead::request() {
    if (currentInstance == nullptr || currentInstance->asked_ || QCoreApplication::instance() == nullptr) {
        return;
    }
    currentInstance->asked_ = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &ImageFormatsAhead::start, Qt::QueuedConnection);
}

void ImageFormatsAhead::start() {
    if (currentInstance == nullptr || currentInstance->thread_.joinable()) {
        return;
    }
    currentInstance->asked_ = true;
    // Kept by Qt for the whole program.
    currentInstance->thread_ = std::jthread([] { static_cast<void>(QImageReader::supportedImageFormats()); });
}

bool ImageFormatsAhead::wasAsked() {
    return currentInstance != nullptr && currentInstance->asked_;
}

} // namespace vandrel
