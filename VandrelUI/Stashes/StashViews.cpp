/*
 * Draws the stash side of a repository window: a searchable column of stashes, a detail column
 * with the saved files and their diff, and a sheet that reviews creating or applying a stash. The
 * views hold little state of their own. They hand what the user types or picks to
 * RepositoryStashStore, and its changed signal brings them back to an update() that reads the
 * store again, which is also how a choice in the list column reaches the detail column. While
 * update() writes into widgets it raises applying_, so that the widgets' own signals do not send
 * the same value back to the store. Each constructor ends with one update() to show the state that
 * already exists. The factories registered at the end test the store's real type before they build
 * a column, because the column constructors cast it by reference.
 */
#include "VandrelUI/Stashes/StashViews.hpp"

#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Diff/DiffReviewValues.hpp"
#include "VandrelUI/Diff/DiffSurfaceValues.hpp"
#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/FileCopyTarget.hpp"
#include "VandrelUI/Diff/FileReviewFilter.hpp"
#include "VandrelUI/Diff/ReadOnlyDiffControls.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/ItemViewChoice.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/StatusMarks.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceColumns.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceViews.hpp"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vandrel {

namespace {

QString stashText(std::string_view text) {
    return qtText(text);
}

// A widget without a theme gets the comfortable density, so callers can pass the result straight
// to the delegates without a null test of their own.
VandrelDensity stashDensityOf(const QObject* object) {
    const VandrelTheme* theme = VandrelTheme::of(object);
    return theme != nullptr ? theme->density() : VandrelDensity::comfortable;
}

// Like stashDensityOf, works without a theme: the caller supplies the colour to use then. The
// review sheet passes a fixed amber for warnings and plain red for errors.
QColor stashRoleColor(const QWidget* widget, VandrelDesign::ColorRole role, const QColor& fallback) {
    const VandrelTheme* theme = VandrelTheme::of(widget);
    return theme != nullptr ? theme->color(role) : fallback;
}

QLabel* stashLabel(const QString& text, QWidget* parent, const char* name = nullptr,
                   bool selectable = false) {
    QLabel* result = plainTextLabel(text, parent, selectable);
    if (name != nullptr) {
        result->setObjectName(QString::fromLatin1(name));
    }
    return result;
}

// The size is derived from the application font and not from the widget's current one, so calling
// this twice on a widget does not compound the scale: with a 10 pt application font, 0.85 gives
// 8.5 pt however often it is applied. A fixed-pitch font takes its family from the system but its
// size from the application font too, which keeps it in step with the text around it.
void stashFont(QWidget* widget, double scale, QFont::Weight weight = QFont::Normal, bool fixedPitch = false) {
    QFont font = fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    font.setPointSizeF(QApplication::font().pointSizeF() * scale);
    font.setWeight(weight);
    widget->setFont(font);
}

// Writes the placeholder colour into the WindowText role, the one a QLabel draws its text with.
// Starting from a copy of the widget's own palette leaves its other roles as they were.
void stashSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

// Same technique as stashSecondary with a colour chosen by the caller. The review sheet calls it
// on each update, so the colour follows the theme that is current then.
void stashTint(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QFrame* stashDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

// A bar of the bar material: the window colour a step darker than the content beside it.
QWidget* stashBar(QWidget* parent, const char* name = nullptr) {
    auto* bar = new QWidget(parent);
    if (name != nullptr) {
        bar->setObjectName(QString::fromLatin1(name));
    }
    // A plain child QWidget does not paint its Window colour by itself, so without this the
    // palette set below would have no visible effect.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Window));
    bar->setPalette(palette);
    return bar;
}

// A centred title with a symbol and, when given, one sentence below it.
QWidget* stashUnavailable(QWidget* parent, const QString& symbol, QLabel*& icon, QLabel*& title,
                          QLabel*& description, const char* name) {
    // Only the page receives the given name. The three labels go back through the reference
    // parameters, and the caller decides which of them to keep: the list column stores all three
    // because its texts change, while the detail column's placeholder uses local pointers and
    // fills the texts once.
    auto* page = new QWidget(parent);
    page->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addStretch(1);
    icon = stashLabel(symbol, page);
    stashFont(icon, 2.2);
    stashSecondary(icon);
    icon->setAlignment(Qt::AlignCenter);
    // The symbol only illustrates the title: a screen reader reads the title alone.
    setHiddenFromAccessibility(*icon, true);
    title = stashLabel({}, page);
    stashFont(title, 1.2, QFont::DemiBold);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    description = stashLabel({}, page);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    stashSecondary(description);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(description);
    // The finished layout holds five items: stretch, icon, title, description, stretch.
    // StashDetailView inserts its retry button at index 4 and depends on this order, so an item
    // added here moves that button.
    layout->addStretch(1);
    return page;
}

// A path as the stash views show it; copying takes the path itself.
QString stashPathText(const RepositoryPath& path) {
    return visibleName(decodedText(path.bytes));
}

// The cast settles which QLocale::toString overload is used, whatever built-in type std::int64_t
// stands for on the platform. The locale's digit grouping applies, so 1234 may read as 1,234.
QString stashInteger(std::int64_t value) {
    return QLocale().toString(static_cast<qlonglong>(value));
}

QDateTime stashDateTime(const Date& date) {
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(date.unixSeconds())));
}

// Year, abbreviated month, day, hour and minute, with the locale's AM/PM marker where it uses one.
QString stashHeaderDate(const Date& date) {
    const QLocale locale;
    // Asks the locale's own short time format whether it carries an AM/PM marker. A format such as
    // "h:mm AP" contains an A and selects the twelve-hour pattern; "HH:mm" does not. The same
    // moment then reads "Mar 4, 2024, 3:05 PM" or "4 Mar 2024, 15:05" in English.
    const bool twelveHour =
        locale.timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive);
    return locale.toString(stashDateTime(date), twelveHour ? QStringLiteral("MMM d, yyyy, h:mm AP")
                                                           : QStringLiteral("d MMM yyyy, HH:mm"));
}

// These are narrow strings holding several bytes per symbol, so they have to be read with
// QString::fromUtf8. fromLatin1, which the object names in this code use, would turn each byte
// into a character of its own.
constexpr char stashSymbolArchive[] = "\u25A4";
constexpr char stashSymbolWarning[] = "\u26A0";

// The one condition for applying a stash from either column. It is tested when the button or menu
// entry is enabled and again when it is triggered, because the store can become busy in between,
// for instance while a context menu stays open.
bool stashCanApplyFromWindow(const RepositoryStore& store, const RepositoryStashStore& stashes) {
    return stashes.canApply() && !store.isUIOwnerClosed() && !store.isLoading() && !store.isBusy();
}

} // namespace

// ---- relative time ----

QString stashRelativeTime(double secondsAgo, const QLocale& locale) {
    // The negated comparison also catches NaN, for which every ordered comparison is false.
    // Negative ages, from a stash dated later than this machine's clock, are answered with "now"
    // as well, so the code below sees only values of 60 or more.
    if (!(secondsAgo >= 60)) {
        return QStringLiteral("now");
    }
    // Whole units that have fully passed: 7199 seconds counted in hours is 1.99 and gives 1.
    const auto count = [&](double seconds) {
        return static_cast<qlonglong>(std::floor(secondsAgo / seconds));
    };
    // The singular text already contains its number, while the plural text gets the localised
    // number put in front. So 1 returns "1 day ago" unchanged and 3 with "days ago" becomes "3
    // days ago".
    const auto phrase = [&](qlonglong value, const char* one, const char* many) {
        return value == 1 ? QString::fromLatin1(one)
                          : locale.toString(value) + QLatin1Char(' ') + QString::fromLatin1(many);
    };
    constexpr double minute = 60;
    constexpr double hour = 60 * minute;
    constexpr double day = 24 * hour;
    // The branches run from the smallest unit to the largest, and each relies on the earlier ones
    // having returned. Minutes and hours need no singular form, since "min." and "hr." read the
    // same for one and for many: 90 seconds gives "1 min. ago".
    if (secondsAgo < hour) {
        return locale.toString(count(minute)) + QStringLiteral(" min. ago");
    }
    if (secondsAgo < day) {
        return locale.toString(count(hour)) + QStringLiteral(" hr. ago");
    }
    if (secondsAgo < 7 * day) {
        return phrase(count(day), "1 day ago", "days ago");
    }
    // Weeks run up to 30 days, so 13 days is "1 wk. ago" and 29 days is "4 wk. ago". Day 30 starts
    // the months with a count of exactly 1, so the count cannot be 0 at the border.
    if (secondsAgo < 30 * day) {
        return phrase(count(7 * day), "1 wk. ago", "wk. ago");
    }
    // A month is taken as 30 days and a year as 365, so there is a short stretch with twelve
    // months: 364 days divided by 30 is 12.1 and reads "12 mo. ago", and one day later the text is
    // "1 yr. ago".
    if (secondsAgo < 365 * day) {
        return phrase(count(30 * day), "1 mo. ago", "mo. ago");
    }
    return phrase(count(365 * day), "1 yr. ago", "yr. ago");
}

// ---- list model and rows ----

void StashListModel::setOccurrences(std::vector<StashListOccurrence> occurrences) {
    // StashListView::update passes the rows on every change of the store, including those that do
    // not touch the list. Leaving here on equal rows spares the view a model reset, which would
    // drop its selection and lay the rows out again.
    if (occurrences == occurrences_) {
        return;
    }
    // The assignment has to stay between the two reset calls. Views discard their indexes and
    // selection on a reset, which is why StashListView::update calls syncSelection right after
    // this method.
    beginResetModel();
    occurrences_ = std::move(occurrences);
    endResetModel();
}

// A linear search by identity. -1 means that the stash is not among the rows shown, typically
// because the search filters it out, and syncSelection answers that by clearing the selection.
int StashListModel::row(const UUID& id) const {
    const auto found =
        std::find_if(occurrences_.begin(), occurrences_.end(),
                     [&](const StashListOccurrence& occurrence) { return occurrence.id == id; });
    return found == occurrences_.end() ? -1 : static_cast<int>(found - occurrences_.begin());
}

// A valid parent means the caller asks for children of a row. The list is flat, so the answer
// there is 0.
int StashListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(occurrences_.size());
}

QVariant StashListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const StashEntry& entry = occurrences_[static_cast<std::size_t>(index.row())].entry;
    switch (role) {
    case Qt::DisplayRole:
        return qtText(entry.subject);
    case Qt::ToolTipRole:
        return plainToolTip(qtText(entry.subject));
    // Gives a screen reader more than the row paints: the full object ID instead of the
    // abbreviated one, and an absolute date instead of the relative time, in one sentence-like
    // string separated by commas.
    case Qt::AccessibleTextRole:
        return QStringList{visibleName(entry.referenceName), isolated(qtText(entry.subject)),
                           qtText(entry.objectID.text()),
                           QLocale().toString(stashDateTime(entry.createdAt), QLocale::ShortFormat)}
            .join(QStringLiteral(", "));
    case referenceRole:
        return visibleName(entry.referenceName);
    case shortIDRole:
        return QString::fromStdString(entry.objectID.abbreviated());
    // Hands out the raw timestamp and not a finished phrase. The delegate works out "5 min. ago"
    // when it paints, so the text can age without the model announcing a change.
    case createdAtRole:
        return entry.createdAt.unixSeconds();
    case idRole:
        return QString::fromStdString(occurrences_[static_cast<std::size_t>(index.row())].id.text());
    default:
        return {};
    }
}

