/*
 * Presents the repository's current Git operation as a stack of pages and keeps it in step with
 * the shared RepositoryStore. Signals from the store, its operation presentation, its merge and
 * rebase stores and the window's theme lead to one queued render(), which chooses a State from the
 * store, fills the matching page and switches to it. Free functions turn the operation context and
 * the snapshot into display texts, while the smaller widgets take their values through setters and
 * report clicks by signals or by calling the workspace. User actions are passed on to the store,
 * and their outcome reaches the widgets with a later render. Merges have a header, details and
 * footer of their own; the other kinds share a header band, a context strip and a controls panel.
 */
#include "VandrelUI/Operation/ActiveOperationWorkspace.hpp"

#include "VandrelUI/Diff/FileCopyTarget.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Merge/MergeWorkspaceViews.hpp"
#include "VandrelUI/Merge/RepositoryMergeStore.hpp"
#include "VandrelUI/Merge/RepositoryOperationPresentation.hpp"
#include "VandrelUI/Merge/RepositoryRebaseStore.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include <QAbstractListModel>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace vandrel {

namespace {

namespace Text {
constexpr std::string_view currentBranch = "Current branch";
constexpr std::string_view incomingCommit = "Incoming commit";
constexpr std::string_view unavailable = "Unavailable";
constexpr std::string_view handoffTitle = "Opening Merge Workspace\u2026";
constexpr std::string_view handoffCaption = "The merge needs your attention.";
constexpr std::string_view startingTitle = "Starting rebase\u2026";
constexpr std::string_view startingCaption = "Verifying the preview and preparing the operation workspace.";
constexpr std::string_view noOperation = "No active operation";
constexpr std::string_view unsavedResults = "Unsaved Results";
constexpr std::string_view retainedCaption =
    "The Git operation ended. These unsaved edits are retained in Vandrel only.";
constexpr std::string_view discardSubmenu = "Discard Unsaved Result\u2026";
constexpr std::string_view discardTitle = "Discard Unsaved Result?";
constexpr std::string_view discardMessage =
    "This removes the unsaved result from Vandrel. It does not change the working file or Git. These unsaved "
    "edits cannot be recovered after discarding.";
constexpr std::string_view discardResult = "Discard Result";
constexpr std::string_view discardRow = "Discard\u2026";
constexpr std::string_view copyExact = "Copy Exact Context";
constexpr std::string_view copyExactHelp = "Copy exact operation context";
} // namespace Text

// Sizes are written in units of which the base font has 13: 11 units of a 10 pt font give 10 * 11
// / 13, about 8.5 pt. QFont reports -1 for the kind of size it was not set with, so at most one
// branch applies. Pixel sizes are rounded and kept at 6 or more, so 13 px at 11 units becomes 11
// px.
QFont scaled(const QFont& base, double units, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * units / 13.0);
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(6, static_cast<int>(std::lround(font.pixelSize() * units / 13.0))));
    }
    font.setWeight(weight);
    return font;
}

