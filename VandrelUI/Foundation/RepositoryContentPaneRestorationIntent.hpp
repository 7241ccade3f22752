#pragma once

#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"

#include <QPointer>
#include <QWidget>

namespace vandrel {

// A one-shot restoration of the content pane's width, applied by the content pane once the window is
// back in the layout it was made for.
class RepositoryContentPaneRestorationIntent {
public:
    enum class Phase { pending, applied, retired };

    // Pending only for a finite, positive width outside the operation section.
    RepositoryContentPaneRestorationIntent(RepositorySection section, QWidget* requiredWindow, double width);

    RepositorySection section;
    double width;
    Phase phase;
    QPointer<QWidget> requiredWindow;
    bool requiresWindowMatch;
};

} // namespace vandrel
