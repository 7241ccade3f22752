/*
 * Works out how a library row lays out its columns and its branch text, and shows the details of a
 * repository's branch in a popup. Column and text layout are plain calculations from a width, a
 * text and a font. The details travel one way: a snapshot is made from the repository, moved into
 * the view and turned into labels in the constructor, so a later change of the repository does not
 * reach a popup that is already open. The copy button reads the same stored snapshot.
 */
#include "VandrelUI/Library/Window/LibraryBranchDetails.hpp"

#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Library/Window/LibraryRepositoryPresentation.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <type_traits>
#include <variant>

namespace vandrel {

namespace {

// How many UTF-16 units of `text` the first line holds at `width` under the wrap mode. With word wrap
// Qt lets a word that does not fit overflow the line; no word break fits then, which reads as 0.
int firstLineLength(const QString& text, const QFont& font, double width, QTextOption::WrapMode mode) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(mode);
    layout.setTextOption(option);
    // One line is enough: the caller measures what follows the break itself.
    layout.beginLayout();
    QTextLine line = layout.createLine();
    int length = 0;
    if (line.isValid()) {
        line.setLineWidth(width);
        length = line.textLength();
        if (mode == QTextOption::WordWrap && line.naturalTextWidth() > width) {
            length = 0;
        }
    }
    layout.endLayout();
    return length;
}

} // namespace

// The title starts at textX (30) and ends 16 before branchX, hence the 46; the branch in turn ends
// 16 before recencyX. At width 1000 the title is 250 wide, the branch starts at 296 and is 488
// wide, recency starts at 800 and the row counts as wide.
LibraryRowColumns LibraryRowColumns::make(double width) {
    LibraryRowColumns columns;
    columns.titleWidth = std::clamp(0.25 * width, 180.0, 360.0);
    columns.branchX = columns.titleWidth + 46;
    // Below a width of 442 the title's minimum of 180 leaves the branch no room; the difference
    // turns negative and is held at 0.
    columns.branchWidth = std::max((width - 216) - columns.branchX, 0.0);
    columns.recencyX = width - 200;
    columns.isWide = width >= wideRowWidth;
    return columns;
}

// Finds two breaks, one between words and one at any character, and prefers the first if its rest
// fits on the second line. At 10 pixels a character and 100 available, "alpha-bravo" splits after
// the hyphen, since "bravo" fits. "alpha-bravocharlie" would leave 120 pixels there, so it is cut
// after ten characters into "alpha-brav" and "ocharlie".
LibraryBranchTextLayout LibraryBranchTextLayout::make(const QString& text, const QFont& font, double width) {
    const double available = std::max(width - 6, 0.0);
    const qsizetype length = text.size();
    const QFontMetricsF metrics(font);
    // Measured as one unbroken line, since the second line is not wrapped again.
    const auto restWidth = [&](int from) { return metrics.horizontalAdvance(text.mid(from)); };

    const int lineBreak = firstLineLength(text, font, available, QTextOption::WordWrap);
    const int clusterBreak = firstLineLength(text, font, available, QTextOption::WrapAnywhere);
    int split = clusterBreak;
    if (lineBreak > 0) {
        if (restWidth(lineBreak) <= available) {
            split = lineBreak;
        } else if (restWidth(clusterBreak) <= available) {
            split = clusterBreak;
        } else {
            // Neither rest fits, so cutting a word would gain nothing: the break stays between
            // words and the result is marked as overflowing.
            split = lineBreak;
        }
    }
    if (split < length) {
        return LibraryBranchTextLayout{
            .first = text.left(split), .second = text.mid(split), .overflows = restWidth(split) > available};
    }
    // The text is empty or fits whole on the first line: the split stands at its end.
    return LibraryBranchTextLayout{.first = text, .second = {}, .overflows = false};
}

std::optional<LibraryBranchDetailsSnapshot>
LibraryBranchDetailsSnapshot::make(const RepositoryLibrarySnapshot::Repository& repository) {
    if (!repository.summary) {
        return std::nullopt;
    }
    namespace Text = LibraryBranchDetailsText;
    // Any availability other than `available` counts, even with a summary at hand; the summary is
    // then worded as an earlier state.
    const bool isLastKnown = repository.availability != RepositoryAvailability::available;
    LibraryBranchDetailsSnapshot snapshot{.repositoryName = repository.visibleName(),
                                          .path = libraryFolderPath(repository.url),
                                          .heading = {},
                                          .value = {},
                                          .copyTitle = {},
                                          .checkedAt = repository.summary->observedAt,
                                          .isLastKnown = isLastKnown};
    // The kind of head decides the texts and the value. Detached gives its object ID; the other
    // kinds give their name, so a kind added to the variant without a `name` fails to compile
    // here. Unborn has a heading of its own but shares the copy titles of a branch.
    std::visit(
        [&](const auto& head) {
            using Case = std::decay_t<decltype(head)>;
            if constexpr (std::is_same_v<Case, RepositoryLauncherHead::Detached>) {
                snapshot.heading = isLastKnown ? Text::lastKnownDetachedHead : Text::detachedHead;
                snapshot.value = head.objectID.text().str();
                snapshot.copyTitle = isLastKnown ? Text::copyLastKnownHeadObjectID : Text::copyHeadObjectID;
            } else {
                if constexpr (std::is_same_v<Case, RepositoryLauncherHead::Unborn>) {
                    snapshot.heading = isLastKnown ? Text::lastKnownUnbornBranch : Text::currentUnbornBranch;
                } else {
                    snapshot.heading = isLastKnown ? Text::lastKnownBranch : Text::currentBranch;
                }
                snapshot.value = head.name;
                snapshot.copyTitle = isLastKnown ? Text::copyLastKnownBranchName : Text::copyBranchName;
            }
        },
        repository.summary->head.value);
    return snapshot;
}