// Works on a copy and leaves size and weight alone, so it can wrap a scaled() font without undoing
// it. The style hint lets Qt pick another fixed-width family where no "monospace" exists.
QFont monospaced(QFont font) {
    font.setFamilies({QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

// Caption (11 of 13 units), callout (12), headline (13 bold).
void captionStyle(QWidget* widget, bool secondary = true) {
    // Starts from the application font rather than the widget's own, so styling the same widget
    // twice does not shrink its text twice.
    widget->setFont(scaled(QApplication::font(), 11));
    if (secondary) {
        widget->setForegroundRole(QPalette::PlaceholderText);
    }
}

// Nothing is cached here: the colour follows from the palette passed in, so each render works it
// out again from the palette of that moment.
QColor surfaceColour(const QPalette& palette) {
    return VandrelDesign::resolvedColor("VandrelSurface", VandrelAppearance::fromPalette(palette),
                                        palette.color(QPalette::Base));
}

void fillBackground(QWidget* widget, const QColor& colour) {
    widget->setAutoFillBackground(true);
    QPalette shades = widget->palette();
    // render() comes through here on every pass, and setting a palette triggers change events and
    // a repaint, so an unchanged colour is left alone.
    if (shades.color(QPalette::Window) != colour) {
        shades.setColor(QPalette::Window, colour);
        widget->setPalette(shades);
    }
}

// A hairline at the given opacity of the separator colour.
class Divider final : public QWidget {
public:
    Divider(double opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor colour = palette().color(QPalette::WindowText);
        // The given opacity scales a base of 0.25: Divider(0.4) paints at 0.1 and Divider(0.35) at
        // 0.0875. The colour is read while painting, so a palette change shows with the next
        // repaint.
        colour.setAlphaF(static_cast<float>(0.25 * opacity_));
        painter.fillRect(rect(), colour);
    }

private:
    double opacity_;
};

// QLabel guesses by default whether a text is rich text, so a branch or file name holding markup
// would be rendered. The plain format shows it literally. The object name is also the key for the
// findChild() lookups elsewhere.
QLabel* plainLabel(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A missing id gives an empty string, not a placeholder; setIDItem() and
// MergeDetailsPopover::setFacts() therefore test the id first and put in their own text.
QString idText(const std::optional<GitObjectID>& id, bool shortForm) {
    if (!id) {
        return {};
    }
    return shortForm ? qtText(id->abbreviated()) : qtText(id->text().view());
}

// ---- retained results ----

class RetainedResultsModel final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Each render of the retained page hands over the whole list again. Only a changed list resets
    // the model, because a reset makes RetainedResultsList throw away its buttons, and with them
    // the keyboard focus. If just isResolving differs, dataChanged goes out and the existing
    // buttons are enabled or disabled.
    void setPaths(std::vector<RepositoryPath> paths, bool isResolving) {
        if (paths == paths_) {
            if (isResolving != isResolving_) {
                isResolving_ = isResolving;
                // An empty list has no rows to report: the last row would come out as 0 - 1 = -1.
                if (!paths_.empty()) {
                    emit dataChanged(index(0), index(static_cast<int>(paths_.size()) - 1));
                }
            }
            return;
        }
        beginResetModel();
        // Both fields are set before endResetModel(), since makeDiscardButtons() runs from the
        // modelReset signal and reads them through paths() and isResolving().
        paths_ = std::move(paths);
        isResolving_ = isResolving;
        endResetModel();
    }
    const std::vector<RepositoryPath>& paths() const noexcept { return paths_; }
    bool isResolving() const noexcept { return isResolving_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        // A flat list: rows exist under the invalid root index only, as views expect of a list
        // model.
        return parent.isValid() ? 0 : static_cast<int>(paths_.size());
    }
    // RetainedResultsDelegate paints straight from paths() and does not ask for DisplayRole, so a
    // change to these texts does not alter the painted row. UserRole hands out the path text
    // without the naming helpers applied.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(paths_.size())) {
            return {};
        }
        const RepositoryPath& path = paths_[static_cast<std::size_t>(index.row())];
        switch (role) {
        case Qt::DisplayRole:
            return visibleName(path.lastComponent());
        case Qt::ToolTipRole:
            return plainToolTip(visibleName(path.text()));
        case Qt::AccessibleTextRole:
            return QStringLiteral("Open unsaved result, ") + isolatedName(path.text());
        case Qt::UserRole:
            return qtText(path.text());
        default:
            return {};
        }
    }

private:
    std::vector<RepositoryPath> paths_;
    bool isResolving_ = false;
};

// The delegate keeps 9 pixels free above and below its text, which leaves 58 - 18 = 40 for the
// name line, a gap of 3 and the path line. Larger fonts need more than that.
constexpr int retainedRowHeight = 58;

class RetainedResultsDelegate final : public QStyledItemDelegate {
public:
    // The model is kept by reference, so it has to live as long as anything is painted;
    // RetainedResultsList creates both as its own children.
    RetainedResultsDelegate(const RetainedResultsModel& model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}

    // The height is the same for every row, which the list relies on when it turns on uniform item
    // sizes.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), retainedRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // A row past the end of the current paths is left blank instead of being read out of
        // range.
        if (index.row() >= static_cast<int>(model_.paths().size())) {
            return;
        }
        const RepositoryPath& path = model_.paths()[static_cast<std::size_t>(index.row())];
        painter->save();
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = option.palette.color(QPalette::Text);
            hover.setAlphaF(0.045F);
            painter->fillRect(option.rect, hover);
        }
        // The painted text and the real button share this rectangle. For a row 400 wide at x 0 the
        // button starts at 303, so the text starts at 12 and is 303 - 8 - 12 = 283 wide, ending 8
        // pixels before the button. In a very narrow list the width stops at 0.
        const QRect button = retainedDiscardButtonRect(option.rect);
        const QRect text(option.rect.left() + 12, option.rect.top() + 9,
                         std::max(0, button.left() - 8 - option.rect.left() - 12), option.rect.height() - 18);
        const QFont name = scaled(option.font, 12, QFont::Medium);
        painter->setFont(name);
        painter->setPen(option.palette.color(QPalette::Text));
        const QFontMetrics nameMetrics(name);
        painter->drawText(QRect(text.left(), text.top(), text.width(), nameMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(qtText(path.lastComponent()), Qt::ElideRight, text.width()));
        const QFont small = scaled(option.font, 11);
        painter->setFont(small);
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        const QFontMetrics smallMetrics(small);
        // The path loses its middle rather than its end, so both the top directory and the file
        // name stay readable when space is short.
        painter->drawText(
            QRect(text.left(), text.top() + nameMetrics.height() + 3, text.width(), smallMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            smallMetrics.elidedText(qtText(path.text()), Qt::ElideMiddle, text.width()));
        // The row's "Discard…" is a button of its own, laid over the space kept for it here.
        // The 25 % divider under the row, inset by 12 on both sides.
        QColor line = option.palette.color(QPalette::WindowText);
        // This is the 0.25 that Divider starts from, times the 25 % opacity: 0.25 * 0.25 = 0.0625.
        line.setAlphaF(0.0625F);
        painter->fillRect(
            QRect(option.rect.left() + 12, option.rect.bottom(), std::max(0, option.rect.width() - 24), 1),
            line);
        painter->restore();
    }

private:
    const RetainedResultsModel& model_;
};

// Lists the results that outlived their Git operation. Releasing the left button on a row opens it
// through the workspace, and discarding has a real QPushButton per row laid over the viewport. The
// view does not manage those buttons: they are rebuilt when the model resets and moved by hand
// whenever the rows move.
class RetainedResultsList final : public QListView {
public:
    RetainedResultsList(ActiveOperationWorkspace& workspace, std::shared_ptr<RepositoryStore> store,
                        QWidget* parent)
        : QListView(parent), workspace_(workspace), store_(std::move(store)),
          model_(new RetainedResultsModel(this)) {
        setObjectName(QStringLiteral("vandrel.operation.retainedResults"));
        setAccessibleName(qtText(Text::unsavedResults));
        setModel(model_);
        setItemDelegate(new RetainedResultsDelegate(*model_, this));
        setSelectionMode(QAbstractItemView::NoSelection);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // With the scroll bar permanently shown, the rows keep their width, and the buttons their
        // horizontal place, when the list grows past the visible height.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
        setUniformItemSizes(true);
        setMouseTracking(true);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The target is made when the callback runs, so the actions use the paths and the
        // repository root of that moment; a row no longer in the list yields no actions.
        addItemAccessibleActions(this, [this](const QModelIndex& index) {
            if (index.row() < 0 || index.row() >= static_cast<int>(model_->paths().size())) {
                return AccessibleActionList{};
            }
            return FileCopyActions::accessibilityActions(
                FileCopyTarget::make(model_->paths()[static_cast<std::size_t>(index.row())],
                                     store_->snapshot().repositoryURL.path()));
        });
        // The view connected itself to the model in setModel() above, and slots run in the order
        // of connection. It has therefore taken in the reset by the time the new buttons are laid
        // over its rows.
        connect(model_, &QAbstractItemModel::modelReset, this, &RetainedResultsList::makeDiscardButtons);
        connect(model_, &QAbstractItemModel::dataChanged, this, &RetainedResultsList::enableDiscardButtons);
    }

    RetainedResultsModel* resultsModel() const noexcept { return model_; }

protected:
    // Judged by the place of the release alone. Other buttons and the empty area below the rows go
    // to the base class. An enabled "Discard…" button lies above the viewport and takes its own
    // clicks, so these do not open the row.
    void mouseReleaseEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (event->button() != Qt::LeftButton || !index.isValid() ||
            index.row() >= static_cast<int>(model_->paths().size())) {
            QListView::mouseReleaseEvent(event);
            return;
        }
        // The path is a reference into the model's vector. That vector is replaced by setPaths(),
        // which is reached from render(), and a store signal merely queues a render, so the
        // reference is not pulled away by such a signal during the call.
        workspace_.openUnsavedResult(model_->paths()[static_cast<std::size_t>(index.row())]);
        event->accept();
    }

    // Relayout, scrolling and resizing all move rows, so each of the three overrides ends by
    // placing the buttons. The base call comes first because visualRect() has to see the new
    // geometry.
    void updateGeometries() override {
        QListView::updateGeometries();
        placeDiscardButtons();
    }

    void scrollContentsBy(int dx, int dy) override {
        QListView::scrollContentsBy(dx, dy);
        placeDiscardButtons();
    }

    void resizeEvent(QResizeEvent* event) override {
        QListView::resizeEvent(event);
        placeDiscardButtons();
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        const QModelIndex index = indexAt(event->pos());
        if (!index.isValid() || index.row() >= static_cast<int>(model_->paths().size())) {
            return;
        }
        QMenu* menu =
            FileCopyActions::menu(FileCopyTarget::make(model_->paths()[static_cast<std::size_t>(index.row())],
                                                       store_->snapshot().repositoryURL.path()),
                                  this);
        // popup() returns at once while the menu is still open, so the menu is left to delete
        // itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }

private:
    // One "Discard…" button per row, in row order: a real button, reached with Tab and named for
    // assistive technology after the file it discards.
    void makeDiscardButtons() {
        // deleteLater() takes effect back in the event loop. Hiding the old buttons now keeps them
        // from lying over the new rows until then.
        for (QPushButton* button : discardButtons_) {
            button->hide();
            button->deleteLater();
        }
        discardButtons_.clear();
        for (const RepositoryPath& path : model_->paths()) {
            // A child created in an already visible viewport stays hidden until it is shown, which
            // the setVisible() call in placeDiscardButtons() does at the end of this rebuild.
            auto* button = new QPushButton(qtText(Text::discardRow), viewport());
            button->setObjectName(QStringLiteral("vandrel.operation.retainedResults.discard"));
            button->setAccessibleName(qtText("Discard unsaved result, " + path.text()));
            button->setAutoDefault(false);
            button->setFocusPolicy(Qt::StrongFocus);
            // The path is captured by value, not the row number, so a button stands for the same
            // file whatever happens to the model's vector later.
            connect(button, &QPushButton::clicked, this, [this, path] {
                // The model knows the state of the last render only; requestDiscard() asks the
                // store again before it presents the confirmation.
                if (!model_->isResolving()) {
                    workspace_.requestDiscard(path);
                }
            });
            discardButtons_.push_back(button);
        }
        enableDiscardButtons();
        placeDiscardButtons();
    }

    void enableDiscardButtons() {
        for (QPushButton* button : discardButtons_) {
            button->setEnabled(!model_->isResolving());
        }
    }

    void placeDiscardButtons() {
        // Relies on discardButtons_ and the model having the same order, entry 0 belonging to row
        // 0. makeDiscardButtons() sets this up after each reset.
        for (std::size_t row = 0; row < discardButtons_.size(); ++row) {
            const QRect rect = visualRect(model_->index(static_cast<int>(row)));
            QPushButton* button = discardButtons_[row];
            button->setGeometry(retainedDiscardButtonRect(rect));
            // The row's rectangle is tested, not the button's, because retainedDiscardButtonRect()
            // returns an 84 by 24 rectangle even for an empty row. A row scrolled out of sight
            // still has a valid rectangle outside the viewport, where its button is simply
            // clipped.
            button->setVisible(rect.isValid());
        }
    }

    ActiveOperationWorkspace& workspace_;
    std::shared_ptr<RepositoryStore> store_;
    RetainedResultsModel* model_;
    // The viewport owns these buttons as their parent; the vector only records which one belongs
    // to which row.
    std::vector<QPushButton*> discardButtons_;
};

} // namespace

// The single source for the button's place, used by the delegate to keep space free and by the
// list to position the widget. For a row at the origin, 400 wide and 58 high, QRect::right() is
// 399, so the button sits at x = 399 - 12 - 84 = 303 and y = (58 - 24) / 2 = 17.
QRect retainedDiscardButtonRect(const QRect& row) {
    constexpr int width = 84;
    constexpr int height = 24;
    return {row.right() - 12 - width, row.top() + (row.height() - height) / 2, width, height};
}

