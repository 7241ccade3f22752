#pragma once

#include <QString>
#include <QStringList>

namespace vandrel {

// Makes the application's window icon of the given image files (PNG, one size each) without the main
// thread decoding them: once the first window has been drawn (or a second has passed without one), the
// files are read on a worker and the icon is set on the main thread a moment later. Files that cannot be
// read are left out; without any, the icon stays as it is.
void setApplicationIconInBackground(QStringList pngFiles);

} // namespace vandrel
