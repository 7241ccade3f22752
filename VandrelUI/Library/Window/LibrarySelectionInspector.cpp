/*
 * Turns the library's selection into a few short texts and shows them in a two-line strip.
 * libraryInspectorPresentation is a pure function of the tree, the selected ids, the repository
 * count and the time, and it touches no widget. LibraryInspectorView::apply takes its result, sets
 * fonts, tool tips and colours, then calls layOut, which places the labels and ends in
 * updateElision, because text can be shortened only once each label has its width. The view keeps
 * the whole texts in presentation_, so a resize can shorten them afresh without asking for a new
 * presentation.
 */
#include "VandrelUI/Library/Window/LibrarySelectionInspector.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Library/Window/LibraryRepositoryPresentation.hpp"
#include "VandrelUI/Library/Window/LibraryWindowStyle.hpp"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

namespace InspectorText = LibraryInspectorText;

// Takes pointers so that no text is copied just to be tested; the optionals must outlive the call.
// An absent part and an empty one are both skipped, and the separator is added only before a part
// that follows another. With "a", an absent value and "b" the result is "a", the separator, "b",
// with no doubled separator.
std::string joinedNonEmpty(std::initializer_list<const std::optional<std::string>*> parts,
                           std::string_view separator) {
    std::string result;
    for (const std::optional<std::string>* part : parts) {
        if (!*part || (*part)->empty()) {
            continue;
        }
        if (!result.empty()) {
            result += separator;
        }
        result += **part;
    }
    return result;
}

// For states that describe no single row: there is no path to show, and the help repeats the
// detail.
LibrarySelectionInspectorPresentation plain(std::string title, std::string detail) {
    return LibrarySelectionInspectorPresentation{
        .title = std::move(title), .path = std::nullopt, .detail = detail, .help = detail};
}

// Looks at each root and then at that root's children, no deeper, and returns the first match in
// tree order. The pointer leads into `tree`, so it holds only while the caller leaves that vector
// alone. Null means that the selected id is not in these two levels.
const RepositoryLibraryNode* selectedCandidate(const std::vector<RepositoryLibraryNode>& tree,
                                               const std::set<RepositoryLibraryNodeID>& selected) {
    for (const RepositoryLibraryNode& root : tree) {
        if (selected.contains(root.id)) {
            return &root;
        }
        for (const RepositoryLibraryNode& child : root.children) {
            if (selected.contains(child.id)) {
                return &child;
            }
        }
    }
    return nullptr;
}

} // namespace