// ---- texts ----

std::string shortReferenceName(std::string_view fullName) {
    // Removes one leading prefix: "refs/heads/feature/login" becomes "feature/login" and
    // "refs/remotes/origin/main" becomes "origin/main". A name under another namespace, such as
    // "refs/notes/commits", is returned whole.
    for (const std::string_view prefix : {"refs/heads/", "refs/remotes/", "refs/tags/"}) {
        if (fullName.starts_with(prefix)) {
            return std::string(fullName.substr(prefix.size()));
        }
    }
    return std::string(fullName);
}

// The branch recorded in the operation context wins over the head name in the snapshot, and the
// fixed text is the last resort. Only the full reference is shortened; the head name is used as it
// comes. With "refs/heads/main" the title reads "Merge into main".
std::string mergeIntoTitle(const RepositoryOperationContext& context, const RepositorySnapshot& snapshot) {
    std::string name;
    if (context.branchReference) {
        name = isolatedNameText(shortReferenceName(context.branchReference->text()));
    } else if (snapshot.status.branch.headName) {
        name = isolatedNameText(*snapshot.status.branch.headName);
    } else {
        name = Text::currentBranch;
    }
    return "Merge into " + name;
}

// Takes the context alone, so without a branch reference the tooltip is the generic text, also
// where the title used the snapshot's head name. Otherwise it gives the full name that the title
// shortens.
std::string mergeIntoToolTip(const RepositoryOperationContext& context) {
    return context.branchReference ? visibleNameText(context.branchReference->text())
                                   : std::string(Text::currentBranch);
}

// A reference is preferred to an object id because it reads better; the id appears abbreviated.
// mergeFromToolTip() makes the same choices in the same order, and the two have to agree for title
// and tooltip to speak of the same thing.
std::string mergeFromTitle(const RepositoryOperationContext& context) {
    if (context.targetReference) {
        return "From " + isolatedNameText(shortReferenceName(context.targetReference->text()));
    }
    if (context.targetObjectID) {
        return "From " + context.targetObjectID->abbreviated();
    }
    return "From " + std::string(Text::incomingCommit);
}

// Same order of choice as mergeFromTitle(), but with the unshortened reference or the complete
// object id.
std::string mergeFromToolTip(const RepositoryOperationContext& context) {
    if (context.targetReference) {
        return visibleNameText(context.targetReference->text());
    }
    if (context.targetObjectID) {
        return context.targetObjectID->text().str();
    }
    return std::string(Text::incomingCommit);
}

// Unlike the merge titles, this keeps full reference names, giving for example "refs/heads/topic →
// refs/heads/main". renderWorkspace() uses the one string for both the eliding label and its
// tooltip, so a cut-off line can still be read in full.
std::string operationBranchLine(const RepositoryOperationContext& context,
                                const RepositorySnapshot& snapshot) {
    std::string branch;
    if (context.branchReference) {
        branch = visibleNameText(context.branchReference->text());
    } else if (snapshot.status.branch.headName) {
        branch = visibleNameText(*snapshot.status.branch.headName);
    } else {
        branch = Text::currentBranch;
    }
    std::string target;
    if (context.targetReference) {
        target = visibleNameText(context.targetReference->text());
    } else if (context.targetObjectID) {
        target = context.targetObjectID->abbreviated();
    } else {
        target = "target";
    }
    return branch + " \u2192 " + target;
}

// Both numbers are needed: step 2 of a total of 5 gives "2 of 5", while a step without a total
// gives nothing and the caller hides the label.
std::optional<std::string> operationStepText(const RepositoryOperationContext& context) {
    if (!context.step || !context.total) {
        return std::nullopt;
    }
    return std::to_string(*context.step) + " of " + std::to_string(*context.total);
}

// Meant for pasting elsewhere, so names and ids go in complete and without the display helpers the
// labels use. The six lines keep their order, and a missing value is written as "Unavailable"
// instead of dropping its line. The current HEAD comes from the snapshot, the rest from the
// context.
std::string exactOperationContext(const RepositoryOperationContext& context,
                                  const RepositorySnapshot& snapshot) {
    const auto value = [](const auto& optional) -> std::string {
        if (!optional) {
            return "Unavailable";
        }
        // The lambda is instantiated for object ids and for reference names, whose text() results
        // reach std::string in different ways. With if constexpr the branch for the other type is
        // discarded instead of having to compile.
        if constexpr (std::is_same_v<std::decay_t<decltype(*optional)>, GitObjectID>) {
            return optional->text().str();
        } else {
            return optional->text();
        }
    };
    return "Operation: " + std::string(operationKindDisplayName(context.kind)) + "\n" +
           "Branch: " + value(context.branchReference) + "\n" + "Target: " + value(context.targetReference) +
           "\n" + "Target OID: " + value(context.targetObjectID) + "\n" +
           "Original HEAD: " + value(context.originalHEAD) + "\n" +
           "Current HEAD: " + value(snapshot.status.branch.objectID);
}

// The first case that applies wins: a running action hides the conflict count, and conflicts hide
// the hint about an empty commit. One conflict reads "Resolve 1 conflict to continue", three read
// "Resolve 3 conflicts to continue".
std::string operationStatusText(RepositoryOperationKind kind, bool isPerforming, std::size_t conflictCount,
                                const std::optional<std::string>& diagnostic) {
    if (isPerforming) {
        return "Updating " + qtText(operationKindDisplayName(kind)).toLower().toStdString() + " state\u2026";
    }
    if (conflictCount > 0) {
        return "Resolve " + std::to_string(conflictCount) +
               (conflictCount == 1 ? " conflict" : " conflicts") + " to continue";
    }
    // The empty commit is recognised by the word "empty" in the diagnostic text, in either case.
    // No diagnostic, or one without that word, ends in the ready text.
    if (diagnostic && qtText(*diagnostic).contains(QStringLiteral("empty"), Qt::CaseInsensitive)) {
        return "The stopped commit is empty. Skip it to continue.";
    }
    return "Ready to continue.";
}

// ---- unsaved results menu ----

UnsavedResultsButton::UnsavedResultsButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("vandrel.operation.unsavedResults"));
    setAccessibleName(QStringLiteral("Unsaved conflict results"));
    // There is no default action: a press opens the menu directly, and the choices in it leave as
    // the openRequested and discardRequested signals.
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    captionStyle(this, false);
    setMenu(new QMenu(this));
}

// Room for the menu arrow, which the style draws over the text's end otherwise.
QSize UnsavedResultsButton::sizeHint() const {
    const QSize base = QToolButton::sizeHint();
    return {base.width() + style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this) + 4,
            base.height()};
}

void UnsavedResultsButton::setResults(const std::vector<RepositoryPath>& paths, bool isResolving) {
    // Every workspace render passes the results in again, so an unchanged list must not clear a
    // menu the user may have open. built_ lets the first call through even when its arguments
    // equal the initial members, as with an empty list, so that the text and the menu get built.
    if (built_ && paths == paths_ && isResolving == isResolving_) {
        return;
    }
    built_ = true;
    paths_ = paths;
    isResolving_ = isResolving;
    setText(QStringLiteral("Unsaved Results \u00B7 %1").arg(paths.size()));
    QMenu* items = menu();
    items->clear();
    // The submenu's widget outlives `clear`, which removes only its action.
    delete discardMenu_.data();
    for (const RepositoryPath& path : paths) {
        QAction* open = items->addAction(literalTitle(path.text()));
        // Each action carries its own copy of the path, as paths_ is overwritten by the next
        // change of the list.
        connect(open, &QAction::triggered, this, [this, path] { emit openRequested(path); });
    }
    items->addSeparator();
    QMenu* discard = items->addMenu(qtText(Text::discardSubmenu));
    discardMenu_ = discard;
    discard->setObjectName(QStringLiteral("vandrel.operation.unsavedResults.discard"));
    discard->setEnabled(!isResolving);
    // The entry in the parent menu is the submenu's menuAction(), so that is what has to be
    // disabled to keep the submenu from being opened while a conflict is being resolved.
    discard->menuAction()->setEnabled(!isResolving);
    for (const RepositoryPath& path : paths) {
        QAction* action = discard->addAction(literalTitle(path.text()));
        // A destructive item: the menu tints it like the other destructive choices of the window.
        action->setProperty("destructive", true);
        connect(action, &QAction::triggered, this, [this, path] { emit discardRequested(path); });
    }
}

// ---- context strip ----

