/*
 * Shows the first file of a diff document as a table of lines, with a header, a status line, a
 * find bar and a bar for applying selected lines. State comes in as one set of inputs, and
 * setInputs refreshes the header, status, content and selection bar from it; user actions leave
 * through the callbacks in actions_. The content is a stack of layers: the diff or its
 * placeholder, the loading veil and, when a store is given, the pictures. The table exists only
 * while there are lines to show, so code that touches it tests table_ first. Searches run on a
 * worker pool, and a generation counter tells a late result from the current one.
 */
#include "VandrelUI/Diff/DiffSurfaceView.hpp"

#include "VandrelUI/Diff/DiffTextFind.hpp"
#include "VandrelUI/Diff/ImagePreviewSurface.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/PoolWork.hpp"
#include "VandrelUI/Foundation/QtText.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace vandrel {

namespace {

// The colour is worked out once, from the application palette at the time of the call. Nothing
// here updates it afterwards, so a line made under one appearance keeps that colour.
QFrame* divider(QWidget* parent, double opacity) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // A plain QFrame with no frame shape paints nothing of its own; the filled background is what
    // makes the line visible.
    line->setAutoFillBackground(true);
    QPalette colours = line->palette();
    QColor colour = VandrelDesign::color(VandrelDesign::ColorRole::divider,
                                         VandrelAppearance::fromPalette(QApplication::palette()));
    colour.setAlphaF(static_cast<float>(opacity));
    colours.setColor(QPalette::Window, colour);
    line->setPalette(colours);
    return line;
}

// Over the diff while it loads, the window's colour nearly opaque, so that the diff shows through faintly
// (at `shownOpacity`). Painted in place: an opacity effect on the diff would draw all of it into an
// off-screen pixmap of its size at every repaint, and keep that pixmap, a megabyte or more.
class LoadingVeil final : public QWidget {
public:
    static constexpr double shownOpacity = 0.22;

