/*
 * Turns the decorations Git gives a commit into a list of references and builds the popup that
 * shows the commit with them. commitDetailsReferences parses the decorations, the popup's
 * constructor takes such a list and creates every row once, and popUp then places and shows the
 * finished window. Nothing refreshes the rows afterwards, so another commit needs another popup.
 * Reference rows copy through copyReferenceName, while the Copy button takes its actions from
 * CommitCopyActions. The popup deletes itself when it closes, so it has to be created with new and
 * not used after that.
 */
#include "VandrelUI/Review/HistoryCommitDetails.hpp"

#include "VandrelUI/Foundation/DrawnSymbols.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Review/CommitCopyActions.hpp"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace vandrel {
namespace {

// The plain text format is set before the text, so a subject or an author line such as "Ann
// <ann@host>" keeps its angle brackets instead of being read as markup. Labels made with
// selectable false keep QLabel's default of no keyboard focus, which is how the Tab chain of the
// popup comes to skip headings and dates.
QLabel* plainLabel(const QString& text, QWidget* parent, bool selectable = true) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // A label that can be selected takes only clicks by itself; Tab reaches it too.
        label->setFocusPolicy(Qt::StrongFocus);
    }
    return label;
}

// Works on a copy of the label's palette and sets it back, so other widgets keep their text
// colour. Setting a role without a group covers the active, inactive and disabled groups alike.
void secondary(QLabel* label) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colours.color(QPalette::PlaceholderText));
    label->setPalette(colours);
}

// The seconds are rounded down and not cut towards zero, so a fraction before 1970 falls into the
// earlier second: -0.5 gives -1, as 1.9 gives 1. The result is shown in the machine's time zone
// and in the default locale's format.
QString fullDate(const Date& date) {
    const QDateTime time =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(date.unixSeconds()))).toLocalTime();
    const QLocale locale;
    return locale.toString(time.date(), QLocale::LongFormat) + QStringLiteral(" ") +
           locale.toString(time.time(), QLocale::ShortFormat);
}

// One reference of the commit: its kind's symbol, then its description, selectable as text. Its context
// menu, and its action on the accessibility bus, copy the reference's name.
class ReferenceRow final : public QLabel {
public:
    static constexpr int symbolSize = 14;
    static constexpr int symbolGap = 6;