// Builds the second line of a row from the reference name, the short ID and the age. The age is
// computed from the current time on each call, which is what makes the column's periodic repaint
// enough to keep it fresh.
QString StashRowDelegate::detailLine(const QModelIndex& index, const QFontMetrics& metrics, int width) {
    const QString spacer = QStringLiteral("  ");
    const QString base = index.data(StashListModel::referenceRole).toString() + spacer +
                         index.data(StashListModel::shortIDRole).toString();
    const double created = index.data(StashListModel::createdAtRole).toDouble();
    const QString relative =
        stashRelativeTime(static_cast<double>(QDateTime::currentSecsSinceEpoch()) - created, QLocale());
    const QString full = base + spacer + relative;
    // The age is the part that gives way when space is short. If the full line measures 210 pixels
    // and the row offers 180, the shorter text is returned, without checking whether that one
    // fits.
    return metrics.horizontalAdvance(full) <= width ? full : base;
}

void StashRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // Works on a copy, since the option arrives const. The style draws just the item's panel,
    // meaning background and selection; the texts are laid out and drawn by hand further down.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, widget);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Active) != 0 ? QPalette::Active : QPalette::Inactive;
    const QColor text = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    // On a selected row the placeholder colour could vanish against the highlight, so the detail
    // line takes the same colour as the subject there.
    QColor secondary = selected ? text : option.palette.color(group, QPalette::PlaceholderText);
    // These insets are counted again in sizeHint as 20 pixels of width and 10 of height. Changing
    // one place without the other makes rows too tall or cuts their text.
    const QRect area = option.rect.adjusted(10, 5, -10, -5);
    painter->save();
    QFont subjectFont = option.font;
    painter->setFont(subjectFont);
    painter->setPen(text);
    const QFontMetrics subjectMetrics(subjectFont);
    QFont captionFont = option.font;
    captionFont.setPointSizeF(option.font.pointSizeF() * 0.85);
    const QFontMetrics captionMetrics(captionFont);
    // The subject takes two lines when the row has room for them over the detail line.
    const int room = area.height() - captionMetrics.height() - 3;
    // How many subject lines fit above the detail line, between one and two. A row 58 high leaves
    // an area of 48; minus a caption of 13 and the gap of 3 that is 32, which holds two lines of
    // 16. A row 40 high leaves 14, which divides to 0 and is raised to 1, so the subject still
    // gets drawn. The inner max keeps the divisor from being zero.
    const int lines = std::max(1, std::min(2, room / std::max(1, subjectMetrics.lineSpacing())));
    const QString subject = index.data(Qt::DisplayRole).toString();
    // The text layout is used just to find where the subject breaks; the pieces are drawn with the
    // painter. Lines can be created only between beginLayout and endLayout, and textLength has its
    // meaning only after the line was given its width.
    QTextLayout layout(subject, subjectFont);
    layout.beginLayout();
    int y = area.top();
    for (int line = 0; line < lines; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) {
            break;
        }
        textLine.setLineWidth(area.width());
        // A line is the last one when no further line fits or when the subject ends in it. Without
        // the second test a short subject in a tall row would go on to ask for a line that has no
        // text.
        const bool last = line == lines - 1 || textLine.textStart() + textLine.textLength() >= subject.size();
        // On the last line mid with -1 takes everything that remains and not just what fits, so
        // that elidedText sees the excess and puts an ellipsis at the end. Earlier lines take
        // exactly the characters the layout gave them.
        QString shown = subject.mid(textLine.textStart(), last ? -1 : textLine.textLength());
        if (last) {
            shown = subjectMetrics.elidedText(shown.simplified(), Qt::ElideRight, area.width());
        }
        painter->drawText(QRect(area.left(), y, area.width(), subjectMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        // y moves on by the lines really drawn, so the detail line sits directly below a one-line
        // subject instead of leaving room for a second line.
        y += subjectMetrics.lineSpacing();
        if (last) {
            break;
        }
    }
    layout.endLayout();
    painter->setFont(captionFont);
    painter->setPen(secondary);
    painter->drawText(QRect(area.left(), y + 3, area.width(), captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      detailLine(index, captionMetrics, area.width()));
    painter->restore();
}

// Mirrors the arithmetic of paint: 5 pixels above and below, one or two subject lines, a gap of 3
// and the caption. With a line spacing of 16 and a caption of 13 that is 42 for one line and 58
// for two, and paint finds room for two lines in exactly those 58.
QSize StashRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics subject(option.font);
    QFont captionFont = option.font;
    captionFont.setPointSizeF(option.font.pointSizeF() * 0.85);
    const QFontMetrics caption(captionFont);
    const int width = std::max(1, option.rect.width() - 20);
    const bool twoLines = subject.horizontalAdvance(index.data(Qt::DisplayRole).toString()) > width;
    const int natural = 10 + subject.lineSpacing() * (twoLines ? 2 : 1) + 3 + caption.height();
    // The height for the current density acts as a minimum, so a compact density cannot squeeze a
    // row below what its text needs.
    return {option.rect.width(), std::max(rowHeight(density_), natural)};
}

// ---- list column ----

StashListView::StashListView(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)),
      stashes_(dynamic_cast<RepositoryStashStore&>(*store_->subStores().stashes)) {
    setObjectName("vandrel.stashes.listView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QWidget* header = stashBar(this, "vandrel.stashes.header");
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 12, 12, 12);
    headerLayout->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    QLabel* title = stashLabel(stashText(StashText::title), header, "vandrel.stashes.title");
    stashFont(title, 1.05, QFont::DemiBold);
    count_ = stashLabel({}, header, "vandrel.stashes.count");
    stashSecondary(count_);
    titleRow->addWidget(title);
    titleRow->addWidget(count_);
    titleRow->addStretch(1);
    headerLayout->addLayout(titleRow);
    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(6);
    search_ = new QLineEdit(header);
    search_->setObjectName("vandrel.stashes.search");
    search_->setPlaceholderText(stashText(StashText::searchPlaceholder));
    search_->setAccessibleName(stashText(StashText::searchPlaceholder));
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // update() writes the store's search text into this field, which fires textChanged as
        // well. The flag keeps that write from going back to the store as if the user had typed
        // it.
        if (!applying_) {
            stashes_.setSearchText(text.toStdString());
        }
    });
    hiddenMark_ = stashLabel(QStringLiteral("\u2298"), header, "vandrel.stashes.hiddenSelection");
    hiddenMark_->setFixedWidth(14);
    hiddenMark_->setAlignment(Qt::AlignCenter);
    stashFont(hiddenMark_, 0.85);
    hiddenMark_->setAccessibleName(stashText(StashText::hiddenSelectionLabel));
    // Starts out hidden from screen readers, in line with the zero opacity set below. update()
    // switches both together, because an invisible mark that is still announced would be
    // misleading.
    setHiddenFromAccessibility(*hiddenMark_, true);
    hiddenMark_->setToolTip(plainToolTip(stashText(StashText::hiddenSelectionHelp)));
    // The slot stays laid out, so the field keeps its width; only the mark's opacity changes.
    auto* opacity = new QGraphicsOpacityEffect(hiddenMark_);
    opacity->setOpacity(0);
    hiddenMark_->setGraphicsEffect(opacity);
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(hiddenMark_);
    headerLayout->addLayout(searchRow);
    layout->addWidget(header);
    layout->addWidget(stashDivider(this));

    list_ = new QListView(this);
    list_->setObjectName("vandrel.stashes.list");
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Row heights differ, as a long subject takes two lines. With uniform sizes the view would
    // measure one row and use its height for the others.
    list_->setUniformItemSizes(false);
    list_->setContextMenuPolicy(Qt::DefaultContextMenu);
    // The two filters serve different events: the viewport reports its resizing, which moves the
    // overlay, and the list itself reports requests for a context menu.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    model_ = new StashListModel(list_);
    delegate_ = new StashRowDelegate(list_);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    // The connection has to follow setModel, which is what creates the selection model used here.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Runs for choices made in the view, since syncSelection blocks this signal while it moves
        // the selection itself. An empty selection is passed on as no ID.
        const QModelIndexList chosen = list_->selectionModel()->selectedRows();
        std::optional<UUID> id;
        if (!chosen.isEmpty()) {
            id = model_->occurrences().at(static_cast<std::size_t>(chosen.front().row())).id;
        }
        stashes_.setListSelection(id);
        // After the store was told, the view is aligned with whatever ID the store now holds, so
        // the highlight shows the store's answer and not merely the click.
        syncSelection();
    });
    layout->addWidget(list_, 1);
    // The overlay is a child of the list but in no layout, so its geometry is set by hand, in
    // update() and whenever the viewport is resized.
    overlay_ = stashUnavailable(list_, {}, overlayIcon_, overlayTitle_, overlayDescription_,
                                "vandrel.stashes.placeholder");
    overlayTitle_->setObjectName("vandrel.stashes.placeholderTitle");
    overlayDescription_->setObjectName("vandrel.stashes.placeholderDescription");
    // The overlay covers the whole viewport. Letting mouse events through means that clicks and
    // wheel turns still reach the list below it.
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);

    layout->addWidget(stashDivider(this));
    QWidget* footer = stashBar(this, "vandrel.stashes.footer");
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(12, 12, 12, 12);
    stashChanges_ = new QPushButton(stashText(StashText::stashChanges), footer);
    stashChanges_->setObjectName("vandrel.stashes.stashChanges");
    stashChanges_->setAutoDefault(false);
    stashChanges_->setIcon(style()->standardIcon(QStyle::SP_DirClosedIcon));
    connect(stashChanges_, &QPushButton::clicked, this, [this] {
        // Asks the store once more at the moment of the click, since the button's enabled state is
        // only as recent as the last update().
        if (store_->canBeginStash()) {
            stashes_.presentCreateReview(StashCreateScope::workingCopy());
        }
    });
    footerLayout->addWidget(stashChanges_);
    footerLayout->addStretch(1);
    layout->addWidget(footer);

    clock_ = new QTimer(this);
    clock_->setInterval(relativeTimeRepaintMilliseconds);
    // A repaint is all that is needed, because the delegate computes the ages while it paints. The
    // empty qOverload picks the argumentless QWidget::update from its overloads.
    connect(clock_, &QTimer::timeout, list_->viewport(), qOverload<>(&QWidget::update));
    clock_->start();

    connect(&stashes_, &RepositoryStashStore::changed, this, &StashListView::update);
    connect(store_.get(), &RepositoryStore::activityChanged, this, &StashListView::update);
    connect(store_.get(), &RepositoryStore::settingsChanged, this, &StashListView::update);
    // The signals connected above report later changes only, so the state that exists already has
    // to be fetched once here.
    update();
}

bool StashListView::canApplyNow() const {
    return stashCanApplyFromWindow(*store_, stashes_);
}

