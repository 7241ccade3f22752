/*
 * Finds a query's occurrences in texts, keeps which one is current, and provides the bar that asks
 * for the search. The bar runs no search itself: it emits searchRequested and stepRequested, and
 * the host answers through showResult with a TextFindResult. Keys arrive by two routes, a Watch on
 * each scope for the searched texts and the bar's own event filter for its field, and both use
 * stepOf to read the find keys. A host that searches in the background goes through
 * TextFindProgress, which holds steps back until the matches come. target_ is the text searched
 * last, and close gives the focus back to it.
 */
#include "VandrelUI/Foundation/TextFindBar.hpp"

#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/QtText.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringMatcher>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vandrel {

// ---- search ----

TextFindColours TextFindColours::of(bool isDark) {
    // Plain matches are translucent (alpha 0x80 is about half), while the current match is opaque
    // with its own dark text colour, the same in both appearances.
    return TextFindColours{
        .match = isDark ? QColor(0xE0, 0xB4, 0x1E, 0x70) : QColor(0xFF, 0xD5, 0x00, 0x80),
        .current = isDark ? QColor(0xFF, 0x96, 0x1E) : QColor(0xFF, 0x9B, 0x2E),
        .currentText = QColor(0x1A, 0x1A, 0x1A),
    };
}

TextFinder::TextFinder(const TextFindQuery& query)
    : matcher_(std::make_unique<QStringMatcher>(query.text,
                                                query.matchesCase ? Qt::CaseSensitive : Qt::CaseInsensitive)),
      length_(query.text.size()) {}

// Defined here because the header only declares QStringMatcher, and unique_ptr needs the complete
// type to delete it.
TextFinder::~TextFinder() = default;

void TextFinder::find(QStringView text, std::int64_t unit, std::int32_t side,
                      std::vector<TextFindMatch>& matches) const {
    // An empty pattern is found wherever the search starts, and stepping on by a length of 0 would
    // never end the loop below.
    if (length_ == 0) {
        return;
    }
    // Continuing behind the match rather than one unit further keeps matches from overlapping:
    // "aa" in "aaaa" gives starts 0 and 2, not 0, 1 and 2.
    for (qsizetype at = matcher_->indexIn(text, 0); at >= 0; at = matcher_->indexIn(text, at + length_)) {
        matches.push_back(TextFindMatch{.unit = unit, .side = side, .start = at, .length = length_});
    }
}

// Null without matches, without a current one, or with an index past the end. The pointer leads
// into the shared vector, so it holds only as long as something keeps that vector.
const TextFindMatch* TextFindResult::currentMatch() const {
    return matches && current && *current < matches->size() ? &(*matches)[*current] : nullptr;
}

std::optional<std::size_t> TextFindResult::firstFrom(const std::vector<TextFindMatch>& matches,
                                                     const TextFindMatch& from) {
    if (matches.empty()) {
        return std::nullopt;
    }
    // The binary search needs the matches sorted by unit, side and start. The length is left out,
    // so a place with any length finds the match that starts there. With starts 5, 20 and 40 in
    // one unit and side, a place at 20 gives index 1, and one at 41 wraps to 0.
    const auto at = std::lower_bound(matches.begin(), matches.end(), from,
                                     [](const TextFindMatch& match, const TextFindMatch& place) {
                                         return std::tie(match.unit, match.side, match.start) <
                                                std::tie(place.unit, place.side, place.start);
                                     });
    return at == matches.end() ? 0 : static_cast<std::size_t>(at - matches.begin());
}

void TextFindResult::step(int direction) {
    const std::size_t total = count();
    if (total == 0) {
        current.reset();
        return;
    }
    // Without a current match the first step enters at the end it comes from: Next at the first
    // match, Previous at the last.
    if (!current) {
        current = direction < 0 ? total - 1 : 0;
        return;
    }
    // The total is added before 1 is taken away because the index is unsigned: from 0 of 5,
    // Previous gives (0 + 5 - 1) % 5 = 4.
    current = direction < 0 ? (*current + total - 1) % total : (*current + 1) % total;
}

