#include "Vandrel/ApplicationIcon.hpp"

#include "Vandrel/AfterFirstFrame.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <utility>

namespace vandrel {

namespace {

// Decoding the sizes, and the image plugins that a first read without a named format looks through,
// would take the main thread milliseconds before the first window shows.
void decodeInBackground(QStringList pngFiles) {
    WorkerPool::shared().submit([pngFiles = std::move(pngFiles)] {
        QList<QImage> images;
        for (const QString& file : pngFiles) {
            QImage image(file, "PNG");
            if (!image.isNull()) {
                images.push_back(std::move(image));
            }
        }
        QCoreApplication* application = QCoreApplication::instance();
        if (images.isEmpty() || application == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [images = std::move(images)] {
                QIcon icon;
                for (const QImage& image : images) {
                    icon.addPixmap(QPixmap::fromImage(image));
                }
                QApplication::setWindowIcon(icon);
            },
            Qt::QueuedConnection);
    });
}

} // namespace

// The icon is not in any window's drawing; decoding it, converting its sizes and sending them to the
// display for each window would otherwise share the processor with the first frame.
void setApplicationIconInBackground(QStringList pngFiles) {
    runAfterFirstFrame(
        [pngFiles = std::move(pngFiles)]() mutable { decodeInBackground(std::move(pngFiles)); });
}

} // namespace vandrel