namespace {

// The labels inside are named "label" and "value", the same in each item. setKind() and
// setIDItem() find them by these names and use the result without a null test, so the names have
// to stay as they are.
QWidget* objectIDItem(const char* name, const char* label, QWidget* parent) {
    auto* item = new QWidget(parent);
    item->setObjectName(QString::fromLatin1(name));
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    QLabel* title = plainLabel("label", item);
    title->setText(QString::fromLatin1(label));
    title->setForegroundRole(QPalette::PlaceholderText);
    QLabel* value = plainLabel("value", item);
    value->setFont(monospaced(value->font()));
    row->addWidget(title);
    row->addWidget(value);
    // Fixed at the natural size, which is the width fit() adds up when it decides what has room.
    item->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return item;
}

// The short id is shown and the complete one is in the tooltip. Without an id a dash appears,
// explained by the tooltip "Unavailable".
void setIDItem(QWidget* item, const std::optional<GitObjectID>& id) {
    auto* value = item->findChild<QLabel*>(QStringLiteral("value"));
    value->setText(id ? idText(id, true) : QStringLiteral("\u2014"));
    value->setToolTip(id ? idText(id, false) : qtText(Text::unavailable));
}

} // namespace

OperationContextStrip::OperationContextStrip(QWidget* parent)
    : QWidget(parent), current_(objectIDItem("vandrel.operation.context.current", "Current", this)),
      onto_(objectIDItem("vandrel.operation.context.onto", "Onto", this)),
      original_(objectIDItem("vandrel.operation.context.originalHEAD", "Original HEAD", this)),
      copy_(new QToolButton(this)) {
    setObjectName(QStringLiteral("vandrel.operation.contextStrip"));
    setFixedHeight(ActiveOperationWorkspace::stripHeight);
    captionStyle(this, false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    // The items give the strip no minimum width: when they do not fit, all but "Current" go.
    auto* ids = new QWidget(this);
    ids->setObjectName(QStringLiteral("vandrel.operation.context.items"));
    ids->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* idRow = new QHBoxLayout(ids);
    idRow->setContentsMargins(0, 0, 0, 0);
    idRow->setSpacing(10);
    for (QWidget* item : {current_, onto_, original_}) {
        // The items were created with the strip as parent in the initialiser list; they move under
        // the container, whose ignored width keeps them from widening the strip.
        item->setParent(ids);
        idRow->addWidget(item);
    }
    idRow->addStretch(1);
    row->addWidget(ids, 1);
    copy_->setObjectName(QStringLiteral("vandrel.operation.copyContext"));
    copy_->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView, nullptr, this));
    copy_->setText(qtText(Text::copyExact));
    copy_->setAccessibleName(qtText(Text::copyExact));
    copy_->setToolTip(qtText(Text::copyExactHelp));
    copy_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    copy_->setAutoRaise(true);
    copy_->setIconSize(QSize(14, 14));
    row->addWidget(copy_);
    connect(copy_, &QToolButton::clicked, this, &OperationContextStrip::copyRequested);
}

// Names what the target id means for the kind: the commit being picked or reverted, and otherwise
// what the work is placed onto. Leaving out a default case lets a compiler that checks enum
// switches point out a newly added kind.
std::string_view OperationContextStrip::targetLabel(RepositoryOperationKind kind) {
    switch (kind) {
    case RepositoryOperationKind::cherryPick:
        return "Cherry-picked Commit";
    case RepositoryOperationKind::revert:
        return "Reverted Commit";
    case RepositoryOperationKind::merge:
    case RepositoryOperationKind::rebase:
    case RepositoryOperationKind::bisectUnsupported:
        break;
    }
    return "Onto";
}

void OperationContextStrip::setKind(RepositoryOperationKind kind) {
    auto* label = onto_->findChild<QLabel*>(QStringLiteral("label"));
    const QString text = qtText(targetLabel(kind));
    // A different label changes the item's width, so the fit is worked out again, but only if the
    // text really changed.
    if (label->text() != text) {
        label->setText(text);
        fit();
    }
}

// The arguments go to the items by position. Ids and dashes differ in width, hence the fit once
// all three are set.
void OperationContextStrip::setIDs(const std::optional<GitObjectID>& current,
                                   const std::optional<GitObjectID>& onto,
                                   const std::optional<GitObjectID>& originalHEAD) {
    setIDItem(current_, current);
    setIDItem(onto_, onto);
    setIDItem(original_, originalHEAD);
    fit();
}

void OperationContextStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit();
}

void OperationContextStrip::fit() {
    // The three items at their natural size, 10 apart, beside the copy button and within the padding.
    const int items =
        current_->sizeHint().width() + onto_->sizeHint().width() + original_->sizeHint().width() + 20;
    // 24 is the padding on both sides and 10 the gap before the copy button; the 20 in items is
    // two gaps of 10. With items of 150, 140 and 180 they need 490. A strip 600 wide with a 24
    // wide button leaves 542 and shows all three; one 540 wide leaves 482 and keeps only
    // "Current".
    const int room = width() - 24 - 10 - copy_->sizeHint().width();
    const bool all = items <= room;
    // The second test brings the widgets in line when their hidden flag disagrees with the result
    // although showsAll_ does not. isHidden() reports the widget's own flag, so this also works
    // while the strip is not on screen. Without a change nothing is touched, and resizing does not
    // relayout needlessly.
    if (all != showsAll_ || onto_->isHidden() == all) {
        showsAll_ = all;
        onto_->setVisible(all);
        original_->setVisible(all);
    }
}

// ---- merge details popover ----

MergeDetailsPopover::MergeDetailsPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("vandrel.operation.mergeDetails"));
    // A dialog on the accessibility bus, listed under the header whose Details opened it while shown.
    setAccessibleName(QStringLiteral("Merge Details"));
    setAccessibleRole(this, QAccessible::Dialog);
    // Called with the parent widget rather than the popover itself, as it is the header that lists
    // the popup.
    listPopupsOnTheBus(parent);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    QLabel* title = plainLabel("vandrel.operation.mergeDetails.title", this);
    title->setText(QStringLiteral("Merge Details"));
    title->setFont(scaled(QApplication::font(), 13, QFont::Bold));
    column->addWidget(title);
    auto* scroll = new QScrollArea(this);
    // A Tab stop of its own, which scrolls the facts by the keys: read by the popover's title.
    scroll->setAccessibleName(title->text());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Long reference names wrap, so the facts can grow tall; past this height they scroll and the
    // popover stays compact.
    scroll->setMaximumHeight(280);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(scroll);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(10);
    // The order here decides the index in values_, which setFacts() addresses as 0 to 4. A fact
    // added or moved here has to be added or moved there too.
    constexpr std::array<std::pair<const char*, const char*>, 5> facts{
        {{"Into", "vandrel.operation.mergeDetails.into"},
         {"From", "vandrel.operation.mergeDetails.from"},
         {"Incoming commit", "vandrel.operation.mergeDetails.incoming"},
         {"Original HEAD", "vandrel.operation.mergeDetails.originalHEAD"},
         {"Current HEAD", "vandrel.operation.mergeDetails.currentHEAD"}}};
    for (const auto& [label, name] : facts) {
        auto* fact = new QVBoxLayout();
        fact->setSpacing(3);
        QLabel* heading = plainLabel("", rows);
        heading->setText(QString::fromLatin1(label));
        heading->setFont(scaled(QApplication::font(), 11, QFont::DemiBold));
        heading->setForegroundRole(QPalette::PlaceholderText);
        QLabel* value = plainLabel(name, rows);
        value->setFont(monospaced(scaled(QApplication::font(), 11)));
        value->setWordWrap(true);
        // Lets the user select and copy a single value by mouse or keyboard, next to the button
        // that copies the whole context.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        fact->addWidget(heading);
        fact->addWidget(value);
        rowsLayout->addLayout(fact);
        values_.push_back(value);
    }
    rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    column->addWidget(scroll);
    auto* copy = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView, nullptr, this),
                                 qtText(Text::copyExact), this);
    copy->setObjectName(QStringLiteral("vandrel.operation.mergeDetails.copy"));
    copy->setAutoDefault(false);
    column->addWidget(copy, 0, Qt::AlignLeft);
    connect(copy, &QPushButton::clicked, this, &MergeDetailsPopover::copyRequested);
}