// The moment is read in local time, with fractions of a millisecond dropped. The date keeps the
// order month, day, year whatever the locale, which supplies just the month's name; the time
// follows the locale's own short form.
std::string libraryLastCheckedText(Date date, const QLocale& locale) {
    const QDateTime moment =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000.0), Qt::LocalTime);
    const QString written = locale.toString(moment.date(), QStringLiteral("MMM d, yyyy")) +
                            QStringLiteral(", ") + locale.toString(moment.time(), QLocale::ShortFormat);
    return std::string(LibraryBranchDetailsText::lastCheckedPrefix) + written.toStdString();
}

LibraryBranchDetailsView::LibraryBranchDetailsView(LibraryBranchDetailsSnapshot details, QWidget* parent)
    : QFrame(parent), details_(std::move(details)) {
    // The parameter `details` has been moved from by now; the body must read details_.
    setObjectName("vandrel.library.branchDetails.popover");
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    // Names, paths and branches come from data: shown as plain text, never as markup.
    const auto addLabel = [&](const char* name, const QString& value) {
        auto* label = new QLabel(value, this);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label);
        return label;
    };
    QLabel* name = addLabel("vandrel.library.branchDetails.name", visibleName(details_.repositoryName));
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);

    QLabel* path = addLabel("vandrel.library.branchDetails.path", visibleName(details_.path));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    path->setWordWrap(true);
    // Kept for the last checked line further down, so that both small texts have the same font.
    QFont caption = path->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    path->setFont(caption);
    path->setForegroundRole(QPalette::PlaceholderText);

    QLabel* heading =
        addLabel("vandrel.library.branchDetails.heading", QString::fromStdString(details_.heading));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("vandrel.library.branchDetails.valueScroll");
    // The label is resized to the viewport and wraps there; with the horizontal bar off, a wider
    // label would be cut off with no way to scroll to the rest.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMaximumHeight(valueMaximumHeight);
    // The value inside takes the keyboard; the frame around it is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The branch as shown; Copy gives the name itself.
    auto* value = new QLabel(visibleName(details_.value), scroll);
    value->setObjectName("vandrel.library.branchDetails.value");
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The font has to be set before the height is measured below, as it decides where the value
    // wraps.
    value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    scroll->setWidget(value);
    // The heading says what the value is: a screen reader reads the two together.
    setAccessibleLabel(*value, *heading);
    // As tall as the wrapped value, up to the maximum; a longer value scrolls.
    const int valueHeight = value->heightForWidth(popoverWidth - 2 * 16);
    scroll->setFixedHeight(std::min(valueMaximumHeight, std::max(valueHeight, value->sizeHint().height())));
    layout->addWidget(scroll);

    QLabel* checked = addLabel("vandrel.library.branchDetails.checkedAt",
                               QString::fromStdString(libraryLastCheckedText(details_.checkedAt)));
    checked->setFont(caption);
    checked->setForegroundRole(QPalette::PlaceholderText);

    auto* copy = new QPushButton(QString::fromStdString(details_.copyTitle), this);
    copy->setObjectName("vandrel.library.branchDetails.copy");
    connect(copy, &QPushButton::clicked, this, &LibraryBranchDetailsView::copyValue);
    layout->addWidget(copy, 0, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

LibraryBranchDetailsView* LibraryBranchDetailsView::popUp(LibraryBranchDetailsSnapshot details,
                                                          const QRect& anchor, QWidget* parent) {
    // The returned pointer dangles once the popup has closed, so a caller that keeps it has to
    // track its destruction, for example with a QPointer.
    auto* view = new LibraryBranchDetailsView(std::move(details), parent);
    view->setWindowFlag(Qt::Popup);
    // A dialog on the accessibility bus, listed under `parent` while it is shown.
    view->setAccessibleName(QStringLiteral("Branch Details"));
    setAccessibleRole(view, QAccessible::Dialog);
    if (parent != nullptr) {
        listPopupsOnTheBus(parent);
    }
    view->setAttribute(Qt::WA_DeleteOnClose);
    // The view needs its final size first: the placement below reads its width and height.
    view->adjustSize();
    QPoint origin(anchor.left(), anchor.bottom() + 4);
    if (const QScreen* screen = QApplication::screenAt(anchor.center())) {
        const QRect room = screen->availableGeometry();
        // Keeps the right edge on the screen: with a room from 0 to 1919 and a width of 480, an
        // anchor at 1600 puts the popup at 1439. The inner max is for a room narrower than the
        // popup, where std::clamp would get a lower bound above its upper one, which is undefined.
        origin.setX(std::clamp(origin.x(), room.left(), std::max(room.left(), room.right() - view->width())));
        // Without room below, the popup goes above the anchor. For an anchor from 900 to 920, a
        // height of 300 and a room ending at 1039, 924 + 300 is too low, so y becomes 900 - 4 -
        // 300 = 596. If that is above the room, the popup starts at the room's top.
        if (origin.y() + view->height() > room.bottom()) {
            origin.setY(std::max(room.top(), anchor.top() - 4 - view->height()));
        }
    }
    view->move(origin);
    view->show();
    // It opens on the branch, so that a screen reader reads it with the details' title.
    if (auto* value = view->findChild<QLabel*>("vandrel.library.branchDetails.value")) {
        value->setFocus(Qt::PopupFocusReason);
    }
    return view;
}

void LibraryBranchDetailsView::copyValue() const {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    // Taken from details_, since the label holds the text as visibleName() returned it.
    clipboard->setText(QString::fromStdString(details_.value));
}

} // namespace vandrel

#include "moc_LibraryBranchDetails.cpp"
