/*
 * Checks text search from the inside out: the matcher on plain strings, then the result and
 * progress values that step through matches, then the real bar driven by keys and clicks in a
 * shown window. The bar does not search in these tests: it emits searchRequested and
 * stepRequested, which signal spies record, and is handed a result to display. FindWindow sets up
 * the contest over Ctrl+F between bar and window, and each test that uses it builds its own, so no
 * bar state carries over.
 */
#include "VandrelUI/Foundation/TextFindBar.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vandrel {
namespace text_find_bar_tests {

// Runs one search and reduces the matches to (start, length) pairs. The arbitrary unit 7 and side
// 1 must come back on every match, so each case also checks that the finder passes its caller's
// place through unchanged.
std::vector<std::pair<std::int64_t, std::int64_t>> spans(const QString& text, const TextFindQuery& query) {
    std::vector<TextFindMatch> matches;
    TextFinder(query).find(text, 7, 1, matches);
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    for (const TextFindMatch& match : matches) {
        EXPECT_EQ(match.unit, 7);
        EXPECT_EQ(match.side, 1);
        found.emplace_back(match.start, match.length);
    }
    return found;
}

TEST(TextFindBarTests, FindsEveryOccurrenceLeftToRightIgnoringCaseUnlessAsked) {
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        const char16_t* text;
        const char16_t* query;
        bool matchesCase;
        Spans expected;
    };
    // Matches do not overlap: in "aaaa" the search for "aa" resumes at 2, after the first match,
    // so it gives 0 and 2 but not 1. Positions count UTF-16 units, so the accented word of three
    // letters has length 3 and its second occurrence starts at 4. An empty query matches nothing
    // rather than every position.
    const std::vector<Case> cases{
        {u"Return x; return y", u"return", false, {{0, 6}, {10, 6}}},
        {u"Return x; return y", u"return", true, {{10, 6}}},
        {u"aaaa", u"aa", false, {{0, 2}, {2, 2}}},
        {u"\u00C9t\u00E9 \u00E9t\u00E9", u"\u00E9T\u00C9", false, {{0, 3}, {4, 3}}},
        {u"nothing here", u"absent", false, {}},
        {u"anything", u"", false, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(QString::fromUtf16(test.text).toStdString());
        EXPECT_EQ(spans(QString::fromUtf16(test.text), TextFindQuery{.text = QString::fromUtf16(test.query),
                                                                     .matchesCase = test.matchesCase}),
                  test.expected);
    }
}

TEST(TextFindBarTests, StepsRoundFromEitherEndAndCountsAsDesktopFindBarsDo) {
    auto matches = std::make_shared<const std::vector<TextFindMatch>>(
        std::vector<TextFindMatch>{{.unit = 2, .start = 4, .length = 1},
                                   {.unit = 5, .side = 1, .start = 0, .length = 1},
                                   {.unit = 9, .start = 1, .length = 1}});
    // The first match at or after a place, the first of all after the last one.
    EXPECT_EQ(TextFindResult::firstFrom(*matches, {.unit = 0}), 0U);
    // Places are ordered by unit, then side, then start. Unit 5 with the default side and start
    // therefore lies before the match on side 1 of that unit, and both this place and the exact
    // one below give index 1.
    EXPECT_EQ(TextFindResult::firstFrom(*matches, {.unit = 5}), 1U);
    EXPECT_EQ(TextFindResult::firstFrom(*matches, {.unit = 5, .side = 1, .start = 0}), 1U);
    EXPECT_EQ(TextFindResult::firstFrom(*matches, {.unit = 9, .start = 2}), 0U);

    // The current index counts from 0 and the shown number from 1. Stepping back from index 0
    // wraps to index 2, shown as "3 of 3", and one step forward wraps to 0 again.
    TextFindResult result{.query = {.text = QStringLiteral("x")}, .matches = matches, .current = 0};
    EXPECT_EQ(result.countText(), QStringLiteral("1 of 3"));
    result.step(-1);
    EXPECT_EQ(result.countText(), QStringLiteral("3 of 3"));
    result.step(1);
    EXPECT_EQ(result.countText(), QStringLiteral("1 of 3"));
    result.step(1);
    EXPECT_EQ(result.currentMatch()->unit, 5);
    // A query without matches says so, while an empty query, as in a result built from defaults,
    // shows no text at all.
    EXPECT_EQ((TextFindResult{.query = {.text = QStringLiteral("x")}}).countText(),
              QStringLiteral("No matches"));
    EXPECT_TRUE(TextFindResult{}.countText().isEmpty());

    // Steps taken while a search runs move the result it brings, from its first match after the origin.
    TextFindProgress progress{.searching = true};
    // During a search step() returns false, because there is no result to move yet, and only
    // remembers the step.
    EXPECT_FALSE(progress.step(1));
    EXPECT_FALSE(progress.step(1));
    // From unit 3 the first match is the one in unit 5, index 1; the two remembered steps lead
    // past index 2 and round to index 0, hence "1 of 3". The same call ends the search and clears
    // the remembered steps, so they cannot be applied twice.
    const TextFindResult found = progress.found({.text = QStringLiteral("x")}, *matches, {.unit = 3});
    EXPECT_FALSE(progress.searching);
    EXPECT_EQ(progress.pendingSteps, 0);
    EXPECT_EQ(found.countText(), QStringLiteral("1 of 3"));
    progress.result = found;
    EXPECT_TRUE(progress.step(-1));
    EXPECT_EQ(progress.result.countText(), QStringLiteral("3 of 3"));
    // With neither a search running nor any match, a step has nothing to move and reports false.
    EXPECT_FALSE(TextFindProgress{}.step(1));
}

// A window whose menu item owns Ctrl+F, a text the bar searches and a field it does not.
struct FindWindow {
    // The window is declared first because the members below name it, or its content, as their Qt
    // parent. It owns them through that tree, so nothing here deletes the raw pointers.
    QMainWindow window;
    QWidget* content = new QWidget(&window);
    TextFindBar* bar = new TextFindBar(content);
    QPlainTextEdit* text = new QPlainTextEdit(content);
    QLineEdit* other = new QLineEdit(content);
    QAction* filter = new QAction(&window);
    int filters = 0;