void MergeDetailsPopover::setFacts(const RepositoryOperationContext& context,
                                   const RepositorySnapshot& snapshot) {
    // Absent values read "Unavailable". Object ids are given in full here, unlike in the context
    // strip, and reference names keep their prefix.
    const auto reference = [](const std::optional<GitReferenceName>& name) {
        return name ? qtText(name->text()) : qtText(Text::unavailable);
    };
    const auto object = [](const std::optional<GitObjectID>& id) {
        return id ? idText(id, false) : qtText(Text::unavailable);
    };
    values_[0]->setText(reference(context.branchReference));
    values_[1]->setText(reference(context.targetReference));
    values_[2]->setText(object(context.targetObjectID));
    values_[3]->setText(object(context.originalHEAD));
    values_[4]->setText(object(snapshot.status.branch.objectID));
}

// Relies on the constructor having filled values_, as front() needs an element. It is called after
// show(), so that the focus goes into a popup already on screen.
void MergeDetailsPopover::focusFirstValue() {
    values_.front()->setFocus(Qt::PopupFocusReason);
}

// Sent from the hide event, so it covers a click outside as well as the workspace hiding the
// popover itself. The workspace clears showsExactContext_ on it.
void MergeDetailsPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit dismissed();
}

// ---- workspace ----

ActiveOperationWorkspace::ActiveOperationWorkspace(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QStackedWidget(parent), store_(std::move(store)) {
    setObjectName(QStringLiteral("vandrel.operation.workspace"));
    // All pages exist before the signals are connected and before the first render, because
    // render() uses their widgets without testing for them.
    contentPage_ = buildContentPage();
    handoffPage_ = buildPlaceholder("vandrel.operation.handoff", qtText(Text::handoffTitle),
                                    qtText(Text::handoffCaption));
    startingPage_ = buildPlaceholder("vandrel.operation.starting", qtText(Text::startingTitle),
                                     qtText(Text::startingCaption));
    startingPage_->setAccessibleName(QStringLiteral("Starting rebase"));
    retainedPage_ = buildRetainedPage();
    emptyPage_ = buildEmptyPage();
    for (QWidget* page : {contentPage_, handoffPage_, startingPage_, retainedPage_, emptyPage_}) {
        addWidget(page);
    }

    // Takes the store's present request as already served. Otherwise a request made before this
    // workspace existed would pull the focus in its first render.
    servedFileFocusRequest_ = store_->conflictFileFocusRequest();
    for (const auto signal : {&RepositoryStore::snapshotChanged, &RepositoryStore::selectionChanged,
                              &RepositoryStore::activityChanged}) {
        connect(store_.get(), signal, this, &ActiveOperationWorkspace::scheduleRender);
    }
    connect(&store_->operationPresentation(), &RepositoryOperationPresentation::changed, this,
            &ActiveOperationWorkspace::scheduleRender);
    // The merge and rebase stores may be absent; the workspace then works from the other signals
    // alone.
    if (RepositoryMergeStore* merge = store_->merge()) {
        connect(merge, &RepositoryMergeStore::changed, this, &ActiveOperationWorkspace::scheduleRender);
    }
    if (RepositoryRebaseStore* rebase = store_->rebase()) {
        connect(rebase, &RepositoryRebaseStore::changed, this, &ActiveOperationWorkspace::scheduleRender);
    }
    // The first render is made directly, so the right page is current as soon as the constructor
    // returns and not one turn of the event loop later.
    render();
}

ActiveOperationWorkspace::~ActiveOperationWorkspace() {
    // The popover is a child of the merge header and would go with it. Deleting it here takes it
    // down while the members its dismissed() handler writes still exist.
    if (mergeDetails_) {
        delete mergeDetails_.data();
    }
}

// The first match wins. A live operation context outranks everything, including unsaved results,
// which the workspace page offers in its own header. Preparing the handoff comes before a running
// action, so it shows when both hold. Retained results matter only once no operation is present,
// being prepared or running.
ActiveOperationWorkspace::State ActiveOperationWorkspace::chooseState(const RepositoryStore& store) {
    if (store.snapshot().operationContext) {
        return State::workspace;
    }
    if (store.isPreparingOperationWorkspace()) {
        return State::mergeHandoff;
    }
    if (store.operationPresentation().isPerforming()) {
        return State::rebaseStarting;
    }
    if (store.hasUnsavedConflictResult() || !store.conflictDrafts().entries.empty()) {
        return State::retainedResults;
    }
    return State::noOperation;
}

QWidget* ActiveOperationWorkspace::buildPlaceholder(const char* name, const QString& title,
                                                    const QString& text) {
    auto* page = new QWidget(this);
    page->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    auto* indicator = new QProgressBar(page);
    // An empty range from 0 to 0 makes QProgressBar show a busy animation instead of a percentage.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(64, 6);
    column->addWidget(indicator, 0, Qt::AlignHCenter);
    QLabel* heading = plainLabel("vandrel.operation.placeholder.title", page);
    heading->setText(title);
    heading->setFont(scaled(QApplication::font(), 12, QFont::Medium));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    QLabel* detail = plainLabel("vandrel.operation.placeholder.caption", page);
    detail->setText(text);
    captionStyle(detail);
    column->addWidget(detail, 0, Qt::AlignHCenter);
    column->addStretch(1);
    page->setAccessibleName(title);
    return page;
}

QWidget* ActiveOperationWorkspace::buildEmptyPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("vandrel.operation.empty"));
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    auto* symbol = new QLabel(page);
    symbol->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton, nullptr, page).pixmap(32, 32));
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* heading = plainLabel("vandrel.operation.empty.title", page);
    heading->setText(qtText(Text::noOperation));
    heading->setFont(scaled(QApplication::font(), 15, QFont::DemiBold));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

QWidget* ActiveOperationWorkspace::buildRetainedPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("vandrel.operation.retained"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(page);
    // render() looks this header up by its name and fills it without a null test, so the two names
    // have to match.
    header->setObjectName(QStringLiteral("vandrel.operation.retained.header"));
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(12, 12, 12, 12);
    lines->setSpacing(5);
    QLabel* heading = plainLabel("vandrel.operation.retained.title", header);
    heading->setText(qtText(Text::unsavedResults));
    heading->setFont(scaled(QApplication::font(), 13, QFont::Bold));
    QLabel* explanation = plainLabel("vandrel.operation.retained.caption", header);
    explanation->setText(qtText(Text::retainedCaption));
    explanation->setWordWrap(true);
    captionStyle(explanation);
    lines->addWidget(heading);
    lines->addWidget(explanation);
    column->addWidget(header);
    column->addWidget(new Divider(0.35, page));
    // The member has a more general type, because the list class is local to this file's unnamed
    // namespace. renderRetained() casts back on the strength of this line.
    retainedList_ = new RetainedResultsList(*this, store_, page);
    column->addWidget(retainedList_, 1);
    return page;
}

