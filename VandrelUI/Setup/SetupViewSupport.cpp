/*
 * Supplies the pieces the Git setup views are built from: lookups in the environment, a hop to the
 * main thread, fonts derived from a base font, widget factories, palette colouring and a
 * collapsible section. DesignColoring holds the state that matters most: registering a widget
 * records it with a role, and apply() then fixes the appearance that color() answers for. Before
 * the first apply(), registered widgets keep their own colours, so a view calls it once its
 * widgets are registered; later ones are coloured on registration. paintCanvas and applyAccentTint
 * read from the same object and so belong after that first call.
 */
#include "VandrelUI/Setup/SetupViewSupport.hpp"

#include "VandrelPlatform/WorkerPool.hpp"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <sys/stat.h>
#include <unistd.h>

namespace vandrel {

// The given pool is borrowed, so it must outlive every use of the returned reference.
WorkerPool& SetupViewEnvironment::workerPool() const {
    return pool != nullptr ? *pool : WorkerPool::shared();
}

// A replacement function, when set, decides alone and the disk is not touched.
bool SetupViewEnvironment::executableFileExists(const std::string& path) const {
    if (isExecutableFile) {
        return isExecutableFile(path);
    }
    struct stat status {};
    // The regular file test is needed because a directory normally passes the X_OK check as well.
    // stat follows symbolic links, so a link to an executable counts. A missing path fails the
    // first test and gives false.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The returned function can be called from any thread. The queued connection defers the work even
// when the caller is already on the main thread, so it never runs inside the call.
MainThreadDispatch qtMainThreadDispatch() {
    return [](std::function<void()> work) {
        // Without an application object there is no event loop to post to, and the work is dropped
        // without being run.
        if (QCoreApplication* application = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
        }
    };
}

namespace SetupFonts {
namespace {
// Sizes are relative to the base, so they follow the user's font setting. With a 10 point base,
// title2 gives 14, callout 9.4, caption 8.5 and caption2 8.
QFont scaled(const QFont& base, double factor, QFont::Weight weight) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}
} // namespace

QFont headline(const QFont& base) {
    return scaled(base, 1.0, QFont::Bold);
}
QFont title2(const QFont& base) {
    return scaled(base, 1.4, QFont::DemiBold);
}
QFont callout(const QFont& base) {
    return scaled(base, 0.94, QFont::Normal);
}
QFont caption(const QFont& base) {
    return scaled(base, 0.85, QFont::Normal);
}
QFont caption2(const QFont& base) {
    return scaled(base, 0.8, QFont::Normal);
}
// Takes the family from the platform's fixed-width font but size and weight from the base. To get
// small monospaced text, pass an already scaled font, such as the result of caption().
QFont monospaced(const QFont& base) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF());
    font.setWeight(base.weight());
    return font;
}
} // namespace SetupFonts

QScrollArea* makeVerticalScrollArea(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the area resize the content to the viewport's width, which wrapping needs; with the
    // horizontal bar off, content wider than that is cut.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // A wrapping label's size hint is its text laid out narrower than the viewport, so the hints of the
    // content's labels add up to more height than the text takes here. Ignoring the content's own
    // height leaves the area to size it by its height for the viewport's width.
    content->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    scroll->setWidget(content);
    return scroll;
}

QLabel* makeWrappingLabel(const QString& text, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    // Plain text keeps characters such as angle brackets in a path or message from being read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    // Minimum makes the height hint a lower bound, so a layout does not squeeze the label until
    // lines are lost.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QLabel* makeSelectableLabel(const QString& text, const char* objectName, QWidget* parent) {
    QLabel* label = makeWrappingLabel(text, objectName, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QWidget* makeDivider(QWidget* parent, DesignColoring& coloring) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // Registered instead of painted directly, so the line follows later changes between light and
    // dark.
    coloring.background(line, VandrelDesign::ColorRole::divider);
    return line;
}

void DesignColoring::foreground(QWidget* widget, VandrelDesign::ColorRole role) {
    foregrounds_.emplace_back(widget, role);
    // Before the first apply() the appearance is not known yet, so the widget is just recorded.
    // Afterwards it must be coloured here, since an apply() with an unchanged appearance returns
    // early and would miss it.
    if (applied_) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, color(role));
        palette.setColor(QPalette::Text, color(role));
        widget->setPalette(palette);
    }
}

void DesignColoring::background(QWidget* widget, VandrelDesign::ColorRole role) {
    // Without this Qt does not fill a plain child widget with its Window colour, and the role
    // would not show.
    widget->setAutoFillBackground(true);
    backgrounds_.emplace_back(widget, role);
    if (applied_) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color(role));
        widget->setPalette(palette);
    }
}