    // The name and symbol are copied into the row, so it does not depend on the reference it was
    // made from.
    ReferenceRow(const CommitDetailsReference& reference, QWidget* parent)
        : QLabel(parent), name_(reference.name), symbolName_(reference.symbolName) {
        setObjectName(QStringLiteral("vandrel.commit.details.reference"));
        setTextFormat(Qt::PlainText);
        setText(QString::fromStdString(reference.description));
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFocusPolicy(Qt::StrongFocus);
        setIndent(0);
        // The left margin of 14 + 6 = 20 pixels is the room paintEvent draws the symbol in; with
        // no indent the text starts right after it. A change of either constant moves both.
        setContentsMargins(symbolSize + symbolGap, 0, 0, 0);
        // Replaces the menu QLabel would open by itself for selectable text.
        setContextMenuPolicy(Qt::CustomContextMenu);
        // The position arrives in the row's coordinates and exec wants global ones. exec returns
        // only when the menu has closed, so the menu can live on the stack and its action still
        // runs before it goes.
        connect(this, &QLabel::customContextMenuRequested, this, [this](const QPoint& at) {
            QMenu menu(this);
            menu.setObjectName(QStringLiteral("vandrel.commit.details.referenceMenu"));
            QAction* copy = menu.addAction(qtText(HistoryCommitDetailsText::copyReference));
            copy->setObjectName(QStringLiteral("vandrel.commit.details.copyReference"));
            connect(copy, &QAction::triggered, &menu, [this] { copyReferenceName(name_); });
            menu.exec(mapToGlobal(at));
        });
        // These actions capture a copy of the name and not the row, so running one touches no
        // member of the row.
        addAccessibleActions(this, [name = name_] {
            return AccessibleActionList{{.name = qtText(HistoryCommitDetailsText::copyReference),
                                         .trigger = [name] { copyReferenceName(name); }}};
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The label paints its text first; the symbol then goes into the empty margin, so neither
        // covers the other. A row without a symbol name keeps the margin, which leaves its text in
        // line with the others.
        QLabel::paintEvent(event);
        if (symbolName_.empty()) {
            return;
        }
        // Only enabled or disabled decides the colour group, so the symbol does not take the
        // inactive colour when the window loses activation.
        const QColor colour =
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
        // Centres the symbol on one line's height and not on the whole label, since the
        // description may wrap. A font height of 18 gives (18 - 14) / 2 = 2; a font lower than the
        // symbol would give a negative offset, which is raised to 0.
        const int top = (QFontMetrics(font()).height() - symbolSize) / 2;
        QPainter painter(this);
        painter.drawPixmap(QPoint(0, std::max(0, top)),
                           drawnSymbol(symbolName_, symbolSize, colour, devicePixelRatioF()));
    }

private:
    std::string name_;
    std::string symbolName_;
};

} // namespace

// Each decoration yields one entry, in the given order and with duplicates kept. The prefixes are
// tested in turn and stripped from a view, and the fields copy what remains: "HEAD ->
// refs/heads/main" gives the id "HEAD:main" and the name "main", "tag: refs/tags/v1" the name
// "v1". Only the description passes through the display helpers, so the name that gets copied is
// the reference's own text.
std::vector<CommitDetailsReference> commitDetailsReferences(const std::vector<std::string>& decorations) {
    constexpr std::string_view headArrow = "HEAD -> ";
    constexpr std::string_view tagPrefix = "tag: ";
    constexpr std::string_view localPrefix = "refs/heads/";
    constexpr std::string_view remotePrefix = "refs/remotes/";
    constexpr std::string_view tagsPrefix = "refs/tags/";
    constexpr std::string_view headSymbol = "checkmark.circle.fill";
    std::vector<CommitDetailsReference> references;
    for (const std::string& decoration : decorations) {
        std::string_view item = decoration;
        if (item == "HEAD") {
            references.push_back(
                {.id = "HEAD", .name = "HEAD", .description = "HEAD", .symbolName = std::string(headSymbol)});
            continue;
        }
        if (item.starts_with(headArrow)) {
            item.remove_prefix(headArrow.size());
            // The full prefix is optional here, so "HEAD -> main" and "HEAD -> refs/heads/main"
            // end in the same entry.
            if (item.starts_with(localPrefix)) {
                item.remove_prefix(localPrefix.size());
            }
            references.push_back({.id = "HEAD:" + std::string(item),
                                  .name = std::string(item),
                                  .description = "HEAD: " + isolatedNameText(item),
                                  .symbolName = std::string(headSymbol)});
            continue;
        }
        if (item.starts_with(tagPrefix)) {
            item.remove_prefix(tagPrefix.size());
            if (item.starts_with(tagsPrefix)) {
                item.remove_prefix(tagsPrefix.size());
            }
            // The id is the whole decoration, prefixes included, so a tag and a branch that share
            // a short name still have different ids.
            references.push_back({.id = decoration,
                                  .name = std::string(item),
                                  .description = "Tag: " + isolatedNameText(item),
                                  .symbolName = "tag"});
        } else if (item.starts_with(localPrefix)) {
            item.remove_prefix(localPrefix.size());
            references.push_back({.id = decoration,
                                  .name = std::string(item),
                                  .description = "Local branch: " + isolatedNameText(item),
                                  .symbolName = "arrow.triangle.branch"});
        } else if (item.starts_with(remotePrefix)) {
            item.remove_prefix(remotePrefix.size());
            references.push_back({.id = decoration,
                                  .name = std::string(item),
                                  .description = "Remote branch: " + isolatedNameText(item),
                                  .symbolName = "network"});
        } else {
            // Anything with none of the prefixes lands here, "refs/stash" for example, and keeps
            // its full text as its name.
            references.push_back({.id = decoration,
                                  .name = std::string(item),
                                  .description = visibleNameText(item),
                                  .symbolName = "point.3.connected.trianglepath.dotted"});
        }
    }
    return references;
}

void copyReferenceName(const std::string& name) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData();
    data->setText(QString::fromStdString(name));
    // The clipboard takes ownership of the data, so it must not be deleted here.
    clipboard->setMimeData(data);
}

QToolButton* makeCommitCopyButton(const CommitSummary& commit, QWidget* parent) {
    auto* copy = new QToolButton(parent);
    copy->setObjectName("vandrel.commit.details.copy");
    copy->setText(qtText(HistoryCommitDetailsText::copyMenu));
    copy->setAccessibleName(qtText(HistoryCommitDetailsText::copyMenuLabel));
    copy->setPopupMode(QToolButton::InstantPopup);
    auto* copyMenu = new QMenu(copy);
    // Neither addActions nor setMenu takes ownership. The menu is therefore a child of the button,
    // and it is handed on as the parent for its actions.
    copyMenu->addActions(CommitCopyActions::menuItems(CommitCopyTarget{commit}, copyMenu));
    copy->setMenu(copyMenu);
    // On the accessibility bus the button's press opens the menu, and its copies are actions of its own.
    addAccessibleActions(copy, [target = CommitCopyTarget{commit}] {
        return CommitCopyActions::accessibilityActions(target);
    });
    return copy;
}