QWidget* ActiveOperationWorkspace::buildContentPage() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("vandrel.operation.content"));
    // The order of adding is the order on screen. Both the merge widgets and those for the other
    // kinds are built here once, and renderWorkspace() shows one set and hides the other.
    contentLayout_ = new QVBoxLayout(page);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);

    // 1 (merge): "Merge into", "From", Details and the unsaved results.
    mergeHeader_ = new QWidget(page);
    mergeHeader_->setObjectName(QStringLiteral("vandrel.operation.mergeHeader"));
    mergeHeader_->setFixedHeight(mergeHeaderHeight);
    {
        auto* rows = new QVBoxLayout(mergeHeader_);
        rows->setContentsMargins(12, 0, 12, 0);
        rows->setSpacing(5);
        rows->addStretch(1);
        auto* into = new QHBoxLayout();
        into->setSpacing(8);
        mergeInto_ = new ElidingLabel(mergeHeader_);
        mergeInto_->setObjectName(QStringLiteral("vandrel.operation.mergeInto"));
        mergeInto_->setFont(scaled(QApplication::font(), 12, QFont::DemiBold));
        into->addWidget(mergeInto_, 1);
        detailsButton_ = new QPushButton(QStringLiteral("Details"), mergeHeader_);
        detailsButton_->setObjectName(QStringLiteral("vandrel.operation.details"));
        detailsButton_->setFlat(true);
        detailsButton_->setAutoDefault(false);
        detailsButton_->setCursor(Qt::PointingHandCursor);
        detailsButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        captionStyle(detailsButton_, false);
        detailsButton_->setForegroundRole(QPalette::Link);
        into->addWidget(detailsButton_);
        rows->addLayout(into);
        auto* from = new QHBoxLayout();
        from->setSpacing(8);
        mergeFrom_ = new ElidingLabel(mergeHeader_);
        mergeFrom_->setObjectName(QStringLiteral("vandrel.operation.mergeFrom"));
        captionStyle(mergeFrom_);
        from->addWidget(mergeFrom_, 1);
        mergeUnsaved_ = new UnsavedResultsButton(mergeHeader_);
        from->addWidget(mergeUnsaved_);
        rows->addLayout(from);
        rows->addStretch(1);
        connect(detailsButton_, &QPushButton::clicked, this, &ActiveOperationWorkspace::showMergeDetails);
    }
    contentLayout_->addWidget(mergeHeader_);

    // 1-3 (other kinds): the header band, its divider and the context strip.
    header_ = new QWidget(page);
    header_->setObjectName(QStringLiteral("vandrel.operation.header"));
    header_->setFixedHeight(headerHeight);
    {
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(12, 0, 12, 0);
        row->setSpacing(12);
        auto* accent = new QWidget(header_);
        accent->setObjectName(QStringLiteral("vandrel.operation.accent"));
        accent->setFixedWidth(2);
        accent->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        row->addWidget(accent);
        auto* block = new QVBoxLayout();
        block->setSpacing(2);
        auto* titleRow = new QHBoxLayout();
        titleRow->setSpacing(8);
        title_ = plainLabel("vandrel.operation.title", header_);
        title_->setFont(scaled(QApplication::font(), 13, QFont::Bold));
        titleRow->addWidget(title_);
        titleRow->addStretch(1);
        unsaved_ = new UnsavedResultsButton(header_);
        titleRow->addWidget(unsaved_);
        block->addLayout(titleRow);
        branchLine_ = new ElidingLabel(header_);
        branchLine_->setObjectName(QStringLiteral("vandrel.operation.branchLine"));
        branchLine_->setFont(monospaced(scaled(QApplication::font(), 11)));
        branchLine_->setForegroundRole(QPalette::PlaceholderText);
        block->addWidget(branchLine_);
        row->addLayout(block, 1);
        step_ = plainLabel("vandrel.operation.step", header_);
        step_->setFont(monospaced(scaled(QApplication::font(), 12, QFont::Medium)));
        row->addWidget(step_);
    }
    contentLayout_->addWidget(header_);
    headerDivider_ = new Divider(0.4, page);
    contentLayout_->addWidget(headerDivider_);
    strip_ = new OperationContextStrip(page);
    contentLayout_->addWidget(strip_);
    connect(strip_, &OperationContextStrip::copyRequested, this, &ActiveOperationWorkspace::copyExactContext);

    // 4-5: the file list under its divider.
    contentLayout_->addWidget(new Divider(0.35, page));
    fileList_ = new OperationFileList(page);
    contentLayout_->addWidget(fileList_, 1);

    // 6 (merge): the merge details are placed here once a merge shows.
    mergeDetailsDivider_ = new Divider(0.35, page);
    contentLayout_->addWidget(mergeDetailsDivider_);

    // 7-8: the controls panel, or the merge footer after it.
    contentLayout_->addWidget(new Divider(0.4, page));
    controls_ = new QWidget(page);
    controls_->setObjectName(QStringLiteral("vandrel.operation.controls"));
    controls_->setFixedHeight(controlsHeight);
    {
        auto* column = new QVBoxLayout(controls_);
        column->setContentsMargins(12, 8, 12, 8);
        column->setSpacing(6);
        auto* statusRow = new QHBoxLayout();
        statusRow->setSpacing(6);
        activity_ = new QProgressBar(controls_);
        activity_->setObjectName(QStringLiteral("vandrel.operation.activity"));
        activity_->setRange(0, 0);
        activity_->setTextVisible(false);
        activity_->setFixedSize(14, 14);
        // Keeps the indicator's place reserved while it is hidden, so the status text does not
        // jump sideways whenever an action starts or ends.
        QSizePolicy keeps = activity_->sizePolicy();
        keeps.setRetainSizeWhenHidden(true);
        activity_->setSizePolicy(keeps);
        statusRow->addWidget(activity_);
        status_ = plainLabel("vandrel.operation.status", controls_);
        status_->setWordWrap(true);
        captionStyle(status_);
        statusRow->addWidget(status_, 1);
        column->addLayout(statusRow);
        auto* secondary = new QHBoxLayout();
        abort_ = new QPushButton(QStringLiteral("Abort\u2026"), controls_);
        abort_->setObjectName(QStringLiteral("vandrel.operation.abort"));
        skip_ = new QPushButton(QStringLiteral("Skip Commit\u2026"), controls_);
        skip_->setObjectName(QStringLiteral("vandrel.operation.skip"));
        secondary->addWidget(abort_);
        secondary->addWidget(skip_);
        secondary->addStretch(1);
        column->addLayout(secondary);
        auto* continuing = new QHBoxLayout();
        continuing->addStretch(1);
        continue_ = new QPushButton(controls_);
        continue_->setObjectName(QStringLiteral("vandrel.operation.continue"));
        continuing->addWidget(continue_);
        column->addLayout(continuing);
        // Without this, a push button in a dialog could take over the Enter key.
        for (QPushButton* button : {abort_, skip_, continue_}) {
            button->setAutoDefault(false);
        }
        connect(abort_, &QPushButton::clicked, this, [this] { store_->requestAbortActiveOperation(); });
        connect(skip_, &QPushButton::clicked, this, [this] {
            // Skipping is not carried out here: the click only asks for the confirmation to be
            // presented, and not a second time while it already is.
            if (!store_->subStores().operations->isSkipConfirmationPresented()) {
                store_->subStores().operations->setSkipConfirmationPresented(true);
            }
        });
        connect(continue_, &QPushButton::clicked, this, [this] { store_->continueActiveOperation(); });
    }
    contentLayout_->addWidget(controls_);

    // Both menus lead to the same two slots. Their headers are shown in turn, one for merges and
    // one for the other kinds, so the user sees one of them at a time.
    for (UnsavedResultsButton* button : {mergeUnsaved_, unsaved_}) {
        connect(button, &UnsavedResultsButton::openRequested, this,
                &ActiveOperationWorkspace::openUnsavedResult);
        connect(button, &UnsavedResultsButton::discardRequested, this,
                &ActiveOperationWorkspace::requestDiscard);
    }
    return page;
}

void ActiveOperationWorkspace::showEvent(QShowEvent* event) {
    QStackedWidget::showEvent(event);
    // The window's theme is found once the workspace is in it; its density reaches the file list.
    VandrelTheme* theme = VandrelTheme::of(this);
    // Showing the workspace again in the same window changes nothing here. After a move to a
    // window with another theme, the old connection is dropped first, so changes to the former
    // theme no longer cause renders. With no theme found, there is nothing to connect, but the
    // render is still queued.
    if (theme != theme_) {
        if (theme_) {
            theme_->disconnect(this);
        }
        theme_ = theme;
        if (theme_) {
            connect(theme_, &VandrelTheme::changed, this, &ActiveOperationWorkspace::scheduleRender);
        }
        scheduleRender();
    }
}

// Merges a burst of signals into one pass: if snapshot, selection and activity change in the same
// turn, the first call queues a render and the other two return at the flag. Since this object is
// the context of the queued call, it is dropped if the workspace is destroyed first.
void ActiveOperationWorkspace::scheduleRender() {
    if (renderQueued_) {
        return;
    }
    renderQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before rendering, so that a signal raised during render() queues another
            // pass instead of being swallowed.
            renderQueued_ = false;
            render();
        },
        Qt::QueuedConnection);
}

void ActiveOperationWorkspace::render() {
    state_ = chooseState(*store_);
    const QColor surface = surfaceColour(palette());
    const QColor bar = palette().color(QPalette::Window);
    switch (state_) {
    case State::workspace:
        fillBackground(contentPage_, surface);
        // The context may be dereferenced because chooseState() returns State::workspace only when
        // the snapshot has one. As in the retained case, the page is filled before it becomes
        // current, so old content does not flash up.
        renderWorkspace(*store_->snapshot().operationContext);
        setCurrentWidget(contentPage_);
        break;
    case State::mergeHandoff:
        setCurrentWidget(handoffPage_);
        break;
    case State::rebaseStarting:
        setCurrentWidget(startingPage_);
        break;
    case State::retainedResults:
        fillBackground(retainedPage_, surface);
        fillBackground(
            retainedPage_->findChild<QWidget*>(QStringLiteral("vandrel.operation.retained.header")), bar);
        renderRetained();
        setCurrentWidget(retainedPage_);
        break;
    case State::noOperation:
        setCurrentWidget(emptyPage_);
        break;
    }
    // The popover is a window of its own and does not vanish with the page below it. Hiding it
    // emits dismissed(), which also resets showsExactContext_.
    if (state_ != State::workspace && mergeDetails_ && mergeDetails_->isVisible()) {
        mergeDetails_->hide();
    }
    // The workspace and retained pages both still offer the unsaved results, so an open question
    // stays valid across a change between those two.
    if (state_ != State::retainedResults && state_ != State::workspace && discardConfirmation_) {
        // The result whose discard was asked for is no longer listed anywhere.
        discardConfirmation_->reject();
    }
}