LibrarySelectionInspectorPresentation
libraryInspectorPresentation(const std::vector<RepositoryLibraryNode>& tree,
                             const std::set<RepositoryLibraryNodeID>& selectedItemIDs,
                             std::size_t repositoryCount, Date now) {
    const std::size_t count = selectedItemIDs.size();
    // One repository has a text of its own because the number is part of that constant; from two
    // on the number is put before the suffix, so 5 gives "5 repositories" and the rest of the
    // hint.
    if (count == 0) {
        return plain(std::string(InspectorText::libraryTitle),
                     repositoryCount == 0 ? std::string(InspectorText::noRepositories)
                     : repositoryCount == 1
                         ? std::string(InspectorText::oneRepository)
                         : std::to_string(repositoryCount) + std::string(InspectorText::repositoriesSuffix));
    }
    // This counts ids and does not consult the tree, so selected rows that the tree does not hold
    // are counted too.
    if (count >= 2) {
        return plain(std::to_string(count) + std::string(InspectorText::itemsSelectedSuffix),
                     std::string(InspectorText::selectOneRepository));
    }
    const RepositoryLibraryNode* node = selectedCandidate(tree, selectedItemIDs);
    // One id is selected but the tree passed in does not show it, for instance when the row has
    // been left out of that tree.
    if (node == nullptr) {
        return plain(std::string(InspectorText::selectionNotVisible),
                     std::string(InspectorText::selectOneVisibleRow));
    }
    // A node without a repository is described by its direct children: none gives the general
    // text, one the singular, three "3 items in this group".
    if (!node->repository) {
        const std::string detail =
            node->children.empty() ? std::string(InspectorText::libraryItem)
            : node->children.size() == 1
                ? std::string(InspectorText::oneItemInGroup)
                : std::to_string(node->children.size()) + std::string(InspectorText::itemsInGroupSuffix);
        return LibrarySelectionInspectorPresentation{
            .title = visibleNameText(node->title),
            .path = node->subtitle ? std::optional(visibleNameText(*node->subtitle)) : std::nullopt,
            .detail = detail,
            .help = detail};
    }
    const LibraryRepositoryPresentation repository =
        LibraryRepositoryPresentation::make(*node->repository, node->remoteUpdate, now);
    const std::optional<std::string> working = repository.working;
    const std::optional<std::string> divergence = repository.divergence;
    // joinedNonEmpty takes addresses, so the texts sit in named optionals that live through the
    // call. A repository without divergence shows just its working state and network activity,
    // with one separator between them.
    std::string detail =
        joinedNonEmpty({&working, &divergence, &repository.networkActivity}, InspectorText::separator);
    std::string help = detail;
    // The longer explanation goes on a line of its own in the help; the strip has one line for the
    // detail and keeps the short form.
    if (repository.divergenceHelp) {
        help += "\n" + *repository.divergenceHelp;
    }
    return LibrarySelectionInspectorPresentation{
        .title = visibleNameText(node->title),
        .path = visibleNameText(libraryFolderPath(node->repository->url)),
        .detail = std::move(detail),
        .help = std::move(help)};
}

LibraryInspectorView::LibraryInspectorView(QWidget* parent) : QWidget(parent) {
    setObjectName("vandrel.library.inspector");
    setAccessibleName(qtText(InspectorText::accessibleName));
    const auto makeLabel = [&](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        // Names and paths are data: never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        return label;
    };
    title_ = makeLabel("vandrel.library.inspector.title");
    path_ = makeLabel("vandrel.library.inspector.path");
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    path_->setContextMenuPolicy(Qt::DefaultContextMenu);
    detail_ = makeLabel("vandrel.library.inspector.detail");
    // Matches the initial false of isPathShown_; apply changes the visibility only when that flag
    // changes.
    path_->hide();
    // appliedDensity_ is still unset here, so this first call is not skipped even though the
    // presentation equals the stored one, and the labels get their fonts and colours.
    apply(presentation_, VandrelDensity::comfortable);
}

void LibraryInspectorView::apply(const LibrarySelectionInspectorPresentation& presentation,
                                 VandrelDensity density) {
    // The window hands over a presentation after every change of the library; the same one again (as
    // while statuses arrive with nothing selected) leaves the labels, their layout and paint alone.
    if (appliedDensity_ == density && presentation == presentation_ && appliedFont_ == font()) {
        return;
    }
    appliedDensity_ = density;
    appliedFont_ = font();
    const double size = density == VandrelDensity::compact ? 10 : 11;
    QFont titleFont = font();
    titleFont.setPointSizeF(size);
    titleFont.setWeight(QFont::DemiBold);
    QFont pathFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    pathFont.setPointSizeF(size);
    QFont detailFont = font();
    detailFont.setPointSizeF(size);
    // Setting a font makes a label work out its size again, so an equal one is not set.
    const auto setFontIfChanged = [](QLabel* label, const QFont& value) {
        if (label->font() != value) {
            label->setFont(value);
        }
    };
    setFontIfChanged(title_, titleFont);
    setFontIfChanged(path_, pathFont);
    setFontIfChanged(detail_, detailFont);

    presentation_ = presentation;
    const QString title = QString::fromStdString(presentation.title);
    title_->setToolTip(plainToolTip(title));
    title_->setAccessibleName(title);
    const QString path = presentation.path ? QString::fromStdString(*presentation.path) : QString();
    path_->setToolTip(plainToolTip(path));
    path_->setAccessibleName(path);
    const bool showsPath = presentation.path.has_value();
    // The flag is compared rather than isVisible(), which also reads false while the strip itself
    // is hidden.
    if (showsPath != isPathShown_) {
        isPathShown_ = showsPath;
        path_->setVisible(showsPath);
    }
    const QString help = QString::fromStdString(presentation.help);
    detail_->setToolTip(plainToolTip(help));
    detail_->setAccessibleName(help);
    applyColors();
    // Comes after the fonts and presentation_ are set, since layOut measures both.
    layOut();
}