// Brings the whole column in line with the store. The name hides QWidget::update(), so a plain
// update() in this class means a refresh from the store and not a repaint.
void StashListView::update() {
    applying_ = true;
    const VandrelDensity density = stashDensityOf(this);
    delegate_->setDensity(density);
    // Counts the stashes in the store before filtering, so the number in the header stays the same
    // while a search narrows the rows below it.
    count_->setText(stashInteger(static_cast<std::int64_t>(stashes_.occurrences().size())));
    // Writes only when the texts differ. setText puts the cursor at the end and discards the undo
    // history, which would disturb someone typing in the middle of the field, as each keystroke
    // comes back here through the store.
    if (search_->text().toStdString() != stashes_.searchText()) {
        search_->setText(qtText(stashes_.searchText()));
    }
    const bool hidden = stashes_.isSelectionHiddenBySearch();
    // The cast relies on the constructor having installed an opacity effect on the mark; putting
    // another kind of effect there would break it.
    static_cast<QGraphicsOpacityEffect*>(hiddenMark_->graphicsEffect())->setOpacity(hidden ? 1 : 0);
    setHiddenFromAccessibility(*hiddenMark_, !hidden);
    hiddenMark_->setProperty("markShown", hidden);
    // The rows must be in place before the selection is restored: replacing them resets the
    // selection, and syncSelection looks the chosen ID up among the new rows.
    model_->setOccurrences(stashes_.visibleOccurrences());
    syncSelection();
    // Two kinds of emptiness are told apart. No stashes at all shows the title with an
    // explanation; stashes that exist but are all filtered out show just a title, and the
    // description is hidden so that it takes no space.
    if (stashes_.occurrences().empty()) {
        overlayIcon_->setText(QString::fromUtf8(stashSymbolArchive));
        overlayTitle_->setText(stashText(StashText::noStashes));
        overlayDescription_->setText(stashText(StashText::noStashesDescription));
        overlayDescription_->show();
        overlay_->show();
    } else if (model_->rowCount() == 0) {
        overlayIcon_->setText(StatusMarks::search());
        overlayTitle_->setText(stashText(StashText::noMatchingStashes));
        overlayDescription_->clear();
        overlayDescription_->hide();
        overlay_->show();
    } else {
        overlay_->hide();
    }
    overlay_->setGeometry(list_->viewport()->geometry());
    stashChanges_->setEnabled(store_->canBeginStash());
    applying_ = false;
}

void StashListView::syncSelection() {
    // Keeps the handler on selectionChanged quiet. That handler calls this method, so without the
    // blocker each correction would be sent to the store as a new choice and lead back here.
    const QSignalBlocker blocker(list_->selectionModel());
    const int row = stashes_.selectedID() ? model_->row(*stashes_.selectedID()) : -1;
    // Reached both when nothing is selected and when the selected stash is filtered out. In the
    // second case the store keeps its selection and only the highlight goes; the mark beside the
    // search field is what tells the user.
    if (row < 0) {
        list_->selectionModel()->clearSelection();
        return;
    }
    list_->selectionModel()->setCurrentIndex(model_->index(row), QItemSelectionModel::ClearAndSelect);
}

// Returns null for a row outside the model. That covers a click on empty space, where indexAt
// yields an invalid index whose row is -1. Otherwise the caller receives a menu owned by the given
// parent and decides itself how to show it.
QMenu* StashListView::makeContextMenu(int row, QWidget* parent) {
    if (row < 0 || row >= model_->rowCount()) {
        return nullptr;
    }
    // The entry is copied, because the rows can be replaced while the menu is open. A reference or
    // a row number could then point to a different stash than the one that was clicked.
    const StashEntry entry = model_->occurrences().at(static_cast<std::size_t>(row)).entry;
    auto* menu = new QMenu(parent);
    menu->setObjectName("vandrel.stashes.rowMenu");
    QAction* apply = menu->addAction(stashText(StashText::apply));
    apply->setObjectName("vandrel.stashes.rowApply");
    apply->setEnabled(canApplyNow());
    const QPointer<StashListView> self(this);
    connect(apply, &QAction::triggered, this, [self, entry] {
        // The menu may have been open for a while, so the condition is tested again before the
        // review is presented, and the guarded pointer covers a column that has gone in the
        // meantime.
        if (self && self->canApplyNow()) {
            self->stashes_.presentApplyReview(entry);
        }
    });
    menu->addSeparator();
    QAction* copy = menu->addAction(stashText(StashText::copyHash));
    copy->setObjectName("vandrel.stashes.copyHash");
    connect(copy, &QAction::triggered, this, [id = qtText(entry.objectID.text())] {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(id);
    });
    return menu;
}

bool StashListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        overlay_->setGeometry(list_->viewport()->geometry());
    }
    if (watched == list_ && event->type() == QEvent::ContextMenu) {
        const auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // The event was delivered to the list, so its position is in the list's coordinates, while
        // indexAt expects those of the viewport.
        const QModelIndex index = list_->indexAt(list_->viewport()->mapFrom(list_, menuEvent->pos()));
        if (QMenu* menu = makeContextMenu(index.row(), this)) {
            // The menu deletes itself once it closes. Otherwise one menu per right click would
            // pile up as children of this column until the column goes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(menuEvent->globalPos());
        }
        // The request counts as handled even where no menu was shown, so a click on empty space
        // does not travel on to a parent widget.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- saved files ----

void StashFileListModel::setRows(std::vector<Row> rows) {
    // Tries to keep the view's state. If the number of rows and the kind, group and file of each
    // are unchanged, only rows whose text, count or selected flag differ are replaced and
    // announced one by one. Any other difference resets the model, which costs the view its
    // selection and its place in the list.
    if (rows.size() == rows_.size()) {
        bool sameShape = true;
        for (std::size_t index = 0; index < rows.size() && sameShape; ++index) {
            sameShape = rows[index].kind == rows_[index].kind && rows[index].group == rows_[index].group &&
                        rows[index].file == rows_[index].file;
        }
        if (sameShape) {
            for (std::size_t index = 0; index < rows.size(); ++index) {
                if (rows[index] != rows_[index]) {
                    rows_[index] = std::move(rows[index]);
                    const QModelIndex changed = this->index(static_cast<int>(index));
                    emit dataChanged(changed, changed);
                }
            }
            return;
        }
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Moves the highlight without rebuilding rows, and signals only those whose flag flips: going from
// row 2 to row 5 gives two dataChanged signals. No selection clears the flag everywhere. Group and
// path must both match, since one path can occur in more than one group of a stash.
void StashFileListModel::setSelection(const std::optional<StashFileSelection>& selection) {
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        Row& row = rows_[index];
        const bool selected = selection && row.kind == Kind::file && row.group == selection->group &&
                              row.file && row.file->path() == selection->path;
        if (row.selected != selected) {
            row.selected = selected;
            const QModelIndex changed = this->index(static_cast<int>(index));
            emit dataChanged(changed, changed);
        }
    }
}

// Finds the row for a group and path, or returns -1. It reads row.file without a test, so a row of
// kind file must carry a file, as fileRowsFor makes sure. Headers and empty notes are passed over
// by their kind.
int StashFileListModel::fileRow(const StashFileSelection& selection) const {
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        const Row& row = rows_[index];
        if (row.kind == Kind::file && row.group == selection.group && row.file->path() == selection.path) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

int StashFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant StashFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.text;
    case Qt::ToolTipRole:
        // Only paths are cut to fit, so only they need a tooltip with the full text.
        return row.kind == Kind::file ? QVariant(plainToolTip(row.text)) : QVariant();
    case kindRole:
        return static_cast<int>(row.kind);
    case countRole:
        return row.count;
    case changeKindRole:
        // Headers and empty notes have no change kind and answer -1. The delegate asks for this
        // role on file rows alone.
        return row.file ? static_cast<int>(row.file->changeKind) : -1;
    case selectedRole:
        return row.selected;
    default:
        return {};
    }
}

Qt::ItemFlags StashFileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return Qt::NoItemFlags;
    }
    // Headers and notes stay enabled, so they are drawn normally, but cannot be selected.
    // chooseFile tests the kind again, because a plain click is reported for them too.
    return rows_[static_cast<std::size_t>(index.row())].kind == Kind::file
               ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
               : Qt::ItemIsEnabled;
}

// Only additions and deletions have a sign of their own; the remaining kinds of change share the
// last one.
QString StashFileRowDelegate::symbol(DiffFileChangeKind kind) {
    switch (kind) {
    case DiffFileChangeKind::added:
        return QStringLiteral("+");
    case DiffFileChangeKind::deleted:
        return QStringLiteral("\u2212");
    default:
        return QStringLiteral("\u2261");
    }
}

void StashFileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto kind = static_cast<StashFileListModel::Kind>(index.data(StashFileListModel::kindRole).toInt());
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Active) != 0 ? QPalette::Active : QPalette::Inactive;
    painter->save();
    if (kind == StashFileListModel::Kind::file) {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        // The row counts as selected if either the view or the model says so. The model's flag
        // comes from the store's selected file, so the row of the file on display is highlighted
        // on the strength of that flag alone.
        if (index.data(StashFileListModel::selectedRole).toBool()) {
            base.state |= QStyle::State_Selected;
        }
        const bool selected = (base.state & QStyle::State_Selected) != 0;
        // The hover feedback of every file rail, in place of the style's own.
        base.state &= ~QStyle::State_MouseOver;
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, widget);
        const VandrelTheme* theme = VandrelTheme::of(widget);
        // Hover is read from option and not from base, where the bit has just been cleared. A
        // result of 0 means no tint; a larger one becomes the opacity of the text colour laid over
        // the panel and below the text.
        if (const double hover =
                fileRowFeedbackOpacity({.isHovered = (option.state & QStyle::State_MouseOver) != 0,
                                        .isSelected = selected,
                                        .isEnabled = (option.state & QStyle::State_Enabled) != 0,
                                        .isActive = (option.state & QStyle::State_Active) != 0},
                                       theme != nullptr && theme->isHighContrast());
            hover > 0) {
            QColor fill = option.palette.color(group, QPalette::Text);
            fill.setAlphaF(static_cast<float>(hover));
            painter->fillRect(option.rect, fill);
        }
        const QColor text =
            option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor secondary = selected ? text : option.palette.color(group, QPalette::PlaceholderText);
        const QRect area = option.rect.adjusted(12, 0, -8, 0);
        painter->setPen(secondary);
        painter->drawText(
            QRect(area.left(), area.top(), 14, area.height()), Qt::AlignCenter,
            symbol(static_cast<DiffFileChangeKind>(index.data(StashFileListModel::changeKindRole).toInt())));
        painter->setPen(text);
        // The path starts 22 pixels in: 14 for the change sign and 8 as a gap. The same 22 are
        // taken off the width, so the right edge stays where it was.
        const QRect pathArea(area.left() + 22, area.top(), area.width() - 22, area.height());
        // The path is cut at its start, because the file name at the end tells the most: a long
        // path ending in ui/Main.cpp may show as "…ui/Main.cpp".
        painter->drawText(
            pathArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideLeft, pathArea.width()));
    } else if (kind == StashFileListModel::Kind::header) {
        // A header shows the group's title and, after two spaces, the number of files listed under
        // it.
        QFont font = option.font;
        font.setPointSizeF(option.font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        painter->setPen(option.palette.color(group, QPalette::Text));
        painter->drawText(option.rect.adjusted(8, 0, -8, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data().toString() + QStringLiteral("  ") +
                              stashInteger(index.data(StashFileListModel::countRole).toInt()));
    } else {
        // The remaining kind is the note in a group without files: small and grey like secondary
        // text, with no panel and no hover tint, since it cannot be chosen.
        QFont font = option.font;
        font.setPointSizeF(option.font.pointSizeF() * 0.85);
        painter->setFont(font);
        painter->setPen(option.palette.color(group, QPalette::PlaceholderText));
        painter->drawText(option.rect.adjusted(12, 0, -8, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data().toString());
    }
    painter->restore();
}

// Headers, files and notes share one height, and the list's setUniformItemSizes(true) depends on
// that. A kind of row with a different height would need that setting removed.
QSize StashFileRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const {
    return {option.rect.width(), rowHeight(density_)};
}

// ---- detail column ----

StashDetailView::StashDetailView(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)),
      stashes_(dynamic_cast<RepositoryStashStore&>(*store_->subStores().stashes)) {
    setObjectName("vandrel.stashes.detail");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QWidget* toolbar = stashBar(this, "vandrel.stashes.toolbar");
    toolbar->setFixedHeight(44);
    auto* toolbarLayout = new QHBoxLayout(toolbar);
    toolbarLayout->setContentsMargins(12, 0, 12, 0);
    toolbarLayout->setSpacing(8);
    QLabel* title = stashLabel(stashText(StashText::savedChanges), toolbar, "vandrel.stashes.detailTitle");
    stashFont(title, 1.05, QFont::DemiBold);
    toolbarLayout->addWidget(title);
    toolbarLayout->addStretch(1);
    apply_ = new QPushButton(stashText(StashText::apply), toolbar);
    apply_->setObjectName("vandrel.stashes.apply");
    apply_->setAutoDefault(false);
    connect(apply_, &QPushButton::clicked, this, [this] {
        // The selection and the condition are read at the moment of the click, so the review opens
        // for the stash that is selected now and not for the one at the last update().
        const std::optional<StashListOccurrence> occurrence = stashes_.selectedOccurrence();
        if (occurrence && stashCanApplyFromWindow(*store_, stashes_)) {
            stashes_.presentApplyReview(occurrence->entry);
        }
    });
    toolbarLayout->addWidget(apply_);
    layout->addWidget(toolbar);
    layout->addWidget(stashDivider(this));

    // Two stacks are nested here. The outer one switches between "nothing selected" and a stash;
    // the inner one, below the stash's header, switches between loading, unavailable and the files
    // with their diff. update() picks the page in both.
    area_ = new QStackedWidget(this);
    QLabel* icon = nullptr;
    QLabel* placeholderTitle = nullptr;
    QLabel* placeholderDescription = nullptr;
    placeholder_ = stashUnavailable(area_, QString::fromUtf8(stashSymbolArchive), icon, placeholderTitle,
                                    placeholderDescription, "vandrel.stashes.selectStash");
    placeholderTitle->setText(stashText(StashText::selectTitle));
    placeholderDescription->setText(stashText(StashText::selectDescription));
    area_->addWidget(placeholder_);

    selected_ = new QWidget(area_);
    auto* selectedLayout = new QVBoxLayout(selected_);
    selectedLayout->setContentsMargins(0, 0, 0, 0);
    selectedLayout->setSpacing(0);
    auto* headerBox = new QWidget(selected_);
    headerBox->setObjectName("vandrel.stashes.stashHeader");
    auto* headerLayout = new QVBoxLayout(headerBox);
    headerLayout->setContentsMargins(12, 12, 12, 12);
    headerLayout->setSpacing(4);
    subject_ = stashLabel({}, headerBox, "vandrel.stashes.subject");
    subject_->setWordWrap(true);
    stashFont(subject_, 1.0, QFont::Medium);
    date_ = stashLabel({}, headerBox, "vandrel.stashes.date");
    stashFont(date_, 0.85);
    stashSecondary(date_);
    objectID_ = stashLabel({}, headerBox, "vandrel.stashes.objectID", true);
    stashFont(objectID_, 0.85, QFont::Normal, true);
    base_ = stashLabel({}, headerBox, "vandrel.stashes.base", true);
    stashFont(base_, 0.85, QFont::Normal, true);
    stashSecondary(base_);
    headerLayout->addWidget(subject_);
    headerLayout->addWidget(date_);
    headerLayout->addWidget(objectID_);
    headerLayout->addWidget(base_);
    selectedLayout->addWidget(headerBox);
    selectedLayout->addWidget(stashDivider(selected_));

    contentArea_ = new QStackedWidget(selected_);
    loading_ = new QWidget(contentArea_);
    loading_->setObjectName("vandrel.stashes.loading");
    auto* loadingLayout = new QVBoxLayout(loading_);
    loadingLayout->addStretch(1);
    auto* bar = new QProgressBar(loading_);
    // A range from 0 to 0 makes a QProgressBar show movement without a percentage, as the length
    // of the load is not known.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    loadingLayout->addWidget(bar, 0, Qt::AlignHCenter);
    QLabel* loadingText = stashLabel(stashText(StashText::loadingContents), loading_);
    loadingText->setAlignment(Qt::AlignCenter);
    loadingLayout->addWidget(loadingText);
    loadingLayout->addStretch(1);
    contentArea_->addWidget(loading_);

    QLabel* unavailableIcon = nullptr;
    QLabel* unavailableTitle = nullptr;
    unavailable_ = stashUnavailable(contentArea_, QString::fromUtf8(stashSymbolWarning), unavailableIcon,
                                    unavailableTitle, unavailableDescription_, "vandrel.stashes.unavailable");
    unavailableTitle->setText(stashText(StashText::unavailableTitle));
    unavailableDescription_->setObjectName("vandrel.stashes.unavailableDescription");
    unavailableRetry_ = new QPushButton(stashText(StashText::retry), unavailable_);
    unavailableRetry_->setObjectName("vandrel.stashes.retry");
    unavailableRetry_->setAutoDefault(false);
    connect(unavailableRetry_, &QPushButton::clicked, this, [this] { stashes_.reloadContents(); });
    // Index 4 lies between the description and the closing stretch of the page that
    // stashUnavailable built, so the button is centred together with the text above it.
    static_cast<QVBoxLayout*>(unavailable_->layout())
        ->insertWidget(4, unavailableRetry_, 0, Qt::AlignHCenter);
    contentArea_->addWidget(unavailable_);

    split_ = new QSplitter(Qt::Vertical, contentArea_);
    split_->setObjectName("vandrel.stashes.split");
    split_->setChildrenCollapsible(false);
    auto* filePane = new QWidget(split_);
    filePane->setObjectName("vandrel.stashes.filePane");
    filePane->setMinimumHeight(filePaneMinimumHeight);
    filePane->setMaximumHeight(filePaneMaximumHeight);
    auto* fileLayout = new QVBoxLayout(filePane);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(0);
    fileSearch_ = new FileReviewSearchBar(QStringLiteral("vandrel.stashes.searchFiles"), filePane);
    connect(fileSearch_, &FileReviewSearchBar::textChanged, this, [this](const QString& text) {
        if (!applying_) {
            stashes_.setFileSearchText(text.toStdString());
        }
    });
    fileLayout->addWidget(fileSearch_);
    fileLayout->addWidget(stashDivider(filePane));
    // This row reports an error while contents are still on display. When there are none, the
    // unavailable page shows the message instead, so the two do not appear together.
    errorRow_ = new QWidget(filePane);
    errorRow_->setObjectName("vandrel.stashes.contentsError");
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(8, 8, 8, 8);
    errorText_ = stashLabel({}, errorRow_);
    errorText_->setWordWrap(true);
    stashFont(errorText_, 0.85);
    // Leaves room for two lines of the small font and 2 pixels to spare, so that a long message
    // cannot push the file list out of a low pane.
    errorText_->setMaximumHeight(errorText_->fontMetrics().lineSpacing() * 2 + 2);
    auto* errorRetry = new QPushButton(stashText(StashText::retry), errorRow_);
    errorRetry->setObjectName("vandrel.stashes.errorRetry");
    errorRetry->setAutoDefault(false);
    connect(errorRetry, &QPushButton::clicked, this, [this] { stashes_.reloadContents(); });
    errorLayout->addWidget(errorText_, 1);
    errorLayout->addWidget(errorRetry);
    fileLayout->addWidget(errorRow_);
    files_ = new QListView(filePane);
    files_->setObjectName("vandrel.stashes.files");
    files_->setFrameShape(QFrame::NoFrame);
    files_->setSelectionMode(QAbstractItemView::SingleSelection);
    files_->setUniformItemSizes(true);
    // Paths are cut at their start to fit; the list never scrolls sideways.
    files_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    files_->setContextMenuPolicy(Qt::CustomContextMenu);
    fileModel_ = new StashFileListModel(files_);
    fileDelegate_ = new StashFileRowDelegate(files_);
    files_->setModel(fileModel_);
    files_->setItemDelegate(fileDelegate_);
    connect(files_, &QListView::clicked, this, &StashDetailView::chooseFile);
    // Choices that come through the list's selection take this second path to chooseFile. The flag
    // drops the ones caused by refreshFiles when it places the selection itself.
    chooseThroughSelection(files_, [this](const QModelIndex& chosen) {
        if (!applying_) {
            chooseFile(chosen);
        }
    });
    connect(files_, &QListView::customContextMenuRequested, this, &StashDetailView::showFileMenu);
    addItemAccessibleActions(files_, [this](const QModelIndex& index) {
        const auto& rows = fileModel_->allRows();
        // Assistive tools can ask about a row that has gone since, so the index is checked against
        // the current rows. Headers and notes offer no actions, as there is no path to copy.
        if (index.row() < 0 || index.row() >= static_cast<int>(rows.size())) {
            return AccessibleActionList{};
        }
        const StashFileListModel::Row& row = rows[static_cast<std::size_t>(index.row())];
        if (row.kind != StashFileListModel::Kind::file || !row.file) {
            return AccessibleActionList{};
        }
        return FileCopyActions::accessibilityActions(
            FileCopyTarget::make(row.file->path(), store_->snapshot().repositoryURL.path()));
    });
    files_->viewport()->installEventFilter(this);
    fileLayout->addWidget(files_, 1);
    // Like the overlay in the list column, this label lies on top of the list outside any layout.
    // Its geometry follows the viewport through eventFilter and refreshFiles.
    noMatches_ = stashLabel(stashText(StashText::noMatchingFiles), files_, "vandrel.stashes.noMatchingFiles");
    stashFont(noMatches_, 0.85);
    stashSecondary(noMatches_);
    noMatches_->setAlignment(Qt::AlignCenter);
    noMatches_->setAttribute(Qt::WA_TransparentForMouseEvents);
    noMatches_->hide();

    diffPane_ = new QWidget(split_);
    diffPane_->setObjectName("vandrel.stashes.diffPane");
    diffPane_->setMinimumHeight(diffPaneMinimumHeight);
    auto* diffLayout = new QVBoxLayout(diffPane_);
    diffLayout->setContentsMargins(0, 0, 0, 0);
    diffLayout->setSpacing(0);
    // The controls and the surface below work on the same diff store. A change of mode or wrapping
    // made in the controls therefore reaches the surface through that store's changed signal and
    // refreshSurface.
    controls_ = new ReadOnlyDiffControls(stashes_.diffReview(), diffPane_);
    diffLayout->addWidget(controls_);
    diffLayout->addWidget(stashDivider(diffPane_));
    surface_ = new DiffSurfaceView(diffPane_);
    surface_->setObjectName("vandrel.stashes.diff");
    surface_->setActions(DiffSurfaceActions{
        .selectLines =
            [this](const std::unordered_set<std::int64_t>& lines, std::optional<std::int64_t> hunk) {
                stashes_.diffReview().selectLines(lines, hunk);
            },
        .retry = [this] { stashes_.diffReview().reload(); },
    });
    surface_->setImagePreviewStore(&stashes_.diffReview().imagePreview());
    diffLayout->addWidget(surface_, 1);
    // The width of this pane decides whether a side-by-side diff is possible, so eventFilter
    // reports it to the diff store.
    diffPane_->installEventFilter(this);
    split_->addWidget(filePane);
    split_->addWidget(diffPane_);
    // When the window grows, the extra height goes to the diff and the file pane keeps its own.
    // The sizes below are just a start; fitFilePane sets fitting ones as soon as the splitter has
    // a height.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({filePaneIdealHeight, 10'000});
    // Once the user drags the divider, the file pane keeps the height they gave it.
    connect(split_, &QSplitter::splitterMoved, this, [this] { filePaneSizedByUser_ = true; });
    // Resizing the splitter calls fitFilePane, which uses setSizes. That does not emit
    // splitterMoved, so an automatic fit is not mistaken for a drag by the user.
    split_->installEventFilter(this);
    contentArea_->addWidget(split_);
    selectedLayout->addWidget(contentArea_, 1);
    area_->addWidget(selected_);
    layout->addWidget(area_, 1);

    connect(&stashes_, &RepositoryStashStore::changed, this, &StashDetailView::update);
    connect(&stashes_.diffReview(), &RepositoryDiffStore::changed, this, &StashDetailView::refreshSurface);
    connect(store_.get(), &RepositoryStore::activityChanged, this, &StashDetailView::update);
    connect(store_.get(), &RepositoryStore::settingsChanged, this, &StashDetailView::update);
    update();
}

// Brings the toolbar, the stash's header and the choice of page in line with the store, and then
// leaves files and diff to refreshFiles and refreshSurface. Like the list column's method of this
// name, it hides QWidget::update().
void StashDetailView::update() {
    applying_ = true;
    const std::optional<StashListOccurrence> occurrence = stashes_.selectedOccurrence();
    apply_->setVisible(occurrence.has_value());
    apply_->setEnabled(stashCanApplyFromWindow(*store_, stashes_));
    // The tooltip depends on the stash store alone, while the button also needs the repository to
    // be idle. During a short busy spell the button is therefore disabled but keeps its usual help
    // text.
    apply_->setToolTip(stashText(stashes_.canApply() ? StashText::applyHelp : StashText::applyBlockedHelp));
    if (!occurrence) {
        area_->setCurrentWidget(placeholder_);
        // This early way out has to lower the flag itself. Left raised, it would make the file
        // search and the selection handler ignore the user from then on.
        applying_ = false;
        return;
    }
    area_->setCurrentWidget(selected_);
    const StashEntry& entry = occurrence->entry;
    const QString subject = qtText(entry.subject);
    subject_->setText(subject);
    // At most three lines of the subject are shown, with 2 pixels to spare, so that a very long
    // message leaves room for the files.
    subject_->setMaximumHeight(subject_->fontMetrics().lineSpacing() * 3 + 2);
    date_->setText(stashHeaderDate(entry.createdAt));
    // The full ID is kept apart from the label, whose text may be shortened. elideObjectID starts
    // from the full text each time, so a column that gets wider shows the missing characters
    // again.
    objectIDText_ = qtText(entry.objectID.text());
    elideObjectID();
    objectID_->setToolTip(plainToolTip(objectIDText_));
    const std::optional<StashContents>& contents = stashes_.contents();
    base_->setVisible(contents.has_value());
    if (contents) {
        base_->setText(stashText(StashText::baseCommit) +
                       QString::fromStdString(contents->baseObjectID.abbreviated()));
        base_->setToolTip(plainToolTip(qtText(contents->baseObjectID.text())));
    }
    // Contents come first in this order: if they are still there while a load runs, they stay on
    // screen instead of giving way to the progress page. With neither contents nor a load, the
    // page shows the store's error, or a general sentence if there is none.
    if (contents) {
        contentArea_->setCurrentWidget(split_);
    } else if (stashes_.isLoadingContents()) {
        contentArea_->setCurrentWidget(loading_);
    } else {
        const std::optional<std::string>& error = stashes_.contentsError();
        unavailableDescription_->setText(error ? qtText(*error)
                                               : stashText(StashText::unavailableDescription));
        contentArea_->setCurrentWidget(unavailable_);
    }
    errorRow_->setVisible(stashes_.contentsError().has_value() && contents.has_value());
    if (stashes_.contentsError()) {
        errorText_->setText(qtText(*stashes_.contentsError()));
    }
    // Lowered before the two calls because refreshFiles raises and lowers the same flag itself. It
    // is a plain switch and does not count, so a nested use would end with the inner call.
    applying_ = false;
    refreshFiles();
    refreshSurface();
}

// Cuts the ID in the middle so that both ends stay readable. The 24 pixels are the header's
// margins of 12 on either side. A column 600 wide offers 576; one 90 wide would offer 66 and is
// raised to 80.
void StashDetailView::elideObjectID() {
    objectID_->setText(
        objectID_->fontMetrics().elidedText(objectIDText_, Qt::ElideMiddle, std::max(80, width() - 24)));
}

void StashDetailView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideObjectID();
}

