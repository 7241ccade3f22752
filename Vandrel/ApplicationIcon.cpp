#include "Vandrel/ApplicationIcon.hpp"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace vandrel {

namespace {

// Decoding the sizes, and the image plugins that a first read without a named format looks through,
// would take the main thread milliseconds before the first window shows.
void decodeInBackground(QStringList pngFiles) {
    QThreadPool::globalInstance()->start([pngFiles = std::move(pngFiles)] {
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

// Starts the decoding once the first window has been drawn, or after a while without one. The icon is
// not in any window's drawing; decoding it, converting its sizes and sending them to the display for
// each window would otherwise share the processor with the first frame.
class IconAfterFirstFrame final : public QObject {
public:
    IconAfterFirstFrame(QCoreApplication* application, QStringList pngFiles)
        : QObject(application), pngFiles_(std::move(pngFiles)) {
        application->installEventFilter(this);
        QTimer::singleShot(firstFrameWaitLimit, this, &IconAfterFirstFrame::begin);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Queued: it runs once the frame being drawn has been handed to the display.
            QMetaObject::invokeMethod(this, &IconAfterFirstFrame::begin, Qt::QueuedConnection);
        }
        return false;
    }

private:
    static constexpr int firstFrameWaitLimit = 1000;

    void begin() {
        if (std::exchange(begun_, true)) {
            return;
        }
        QCoreApplication::instance()->removeEventFilter(this);
        decodeInBackground(std::move(pngFiles_));
        deleteLater();
    }

    QStringList pngFiles_;
    bool begun_ = false;
};

} // namespace

void setApplicationIconInBackground(QStringList pngFiles) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    new IconAfterFirstFrame(application, std::move(pngFiles));
}

} // namespace vandrel