bool TextFindProgress::step(int direction) {
    // The matches at hand are about to be replaced, so the step is only counted. Next, Next,
    // Previous leave 1 pending, and false tells the caller that there is nothing new to show.
    if (searching) {
        pendingSteps += direction;
        return false;
    }
    if (result.count() == 0) {
        return false;
    }
    result.step(direction);
    return true;
}

// Returns the new result without storing it in `result`; that is left to the caller. It ends the
// searching state and uses up the pending steps, so a later search starts counting from 0.
TextFindResult TextFindProgress::found(TextFindQuery query, std::vector<TextFindMatch> matches,
                                       const TextFindMatch& origin) {
    searching = false;
    auto shared = std::make_shared<const std::vector<TextFindMatch>>(std::move(matches));
    TextFindResult found{.query = std::move(query), .current = TextFindResult::firstFrom(*shared, origin)};
    found.matches = std::move(shared);
    // Counts towards 0 from either sign. With 5 matches, index 3 as the first from the origin and
    // 2 steps pending, the current match goes 3, 4, 0. Without matches each step only clears the
    // current one, and the loop still ends.
    for (; pendingSteps != 0; pendingSteps += pendingSteps > 0 ? -1 : 1) {
        found.step(pendingSteps > 0 ? 1 : -1);
    }
    return found;
}

QString TextFindResult::countText() const {
    if (query.isEmpty()) {
        return {};
    }
    if (count() == 0) {
        return qtText(TextFindText::noMatches);
    }
    // The index counts from 0 and the text from 1: index 2 of 17 matches reads "3 of 17". With
    // matches but no current one it reads "0 of 17".
    return QStringLiteral("%1 of %2").arg(current ? *current + 1 : 0).arg(count());
}

// ---- the watch over a host's texts ----

// Sits on a scope of the host's: catches Ctrl+F and the find keys on their way up from the text that has
// the focus, before the window's shortcuts see them.
class TextFindBar::Watch final : public QObject {
public:
    // The scope owns the watch, so it goes when the scope does. The bar may go before the scope,
    // which is why it is held by a QPointer and tested before use.
    Watch(QWidget* scope, TextFindBar* bar, std::function<bool(QWidget*)> finds)
        : QObject(scope), bar_(bar), finds_(std::move(finds)) {
        setObjectName(QStringLiteral("vandrel.find.watch"));
        scope->installEventFilter(this);
    }

    TextFindBar* bar() const { return bar_.data(); }
    bool finds(QWidget* focus) const { return bar_ && focus != nullptr && finds_ && finds_(focus); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
            return false;
        }
        QWidget* focus = QApplication::focusWidget();
        // Keys from inside the bar are left to the bar's own filter, which would otherwise share
        // them with this one when the bar lies within the scope.
        if (!bar_ || bar_->isAncestorOf(focus) || !finds(focus)) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool opens = key->matches(QKeySequence::Find);
        // The find keys are taken only while the bar is open; with it closed, F3 and Ctrl+G go on
        // to whatever else handles them.
        const std::optional<int> step = bar_->isOpen() ? stepOf(*key) : std::nullopt;
        if (!opens && !step) {
            return false;
        }
        // Qt sends ShortcutOverride first, and accepting it makes the key come back as a KeyPress
        // instead of setting off a shortcut. Only the KeyPress acts, since acting on both would
        // open or step twice.
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            if (opens) {
                bar_->open(focus);
            } else {
                emit bar_->stepRequested(*step);
            }
        }
        return true;
    }

private:
    QPointer<TextFindBar> bar_;
    std::function<bool(QWidget*)> finds_;
};

// ---- the bar ----