// Turns the contents into one flat list: for each group a header, then its files, and a note if
// the group holds none. During a search, groups without a match are left out entirely, header
// included. Without contents the result is empty.
std::vector<StashFileListModel::Row>
StashDetailView::fileRowsFor(const std::optional<StashFileSelection>& selected, bool searching) const {
    std::vector<StashFileListModel::Row> rows;
    if (stashes_.contents()) {
        // Room for each file plus a header and possibly a note for each group. That is the largest
        // number of rows the loop can produce, so the vector does not have to grow.
        rows.reserve(static_cast<std::size_t>(stashes_.totalFileCount()) + allStashContentGroups.size() * 2);
        // While the search keeps every file, each group's files are read in place instead of through a
        // copy of each as an occurrence.
        const bool everyFile = stashes_.visibleFileCount() == stashes_.totalFileCount();
        for (const StashContentGroup group : allStashContentGroups) {
            std::vector<StashFileOccurrence> found;
            if (!everyFile) {
                found = stashes_.visibleFileOccurrences(group);
            }
            const std::vector<DiffFileSummary>& all = stashes_.files(group);
            const std::size_t count = everyFile ? all.size() : found.size();
            // Only a search hides empty groups. Without one, a group with no files still shows its
            // header with 0 and the note, so the user sees that nothing of that sort was saved.
            if (searching && count == 0) {
                continue;
            }
            const QString title = stashText(stashContentGroupTitle(group));
            rows.push_back(StashFileListModel::Row{.kind = StashFileListModel::Kind::header,
                                                   .group = group,
                                                   .text = title,
                                                   .count = static_cast<int>(count),
                                                   .file = std::nullopt,
                                                   .selected = false});
            for (std::size_t index = 0; index < count; ++index) {
                // Both sources are indexed alike: either the group's own files or the matches
                // found for it. count was taken from the same source, so the index stays in range.
                const DiffFileSummary& file = everyFile ? all[index] : found[index].file;
                // The flag is set while the row is built, so a fresh list shows the right
                // highlight at once. Later changes of the selection alone go through setSelection.
                const bool isSelected = selected && selected->group == group && selected->path == file.path();
                rows.push_back(StashFileListModel::Row{.kind = StashFileListModel::Kind::file,
                                                       .group = group,
                                                       .text = stashPathText(file.path()),
                                                       .file = file,
                                                       .selected = isSelected});
            }
            // Tests the unfiltered files of the group, so the note speaks about what the stash
            // holds and not about what the search found.
            if (stashes_.files(group).empty()) {
                rows.push_back(StashFileListModel::Row{.kind = StashFileListModel::Kind::empty,
                                                       .group = group,
                                                       .text = stashText(StashText::noSaved) +
                                                               title.toLower() +
                                                               stashText(StashText::changesSuffix),
                                                       .count = 0,
                                                       .file = std::nullopt,
                                                       .selected = false});
            }
        }
    }
    return rows;
}

// Runs after each update() and after a click on a file. It works from the outside in: search field
// and counts, then rows, then the highlight, and last the height of the pane, which depends on the
// rows.
void StashDetailView::refreshFiles() {
    applying_ = true;
    fileDelegate_->setDensity(stashDensityOf(this));
    if (fileSearch_->text().toStdString() != stashes_.fileSearchText()) {
        fileSearch_->setText(qtText(stashes_.fileSearchText()));
    }
    fileSearch_->setCounts(stashes_.visibleFileCount(), stashes_.totalFileCount(),
                           stashes_.isSelectedFileHiddenBySearch());
    // Text made of spaces alone does not count as a search, so groups without files keep their
    // header and note, and the "no matching files" label stays away.
    const bool searching = !QString::fromStdString(stashes_.fileSearchText()).trimmed().isEmpty();
    const std::optional<StashFileSelection>& selected = stashes_.selectedFile();
    // Every change of the store comes here; the rows of thousands of saved files are built again only
    // when what they show changed.
    FileRowsSource source{.contentRevision = stashes_.contentRevision(),
                          .hasContents = stashes_.contents().has_value(),
                          .searchText = stashes_.fileSearchText()};
    if (fileRowsSource_ == source) {
        fileModel_->setSelection(selected);
    } else {
        fileRowsSource_ = std::move(source);
        fileModel_->setRows(fileRowsFor(selected, searching));
    }
    {
        // Placing the selection must not look like a choice by the user. The braces around this
        // block end the blocker's life right after the selection is set, so later signals get
        // through again.
        const QSignalBlocker blocker(files_->selectionModel());
        const int row = selected ? fileModel_->fileRow(*selected) : -1;
        if (row < 0) {
            files_->selectionModel()->clearSelection();
        } else {
            files_->selectionModel()->setCurrentIndex(fileModel_->index(row),
                                                      QItemSelectionModel::ClearAndSelect);
        }
    }
    noMatches_->setVisible(searching && stashes_.visibleFileCount() == 0);
    noMatches_->setGeometry(files_->viewport()->geometry());
    // Has to come after the rows and the error row are up to date, since the wanted height is
    // added up from them.
    fitFilePane();
    applying_ = false;
}

int StashDetailView::wantedFilePaneHeight() const {
    // What the pane shows above the list (the search bar, the divider, an error row), the list's frame,
    // and the rows.
    int height = 2 * files_->frameWidth();
    // Widget 0 of the splitter is the file pane. Its layout has no margins and no spacing, so
    // adding up the items gives its height without further terms.
    const QLayout* layout = split_->widget(0)->layout();
    for (int item = 0; item < layout->count(); ++item) {
        const QWidget* widget = layout->itemAt(item)->widget();
        // isHidden asks whether a widget was hidden explicitly. isVisible would also be false as
        // long as the window is not on screen, and the sum would then miss the search bar. The
        // list is skipped here because its rows are counted separately below.
        if (widget != nullptr && widget != files_ && !widget->isHidden()) {
            height += layout->itemAt(item)->sizeHint().height();
        }
    }
    const int rows = fileModel_->rowCount();
    // For example, no frame, a search bar of 40, a divider of 1 and six rows of 24 add up to 185,
    // which is then limited to the permitted range. The loop stops once the upper limit is
    // reached, so a stash with thousands of files does not have each row measured.
    for (int row = 0; row < rows; ++row) {
        height += files_->sizeHintForRow(row);
        if (height >= filePaneMaximumHeight) {
            break;
        }
    }
    return std::clamp(height, filePaneIdealHeight, filePaneMaximumHeight);
}

// Gives the file pane the height its rows ask for, as long as the user has not dragged the
// divider. It also does nothing until both panes are in the splitter and the splitter has a height
// to share out.
void StashDetailView::fitFilePane() {
    if (filePaneSizedByUser_ || split_->count() != 2) {
        return;
    }
    const int room = split_->height() - split_->handleWidth();
    if (room <= 0) {
        return;
    }
    // The pane shows every group of a few saved files at once; the diff keeps at least its minimum.
    const int wanted =
        std::max(filePaneMinimumHeight, std::min(wantedFilePaneHeight(), room - diffPaneMinimumHeight));
    // The wanted height was cut so that the diff keeps its minimum, and then raised to the file
    // pane's own minimum, which wins if there is not enough room for both. With 500 to share, a
    // diff minimum of 200 and rows asking for 340, the pane gets 300. If that is the size already,
    // nothing is set, which avoids another round of layout.
    const QList<int> sizes = split_->sizes();
    if (!sizes.isEmpty() && sizes.front() == wanted) {
        return;
    }
    split_->setSizes({wanted, std::max(0, room - wanted)});
}