void LibraryInspectorView::applyColors() {
    // WindowText stands for both roles in the test because the two are always set together here.
    const auto setColor = [](QLabel* label, const QColor& color) {
        QPalette palette = label->palette();
        if (palette.color(QPalette::WindowText) != color) {
            palette.setColor(QPalette::WindowText, color);
            palette.setColor(QPalette::Text, color);
            label->setPalette(palette);
        }
    };
    setColor(title_, libraryColor(this, VandrelDesign::ColorRole::textPrimary));
    const QColor secondary = libraryColor(this, VandrelDesign::ColorRole::textSecondary);
    setColor(path_, secondary);
    setColor(detail_, secondary);
    update();
}

// Works from the current size alone, so it can run at any time. With a width of 400 the content is
// 400 - 28 = 372 wide. With a height of 48 and lines of 14, the top is (48 - 28 - 4) / 2 = 8 and
// the detail starts at 8 + 14 + 4 = 26. The max calls keep sizes from going negative in a strip
// that is too small.
void LibraryInspectorView::layOut() {
    const int contentWidth = std::max(width() - 2 * inset, 0);
    const int lineHeight =
        std::max({title_->sizeHint().height(), path_->sizeHint().height(), detail_->sizeHint().height()});
    const int top = std::max((height() - 2 * lineHeight - lineGap) / 2, 0);
    int titleWidth = contentWidth;
    if (isPathShown_) {
        const int intrinsic =
            static_cast<int>(std::ceil(QFontMetricsF(title_->font())
                                           .horizontalAdvance(QString::fromStdString(presentation_.title)))) +
            4;
        // The smallest of three limits: what remains after the path's reserve, the title's own
        // width, and the maximum. A long title in a content width of 372 gets min(280, its width,
        // 180) = 180; the path then starts at 14 + 180 + 12 = 206 and is 180 wide. The reserve
        // includes the gap, so 92 leaves the path 80.
        titleWidth = std::min({std::max(contentWidth - pathReserve, 0), intrinsic, titleMaximumWidth});
    }
    title_->setGeometry(inset, top, titleWidth, lineHeight);
    if (isPathShown_) {
        path_->setGeometry(inset + titleWidth + titleGap, top,
                           std::max(contentWidth - titleWidth - titleGap, 0), lineHeight);
    }
    detail_->setGeometry(inset, top + lineHeight + lineGap, contentWidth, lineHeight);
    updateElision();
}

// The title gives way in the middle, the path at its head (its end names the repository) and the
// detail at its tail. Labels hold the shortened text; the presentation keeps the whole.
void LibraryInspectorView::updateElision() {
    // Starts from the whole text each time: shortening what the label already shows could never
    // bring letters back when the strip grows.
    const auto setElided = [](QLabel* label, const std::string& value, Qt::TextElideMode mode) {
        const QString whole = QString::fromStdString(value);
        const QString shown = QFontMetrics(label->font()).elidedText(whole, mode, label->width());
        if (label->text() != shown) {
            label->setText(shown);
        }
    };
    setElided(title_, presentation_.title, Qt::ElideMiddle);
    setElided(path_, presentation_.path.value_or(std::string()), Qt::ElideLeft);
    setElided(detail_, presentation_.detail, Qt::ElideRight);
}

void LibraryInspectorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void LibraryInspectorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), libraryColor(this, VandrelDesign::ColorRole::surface));
}

void LibraryInspectorView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyColors changes the palettes of the labels, not of this widget, so it does not bring
    // this handler back for the same change.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyColors();
    }
}

} // namespace vandrel

#include "moc_LibrarySelectionInspector.cpp"