TextFindBar::TextFindBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vandrel.find.bar"));
    setAccessibleName(qtText(TextFindText::placeholder));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 3, 6, 3);
    rows->setSpacing(2);
    firstRow_ = new QHBoxLayout;
    firstRow_->setSpacing(rowSpacing);
    secondRow_ = new QHBoxLayout;
    secondRow_->setSpacing(rowSpacing);
    rows->addLayout(firstRow_);
    rows->addLayout(secondRow_);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("vandrel.find.field"));
    field_->setPlaceholderText(qtText(TextFindText::placeholder));
    field_->setAccessibleName(qtText(TextFindText::fieldLabel));
    field_->setClearButtonEnabled(true);
    field_->setMinimumWidth(80);
    field_->setMaximumWidth(320);
    // The filter sees Return, Escape and the find keys before the line edit does.
    field_->installEventFilter(this);

    const auto toolButton = [this](const char* name, std::string_view title, QStyle::StandardPixmap icon) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(style()->standardIcon(icon));
        button->setToolTip(qtText(title));
        button->setAccessibleName(qtText(title));
        button->setAutoRaise(true);
        // The button can be reached with Tab, but a click leaves the focus in the field, so typing
        // can go on after stepping with the mouse.
        button->setFocusPolicy(Qt::TabFocus);
        return button;
    };
    previous_ = toolButton("vandrel.find.previous", TextFindText::findPrevious, QStyle::SP_ArrowUp);
    next_ = toolButton("vandrel.find.next", TextFindText::findNext, QStyle::SP_ArrowDown);
    previous_->setToolTip(qtText(TextFindText::findPrevious) + QStringLiteral(" (Shift+Enter)"));
    next_->setToolTip(qtText(TextFindText::findNext) + QStringLiteral(" (Enter)"));

    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("vandrel.find.count"));
    count_->setTextFormat(Qt::PlainText);
    count_->setForegroundRole(QPalette::PlaceholderText);
    // Room for three digits on each side, so that the controls do not shift while the count
    // changes within it. oneRowWidth also reckons with this minimum.
    count_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("000 of 000")));
    // The count is what a search is waited for with: a screen reader speaks each new one. Without a
    // query it is hidden (keeping its room), so that the bar's opening is not spoken as an empty one.
    setAccessibleRole(count_, QAccessible::Notification);
    QSizePolicy countRoom = count_->sizePolicy();
    countRoom.setRetainSizeWhenHidden(true);
    count_->setSizePolicy(countRoom);
    count_->hide();

    matchCase_ = new QCheckBox(qtText(TextFindText::matchCase), this);
    matchCase_->setObjectName(QStringLiteral("vandrel.find.matchCase"));
    matchCase_->setAccessibleName(qtText(TextFindText::matchCase));
    matchCase_->setToolTip(qtText(TextFindText::matchCase));
    matchCase_->setFocusPolicy(Qt::TabFocus);

    close_ = toolButton("vandrel.find.close", TextFindText::close, QStyle::SP_DialogCloseButton);
    close_->setIcon({});
    // A cross drawn as text in the bar's own colour; its name is what assistive technology reads.
    close_->setText(QStringLiteral("\u2715"));
    close_->setToolTip(qtText(TextFindText::close) + QStringLiteral(" (Escape)"));

    arrange(false);

    connect(field_, &QLineEdit::textChanged, this, &TextFindBar::searchRequested);
    connect(matchCase_, &QCheckBox::toggled, this, &TextFindBar::searchRequested);
    connect(previous_, &QToolButton::clicked, this, [this] { emit stepRequested(-1); });
    connect(next_, &QToolButton::clicked, this, [this] { emit stepRequested(1); });
    connect(close_, &QToolButton::clicked, this, &TextFindBar::close);
    // Every focus change in the application arrives here; focusMoved sorts out those that matter.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
    // An explicit hide keeps the bar hidden when its parent is shown, so only open brings it up.
    hide();
}

void TextFindBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // In a narrow pane the toggle keeps its place with the short title editors give it; its name and
    // tooltip still say what it is. Narrower still than one row of the controls needs, the count and the
    // toggle, with its whole title, go to a second row, so that no control is drawn over another.
    const QString shortTitle = QStringLiteral("Aa");
    // Measured with the short title, since that is the narrowest one row can be. A width below
    // narrowWidth that still holds one row gets "Aa"; any width that does not gets two rows and
    // the whole title.
    const int oneRow = oneRowWidth(shortTitle);
    const bool twoRows = width() < oneRow;
    const QString title = width() < narrowWidth && !twoRows ? shortTitle : qtText(TextFindText::matchCase);
    if (matchCase_->text() != title) {
        matchCase_->setText(title);
    }
    arrange(twoRows);
}