// Hands the surface one complete set of inputs taken from the diff store, instead of changing
// single settings. It runs on changes of the diff store and at the end of update().
void StashDetailView::refreshSurface() {
    controls_->update();
    const RepositoryDiffStore& review = stashes_.diffReview();
    // Side by side is used only from a certain pane width on; below it the diff is drawn unified
    // while the stored preference remains, so widening the pane brings the split view back. An
    // image preview needs both a family that can be previewed and the preview chosen. Nothing here
    // can be staged, as the diff is marked read-only with its reason.
    surface_->setInputs(DiffSurfaceInputs{
        .density = stashDensityOf(this),
        .document = review.document(),
        .mode = review.viewportWidth() >= splitPresentationMinimumWidth ? review.presentationMode()
                                                                        : DiffPresentationMode::unified,
        .wrapsLines = review.lineWrappingEnabled(),
        .scopeTitle = stashes_.diffLabel(),
        .staged = false,
        .isReadOnly = true,
        .partialCapability = DiffPartialCapability::unavailable(std::string(StashText::readOnlyReason)),
        .isLoading = review.isLoading(),
        .errorMessage = review.errorMessage(),
        .displayPath = review.selectedPath(),
        .repositoryRoot = store_->snapshot().repositoryURL.path(),
        .pendingPath = review.pendingPath(),
        .selectedLineIDs = review.selectedLineIDs(),
        .selectedHunkID = review.selectionHunkID(),
        .anchor = review.anchor(),
        .anchorRevision = review.anchorRevision(),
        .showsImagePreview = review.previewFamily().has_value() &&
                             review.filePresentation() == FileReviewPresentation::preview,
    });
}

void StashDetailView::chooseFile(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    const StashFileListModel::Row& row = fileModel_->allRows().at(static_cast<std::size_t>(index.row()));
    // Clicks on headers and notes end here. Their rows carry no file, so the code below could not
    // name a path.
    if (row.kind != StashFileListModel::Kind::file || !row.file) {
        return;
    }
    stashes_.selectFile(row.group, row.file->path());
    // Refreshes the list directly, so the highlight follows the click without depending on when
    // the store's signal arrives.
    refreshFiles();
}

// For a scroll area the requested position is in the viewport's coordinates. indexAt can therefore
// use it as it is, and the viewport is also the widget that maps it to the screen for the popup.
void StashDetailView::showFileMenu(const QPoint& position) {
    const QModelIndex index = files_->indexAt(position);
    if (!index.isValid()) {
        return;
    }
    const StashFileListModel::Row& row = fileModel_->allRows().at(static_cast<std::size_t>(index.row()));
    if (row.kind != StashFileListModel::Kind::file || !row.file) {
        return;
    }
    QMenu* menu = FileCopyActions::menu(
        FileCopyTarget::make(row.file->path(), store_->snapshot().repositoryURL.path()), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(files_->viewport()->mapToGlobal(position));
}

// Three widgets are watched: the splitter, to fit the file pane; the diff pane, to report its
// width; and the file list's viewport, to keep the label on top of it in place. The events are
// only observed and go on to their widgets.
bool StashDetailView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == split_) {
            fitFilePane();
        } else if (watched == diffPane_) {
            stashes_.diffReview().setViewportWidth(diffPane_->width());
        } else if (watched == files_->viewport()) {
            noMatches_->setGeometry(files_->viewport()->geometry());
        }
    }
    // Showing the pane need not involve a resize, so its width is reported here as well. The diff
    // store then knows the width before it has to choose between split and unified.
    if (event->type() == QEvent::Show && watched == diffPane_) {
        stashes_.diffReview().setViewportWidth(diffPane_->width());
    }
    return QWidget::eventFilter(watched, event);
}

// ---- create review's files ----

void StashPreviewFileModel::setFiles(std::vector<StashPreviewFile> files) {
    // update() of the review sheet passes the files on each change of the store, for instance on
    // every typed letter of the message. Equal lists end here and spare the view a reset.
    if (files == files_) {
        return;
    }
    beginResetModel();
    files_ = std::move(files);
    endResetModel();
}

int StashPreviewFileModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(files_.size());
}

QVariant StashPreviewFileModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const StashPreviewFile& file = files_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return stashPathText(file.path);
    case Qt::ToolTipRole:
        return plainToolTip(stashPathText(file.path));
    // One file can carry several marks at once, such as staged and unstaged when part of its
    // changes are in the index. They are joined by two spaces in a fixed order.
    case badgesRole: {
        QStringList badges;
        if (file.isStaged) {
            badges << stashText(StashText::staged);
        }
        if (file.isUnstaged) {
            badges << stashText(StashText::unstaged);
        }
        if (file.isUntracked) {
            badges << stashText(StashText::untracked);
        }
        return badges.join(QStringLiteral("  "));
    }
    // A separate yes or no for sizeHint, which needs only that and is spared the building of the
    // "renamed from" text.
    case isRenamedRole:
        return file.originalPath.has_value();
    case renamedFromRole:
        // Files that were not renamed answer with an invalid value, which the delegate reads as an
        // empty string and takes as a sign to leave the third line out.
        return file.originalPath
                   ? QVariant(stashText(StashText::renamedFrom) + isolated(stashPathText(*file.originalPath)))
                   : QVariant();
    default:
        return {};
    }
}

// Fonts and their heights are measured once and kept. paint and sizeHint both use these stored
// values, so the space a row gets and the space it fills cannot drift apart.
StashPreviewFileDelegate::StashPreviewFileDelegate(QObject* parent)
    : QStyledItemDelegate(parent), pathFont_(QFontDatabase::systemFont(QFontDatabase::FixedFont)),
      captionFont_(QApplication::font()) {
    pathFont_.setPointSizeF(QApplication::font().pointSizeF() * 0.95);
    captionFont_.setPointSizeF(QApplication::font().pointSizeF() * 0.85);
    pathHeight_ = QFontMetrics(pathFont_).height();
    captionHeight_ = QFontMetrics(captionFont_).height();
}

void StashPreviewFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Active) != 0 ? QPalette::Active : QPalette::Inactive;
    painter->save();
    // The 6 pixels above and below are the 12 in sizeHint. No panel is drawn, since the list
    // allows no selection and lies directly on the sheet's surface.
    const QRect area = option.rect.adjusted(0, 6, 0, -6);
    int y = area.top();
    painter->setFont(pathFont_);
    painter->setPen(option.palette.color(group, QPalette::Text));
    painter->drawText(
        QRect(area.left(), y, area.width(), pathHeight_),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        painter->fontMetrics().elidedText(index.data().toString(), Qt::ElideMiddle, area.width()));
    y += pathHeight_ + 3;
    painter->setFont(captionFont_);
    painter->setPen(option.palette.color(group, QPalette::PlaceholderText));
    painter->drawText(QRect(area.left(), y, area.width(), captionHeight_),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.data(StashPreviewFileModel::badgesRole).toString());
    const QString renamed = index.data(StashPreviewFileModel::renamedFromRole).toString();
    // sizeHint grants a row this third line exactly when the file has an original path, the same
    // condition under which this text is filled.
    if (!renamed.isEmpty()) {
        y += captionHeight_ + 3;
        painter->drawText(QRect(area.left(), y, area.width(), captionHeight_),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          painter->fontMetrics().elidedText(renamed, Qt::ElideMiddle, area.width()));
    }
    painter->restore();
}

// A path of 16 and captions of 13 give 12 + 16 + 16 = 44, and 60 with the renamed-from line. An
// invalid index is allowed and counts as not renamed, which fitFileListHeight uses to measure a
// plain row.
QSize StashPreviewFileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool renamed = index.data(StashPreviewFileModel::isRenamedRole).toBool();
    return {option.rect.width(), 12 + pathHeight_ + (captionHeight_ + 3) * (renamed ? 2 : 1)};
}

// ---- review sheet ----