void ActiveOperationWorkspace::renderWorkspace(const RepositoryOperationContext& context) {
    const RepositorySnapshot& snapshot = store_->snapshot();
    const bool isMerge = context.kind == RepositoryOperationKind::merge;
    const QColor bar = palette().color(QPalette::Window);
    const std::vector<RepositoryPath> unsavedPaths = store_->unsavedConflictResultPaths();
    const bool isResolving = store_->isResolvingConflict();
    const OperationWorkspaceFiles files(snapshot.status);

    mergeHeader_->setVisible(isMerge);
    header_->setVisible(!isMerge);
    headerDivider_->setVisible(!isMerge);
    strip_->setVisible(!isMerge);
    controls_->setVisible(!isMerge);
    mergeDetailsDivider_->setVisible(isMerge);

    RepositoryMergeStore* merge = store_->merge();
    if (isMerge) {
        fillBackground(mergeHeader_, bar);
        mergeInto_->setText(qtText(mergeIntoTitle(context, snapshot)));
        mergeInto_->setToolTip(plainToolTip(mergeIntoToolTip(context)));
        mergeFrom_->setText(qtText(mergeFromTitle(context)));
        mergeFrom_->setToolTip(plainToolTip(mergeFromToolTip(context)));
        mergeUnsaved_->setVisible(!unsavedPaths.empty());
        mergeUnsaved_->setResults(unsavedPaths, isResolving);
        if (merge != nullptr) {
            // Created at the first merge that has a merge store, then kept: later passes only hand
            // over the new context, so the widgets keep their own state. Without a merge store the
            // header is still filled, and the details and footer are not created.
            if (!mergeWorkspaceDetails_) {
                // After the divider of region 6, before the divider of region 7.
                mergeWorkspaceDetails_ = new MergeWorkspaceDetails(*merge, context, contentPage_);
                // Located by the divider's index and not a fixed number, so it stays right if
                // widgets are added above. The footer can go to the end, after the controls panel,
                // because that panel is hidden for merges.
                contentLayout_->insertWidget(contentLayout_->indexOf(mergeDetailsDivider_) + 1,
                                             mergeWorkspaceDetails_);
                mergeFooter_ = new MergeOperationFooter(*merge, contentPage_);
                contentLayout_->addWidget(mergeFooter_);
            } else {
                mergeWorkspaceDetails_->setContext(context);
            }
        }
        // An open popover follows the store. A hidden one is skipped, since showMergeDetails()
        // fills it again before showing it.
        if (mergeDetails_ && mergeDetails_->isVisible()) {
            mergeDetails_->setFacts(context, snapshot);
        }
    } else {
        fillBackground(header_, bar);
        fillBackground(strip_, surfaceColour(palette()));
        if (auto* accent = header_->findChild<QWidget*>(QStringLiteral("vandrel.operation.accent"))) {
            fillBackground(accent, VandrelDesign::resolvedColor("VandrelAccent",
                                                                VandrelAppearance::fromPalette(palette()),
                                                                palette().color(QPalette::Highlight)));
        }
        title_->setText(qtText(operationKindDisplayName(context.kind)) + QStringLiteral(" in Progress"));
        unsaved_->setVisible(!unsavedPaths.empty());
        unsaved_->setResults(unsavedPaths, isResolving);
        const QString line = qtText(operationBranchLine(context, snapshot));
        branchLine_->setText(line);
        branchLine_->setToolTip(plainToolTip(line));
        const std::optional<std::string> step = operationStepText(context);
        step_->setVisible(step.has_value());
        step_->setText(step ? qtText(*step) : QString());
        strip_->setKind(context.kind);
        // Order matters: present HEAD, then the target, then the HEAD from before the operation.
        // All three are ids, so a mix-up would compile.
        strip_->setIDs(snapshot.status.branch.objectID, context.targetObjectID, context.originalHEAD);
        fillBackground(controls_, bar);
        renderControls(context, files.conflicts.size());
    }
    // These outlive the merge that created them, so they have to be hidden when a later operation
    // is of another kind.
    if (mergeWorkspaceDetails_) {
        mergeWorkspaceDetails_->setVisible(isMerge);
    }
    if (mergeFooter_) {
        mergeFooter_->setVisible(isMerge);
    }
    updateFileList();
    // A request counts as new when its value differs from the one served last, so it is handled
    // once however many renders follow. It is marked served even while the workspace is not
    // visible; showing it later does not then grab the focus.
    if (store_->conflictFileFocusRequest() != servedFileFocusRequest_) {
        servedFileFocusRequest_ = store_->conflictFileFocusRequest();
        if (isVisible()) {
            focusAfterSavedResolution(isMerge);
        }
    } else {
        focusFooterWhenReady(isMerge);
    }
}

void ActiveOperationWorkspace::focusAfterSavedResolution(bool isMerge) {
    const std::optional<ChangeSelection>& selected = store_->selectedChange();
    // The store moves on to an unstaged (still conflicted) file while one is left.
    fileList_->setFocus(Qt::OtherFocusReason);
    // A staged selection therefore means that no conflicted file was left to move to, and the next
    // sensible stop is the footer's action. In the other case the focus remains in the file list.
    // The list was focused first because focusFooterWhenReady() gives up when it finds the focus
    // elsewhere.
    footerFocusPending_ = selected && selected->staged;
    focusFooterWhenReady(isMerge);
}

void ActiveOperationWorkspace::focusFooterWhenReady(bool isMerge) {
    if (!footerFocusPending_) {
        return;
    }
    // The action is enabled once the store has taken in the last resolution; until then the file
    // list keeps the keyboard, and a user who moved it elsewhere keeps it there.
    if (!fileList_->hasFocus()) {
        footerFocusPending_ = false;
        return;
    }
    // The continue button belongs to the workspace, but the merge one lives inside the footer and
    // is looked up by name. If there is no footer or no such button, the request stays pending and
    // is tried again with the next render.
    QPushButton* action =
        isMerge
            ? (mergeFooter_ ? mergeFooter_->findChild<QPushButton*>(QStringLiteral("vandrel.merge.complete"))
                            : nullptr)
            : continue_;
    // A disabled or hidden button leaves footerFocusPending_ set for a later render. Once the
    // focus has moved, the flag is cleared, so later renders do not pull it back.
    if (action != nullptr && action->isVisible() && action->isEnabled()) {
        footerFocusPending_ = false;
        action->setFocus(Qt::OtherFocusReason);
    }
}

void ActiveOperationWorkspace::renderControls(const RepositoryOperationContext& context,
                                              std::size_t conflictCount) {
    const RepositoryOperationPresentation& presentation = store_->operationPresentation();
    const bool performing = presentation.isPerforming();
    const QString name = qtText(operationKindDisplayName(context.kind));
    activity_->setVisible(performing);
    const QString text =
        qtText(operationStatusText(context.kind, performing, conflictCount, presentation.diagnostic()));
    status_->setText(text);
    // The tooltip carries the full diagnostic when there is one, since the status line only
    // condenses it; otherwise it repeats the status text.
    status_->setToolTip(plainToolTip(presentation.diagnostic() ? qtText(*presentation.diagnostic()) : text));
    // A conflict resolved and staged (the resolver's Save & Stage) is told as the status then reads.
    if (!performing) {
        // Going from 3 conflicts to 2 is announced, a rise or an equal count is not, and the first
        // count has nothing to compare with. While an action is running the count is neither
        // compared nor stored, so the next idle render is measured against the last idle one.
        if (countedConflicts_ && conflictCount < *countedConflicts_) {
            tellReceipt(status_, false);
        }
        countedConflicts_ = conflictCount;
    }
    abort_->setAccessibleName(QStringLiteral("Abort ") + name);
    // The store alone decides what is permitted; the buttons mirror its answers as of this render.
    abort_->setEnabled(store_->canAbortActiveOperation());
    skip_->setEnabled(store_->canSkipActiveOperation());
    skip_->setToolTip(context.kind == RepositoryOperationKind::rebase
                          ? QStringLiteral("Skip the stopped commit")
                          : QStringLiteral("Only rebase supports skipping"));
    continue_->setText(literalTitle(QStringLiteral("Continue ") + name));
    continue_->setEnabled(store_->canContinueActiveOperation());
    continue_->setToolTip(conflictCount == 0 ? QStringLiteral("Continue the active Git operation")
                                             : QStringLiteral("Resolve all conflicts before continuing"));
    // A theme is found once the workspace sits in a window, so this is tried at each render until
    // it succeeds. The property then keeps the styling from being applied a second time.
    // setDefault(false) follows the styling in order to have the last word.
    if (!continue_->property("vandrel.primaryStyled").toBool()) {
        if (VandrelTheme* theme = VandrelTheme::of(this)) {
            primaryActionButtonStyle(continue_, theme);
            continue_->setDefault(false);
            continue_->setProperty("vandrel.primaryStyled", true);
        }
    }
}