int TextFindBar::oneRowWidth(const QString& matchCaseTitle) const {
    const QMargins margins = layout()->contentsMargins();
    const QFontMetrics metrics = matchCase_->fontMetrics();
    // Swaps the width of the title now shown for that of the title asked about. The answer thus
    // does not depend on the current title, which resizeEvent changes by this very result.
    const int toggle = matchCase_->sizeHint().width() - metrics.horizontalAdvance(matchCase_->text()) +
                       metrics.horizontalAdvance(matchCaseTitle);
    // Six controls leave five gaps between them, 5 * 4 = 20 pixels; the stretch adds none.
    return margins.left() + margins.right() + 5 * rowSpacing + field_->minimumWidth() +
           previous_->sizeHint().width() + next_->sizeHint().width() + count_->minimumWidth() + toggle +
           close_->sizeHint().width();
}

void TextFindBar::arrange(bool twoRows) {
    // The count test lets the constructor's call through: twoRows_ already is false then, but the
    // rows are still empty. Later calls with an unchanged arrangement leave the layout alone.
    if (firstRow_->count() > 0 && twoRows == twoRows_) {
        return;
    }
    twoRows_ = twoRows;
    for (QHBoxLayout* row : {firstRow_, secondRow_}) {
        // Taking an item out leaves its widget to the bar.
        while (QLayoutItem* item = row->takeAt(0)) {
            delete item;
        }
    }
    firstRow_->addWidget(field_, 1);
    firstRow_->addWidget(previous_);
    firstRow_->addWidget(next_);
    QHBoxLayout* rest = twoRows ? secondRow_ : firstRow_;
    rest->addWidget(count_);
    rest->addStretch(twoRows ? 1 : 0);
    rest->addWidget(matchCase_);
    // On two rows the close button stays at the end of the first, beside the find buttons; on one
    // row it comes last, after the toggle.
    if (twoRows) {
        firstRow_->addWidget(close_);
    } else {
        rest->addWidget(close_);
    }
}

void TextFindBar::watch(QWidget* scope, std::function<bool(QWidget*)> finds) {
    watches_.push_back(new Watch(scope, this, std::move(finds)));
}

TextFindBar* TextFindBar::forFocus(QWidget* focus) {
    for (QWidget* widget = focus; widget != nullptr; widget = widget->parentWidget()) {
        if (auto* bar = qobject_cast<TextFindBar*>(widget); bar != nullptr && bar->isOpen()) {
            return bar;
        }
        // Watch has no Q_OBJECT, so qobject_cast cannot tell it from other children and its object
        // name does. The static_cast below relies on no other object bearing that name.
        for (QObject* child : widget->children()) {
            if (child->objectName() != QLatin1String("vandrel.find.watch")) {
                continue;
            }
            const auto* watch = static_cast<const Watch*>(child);
            if (watch->finds(focus)) {
                return watch->bar();
            }
        }
        // A window's parent, such as a dialog's owner, is another window, whose bars do not search
        // this focus.
        if (widget->isWindow()) {
            break;
        }
    }
    return nullptr;
}

void TextFindBar::open(QWidget* target) {
    // Opening from within the bar keeps the earlier target, so that close can still give the focus
    // back to a text and not to the bar's own field.
    const bool retargets = target != nullptr && !isAncestorOf(target) && target != target_;
    if (retargets) {
        target_ = target;
    }
    const bool opens = isHidden();
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    // Opening again for the same text while the bar shows only selects the query; the matches
    // shown still belong to it.
    if (opens || retargets) {
        emit searchRequested();
    }
}