StashReviewSheet::StashReviewSheet(std::shared_ptr<RepositoryStashStore> store,
                                   StashReviewDestination destination, QWidget* parent)
    : QWidget(parent), store_(std::move(store)), destination_(destination) {
    setObjectName("vandrel.stashes.review");
    // The sheet that presents this review takes its title from here.
    setWindowTitle(stashText(destination_ == StashReviewDestination::create ? StashText::createTitle
                                                                            : StashText::applyTitle));
    setMinimumSize(minimumWidth,
                   destination_ == StashReviewDestination::create ? createMinimumHeight : applyMinimumHeight);
    // One class serves both reviews, and the destination is fixed when the sheet is built.
    // Message, scope, count and file list exist only for creating; entry, restore switch and its
    // note only for applying. Code that runs for both has to test the destination or the pointer
    // before it touches them.
    const bool creating = destination_ == StashReviewDestination::create;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QWidget* header = stashBar(this, "vandrel.stashes.reviewHeader");
    header->setFixedHeight(44);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 0, 16, 0);
    title_ = stashLabel(QString::fromUtf8(stashSymbolArchive) + QStringLiteral("  ") +
                            stashText(creating ? StashText::createTitle : StashText::applyTitle),
                        header, "vandrel.stashes.reviewTitle");
    title_->setAccessibleName(stashText(creating ? StashText::createTitle : StashText::applyTitle));
    stashFont(title_, 1.05, QFont::DemiBold);
    headerLayout->addWidget(title_);
    headerLayout->addStretch(1);
    progress_ = new QProgressBar(header);
    progress_->setObjectName("vandrel.stashes.reviewProgress");
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedSize(60, 8);
    headerLayout->addWidget(progress_);
    layout->addWidget(header);
    layout->addWidget(stashDivider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("vandrel.stashes.reviewBody");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // With the bar shown permanently the body keeps one width. A bar that came and went would
    // change the wrapping of the texts and with it the heights fitted to them.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(scroll_);
    // The content sits on the surface, the bars above and below it on the window's own colour.
    body->setAutoFillBackground(true);
    QPalette surface = body->palette();
    surface.setColor(QPalette::Window, QApplication::palette().color(QPalette::Base));
    body->setPalette(surface);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 16, 16, 16);
    bodyLayout->setSpacing(16);
    // Helpers for the labels of this sheet. This one makes grey, wrapping explanations; the next
    // makes wrapping text that can be selected and copied, such as IDs and messages, and starts
    // out empty for update() to fill.
    const auto secondaryText = [](const QString& text, QWidget* parent, double scale,
                                  const char* name = nullptr) {
        QLabel* label = stashLabel(text, parent, name);
        label->setWordWrap(true);
        stashFont(label, scale);
        stashSecondary(label);
        return label;
    };
    const auto selectable = [](QWidget* parent, const char* name, double scale, QFont::Weight weight,
                               bool mono) {
        QLabel* label = stashLabel({}, parent, name, true);
        label->setWordWrap(true);
        stashFont(label, scale, weight, mono);
        return label;
    };

    reviewPart_ = new QWidget(body);
    auto* reviewLayout = new QVBoxLayout(reviewPart_);
    reviewLayout->setContentsMargins(0, 0, 0, 0);
    reviewLayout->setSpacing(12);
    if (creating) {
        QLabel* messageLabel = stashLabel(stashText(StashText::messageLabel), reviewPart_);
        stashFont(messageLabel, 0.95, QFont::Medium);
        reviewLayout->addWidget(messageLabel);
        message_ = new QPlainTextEdit(reviewPart_);
        message_->setObjectName("vandrel.stashes.message");
        message_->setPlaceholderText(stashText(StashText::messagePlaceholder));
        message_->setAccessibleName(stashText(StashText::messageLabel));
        // Tab moves on to the next control instead of entering a tab character, so the sheet can
        // be walked through with the keyboard.
        message_->setTabChangesFocus(true);
        message_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        message_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The height is fitted for text set by update() as well, but only text typed by the user
        // goes to the store.
        connect(message_, &QPlainTextEdit::textChanged, this, [this] {
            fitMessageHeight();
            if (!applying_) {
                store_->setCreationMessage(typedPlainText(*message_).toStdString());
            }
        });
        // The field's width decides how its text wraps, so its resizing is watched in order to fit
        // the height again.
        message_->installEventFilter(this);
        reviewLayout->addWidget(message_);
        includeUntracked_ = new QCheckBox(stashText(StashText::includeUntracked), reviewPart_);
        includeUntracked_->setObjectName("vandrel.stashes.includeUntracked");
        connect(includeUntracked_, &QCheckBox::toggled, this, [this](bool checked) {
            if (!applying_) {
                store_->setIncludeUntracked(checked);
                // The explanation follows the switch at once, not a turn later.
                update();
            }
        });
        reviewLayout->addWidget(includeUntracked_);
        reviewLayout->addWidget(secondaryText(stashText(StashText::createNote), reviewPart_, 0.85));
    } else {
        entrySubject_ =
            selectable(reviewPart_, "vandrel.stashes.reviewSubject", 1.05, QFont::DemiBold, false);
        entryID_ = selectable(reviewPart_, "vandrel.stashes.reviewObjectID", 0.95, QFont::Normal, true);
        reviewLayout->addWidget(entrySubject_);
        reviewLayout->addWidget(entryID_);
        restoreIndex_ = new QCheckBox(stashText(StashText::restoreIndex), reviewPart_);
        restoreIndex_->setObjectName("vandrel.stashes.restoreIndex");
        connect(restoreIndex_, &QCheckBox::toggled, this, [this](bool checked) {
            if (!applying_) {
                store_->setRestoreIndex(checked);
                // The explanation follows the switch at once, not a turn later.
                update();
            }
        });
        reviewLayout->addWidget(restoreIndex_);
        restoreNote_ = secondaryText({}, reviewPart_, 0.95, "vandrel.stashes.restoreNote");
        reviewLayout->addWidget(restoreNote_);
    }
    status_ = secondaryText({}, reviewPart_, 1.0, "vandrel.stashes.reviewStatus");
    reviewLayout->addWidget(status_);

    // The preview is a child of the review part, so hiding the review after the operation hides it
    // too, whatever its own visibility is.
    previewPart_ = new QWidget(reviewPart_);
    auto* previewLayout = new QVBoxLayout(previewPart_);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->setSpacing(12);
    auto* branchBlock = new QVBoxLayout;
    branchBlock->setSpacing(4);
    branch_ = selectable(previewPart_, "vandrel.stashes.branch", 0.95, QFont::Medium, false);
    commit_ = selectable(previewPart_, "vandrel.stashes.commit", 0.85, QFont::Normal, true);
    stashSecondary(commit_);
    branchBlock->addWidget(branch_);
    branchBlock->addWidget(commit_);
    previewLayout->addLayout(branchBlock);
    if (creating) {
        scope_ = stashLabel({}, previewPart_, "vandrel.stashes.scope");
        stashFont(scope_, 0.95, QFont::Medium);
        previewLayout->addWidget(scope_);
    }
    blocking_ = stashLabel({}, previewPart_, "vandrel.stashes.blockingReason", true);
    blocking_->setWordWrap(true);
    previewLayout->addWidget(blocking_);
    if (creating) {
        count_ = stashLabel({}, previewPart_, "vandrel.stashes.fileCount");
        stashFont(count_, 1.05, QFont::DemiBold);
        previewLayout->addWidget(count_);
        files_ = new QListView(previewPart_);
        files_->setObjectName("vandrel.stashes.reviewFiles");
        files_->setFrameShape(QFrame::NoFrame);
        files_->setSelectionMode(QAbstractItemView::NoSelection);
        // The list has no scroll bars because fitFileListHeight makes it as tall as its rows
        // together. The sheet's own scroll area moves it along with everything else.
        files_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        files_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        files_->setFocusPolicy(Qt::NoFocus);
        files_->setSpacing(0);
        files_->viewport()->setAutoFillBackground(false);
        fileModel_ = new StashPreviewFileModel(files_);
        files_->setModel(fileModel_);
        files_->setItemDelegate(new StashPreviewFileDelegate(files_));
        files_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(files_, &QListView::customContextMenuRequested, this, [this](const QPoint& point) {
            // A click below the last row gives -1, for which makeFileMenu returns null, so no menu
            // opens there.
            if (QMenu* menu = makeFileMenu(files_->indexAt(point).row(), this)) {
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(files_->viewport()->mapToGlobal(point));
            }
        });
        previewLayout->addWidget(files_);
        remainder_ = secondaryText({}, previewPart_, 0.95, "vandrel.stashes.remainder");
        previewLayout->addWidget(remainder_);
    }
    reviewLayout->addWidget(previewPart_);
    if (!creating) {
        reviewLayout->addWidget(secondaryText(stashText(StashText::applyNote), reviewPart_, 0.95));
    }
    bodyLayout->addWidget(reviewPart_);

    // Sits beside the review part in the body, and update() shows exactly one of the two,
    // depending on whether the operation has finished.
    resultPart_ = new QWidget(body);
    resultPart_->setObjectName("vandrel.stashes.result");
    auto* resultLayout = new QVBoxLayout(resultPart_);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    resultLayout->setSpacing(16);
    resultTitle_ = stashLabel(StatusMarks::information() + QStringLiteral("  ") +
                                  stashText(creating ? StashText::stashResult : StashText::applyResult),
                              resultPart_, "vandrel.stashes.resultTitle");
    // Its mark is drawn, not read.
    resultTitle_->setAccessibleName(stashText(creating ? StashText::stashResult : StashText::applyResult));
    stashFont(resultTitle_, 1.05, QFont::DemiBold);
    resultMessage_ = selectable(resultPart_, "vandrel.stashes.resultMessage", 1.0, QFont::Normal, false);
    resultLayout->addWidget(resultTitle_);
    resultLayout->addWidget(resultMessage_);
    resultLayout->addWidget(secondaryText(stashText(StashText::noRepeat), resultPart_, 0.95));
    bodyLayout->addWidget(resultPart_);

    // Placed outside both parts, so an error can be shown with the review as well as with the
    // result.
    error_ = selectable(body, "vandrel.stashes.reviewError", 1.0, QFont::Normal, false);
    bodyLayout->addWidget(error_);
    bodyLayout->addStretch(1);
    scroll_->setWidget(body);
    layout->addWidget(scroll_, 1);
    layout->addWidget(stashDivider(this));

    QWidget* footer = stashBar(this, "vandrel.stashes.reviewFooter");
    footer->setFixedHeight(56);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(16, 0, 16, 0);
    footerLayout->setSpacing(12);
    refresh_ = new QPushButton(stashText(StashText::refreshReview), footer);
    refresh_->setObjectName("vandrel.stashes.refresh");
    refresh_->setAutoDefault(false);
    connect(refresh_, &QPushButton::clicked, this, [this] { store_->refreshReview(); });
    cancel_ = new QPushButton(stashText(StashText::cancel), footer);
    cancel_->setObjectName("vandrel.stashes.cancel");
    cancel_->setAutoDefault(false);
    // The button does not close the sheet itself. It asks the store to end the review, and the
    // sheet goes once the store no longer reports one.
    connect(cancel_, &QPushButton::clicked, this, [this] { store_->closeReview(); });
    confirm_ = new QPushButton(stashText(creating ? StashText::createStash : StashText::applyStash), footer);
    confirm_->setObjectName("vandrel.stashes.confirm");
    confirm_->setAutoDefault(false);
    confirm_->setToolTip(QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText));
    connect(confirm_, &QPushButton::clicked, this, &StashReviewSheet::confirm);
    if (VandrelTheme* theme = VandrelTheme::of(this)) {
        primaryActionButtonStyle(confirm_, theme);
    }
    // Only Ctrl+Return confirms: a plain Return in the sheet must not.
    confirm_->setDefault(false);
    // In a dialog, a button with autoDefault becomes the default as soon as it has the focus, and
    // would then react to Return. Both properties are therefore set after the styling call above,
    // so that they have the last word.
    confirm_->setAutoDefault(false);
    footerLayout->addWidget(refresh_);
    footerLayout->addStretch(1);
    footerLayout->addWidget(cancel_);
    footerLayout->addWidget(confirm_);
    layout->addWidget(footer);

    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        // Return and the Enter key of the number pad are different keys to Qt, so each gets a
        // shortcut. The window-wide context lets them work from the message field too. They call
        // confirm() whether or not the button is enabled, which is why the store has to make the
        // final decision.
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &StashReviewSheet::confirm);
    }

    connect(store_.get(), &RepositoryStashStore::changed, this, &StashReviewSheet::update);
    update();
}

QSize StashReviewSheet::sizeHint() const {
    return {idealWidth,
            destination_ == StashReviewDestination::create ? createIdealHeight : applyIdealHeight};
}

QMenu* StashReviewSheet::makeFileMenu(int row, QWidget* parent) {
    // An apply review has no file model, so there is no menu to build for it. The range test
    // covers clicks on empty space.
    if (fileModel_ == nullptr || row < 0 || row >= fileModel_->rowCount()) {
        return nullptr;
    }
    auto* menu = new QMenu(parent);
    menu->setObjectName("vandrel.stashes.reviewFileMenu");
    QAction* copy = menu->addAction(stashText(StashText::copyPath));
    copy->setObjectName("vandrel.stashes.copyReviewPath");
    // The path itself, decoded as the row shows it.
    connect(copy, &QAction::triggered, this,
            [path = decodedText(fileModel_->files().at(static_cast<std::size_t>(row)).path.bytes)] {
                QClipboard* clipboard = QApplication::clipboard();
                clipboard->clear();
                clipboard->setText(path);
            });
    return menu;
}

void StashReviewSheet::confirm() {
    // The store's gate decides: while a command runs or the review is not ready, nothing starts.
    if (destination_ == StashReviewDestination::create) {
        store_->confirmCreate();
    } else {
        store_->confirmApply();
    }
}

void StashReviewSheet::fitMessageHeight() {
    if (message_ == nullptr) {
        return;
    }
    const QFontMetrics metrics(message_->font());
    // A QPlainTextEdit's document reports its height in lines and not in pixels, so the value can
    // be used directly as a line count, wrapped lines included. Between one and four lines are
    // shown; beyond that the field scrolls.
    const int lines = std::clamp(static_cast<int>(std::ceil(message_->document()->size().height())), 1, 4);
    const QMargins margins = message_->contentsMargins();
    const int frame = message_->frameWidth() * 2 + margins.top() + margins.bottom() +
                      static_cast<int>(message_->document()->documentMargin() * 2);
    // With a line spacing of 17, a frame of 1, a document margin of 4 and no other margins, one
    // line needs 2 + 8 + 17 = 27 pixels. Four lines need 78, and nine lines get the same 78.
    message_->setFixedHeight(frame + lines * metrics.lineSpacing());
}