// Hands the list one complete set of inputs at a time, so that files, selection, density and
// permissions all come from the same state of the store.
void ActiveOperationWorkspace::updateFileList() {
    const RepositorySnapshot& snapshot = store_->snapshot();
    OperationFileList::Inputs inputs;
    inputs.files = OperationWorkspaceFiles(snapshot.status);
    inputs.repositoryRoot = snapshot.repositoryURL.path();
    inputs.selected = store_->selectedChange();
    VandrelTheme* theme = VandrelTheme::of(this);
    inputs.density = theme != nullptr ? theme->density() : VandrelDensity::comfortable;
    inputs.canStage = store_->canChangeStagingInOperation();
    // The list keeps these callbacks, and a shared pointer in them would keep the store alive
    // along with it. Each callback locks the weak pointer and does nothing if the store is gone.
    const std::weak_ptr<RepositoryStore> weak = store_;
    inputs.select = [weak](const ChangeSelection& selection) {
        if (const auto store = weak.lock()) {
            store->selectChange(selection);
        }
    };
    inputs.noteSelectionIntent = [weak] {
        if (const auto store = weak.lock()) {
            store->bumpFileSelectionRevision();
        }
    };
    inputs.toggleStaging = [weak](const ChangeSelection& selection) {
        const auto store = weak.lock();
        // The store toggles its own current selection, not the one passed in. If the selection has
        // moved on since the row was used, staging would hit another file, so the call is dropped.
        // The permission is asked again because inputs.canStage dates from the last render.
        if (!store || !store->selectedChange() || *store->selectedChange() != selection ||
            !store->canChangeStagingInOperation()) {
            return;
        }
        store->toggleStagingOfSelection();
    };
    inputs.focusResult = [weak] {
        if (const auto store = weak.lock()) {
            store->requestConflictEditorFocus();
        }
    };
    fileList_->setInputs(std::move(inputs));
}

void ActiveOperationWorkspace::renderRetained() {
    // The static cast holds because buildRetainedPage() is where retainedList_ is assigned, and it
    // puts in a RetainedResultsList.
    static_cast<RetainedResultsList*>(retainedList_)
        ->resultsModel()
        ->setPaths(store_->unsavedConflictResultPaths(), store_->isResolvingConflict());
}

void ActiveOperationWorkspace::showMergeDetails() {
    // The operation may have ended between the last render and the click; there is nothing to show
    // then.
    const std::optional<RepositoryOperationContext>& context = store_->snapshot().operationContext;
    if (!context) {
        return;
    }
    // Made at first use and kept for the next time, so the signals are connected once.
    if (!mergeDetails_) {
        mergeDetails_ = new MergeDetailsPopover(mergeHeader_);
        connect(mergeDetails_, &MergeDetailsPopover::copyRequested, this,
                &ActiveOperationWorkspace::copyExactContext);
        connect(mergeDetails_, &MergeDetailsPopover::dismissed, this, [this] { showsExactContext_ = false; });
    }
    showsExactContext_ = true;
    // The texts go in before adjustSize(), because the wrapped lines decide the height.
    mergeDetails_->setFacts(*context, store_->snapshot());
    mergeDetails_->adjustSize();
    // Lines up the right edges of the popover and the Details button, 4 pixels below it. For a
    // button 60 wide and a popover 300 wide the offset would be 60 - 300 = -240, so it opens
    // towards the left.
    QPoint at = detailsButton_->mapToGlobal(
        QPoint(detailsButton_->width() - MergeDetailsPopover::popoverWidth, detailsButton_->height() + 4));
    if (const QScreen* screen = detailsButton_->screen()) {
        const QRect room = screen->availableGeometry();
        // Moves the popover sideways to stay on the screen. std::clamp() requires an upper bound
        // no smaller than the lower one; the inner max() ensures that on a screen narrower than
        // the popover, which then starts at the left edge.
        at.setX(std::clamp(at.x(), room.left(),
                           std::max(room.left(), room.right() - MergeDetailsPopover::popoverWidth)));
    }
    mergeDetails_->move(at);
    mergeDetails_->show();
    mergeDetails_->focusFirstValue();
}

// Serves both the strip's button and the popover's. The text is composed from the store at the
// moment of the click, and if the operation has ended the clipboard keeps what it had.
void ActiveOperationWorkspace::copyExactContext() {
    const std::optional<RepositoryOperationContext>& context = store_->snapshot().operationContext;
    if (!context) {
        return;
    }
    QGuiApplication::clipboard()->setText(qtText(exactOperationContext(*context, store_->snapshot())));
}

void ActiveOperationWorkspace::openUnsavedResult(const RepositoryPath& path) {
    store_->showConflictDraft(path);
}

// Asks only; the result is removed in confirmDiscard(). While a conflict is being resolved the
// request is ignored. A new request replaces both the remembered path and a question still open
// for another file.
void ActiveOperationWorkspace::requestDiscard(const RepositoryPath& path) {
    if (store_->isResolvingConflict()) {
        return;
    }
    draftToDiscard_ = path;
    presentDiscardConfirmation();
}

void ActiveOperationWorkspace::presentDiscardConfirmation() {
    if (discardConfirmation_) {
        // Has to come before close(): the old box's finished handler would otherwise clear
        // draftToDiscard_, which requestDiscard() has just set for the new question.
        discardConfirmation_->disconnect(this);
        discardConfirmation_->close();
        discardConfirmation_->deleteLater();
    }
    // A copy for the click handler, so that the file discarded is the one named in this box, even
    // if the member changes while it is open.
    const std::optional<RepositoryPath> path = draftToDiscard_;
    auto* box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("vandrel.operation.discardConfirmation"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(qtText(Text::discardTitle));
    setPlainMessageTexts(
        *box, qtText(Text::discardTitle),
        qtText(std::string(Text::discardMessage) + "\n\n" + (path ? path->text() : std::string())));
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("vandrel.operation.discardConfirmation.cancel"));
    QPushButton* discard = box->addButton(qtText(Text::discardResult), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("vandrel.operation.discardConfirmation.discard"));
    // Enter and Escape both lead to Cancel, so losing the edits takes a deliberate choice of the
    // other button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this, [this, box, discard, path](QAbstractButton* button) {
        if (button == discard) {
            confirmDiscard(path);
        }
        // QMessageBox emits buttonClicked before finished, so with the connections cut here the
        // finished handler does not run for a clicked button. The reset below does its work
        // instead.
        box->disconnect(this);
        draftToDiscard_.reset();
    });
    // Covers an end without a click, such as the reject() in render() once the result is no longer
    // listed.
    connect(box, &QDialog::finished, this, [this] { draftToDiscard_.reset(); });
    discardConfirmation_ = box;
    // Returns at once instead of running an event loop of its own; the answer arrives through the
    // two handlers above.
    box->open();
}

void ActiveOperationWorkspace::confirmDiscard(const std::optional<RepositoryPath>& path) {
    // Without a path nothing is discarded, but the request is still cleared.
    if (path) {
        store_->discardConflictDraftForPath(*path);
    }
    draftToDiscard_.reset();
    // Queues a render in any case, so the lists are compared with the store again and do not
    // depend on a signal from it.
    scheduleRender();
}

void registerOperationWorkspaceViews(RepositoryWorkspaceViews& views) {
    // Fills the slot for the operation section with a factory. The workspace shares ownership of
    // the store it is given, while the workspace itself belongs to the parent widget in the usual
    // Qt way.
    views.sections[RepositorySection::operation] = [](const std::shared_ptr<RepositoryStore>& store,
                                                      QWidget* parent) -> QWidget* {
        return new ActiveOperationWorkspace(store, parent);
    };
}

} // namespace vandrel

#include "moc_ActiveOperationWorkspace.cpp"
