#pragma once

#include "VandrelShell/GitSetupStore.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vandrel {

class WorkerPool;

// What the Git setup views take from their surroundings; tests replace the pieces that touch the
// machine.
struct SetupViewEnvironment {
    // Where a store's probe runs; the shared pool when none is given.
    WorkerPool* pool = nullptr;
    // Whether a path names an executable file; asked for the package managers the guidance offers.
    std::function<bool(const std::string& path)> isExecutableFile;

    WorkerPool& workerPool() const;
    bool executableFileExists(const std::string& path) const;
};

// Posts work to the Qt main thread, behind what is already queued there.
MainThreadDispatch qtMainThreadDispatch();

namespace SetupFonts {
QFont headline(const QFont& base);
QFont title2(const QFont& base);
QFont callout(const QFont& base);
QFont caption(const QFont& base);
QFont caption2(const QFont& base);
QFont monospaced(const QFont& base);
} // namespace SetupFonts

// A vertical scroll area around `content`, which takes the viewport's width and the height its
// wrapped text needs at that width: the bar shows only when that height does not fit.
QScrollArea* makeVerticalScrollArea(QWidget* content, QWidget* parent);

// A label that wraps and never cuts its text.
QLabel* makeWrappingLabel(const QString& text, const char* objectName, QWidget* parent);
// A label whose text the user can select and copy.
QLabel* makeSelectableLabel(const QString& text, const char* objectName, QWidget* parent);

// Paints widgets in design colours. Views hold one, register what they colour, and re-apply it when
// their palette turns from light to dark or back, so a window whose palette is overridden (a UI run's
// forced colour scheme) is drawn in that scheme's colours.
class DesignColoring {
public:
    // The widget's text in the role's colour.
    void foreground(QWidget* widget, VandrelDesign::ColorRole role);
    // The widget filled with the role's colour.
    void background(QWidget* widget, VandrelDesign::ColorRole role);
    // The button drawn as the prominent default action, filled with the action colour.
    void prominent(QPushButton* button);

    // Re-applies everything when the appearance of `palette` differs from the last one applied, or
    // always when `force` is set. Returns whether it applied.
    bool apply(const QPalette& palette, bool force = false);
    QColor color(VandrelDesign::ColorRole role) const;
    const VandrelAppearance& appearance() const { return appearance_; }

private:
    std::vector<std::pair<QPointer<QWidget>, VandrelDesign::ColorRole>> foregrounds_;
    std::vector<std::pair<QPointer<QWidget>, VandrelDesign::ColorRole>> backgrounds_;
    std::vector<QPointer<QPushButton>> prominent_;
    VandrelAppearance appearance_;
    bool applied_ = false;
};

// A one-pixel line in the divider colour.
QWidget* makeDivider(QWidget* parent, DesignColoring& coloring);

// A titled section that opens and closes its content with a click on its title.
class DisclosureGroup final : public QWidget {
    Q_OBJECT
public:
    // The toggle is named `objectName` + ".toggle".
    DisclosureGroup(const QString& title, const char* objectName, QWidget* parent);

    QVBoxLayout* contentLayout() const { return contentLayout_; }
    QWidget* content() const { return content_; }
    QToolButton* toggle() const { return toggle_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    QToolButton* toggle_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
};

// The view's own background in the canvas colour, and its tint (links, selection, checked controls)
// in the accent colour.
void paintCanvas(QWidget* view, const DesignColoring& coloring);
void applyAccentTint(QWidget* view, const DesignColoring& coloring);

} // namespace vandrel