void TextFindBar::close() {
    if (isHidden()) {
        return;
    }
    // The text searched takes the keyboard back before the bar hides: hidden first, the bar would let
    // Qt hand it to the window's next control, which the window may then move on from as a focus left
    // behind by a control that went.
    if (isAncestorOf(QApplication::focusWidget()) && target_) {
        target_->setFocus(Qt::OtherFocusReason);
    }
    hide();
    emit closed();
}

void TextFindBar::focusMoved(QWidget* now) {
    // The early return for target_ also covers close, which focuses the target while the bar still
    // shows and must not start a new search by it.
    if (isHidden() || now == nullptr || now == target_ || isAncestorOf(now)) {
        return;
    }
    // Watches whose scope is gone read as null and are passed over. A widget that no watch finds
    // leaves the target as it was.
    for (const QPointer<Watch>& watch : watches_) {
        if (watch && watch->finds(now)) {
            target_ = now;
            emit searchRequested();
            return;
        }
    }
}

TextFindQuery TextFindBar::query() const {
    return TextFindQuery{.text = field_->text(), .matchesCase = matchCase_->isChecked()};
}

void TextFindBar::setQueryText(const QString& text) {
    field_->setText(text);
}

void TextFindBar::showResult(const TextFindResult& result) {
    const QString count = result.countText();
    // Must be worked out before the label changes, as it compares the new text with the old and
    // asks whether the label was already showing.
    const bool counted = count != count_->text() && !count_->isHidden();
    count_->setText(count);
    count_->setAccessibleName(count);
    // Shown, the count is told of as a status shown; changed while shown, it is told of again.
    count_->setHidden(count.isEmpty());
    if (counted && !count.isEmpty()) {
        announceAccessibleStatus(count_);
    }
    // An empty query has no matches either, but is not a failed search and leaves the field
    // unmarked.
    const bool missed = !result.query.isEmpty() && result.count() == 0;
    // The property remembers the mark, so the palette is set only when the mark changes. Each
    // change starts from the application's palette for the field, which is how the red goes away
    // again.
    if (field_->property("vandrelMissed").toBool() != missed) {
        field_->setProperty("vandrelMissed", missed);
        QPalette colours = QApplication::palette(field_);
        if (missed) {
            // The field's text turns the colour of a failed search, as desktop find bars mark it.
            colours.setColor(QPalette::Text, QColor(0xD7, 0x3A, 0x49));
        }
        field_->setPalette(colours);
    }
}

std::optional<int> TextFindBar::stepOf(const QKeyEvent& event) {
    // Flags such as the keypad's are masked out, so they do not spoil the comparisons. Shift only
    // picks the direction: Shift+F3 and Ctrl+Shift+G give -1, while Ctrl+F3 is no find key here.
    const Qt::KeyboardModifiers modifiers =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const Qt::KeyboardModifiers rest = modifiers & ~Qt::ShiftModifier;
    if (event.key() == Qt::Key_F3 && rest == Qt::NoModifier) {
        return shift ? -1 : 1;
    }
    if (event.key() == Qt::Key_G && rest == Qt::ControlModifier) {
        return shift ? -1 : 1;
    }
    return std::nullopt;
}

bool TextFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_ ||
        (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries the keypad flag; without this mask it would never equal
    // NoModifier.
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    std::optional<int> step = stepOf(*key);
    const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                       (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier);
    if (enter) {
        step = modifiers == Qt::ShiftModifier ? -1 : 1;
    }
    const bool escape = key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier;
    // Ctrl+F in the field keeps it: it selects the query again rather than filtering branches.
    const bool find = key->matches(QKeySequence::Find);
    if (!step && !escape && !find) {
        return QWidget::eventFilter(watched, event);
    }
    // As in Watch, the override is claimed and only the KeyPress acts. Returning true also keeps
    // Return and Escape from reaching the field and its parents, such as a dialog that would take
    // them for its own buttons.
    event->accept();
    if (event->type() == QEvent::KeyPress) {
        if (escape) {
            close();
        } else if (find) {
            field_->selectAll();
        } else {
            emit stepRequested(*step);
        }
    }
    return true;
}

} // namespace vandrel

#include "moc_TextFindBar.cpp"