    using QWidget::QWidget;
    void setVeiling(bool veiling) {
        // Repaints only on a real change, as refreshContent calls this on each refresh.
        if (veiling != veiling_) {
            veiling_ = veiling;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        if (veiling_) {
            QColor colour = palette().color(QPalette::Window);
            // The fill has an alpha of 1 - 0.22 = 0.78, which leaves 22% of what lies beneath to
            // show through. While veiling is off nothing is painted, and just the card is seen.
            colour.setAlphaF(static_cast<float>(1 - shownOpacity));
            QPainter(this).fillRect(rect(), colour);
        }
    }

private:
    bool veiling_ = false;
};

QPushButton* borderlessButton(std::string_view title, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(qtText(title), parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The build functions create the member widgets that the next lines put into the layout, so each
// must run before its addWidget. The order of the addWidget calls is the order from top to bottom.
// The closing setInputs needs all of these widgets to exist, and gives them their texts and
// visibility before a caller has set anything.
DiffSurfaceView::DiffSurfaceView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vandrel.diff.surface"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    buildHeader();
    stack->addWidget(header_);
    stack->addWidget(divider(this, 0.38));
    buildStatusBar();
    stack->addWidget(statusBar_);
    stack->addWidget(divider(this, 0.28));
    // What changed of the file itself, above its lines.
    entryChange_ = new QLabel(this);
    entryChange_->setObjectName(QStringLiteral("vandrel.diff.entryChange"));
    entryChange_->setTextFormat(Qt::PlainText);
    entryChange_->setContentsMargins(10, 4, 10, 4);
    entryChange_->setForegroundRole(QPalette::PlaceholderText);
    // A long path is cut to the width at hand and never widens the surface.
    entryChange_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    entryChange_->hide();
    stack->addWidget(entryChange_);
    findBar_ = new TextFindBar(this);
    stack->addWidget(findBar_);
    buildContent();
    stack->addWidget(content_, 1);
    // The test counts the table's own children as the table, and reads table_ at each call because
    // the table is deleted and made anew as documents change.
    findBar_->watch(content_, [this](QWidget* focus) {
        return table_ && table_->isVisible() && (focus == table_ || table_->isAncestorOf(focus));
    });
    connect(findBar_, &TextFindBar::searchRequested, this, &DiffSurfaceView::startFind);
    connect(findBar_, &TextFindBar::stepRequested, this, &DiffSurfaceView::stepFind);
    connect(findBar_, &TextFindBar::closed, this, [this] {
        // Raising the generation makes a search still in flight stale, so its result is dropped
        // instead of bringing the marks back after the bar has closed. The empty result then
        // clears the marks in the table without scrolling it.
        ++*findGeneration_;
        find_.searching = false;
        find_.pendingSteps = 0;
        showFind(TextFindResult{}, false);
    });
    buildSelectionBar();
    stack->addWidget(selectionBar_);

    applySelection_ = new QAction(this);
    applySelection_->setObjectName(QStringLiteral("vandrel.diff.applySelectionAction"));
    applySelection_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    // The shortcut works while the focus is in this surface or one of its children. That needs the
    // action to be added to this widget, and it lets two surfaces in one window each keep their
    // own.
    applySelection_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(applySelection_);
    connect(applySelection_, &QAction::triggered, this, &DiffSurfaceView::applySelectedLines);
    setInputs(DiffSurfaceInputs{});
}

// Creates the scope label and the path with its icon and divider, without text. refreshHeader
// fills them in and hides the path's three widgets when there is no path.
void DiffSurfaceView::buildHeader() {
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("vandrel.diff.header"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    scope_ = new QLabel(header_);
    scope_->setObjectName(QStringLiteral("vandrel.diff.scope"));
    scope_->setTextFormat(Qt::PlainText);
    QFont scopeFont = scope_->font();
    scopeFont.setPointSizeF(8);
    scopeFont.setWeight(QFont::DemiBold);
    scopeFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.35);
    scope_->setFont(scopeFont);
    scope_->setForegroundRole(QPalette::PlaceholderText);
    pathDivider_ = new QFrame(header_);
    pathDivider_->setFrameShape(QFrame::VLine);
    pathDivider_->setFixedHeight(12);
    pathIcon_ = new QLabel(header_);
    pathIcon_->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(12, 12));
    // The divider and the icon are decoration; a screen reader goes from the scope to the path.
    setHiddenFromAccessibility(*pathDivider_, true);
    setHiddenFromAccessibility(*pathIcon_, true);
    path_ = new QLabel(header_);
    path_->setObjectName(QStringLiteral("vandrel.diff.path"));
    path_->setTextFormat(Qt::PlainText);
    path_->setContextMenuPolicy(Qt::CustomContextMenu);
    QFont pathFont = path_->font();
    pathFont.setWeight(QFont::Medium);
    path_->setFont(pathFont);
    // The target is asked for when the actions are wanted, not now, so it follows the path of the
    // latest inputs. The context menu below does the same.
    addAccessibleActions(path_, [this] { return FileCopyActions::accessibilityActions(copyTarget()); });
    connect(path_, &QLabel::customContextMenuRequested, this, [this](const QPoint& point) {
        QMenu* menu = FileCopyActions::menu(copyTarget(), path_);
        // popup returns at once, so the menu must outlive this function; it deletes itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(path_->mapToGlobal(point));
    });
    row->addWidget(scope_);
    row->addWidget(pathDivider_);
    row->addWidget(pathIcon_);
    row->addWidget(path_, 1);
    row->addSpacing(4);
}

void DiffSurfaceView::buildStatusBar() {
    statusBar_ = new QWidget(this);
    statusBar_->setObjectName(QStringLiteral("vandrel.diff.statusBar"));
    statusBar_->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(statusBar_);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(7);
    statusIcon_ = new QLabel(statusBar_);
    statusProgress_ = new QProgressBar(statusBar_);
    // A range from 0 to 0 turns the bar into a busy indicator with no percentage. The loading
    // card's bar uses the same setting.
    statusProgress_->setRange(0, 0);
    statusProgress_->setFixedSize(14, 14);
    statusProgress_->setTextVisible(false);
    // The bar is one element that reads its text; its icon and spinner say nothing more.
    setHiddenFromAccessibility(*statusIcon_, true);
    setHiddenFromAccessibility(*statusProgress_, true);
    status_ = new QLabel(statusBar_);
    status_->setObjectName(QStringLiteral("vandrel.diff.status"));
    status_->setTextFormat(Qt::PlainText);
    status_->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = status_->font();
    caption.setPointSizeF(caption.pointSizeF() - 1);
    status_->setFont(caption);
    retry_ = borderlessButton(retryTitle, QStringLiteral("vandrel.diff.retry"), statusBar_);
    copyDetails_ = borderlessButton(copyDetailsTitle, QStringLiteral("vandrel.diff.copyDetails"), statusBar_);
    refreshDiff_ = borderlessButton(refreshDiffTitle, QStringLiteral("vandrel.diff.refreshDiff"), statusBar_);
    row->addWidget(statusIcon_);
    row->addWidget(statusProgress_);
    row->addWidget(status_, 1);
    row->addWidget(retry_);
    row->addWidget(copyDetails_);
    row->addWidget(refreshDiff_);
    // The callback is looked up at the click, so a later setActions takes effect without
    // connecting again, and an unset callback makes the click do nothing.
    connect(retry_, &QPushButton::clicked, this, [this] {
        if (actions_.retry) {
            actions_.retry();
        }
    });
    // This button runs the callback that dismisses the apply error; the surface itself changes
    // nothing until new inputs arrive.
    connect(refreshDiff_, &QPushButton::clicked, this, [this] {
        if (actions_.dismissApplyError) {
            actions_.dismissApplyError();
        }
    });
    connect(copyDetails_, &QPushButton::clicked, this, [this] {
        // Reads the state at the time of the click. If the failure has gone by then, the clipboard
        // is left as it was.
        if (const auto* failed =
                std::get_if<DiffPartialApplyState::Failed>(&inputs_.partialApplyState.value)) {
            auto* mime = new QMimeData;
            mime->setText(QString::fromStdString(failed->message));
            // The clipboard takes ownership of the mime data, so it is not deleted here.
            QApplication::clipboard()->setMimeData(mime);
        }
    });
}

void DiffSurfaceView::buildContent() {
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("vandrel.diff.content"));
    layers_ = new QStackedLayout(content_);
    // StackAll keeps the layers visible together instead of one at a time. Which one is on top is
    // then settled by the raise calls in refreshContent, and each layer's visibility is set there
    // too.
    layers_->setStackingMode(QStackedLayout::StackAll);
    diffLayer_ = new QWidget(content_);
    diffLayer_->setObjectName(QStringLiteral("vandrel.diff.layer"));
    // The layer's layout holds the placeholder and, once ensureTable has run, the table.
    // refreshContent shows one and removes or hides the other, so either gets the whole layer.
    auto* diffStack = new QVBoxLayout(diffLayer_);
    diffStack->setContentsMargins(0, 0, 0, 0);
    placeholder_ = new QWidget(diffLayer_);
    placeholder_->setObjectName(QStringLiteral("vandrel.diff.placeholder"));
    auto* placeholderStack = new QVBoxLayout(placeholder_);
    placeholderStack->addStretch(1);
    placeholderTitle_ = new QLabel(placeholder_);
    placeholderTitle_->setObjectName(QStringLiteral("vandrel.diff.placeholderTitle"));
    placeholderTitle_->setTextFormat(Qt::PlainText);
    placeholderTitle_->setAlignment(Qt::AlignCenter);
    QFont titleFont = placeholderTitle_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() + 3);
    titleFont.setWeight(QFont::DemiBold);
    placeholderTitle_->setFont(titleFont);
    placeholderDescription_ = new QLabel(placeholder_);
    placeholderDescription_->setObjectName(QStringLiteral("vandrel.diff.placeholderDescription"));
    // It can name a path, which must not widen the surface either.
    placeholderDescription_->setTextFormat(Qt::PlainText);
    placeholderDescription_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    placeholderDescription_->setAlignment(Qt::AlignCenter);
    placeholderDescription_->setWordWrap(true);
    placeholderDescription_->setForegroundRole(QPalette::PlaceholderText);
    placeholderStack->addWidget(placeholderTitle_);
    placeholderStack->addWidget(placeholderDescription_);
    placeholderStack->addStretch(1);
    diffStack->addWidget(placeholder_);
    // Behind the pictures the layer is kept in place but not drawn: an effect of no opacity draws nothing.
    auto* hidden = new QGraphicsOpacityEffect(diffLayer_);
    // The effect is switched on only while pictures are shown. refreshContent disables it
    // otherwise, and the diff is then drawn directly.
    hidden->setOpacity(0);
    diffLayer_->setGraphicsEffect(hidden);

    auto* overlay = new LoadingVeil(content_);
    overlay->setObjectName(QStringLiteral("vandrel.diff.loadingLayer"));
    auto* centre = new QVBoxLayout(overlay);
    centre->setAlignment(Qt::AlignCenter);
    loadingCard_ = new QFrame(overlay);
    loadingCard_->setObjectName(QStringLiteral("vandrel.diff.loadingCard"));
    loadingCard_->setFrameShape(QFrame::StyledPanel);
    loadingCard_->setAutoFillBackground(true);
    auto* card = new QVBoxLayout(loadingCard_);
    card->setContentsMargins(10, 10, 10, 10);
    card->setSpacing(7);
    auto* spinner = new QProgressBar(loadingCard_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(6);
    loadingText_ = new QLabel(loadingCard_);
    loadingText_->setObjectName(QStringLiteral("vandrel.diff.loadingText"));
    loadingText_->setTextFormat(Qt::PlainText);
    card->addWidget(spinner);
    card->addWidget(loadingText_);
    centre->addWidget(loadingCard_);
    // The order matters: refreshContent fetches the veil as widget 1 of this layout. The picture
    // layer is appended later and so leaves that index alone.
    layers_->addWidget(diffLayer_);
    layers_->addWidget(overlay);
}