// The list is moved into references_, so the body must read the member: the parameter is left in
// an unspecified state.
HistoryCommitDetails::HistoryCommitDetails(const CommitSummary& commit,
                                           std::vector<CommitDetailsReference> references, QWidget* parent)
    : QFrame(parent, Qt::Popup), references_(std::move(references)) {
    namespace T = HistoryCommitDetailsText;
    setObjectName("vandrel.commit.details");
    // A dialog on the accessibility bus, listed under the view that showed it while it is shown.
    setAccessibleName(qtText(T::title));
    setAccessibleRole(this, QAccessible::Dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(width, height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* title = plainLabel(qtText(T::title), this, false);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    QToolButton* copy = makeCommitCopyButton(commit, this);
    header->addWidget(copy);
    layout->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("vandrel.commit.details.scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);

    QLabel* subject = plainLabel(QString::fromStdString(commit.subject), content);
    subject->setObjectName("vandrel.commit.details.subject");
    rows->addWidget(subject);
    QLabel* objectID = plainLabel(qtText(commit.objectID.text().view()), content);
    objectID->setObjectName("vandrel.commit.details.objectID");
    QFont mono = QFont(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(objectID->font().pointSizeF() * 0.9);
    objectID->setFont(mono);
    rows->addWidget(objectID);
    QLabel* author = plainLabel(QString::fromStdString(commit.authorName) + QStringLiteral(" <") +
                                    QString::fromStdString(commit.authorEmail) + QStringLiteral(">"),
                                content);
    author->setObjectName("vandrel.commit.details.author");
    rows->addWidget(author);
    // Without a commit date the author date stands in for it. The two are then equal and the
    // "Authored" line below is left out, so one date is never listed twice.
    const Date committed = commit.committedAt.value_or(commit.authoredAt);
    QLabel* committedLine = plainLabel(QStringLiteral("Committed ") + fullDate(committed), content, false);
    committedLine->setObjectName("vandrel.commit.details.committed");
    secondary(committedLine);
    rows->addWidget(committedLine);
    if (commit.authoredAt != committed) {
        QLabel* authored =
            plainLabel(QStringLiteral("Authored ") + fullDate(commit.authoredAt), content, false);
        authored->setObjectName("vandrel.commit.details.authored");
        secondary(authored);
        rows->addWidget(authored);
    }
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    rows->addWidget(divider);
    QLabel* count = plainLabel(QStringLiteral("Branches & Tags (") + QString::number(references_.size()) +
                                   QStringLiteral(")"),
                               content, false);
    count->setObjectName("vandrel.commit.details.referenceCount");
    count->setFont(headline);
    rows->addWidget(count);
    // An empty list still shows its heading, as "Branches & Tags (0)", followed by this line in
    // place of rows.
    if (references_.empty()) {
        QLabel* none = plainLabel(qtText(T::noReferences), content, false);
        none->setObjectName("vandrel.commit.details.noReferences");
        secondary(none);
        rows->addWidget(none);
    }
    for (const CommitDetailsReference& reference : references_) {
        rows->addWidget(new ReferenceRow(reference, content));
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    rows->addStretch(1);
    // The content gets its layout and rows before it is handed over, as QScrollArea requires, and
    // the area owns it from here on.
    scroll->setWidget(content);
    // The scroll area only holds the lines: the keyboard goes from line to line, the area scrolling to
    // the one it reaches.
    scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll, 1);

    // Tab walks the selectable lines in their order, then the Copy menu, and around. The popup opens on
    // the subject, so that a screen reader reads the dialog as it opens.
    QWidget* previous = copy;
    // Direct children come back in the order they were created, which above is also their order on
    // screen. A selectable line created out of place would be out of place for Tab too. With two
    // references the chain runs Copy, subject, ID, author, first reference, second reference,
    // Copy.
    for (QWidget* line : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if ((line->focusPolicy() & Qt::TabFocus) != 0) {
            setTabOrder(previous, line);
            previous = line;
        }
    }
    setTabOrder(previous, copy);
    subject->setFocus(Qt::PopupFocusReason);
}

// Without an anchor the empty rectangle has its right edge at -1 and its top at 0, so the popup
// opens at (0, 0), and the null screen skips the fitting.
void HistoryCommitDetails::popUp(QWidget* anchor) {
    if (anchor == nullptr) {
        popUp(QRect(), nullptr);
        return;
    }
    popUp(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()), anchor->screen());
}

void HistoryCommitDetails::popUp(const QRect& anchor, const QScreen* screen) {
    // QRect::right() is the last pixel inside the rectangle, so one more is the first pixel beside
    // it.
    QPoint at(anchor.right() + 1, anchor.top());
    if (screen != nullptr) {
        // Keep the popup on the anchor's screen: to its left when the right side has no room.
        const QRect available = screen->availableGeometry();
        // On a screen whose right edge is 1919, an anchor at 1500 that is 100 wide puts the popup
        // at 1600; 1600 + 480 passes the edge, so it moves to 1500 - 480 = 1020. The maximum stops
        // it at the screen's left edge when neither side has room.
        if (at.x() + width > available.right()) {
            at.setX(std::max(available.left(), anchor.left() - width));
        }
        // The inner maximum keeps the upper bound from falling below the lower one, which
        // std::clamp requires. On a screen lower than the popup both bounds are the top, so its
        // upper part stays visible.
        at.setY(std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() - height)));
    }
    move(at);
    show();
}

} // namespace vandrel

#include "moc_HistoryCommitDetails.cpp"