void DesignColoring::prominent(QPushButton* button) {
    button->setDefault(true);
    button->setAutoFillBackground(true);
    prominent_.emplace_back(button);
    if (applied_) {
        // Forced, because the appearance usually has not changed and the new button would
        // otherwise be skipped. This recolours every registered widget, not just the button.
        apply(button->palette(), true);
    }
}

// The palette serves to detect the appearance and is not copied to the widgets. Each widget starts
// from its own palette and has just the role's entries replaced.
bool DesignColoring::apply(const QPalette& palette, bool force) {
    const VandrelAppearance appearance = VandrelAppearance::fromPalette(palette);
    if (applied_ && !force && appearance == appearance_) {
        return false;
    }
    // Must be set before the loops, because color() reads it.
    appearance_ = appearance;
    applied_ = true;
    for (const auto& [widget, role] : foregrounds_) {
        // The entries are QPointers, which turn null when their widget is deleted, so a widget may
        // go away without being unregistered.
        if (widget) {
            QPalette own = widget->palette();
            own.setColor(QPalette::WindowText, color(role));
            own.setColor(QPalette::Text, color(role));
            widget->setPalette(own);
        }
    }
    for (const auto& [widget, role] : backgrounds_) {
        if (widget) {
            QPalette own = widget->palette();
            own.setColor(QPalette::Window, color(role));
            widget->setPalette(own);
        }
    }
    for (const auto& button : prominent_) {
        if (button) {
            // Only the enabled look: a disabled default button keeps the platform's disabled colours.
            QPalette own = button->palette();
            // Setting both groups keeps the button's colour when its window loses focus.
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                own.setColor(group, QPalette::Button, color(VandrelDesign::ColorRole::actionFill));
                own.setColor(group, QPalette::ButtonText, color(VandrelDesign::ColorRole::onAction));
            }
            button->setPalette(own);
        }
    }
    return true;
}

QColor DesignColoring::color(VandrelDesign::ColorRole role) const {
    return VandrelDesign::color(role, appearance_);
}

// The content widget must exist before its layout is created on it, so the members have to stay
// declared in the order toggle, content, layout.
DisclosureGroup::DisclosureGroup(const QString& title, const char* objectName, QWidget* parent)
    : QWidget(parent), toggle_(new QToolButton(this)), content_(new QWidget(this)),
      contentLayout_(new QVBoxLayout(content_)) {
    setObjectName(QString::fromLatin1(objectName));
    toggle_->setObjectName(QString::fromLatin1(objectName) + QStringLiteral(".toggle"));
    toggle_->setText(title);
    toggle_->setCheckable(true);
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setArrowType(Qt::RightArrow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toggle_, 0, Qt::AlignLeft);
    layout->addWidget(content_);
    contentLayout_->setContentsMargins(VandrelDesign::Spacing::small + 12, VandrelDesign::Spacing::small, 0,
                                       0);
    // An explicit hide keeps the content closed when the group itself is shown later.
    content_->hide();
    connect(toggle_, &QToolButton::toggled, this, [this](bool expanded) { setExpanded(expanded); });
}

// Reads the toggle and not the content's visibility, so an open group still counts as expanded
// while its window is hidden.
bool DisclosureGroup::isExpanded() const {
    return toggle_->isChecked();
}

// Serves both clicks and calls from code. Opening a closed group from code checks the toggle,
// whose signal calls this method again with true; that inner call finds the state equal and stops
// there. The outer call then repeats the same arrow and visibility, which changes nothing.
void DisclosureGroup::setExpanded(bool expanded) {
    if (toggle_->isChecked() != expanded) {
        toggle_->setChecked(expanded);
    }
    toggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(expanded);
}

// Call this from the view's paintEvent, since Qt allows painting on a widget only there.
void paintCanvas(QWidget* view, const DesignColoring& coloring) {
    QPainter painter(view);
    painter.fillRect(view->rect(), coloring.color(VandrelDesign::ColorRole::canvas));
}

// Setting the palette sends the view a palette change event. A view that calls this from its
// change handler needs a guard, such as going on only when apply() returned true, or it would keep
// triggering itself.
void applyAccentTint(QWidget* view, const DesignColoring& coloring) {
    QPalette palette = view->palette();
    const QColor accent = coloring.color(VandrelDesign::ColorRole::accent);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::LinkVisited, accent);
    view->setPalette(palette);
}

} // namespace vandrel

#include "moc_SetupViewSupport.cpp"