// The bar is a divider of one pixel above a row with the count and the button. The row takes the
// remaining height, which is why setInputs adds 1 to the bar's height.
void DiffSurfaceView::buildSelectionBar() {
    selectionBar_ = new QWidget(this);
    selectionBar_->setObjectName(QStringLiteral("vandrel.diff.selectionBar"));
    auto* stack = new QVBoxLayout(selectionBar_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(divider(selectionBar_, 0.38));
    auto* rowWidget = new QWidget(selectionBar_);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    selectionCount_ = new QLabel(rowWidget);
    selectionCount_->setObjectName(QStringLiteral("vandrel.diff.selectionCount"));
    selectionCount_->setForegroundRole(QPalette::PlaceholderText);
    selectionButton_ = new QPushButton(rowWidget);
    selectionButton_->setObjectName(QStringLiteral("vandrel.diff.applySelection"));
    row->addWidget(selectionCount_);
    row->addStretch(1);
    row->addWidget(selectionButton_);
    stack->addWidget(rowWidget, 1);
    connect(selectionButton_, &QPushButton::clicked, this, &DiffSurfaceView::applySelectedLines);
}

// Lists what happened to the file apart from its lines: a rename or a copy, then a change of mode.
// Both can be present, giving two entries; a plain edit gives none. refreshContent joins them with
// dots above the table, or puts one on each line of the placeholder.
std::vector<QString> DiffSurfaceView::entryChanges(const FileDiff& file) {
    std::vector<QString> changes;
    const auto source = [&](std::string_view lead) {
        changes.push_back(qtText(lead) +
                          isolatedName(decodedText(file.oldPath ? file.oldPath->bytes : std::string())));
    };
    // A rename or copy needs both a source and a target, so added and deleted files are passed
    // over. The header decides whether it was a rename or a copy, but the name shown comes from
    // oldPath.
    if (file.oldPath && file.newPath) {
        if (file.headerValue("rename from ")) {
            source(renamedFromText);
        } else if (file.headerValue("copy from ")) {
            source(copiedFromText);
        }
    }
    // The same constants serve as the key to look up in the header and as the words shown before
    // each mode. Changing one for its wording would also stop the lookup from matching. One mode
    // without the other adds no entry.
    const std::optional<std::string_view> oldMode = file.headerValue(oldModeText);
    const std::optional<std::string_view> newMode = file.headerValue(newModeText);
    if (oldMode && newMode) {
        changes.push_back(qtText(oldModeText) + decodedText(*oldMode) + QStringLiteral(" \u2192 ") +
                          qtText(newModeText) + decodedText(*newMode));
    }
    return changes;
}

// Keeps the actions and passes the table its share of them; retry, dismissing and applying several
// lines stay with the surface. The parameter is taken by value, so ensureTable can pass actions_
// itself to equip a new table: the copy is made before the member is overwritten.
void DiffSurfaceView::setActions(DiffSurfaceActions actions) {
    actions_ = std::move(actions);
    if (table_) {
        table_->setActions(DiffTableActions{.applyHunk = actions_.applyHunk,
                                            .applyLine = actions_.applyLine,
                                            .selectLines = actions_.selectLines,
                                            .onVisibleDraw = actions_.onVisibleDraw});
    }
}

void DiffSurfaceView::setInputs(DiffSurfaceInputs inputs) {
    // Worked out before the move below, which replaces the old document that the new one is
    // compared with. Documents are compared by pointer, not by content.
    const bool documentChanged = inputs.document != inputs_.document || !shownFile_ != !inputs.document;
    inputs_ = std::move(inputs);
    if (documentChanged) {
        const DiffDocument* document = inputs_.document.get();
        shownFile_ = document != nullptr && !document->files.empty()
                         ? std::shared_ptr<const FileDiff>(inputs_.document, &document->files.front())
                         : nullptr;
    }
    const bool compact = inputs_.density == VandrelDensity::compact;
    header_->setFixedHeight(compact ? 28 : 32);
    statusBar_->setFixedHeight(compact ? 24 : 28);
    // The extra pixel is for the divider on top: 28 + 1 = 29 when compact, 32 + 1 = 33 otherwise.
    selectionBar_->setFixedHeight((compact ? 28 : 32) + 1);
    // These read inputs_ and shownFile_, so they come after both are set.
    refreshHeader();
    refreshStatus();
    refreshContent();
    refreshSelectionBar();
}

const FileDiff* DiffSurfaceView::shownFile() const {
    return shownFile_.get();
}

// The path given in the inputs wins, then the file's new path, then its old one, which is what
// remains for a deleted file. refreshHeader picks the path it shows by the same order, so what is
// copied matches what is read. Without a path the target is empty.
FileCopyTarget DiffSurfaceView::copyTarget() const {
    std::optional<RepositoryPath> path = inputs_.displayPath;
    if (!path && shownFile() != nullptr) {
        path = shownFile()->newPath ? shownFile()->newPath : shownFile()->oldPath;
    }
    return path ? FileCopyTarget::make(*path, inputs_.repositoryRoot) : FileCopyTarget{};
}

void DiffSurfaceView::refreshHeader() {
    const QString full = QString::fromStdString(inputs_.scopeTitle);
    // Takes off the row's two margins of 10, and 160 more for the path when it is visible. In a
    // header 600 wide with a path, a full scope title wider than 600 - 20 - 160 = 420 gives way to
    // the short one. At width 0, before any layout, the full title is used.
    const int available = header_->width() - 20 - (path_->isVisible() ? 160 : 0);
    scope_->setText(scope_->fontMetrics().horizontalAdvance(full) <= available || header_->width() == 0
                        ? full
                        : QString::fromStdString(shortScopeTitle(inputs_.scopeTitle)));
    std::optional<RepositoryPath> path = inputs_.displayPath;
    if (!path && shownFile() != nullptr) {
        path = shownFile()->newPath ? shownFile()->newPath : shownFile()->oldPath;
    }
    pathDivider_->setVisible(path.has_value());
    pathIcon_->setVisible(path.has_value());
    path_->setVisible(path.has_value());
    if (path) {
        const QString decoded = visibleName(decodedText(path->bytes));
        path_->setText(
            path_->fontMetrics().elidedText(decoded, Qt::ElideMiddle, std::max(40, path_->width())));
        path_->setToolTip(plainToolTip(decoded));
        path_->setAccessibleName(decoded);
    }
}

// Starts by hiding the icon, the spinner and the buttons and clearing the tooltip, so that each
// case below turns on just what it needs and nothing lingers from the state before.
void DiffSurfaceView::refreshStatus() {
    const auto* applying = std::get_if<DiffPartialApplyState::Applying>(&inputs_.partialApplyState.value);
    const auto* failed = std::get_if<DiffPartialApplyState::Failed>(&inputs_.partialApplyState.value);
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    const QIcon information = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    statusIcon_->setVisible(false);
    statusProgress_->setVisible(false);
    retry_->setVisible(false);
    copyDetails_->setVisible(false);
    refreshDiff_->setVisible(false);
    status_->setToolTip({});
    // The first rule that applies: an error outranks every other state.
    if (inputs_.errorMessage) {
        statusIcon_->setPixmap(warning.pixmap(12, 12));
        statusIcon_->setVisible(true);
        status_->setText(QString::fromStdString(*inputs_.errorMessage));
        retry_->setVisible(true);
    } else if (applying != nullptr) {
        statusProgress_->setVisible(true);
        status_->setText(qtText(applyingText));
    } else if (failed != nullptr) {
        statusIcon_->setPixmap(warning.pixmap(12, 12));
        statusIcon_->setVisible(true);
        status_->setText(QString::fromStdString(failed->message));
        copyDetails_->setVisible(true);
        refreshDiff_->setVisible(true);
    } else if (inputs_.pendingPath) {
        statusProgress_->setVisible(true);
        status_->setText(qtText(preparingText));
    } else if (inputs_.partialCapability.unavailableReason) {
        statusIcon_->setPixmap(information.pixmap(12, 12));
        statusIcon_->setVisible(true);
        const QString reason = QString::fromStdString(*inputs_.partialCapability.unavailableReason);
        // Only beside pictures is a long reason replaced, by a short text with the whole reason in
        // the tooltip. The outcome depends on the label's width, so resizeEvent runs this again in
        // that case.
        const bool shortened = inputs_.showsImagePreview && status_->fontMetrics().horizontalAdvance(reason) >
                                                                std::max(1, status_->width());
        status_->setText(shortened ? qtText(wholeFileOnlyText) : reason);
        if (inputs_.showsImagePreview) {
            status_->setToolTip(plainToolTip(reason));
        }
    } else {
        status_->setText(qtText(inputs_.staged ? howToUnstageText : howToStageText));
    }
    // Comes last, so that the accessible name repeats whichever text was chosen above.
    statusBar_->setAccessibleName(status_->text());
}

// Makes the table the first time there are lines to show, and again after refreshContent has
// deleted it. Calling it with a table in place does nothing.
void DiffSurfaceView::ensureTable() {
    if (table_) {
        return;
    }
    table_ = new DiffTableView(diffLayer_);
    diffLayer_->layout()->addWidget(table_);
    // Sized at once, so the first snapshot measures for the real viewport instead of waiting for a layout
    // pass.
    table_->show();
    diffLayer_->layout()->activate();
    // Actions set while there was no table were only stored, so they are handed on now.
    setActions(actions_);
}

ImagePreviewSurface* DiffSurfaceView::imagePreview() const {
    return imagePreview_.data();
}

// Replaces the picture layer, or removes it when the store is null. The surface holds a reference
// to the store, so the store must outlive it or be replaced here first. The refresh at the end
// sets the new layer's visibility and its place in the stack.
void DiffSurfaceView::setImagePreviewStore(RepositoryImagePreviewStore* store) {
    if (imagePreview_) {
        delete imagePreview_.data();
    }
    if (store != nullptr) {
        imagePreview_ = new ImagePreviewSurface(*store, content_);
        layers_->addWidget(imagePreview_);
    }
    refreshContent();
}

// Chooses between the table and the placeholder, then sets up the layers above. Three conditions
// narrow down: the document has text, the file is not binary, and it has hunks. Only with all
// three is there a table.
void DiffSurfaceView::refreshContent() {
    const DiffDocument* document = inputs_.document.get();
    const bool emptyText = document == nullptr || document->rawText().empty();
    const bool textual = !emptyText && shownFile() != nullptr && !shownFile()->isBinary;
    // A rename or a change of mode alone has no lines: Git prints only the file's header.
    const bool hasLines = textual && !shownFile()->hunks.empty();
    const std::vector<QString> entry =
        shownFile() != nullptr && !emptyText ? entryChanges(*shownFile()) : std::vector<QString>{};
    // Shown above the table only. Without lines the placeholder names the same changes, and this
    // row would repeat them.
    entryChange_->setVisible(hasLines && !entry.empty());
    // The full text is kept apart from the label, so that each resize can cut it afresh and a
    // wider surface gets its words back.
    entryChangeText_ =
        hasLines ? QStringList(entry.begin(), entry.end()).join(QStringLiteral(" \u00B7 ")) : QString();
    refreshEntryChange();
    if (hasLines) {
        // Hidden before the table is made: ensureTable activates the layout, and the placeholder
        // would otherwise take part of the height the table is first measured with.
        placeholder_->hide();
        ensureTable();
        // The controls are shown whenever partial staging is available, but can be used only while
        // the apply state is idle. During an apply, or after a failed one, they stay in place
        // without acting.
        table_->setSnapshot(DiffSurfaceSnapshot{
            .file = shownFile_,
            .mode = inputs_.mode,
            .staged = inputs_.staged,
            .isReadOnly = inputs_.isReadOnly,
            .showsPartialControls = inputs_.partialCapability.isAvailable(),
            .canPartiallyStage =
                inputs_.partialCapability.isAvailable() &&
                std::holds_alternative<DiffPartialApplyState::Idle>(inputs_.partialApplyState.value),
            .selectedLineIDs = inputs_.selectedLineIDs,
            .selectedHunkID = inputs_.selectedHunkID,
            .anchor = inputs_.anchor,
            .anchorRevision = inputs_.anchorRevision,
            .density = inputs_.density,
            .wrapsLines = inputs_.wrapsLines,
            .isPresented = !inputs_.showsImagePreview,
            .isLoading = inputs_.isLoading,
            .visibleDrawRevision = inputs_.visibleDrawRevision,
        });
        // A diff read again with the same lines keeps its matches and the current one.
        if (findBar_->isOpen() && (!sameFile(findFile_, shownFile_) || findMode_ != inputs_.mode)) {
            startFind();
        } else if (findBar_->isOpen()) {
            // The content is equal but may belong to a newly read document, so the search moves on
            // to that object and lets go of the old one.
            findFile_ = shownFile_;
        }
    } else {
        // The table's measurements do not outlive its document: it is made anew when a text returns.
        if (table_) {
            // table_ must read as null after this, since the code below and later refreshes test
            // it before use.
            delete table_.data();
        }
        placeholder_->show();
        // With the table gone, startFind sets findFile_ to null and shows an empty result. The
        // test on findFile_ keeps later refreshes without lines from doing that again. The table
        // has to be deleted first, because startFind goes by table_.
        if (findBar_->isOpen() && findFile_ != nullptr) {
            startFind();
        }
        if (emptyText && inputs_.awaitsFileChoice) {
            placeholderTitle_->setText(qtText(noFileChosenTitle));
            placeholderDescription_->setText(qtText(noFileChosenDescription));
        } else if (emptyText) {
            placeholderTitle_->setText(qtText(noTextualDiffTitle));
            // From here on there is text but no hunk. The entry changes explain that best; failing
            // them, a missing old path means an empty new file, a missing new path an empty
            // deleted one, and with both present the lines are simply the same.
            placeholderDescription_->setText(qtText(noTextualDiffDescription));
        } else if (textual) {
            placeholderTitle_->setText(qtText(noChangedLinesTitle));
            if (!entry.empty()) {
                placeholderDescription_->setText(
                    QStringList(entry.begin(), entry.end()).join(QLatin1Char('\n')));
            } else if (!shownFile()->oldPath) {
                placeholderDescription_->setText(qtText(emptyNewFileDescription));
            } else if (!shownFile()->newPath) {
                placeholderDescription_->setText(qtText(emptyDeletedFileDescription));
            } else {
                placeholderDescription_->setText(qtText(sameLinesDescription));
            }
        } else {
            placeholderTitle_->setText(qtText(binaryChangeTitle));
            placeholderDescription_->setText(
                qtText(inputs_.isReadOnly ? binaryReadOnlyDescription : binaryDescription));
        }
    }
    diffLayer_->graphicsEffect()->setEnabled(inputs_.showsImagePreview);
    // Under pictures or the veil the diff takes no clicks, so lines that are covered cannot be
    // selected or applied with the mouse.
    diffLayer_->setAttribute(Qt::WA_TransparentForMouseEvents,
                             inputs_.showsImagePreview || inputs_.isLoading);
    // Kept in place behind the pictures, the diff layer is not read while they are.
    setHiddenFromAccessibility(*diffLayer_, inputs_.showsImagePreview, QAccessible::Client);
    if (imagePreview_) {
        imagePreview_->setVisible(inputs_.showsImagePreview);
        imagePreview_->setPresented(inputs_.showsImagePreview);
        if (inputs_.showsImagePreview) {
            // Must come before the veil is raised below; the other way round the pictures would
            // cover the loading card.
            imagePreview_->raise();
        }
    }
    // The cast relies on buildContent adding the veil second. A layer inserted ahead of it would
    // make this a cast to the wrong type.
    auto* overlay = static_cast<LoadingVeil*>(layers_->widget(1));
    // Whichever layer is on show is veiled; without pictures to show there is nothing under the card.
    overlay->setVeiling(!inputs_.showsImagePreview || !imagePreview_.isNull());
    overlay->setVisible(inputs_.isLoading);
    if (inputs_.isLoading) {
        overlay->raise();
        loadingText_->setText(inputs_.pendingPath
                                  ? QStringLiteral("Loading %1\u2026")
                                        .arg(isolatedName(decodedText(inputs_.pendingPath->bytes)))
                                  : qtText(loadingChangesText));
    }
}

// Finds the hunk by its ID in the file now shown. An ID left over from an earlier document may
// match nothing; the result is then null, which hides the selection bar and stops
// applySelectedLines. The pointer leads into shownFile_ and is good only as long as that file is
// kept.
const DiffHunk* DiffSurfaceView::selectedHunk() const {
    if (shownFile() == nullptr || !inputs_.selectedHunkID) {
        return nullptr;
    }
    for (const DiffHunk& hunk : shownFile()->hunks) {
        if (hunk.id == *inputs_.selectedHunkID) {
            return &hunk;
        }
    }
    return nullptr;
}

bool DiffSurfaceView::canApplySelection() const {
    return inputs_.partialCapability.isAvailable() &&
           std::holds_alternative<DiffPartialApplyState::Idle>(inputs_.partialApplyState.value);
}

void DiffSurfaceView::refreshSelectionBar() {
    // Needs both selected lines and a hunk that still exists, as an apply names the two together.
    // Read-only diffs and pictures never show the bar.
    const bool shown = !inputs_.showsImagePreview && !inputs_.isReadOnly &&
                       !inputs_.selectedLineIDs.empty() && selectedHunk() != nullptr;
    selectionBar_->setVisible(shown);
    const auto count = static_cast<qlonglong>(inputs_.selectedLineIDs.size());
    selectionCount_->setText(QStringLiteral("%1 changed %2 selected")
                                 .arg(count)
                                 .arg(count == 1 ? QStringLiteral("line") : QStringLiteral("lines")));
    const QString verb = inputs_.staged ? QStringLiteral("Unstage") : QStringLiteral("Stage");
    // One line gives "1 changed line selected" and "Stage 1 Line"; three staged lines give "3
    // changed lines selected" and "Unstage 3 Lines".
    selectionButton_->setText(count == 1 ? verb + QStringLiteral(" 1 Line")
                                         : QStringLiteral("%1 %2 Lines").arg(verb).arg(count));
    const bool enabled = shown && canApplySelection();
    selectionButton_->setEnabled(enabled);
    // The shortcut follows the button, so the keys cannot apply what the bar does not offer.
    applySelection_->setEnabled(enabled);
}

// Reached from both the button and the shortcut, so it checks the conditions again itself.
// isVisibleTo asks whether the bar is hidden within this surface, regardless of whether the
// surface is on screen.
void DiffSurfaceView::applySelectedLines() {
    const DiffHunk* hunk = selectedHunk();
    if (!selectionBar_->isVisibleTo(this) || hunk == nullptr || !canApplySelection() ||
        !actions_.applyLines) {
        return;
    }
    if (table_) {
        // Told before the callback runs, so the table is already prepared should new inputs arrive
        // during that call.
        table_->expectOwnChange();
    }
    actions_.applyLines(*shownFile(), *hunk, inputs_.selectedLineIDs);
}

// Runs for a new query, another file or another mode, and when the lines go away. Raising the
// generation first outdates any search still running; that search sees the new number and can stop
// early. Steps waiting on the old search are dropped with it.
void DiffSurfaceView::startFind() {
    const std::uint64_t generation = ++*findGeneration_;
    const TextFindQuery query = findBar_->query();
    find_.searching = false;
    find_.pendingSteps = 0;
    // Compared before findFile_ and findMode_ are overwritten, as they still describe the rows of
    // the old matches.
    const bool sameRows = sameFile(findFile_, shownFile_) && findMode_ == inputs_.mode;
    findFile_ = table_ ? shownFile_ : nullptr;
    findMode_ = inputs_.mode;
    if (!sameRows) {
        // The old matches name rows of other lines.
        find_.result = TextFindResult{.query = query};
        if (table_) {
            table_->setFindResult(nullptr, std::nullopt);
        }
    }
    // An empty query or no table clears the marks at once, with no work on the pool.
    if (query.isEmpty() || findFile_ == nullptr) {
        showFind(TextFindResult{.query = query}, false);
        return;
    }
    // Typing on keeps the current match while it still matches; a new search starts from the top of the
    // view.
    TextFindMatch origin{.unit = std::max(0, table_->rowAt(0))};
    if (const TextFindMatch* current = find_.result.currentMatch(); current != nullptr && sameRows) {
        origin = *current;
    }
    find_.searching = true;
    runOnPool<std::optional<std::vector<TextFindMatch>>>(
        WorkerPool::shared(), this,
        [file = findFile_, mode = findMode_, query, latest = findGeneration_, generation] {
            return findInDiff(*file, mode, query, [&] { return latest->load() != generation; });
        },
        [this, generation, query, origin](std::optional<std::optional<std::vector<TextFindMatch>>> found,
                                          std::exception_ptr) {
            // Tested before anything is changed: after a newer startFind, the searching flag and
            // the pending steps belong to that search.
            if (findGeneration_->load() != generation) {
                return;
            }
            find_.searching = false;
            // The result can be missing at either level of the optional. Both cases, like a bar
            // closed meanwhile, leave the last shown result alone.
            if (!found || !*found || !findBar_->isOpen()) {
                return;
            }
            showFind(find_.found(query, std::move(**found), origin), true);
        });
}

void DiffSurfaceView::stepFind(int direction) {
    // A step taken while the search runs is taken once it has found its matches.
    if (find_.step(direction)) {
        showFind(find_.result, true);
    }
}

// The one place where a result reaches the bar and the table, so that both always get the same
// one. It scrolls to the match only if asked: after a finished search or a step, not when marks
// are being cleared.
void DiffSurfaceView::showFind(TextFindResult result, bool reveals) {
    find_.result = std::move(result);
    findBar_->showResult(find_.result);
    if (table_) {
        table_->setFindResult(find_.result.matches, find_.result.current);
        if (reveals) {
            table_->revealFindMatch();
        }
    }
}

void DiffSurfaceView::refreshEntryChange() {
    // contentsRect leaves out the label's side margins of 10, so the cut text fits between them.
    // The accessible name keeps the uncut text.
    entryChange_->setText(entryChange_->fontMetrics().elidedText(
        entryChangeText_, Qt::ElideMiddle, std::max(40, entryChange_->contentsRect().width())));
    entryChange_->setAccessibleName(entryChangeText_);
}

// The cut texts were fitted to the old width, so they are made again from the full ones.
void DiffSurfaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshHeader();
    refreshEntryChange();
    // Beside pictures the reason is shortened to the status line's width.
    if (inputs_.showsImagePreview) {
        refreshStatus();
    }
}

} // namespace vandrel

#include "moc_DiffSurfaceView.cpp"