// Makes the list as tall as its rows together. It has to run after each change of the files, and
// it does nothing in an apply review, which has no list.
void StashReviewSheet::fitFileListHeight() {
    if (files_ == nullptr) {
        return;
    }
    int height = 0;
    QStyleOptionViewItem option;
    option.initFrom(files_);
    option.rect = QRect(0, 0, files_->viewport()->width(), 0);
    const int rows = fileModel_->rowCount();
    if (rows > 0) {
        // Rows differ only by the renamed-from line, so two measurements give every height.
        const int plain = files_->itemDelegate()->sizeHint(option, QModelIndex()).height();
        // 0 stands for "not measured yet": the taller height is asked for at the first renamed
        // file and used again for the others. With 44 for a plain row and 60 for a renamed one,
        // three files of which one was renamed give 148.
        int renamed = 0;
        for (int row = 0; row < rows; ++row) {
            if (fileModel_->files()[static_cast<std::size_t>(row)].originalPath) {
                if (renamed == 0) {
                    renamed = files_->itemDelegate()->sizeHint(option, fileModel_->index(row)).height();
                }
                height += renamed;
            } else {
                height += plain;
            }
        }
    }
    // Without files the height is 0, so an empty list leaves no gap in the sheet.
    files_->setFixedHeight(height);
}

// Rebuilds what the sheet shows from the store. It hides QWidget::update() and can run at any
// moment of the review: while it is being prepared, when it is ready, during the command and after
// it. Each widget is therefore set for its on and off state alike, so nothing remains from an
// earlier phase.
void StashReviewSheet::update() {
    applying_ = true;
    const RepositoryStashStore& store = *store_;
    const bool creating = destination_ == StashReviewDestination::create;
    const bool performing = store.isPerforming();
    const bool finished = store.didFinishOperation();
    progress_->setVisible(store.isPreparingReview() || performing);
    reviewPart_->setVisible(!finished);
    resultPart_->setVisible(finished);
    const QColor warning = stashRoleColor(this, VandrelDesign::ColorRole::warning, QColor(0xB2, 0x6B, 0x00));
    const QColor error = stashRoleColor(this, VandrelDesign::ColorRole::error, QColor(Qt::red));

    // Both values can be absent for good reasons. No branch name means that HEAD is detached, and
    // no commit means that there is no HEAD commit to show.
    const auto showBranch = [&](const std::optional<std::string>& branch,
                                const std::optional<GitObjectID>& commit) {
        branch_->setText(stashText(StashText::currentBranch) +
                         (branch ? isolatedName(*branch) : stashText(StashText::detachedHEAD)));
        commit_->setText(commit ? qtText(commit->text()) : stashText(StashText::noHEADCommit));
    };
    // The text is emptied together with hiding the label, so an old reason cannot come back with a
    // later preview.
    const auto showBlocking = [&](const std::optional<std::string>& reason) {
        blocking_->setVisible(reason.has_value());
        blocking_->setText(reason ? qtText(*reason) : QString());
        stashTint(blocking_, warning);
    };
    if (creating) {
        const QString typed = qtText(store.creationMessage());
        // Compares before writing, as in the list's search field. setPlainText would move the
        // cursor to the start and clear the undo history on each letter the user types.
        if (typedPlainText(*message_) != typed) {
            message_->setPlainText(typed);
        }
        message_->setEnabled(!performing);
        fitMessageHeight();
        includeUntracked_->setChecked(store.includeUntracked());
        includeUntracked_->setEnabled(!performing);
        const std::optional<StashCreatePreview>& preview = store.createPreview();
        // The status line and the preview take turns: as long as there is no preview, the line
        // says whether one is being prepared or cannot be had.
        status_->setVisible(!preview);
        status_->setText(
            stashText(store.isPreparingReview() ? StashText::preparingCreate : StashText::unavailableCreate));
        previewPart_->setVisible(preview.has_value());
        if (preview) {
            showBranch(preview->currentBranch, preview->head);
            scope_->setText(
                stashText(std::holds_alternative<StashCreateScope::WorkingCopy>(preview->scope.value)
                              ? StashText::wholeWorkingCopy
                              : StashText::selectedWholeFiles));
            showBlocking(preview->blockingReason);
            count_->setText(preview->files.size() == 1
                                ? stashText(StashText::oneFileToSave)
                                : stashInteger(static_cast<std::int64_t>(preview->files.size())) +
                                      stashText(StashText::filesToSave));
            fileModel_->setFiles(preview->files);
            QStringList names;
            for (const StashPreviewFile& file : preview->files) {
                names << stashPathText(file.path);
            }
            nameSheetSubject(*count_, count_->text(), names, scroll_);
            // Has to follow setFiles, since the height is added up from the rows of the model.
            fitFileListHeight();
            remainder_->setText(preview->remainingPathCount == 1 ? stashText(StashText::oneRemaining)
                                                                 : stashInteger(preview->remainingPathCount) +
                                                                       stashText(StashText::remaining));
        } else {
            // Without a preview the old files are dropped, even though their part of the sheet is
            // hidden. The list falls back to height 0 and makeFileMenu finds no row to offer.
            fileModel_->setFiles({});
            scroll_->setAccessibleName(status_->text());
            fitFileListHeight();
        }
    } else {
        const std::optional<StashEntry>& entry = store.applyEntry();
        entrySubject_->setVisible(entry.has_value());
        entryID_->setVisible(entry.has_value());
        if (entry) {
            entrySubject_->setText(qtText(entry->subject));
            entryID_->setText(qtText(entry->objectID.text()));
        }
        restoreIndex_->setChecked(store.restoreIndex());
        restoreIndex_->setEnabled(!performing);
        // The note describes the choice as the store holds it, so it matches the switch after a
        // change made anywhere.
        restoreNote_->setText(stashText(store.restoreIndex() ? StashText::restoreOn : StashText::restoreOff));
        const std::optional<StashApplyPreview>& preview = store.applyPreview();
        status_->setVisible(!preview);
        status_->setText(
            stashText(store.isPreparingReview() ? StashText::checkingApply : StashText::unavailableApply));
        previewPart_->setVisible(preview.has_value());
        if (preview) {
            showBranch(preview->currentBranch, preview->receivingHEAD);
            showBlocking(preview->blockingReason);
        }
        // Gives the scroll area the stash's subject as its spoken name, or the status text if no
        // entry is known. Once the operation has finished, the block below replaces it with the
        // result, so it has to stay after this one.
        scroll_->setAccessibleName(entry ? qtText(entry->subject) : status_->text());
    }
    resultMessage_->setText(store.resultMessage() ? qtText(*store.resultMessage())
                                                  : stashText(StashText::inspectWorkingCopy));
    if (finished) {
        scroll_->setAccessibleName(resultMessage_->text());
        // The result is told as one notification, its title and its message.
        resultPart_->setAccessibleName(resultTitle_->accessibleName() + QStringLiteral(". ") +
                                       resultMessage_->text());
    }
    error_->setVisible(store.reviewError().has_value());
    error_->setText(store.reviewError() ? qtText(*store.reviewError()) : QString());
    stashTint(error_, error);

    refresh_->setVisible(!finished);
    refresh_->setEnabled(!performing && !store.isPreparingReview());
    // One button plays both parts: Cancel before the operation and Done after it. While the
    // command runs it is disabled, so the review cannot be left halfway.
    cancel_->setText(stashText(finished ? StashText::done : StashText::cancel));
    cancel_->setEnabled(!performing);
    confirm_->setVisible(!finished);
    // The store's own test decides, the same source that confirm() relies on, so the button and
    // the shortcut agree about when a start is possible.
    const bool ready = creating ? store.canConfirmCreate() : store.canConfirmApply();
    confirm_->setEnabled(ready);
    // The result is told once, and the keyboard, whose button went away with the review, goes to Done.
    if (finished && !std::exchange(toldResult_, true)) {
        // update() goes on running after the end of the operation. The exchange is evaluated only
        // once finished is true and sets the flag at the first such pass, so later passes neither
        // repeat the announcement nor pull the focus back.
        tellReceipt(resultPart_, false);
        cancel_->setFocus(Qt::OtherFocusReason);
    }
    applying_ = false;
}

// Stash Changes… opens with the keyboard in its message field, so that a message typed at once names
// the stash; the focus is given once the sheet's window is up.
void StashReviewSheet::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A sheet can be shown more than once, for instance after its window was minimised. Only the
    // first time may it take the focus, or it would pull the user out of another control later.
    if (shown_) {
        return;
    }
    shown_ = true;
    if (message_ != nullptr && !store_->isPerforming()) {
        // A delay of 0 runs the lambda when control is back in the event loop, after the showing
        // is complete. The field could be gone or disabled by then, so both are checked again. In
        // an apply review there is no message field and nothing happens.
        QTimer::singleShot(0, message_, [field = QPointer<QPlainTextEdit>(message_)] {
            if (field && field->isEnabled()) {
                field->setFocus(Qt::OtherFocusReason);
            }
        });
    }
}

bool StashReviewSheet::eventFilter(QObject* watched, QEvent* event) {
    // Fitting the height causes one more resize, but at the same width the text wraps the same way
    // and yields the same height, so it settles at once.
    if (watched == message_ && event->type() == QEvent::Resize) {
        fitMessageHeight();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- registration ----

void registerStashViews(RepositoryWorkspaceViews& views) {
    // Yields null when the repository has no stash store or one of another type. The factories
    // below use it to choose between the real view and a placeholder.
    const auto realStore = [](const RepositoryStore& store) {
        return dynamic_cast<const RepositoryStashStore*>(store.subStores().stashes.get());
    };
    views.sections[RepositorySection::stashes] = [realStore](const std::shared_ptr<RepositoryStore>& store,
                                                             QWidget* parent) -> QWidget* {
        // This test must come before the column is built: its constructor casts the store by
        // reference, which throws std::bad_cast for another type instead of giving null.
        if (realStore(*store) == nullptr) {
            return makeWorkspacePlaceholder("vandrel.workspace.placeholder.stashes",
                                            QStringLiteral("Stashes"), parent);
        }
        return new StashListView(store, parent);
    };
    views.details[RepositoryDetailRoute::stash] = [realStore](const std::shared_ptr<RepositoryStore>& store,
                                                              QWidget* parent) -> QWidget* {
        if (realStore(*store) == nullptr) {
            return makeWorkspacePlaceholder("vandrel.detail.placeholder.stash", QStringLiteral("stash"),
                                            parent);
        }
        return new StashDetailView(store, parent);
    };
    views.sheets.push_back(RepositoryWorkspaceSheet{
        .objectName = "vandrel.stashes.reviewSheet",
        .isPresented =
            [realStore](const RepositoryStore& store) {
                const RepositoryStashStore* stashes = realStore(store);
                // The sheet is up exactly as long as the store holds a review. Presenting and
                // closing it therefore go through the store, and no view opens or closes it
                // directly.
                return stashes != nullptr && stashes->review().has_value();
            },
        .key =
            [realStore](const RepositoryStore& store) {
                // Reads the store and its review without a test, so it may be called only while
                // isPresented answers true. The key names the kind of review, which tells a create
                // sheet from an apply sheet.
                return std::string(rawValue(*realStore(store)->review()));
            },
        .make = [](const std::shared_ptr<RepositoryStore>& store, QWidget* parent) -> QWidget* {
            // The cast pointer shares ownership with the repository's own, so the sheet keeps the
            // stash store alive for as long as it exists itself. As with the key, a review must be
            // present when this runs.
            const auto stashes = std::dynamic_pointer_cast<RepositoryStashStore>(store->subStores().stashes);
            return new StashReviewSheet(stashes, *stashes->review(), parent);
        },
        // Refused by the store while a command runs.
        .dismiss =
            [](RepositoryStore& store) {
                if (auto* stashes = dynamic_cast<RepositoryStashStore*>(store.subStores().stashes.get())) {
                    stashes->closeReview();
                }
            },
        // Like every other review, an open stash review holds the window's automatic fetch.
        .holdsAutomaticFetch = true,
    });
}

} // namespace vandrel

#include "moc_StashViews.cpp"