    FindWindow() {
        auto* column = new QVBoxLayout(content);
        column->addWidget(bar);
        column->addWidget(text);
        column->addWidget(other);
        window.setCentralWidget(content);
        filter->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
        // Being the action's parent is not enough for Qt: the shortcut works only once the action
        // is added to a widget of the window.
        window.addAction(filter);
        QObject::connect(filter, &QAction::triggered, [this] { ++filters; });
        // The watch covers the whole content, but the predicate accepts the text alone, which
        // leaves Ctrl+F in the other field to the window's action.
        bar->watch(content, [this](QWidget* focus) { return focus == text; });
        window.resize(600, 300);
        // Focus and shortcuts depend on the active window, so this comes last, when the layout and
        // the watch are in place.
        testing::activate(window);
    }
};

TEST(TextFindBarTests, CtrlFOpensTheBarOnlyFromItsTextAndTheWindowKeepsTheKeyElsewhere) {
    FindWindow shown;
    ASSERT_FALSE(shown.bar->isOpen());
    shown.other->setFocus();
    QTest::keyClick(shown.other, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(shown.filters, 1);
    EXPECT_FALSE(shown.bar->isOpen());
    EXPECT_EQ(TextFindBar::forFocus(shown.other), nullptr);

    shown.text->setFocus();
    EXPECT_EQ(TextFindBar::forFocus(shown.text), shown.bar);
    // The spy has to exist before the key is sent, since opening the bar already asks for one
    // search, even with nothing typed.
    QSignalSpy searches(shown.bar, &TextFindBar::searchRequested);
    QTest::keyClick(shown.text, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(shown.filters, 1);
    ASSERT_TRUE(shown.bar->isOpen());
    EXPECT_EQ(shown.bar->target(), shown.text);
    EXPECT_EQ(QApplication::focusWidget(), shown.bar->field());
    EXPECT_EQ(searches.count(), 1);
    // Ctrl+F in the field stays in the bar.
    QTest::keyClick(shown.bar->field(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(shown.filters, 1);
    EXPECT_EQ(TextFindBar::forFocus(shown.bar->field()), shown.bar);

    // The query ignores case until Match Case is on, and each change asks for a search.
    QTest::keyClicks(shown.bar->field(), "Ab");
    EXPECT_EQ(shown.bar->query(), (TextFindQuery{.text = QStringLiteral("Ab"), .matchesCase = false}));
    shown.bar->findChild<QAbstractButton*>("vandrel.find.matchCase")->click();
    EXPECT_TRUE(shown.bar->query().matchesCase);
    // One search from opening, one for each of the two letters and one for Match Case make four;
    // the second Ctrl+F, in the field, added none.
    EXPECT_EQ(searches.count(), 4);

    // Escape closes the bar and gives the focus back to the text.
    QSignalSpy closed(shown.bar, &TextFindBar::closed);
    QTest::keyClick(shown.bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(shown.bar->isOpen());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_EQ(QApplication::focusWidget(), shown.text);
}

TEST(TextFindBarTests, EnterF3AndCtrlGFindNextAndWithShiftThePreviousOne) {
    FindWindow shown;
    shown.text->setFocus();
    QTest::keyClick(shown.text, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(shown.bar->isOpen());
    QSignalSpy steps(shown.bar, &TextFindBar::stepRequested);
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int step;
    };
    const std::vector<Key> keys{
        {Qt::Key_Return, Qt::NoModifier, 1},
        {Qt::Key_Enter, Qt::NoModifier, 1},
        {Qt::Key_Return, Qt::ShiftModifier, -1},
        {Qt::Key_F3, Qt::NoModifier, 1},
        {Qt::Key_F3, Qt::ShiftModifier, -1},
        {Qt::Key_G, Qt::ControlModifier, 1},
        {Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier, -1},
    };
    // The field gets all seven keys. The text gets four, because the three Return and Enter rows
    // are skipped for it.
    for (QWidget* from : {static_cast<QWidget*>(shown.bar->field()), static_cast<QWidget*>(shown.text)}) {
        for (const Key& key : keys) {
            // Return in the text is the text's own; the other keys reach the bar from it while it is open.
            if (from == shown.text && (key.key == Qt::Key_Return || key.key == Qt::Key_Enter)) {
                continue;
            }
            from->setFocus();
            steps.clear();
            QTest::keyClick(from, key.key, key.modifiers);
            // Fatal on purpose: the next line reads the first recorded signal, which must exist.
            ASSERT_EQ(steps.count(), 1) << key.key;
            EXPECT_EQ(steps.front().front().toInt(), key.step) << key.key;
        }
    }
    // None of the find keys sent to the text may have typed anything into it.
    EXPECT_TRUE(shown.text->toPlainText().isEmpty());
    shown.bar->findChild<QToolButton*>("vandrel.find.previous")->click();
    EXPECT_EQ(steps.back().front().toInt(), -1);
    shown.bar->findChild<QToolButton*>("vandrel.find.next")->click();
    EXPECT_EQ(steps.back().front().toInt(), 1);

    shown.bar->showResult(TextFindResult{.query = {.text = QStringLiteral("x")}});
    EXPECT_EQ(shown.bar->findChild<QLabel*>("vandrel.find.count")->text(), QStringLiteral("No matches"));
    EXPECT_EQ(shown.bar->findChild<QLabel*>("vandrel.find.count")->textFormat(), Qt::PlainText);
}

// In the narrowest detail column a window of 1024 points leaves, every control of the bar keeps a place of
// its own inside the bar: none is drawn over the field or another control.
TEST(TextFindBarTests, ANarrowBarDrawsNoControlOverAnother) {
    for (const int width : {240, 300, TextFindBar::narrowWidth - 1, TextFindBar::narrowWidth + 60}) {
        SCOPED_TRACE(width);
        // The column a splitter gives the diff may be narrower than the bar's row would like.
        QWidget window;
        window.resize(width, 120);
        auto* bar = new TextFindBar(&window);
        testing::activate(window);
        bar->open();
        bar->setQueryText(QStringLiteral("discount"));
        // Only the number of matches and the current index matter here: index 2 of 17 gives a
        // count longer than a single digit would.
        auto matches = std::make_shared<const std::vector<TextFindMatch>>(
            std::vector<TextFindMatch>(17, TextFindMatch{.length = 8}));
        bar->showResult({.query = bar->query(), .matches = matches, .current = 2});
        // The height a row needs can depend on the width it has just been given, so the second
        // pass measures again after the first has been laid out. A heightForWidth that is not
        // positive means there is no such dependency, and the size hint serves instead.
        for (int pass = 0; pass < 2; ++pass) {
            bar->setGeometry(0, 0, width,
                             bar->heightForWidth(width) > 0 ? bar->heightForWidth(width)
                                                            : bar->sizeHint().height());
            QApplication::processEvents();
        }

        std::vector<QWidget*> controls;
        // Only direct children are compared: their geometry is in the bar's own coordinates,
        // whereas a widget nested in a control would naturally lie over its parent.
        for (QWidget* child : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible()) {
                controls.push_back(child);
            }
        }
        // Without a minimum, a bar that hid its controls would pass the checks below with nothing
        // to compare.
        ASSERT_GE(controls.size(), 6u);
        for (std::size_t first = 0; first < controls.size(); ++first) {
            EXPECT_TRUE(bar->rect().contains(controls[first]->geometry()))
                << controls[first]->objectName().toStdString();
            for (std::size_t second = first + 1; second < controls.size(); ++second) {
                EXPECT_FALSE(controls[first]->geometry().intersects(controls[second]->geometry()))
                    << controls[first]->objectName().toStdString() << " and "
                    << controls[second]->objectName().toStdString();
            }
        }
        const auto* count = bar->findChild<QLabel*>("vandrel.find.count");
        // Not overlapping is not enough: the count must also be wide enough for its whole text.
        EXPECT_GE(count->width(), count->fontMetrics().horizontalAdvance(count->text()));
    }
}

} // namespace text_find_bar_tests
} // namespace vandrel
