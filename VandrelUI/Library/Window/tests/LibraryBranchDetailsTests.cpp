/*
 * Checks how the library shows branches: the column arithmetic of a row, the two-line split of a
 * branch name, and the snapshot behind the details popover. The layout tests are plain calls on
 * `make` functions and need no window. The snapshot tests build repository values through shared
 * helpers; the popover tests turn such a snapshot into a real view and look up its labels and
 * button by object name.
 */
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Library/Window/LibraryBranchDetails.hpp"
#include "VandrelUI/Library/Window/tests/LibraryWindowTestSupport.hpp"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>

namespace vandrel::library_window_testing {
namespace library_branch_details_tests {

// The expected numbers follow one chain: the title takes a quarter of the width, held between 180
// and 360; the branch starts 16 past it; the recency column starts 200 before the right edge; and
// the branch ends 16 short of that. At 1000 the title is 250, the branch starts at 30 + 250 + 16 =
// 296, and its width is 800 - 16 - 296 = 488.
TEST(LibraryBranchDetailsTests, RowColumnsFollowTheRowWidth) {
    struct Case {
        double width;
        double titleWidth;
        double branchX;
        double branchWidth;
        double recencyX;
        bool isWide;
    };
    // At 442 the branch column has shrunk to exactly 242 - 16 - 226 = 0. At 300 the same sum would
    // be negative, so the width is held at 0 while the title keeps its minimum.
    for (const Case& c : {Case{720, 180, 226, 278, 520, false}, Case{1600, 360, 406, 978, 1400, true},
                          Case{442, 180, 226, 0, 242, false}, Case{300, 180, 226, 0, 100, false},
                          Case{1000, 250, 296, 488, 800, true}}) {
        SCOPED_TRACE(c.width);
        const LibraryRowColumns columns = LibraryRowColumns::make(c.width);
        EXPECT_EQ(columns.textX, 30);
        EXPECT_EQ(columns.titleWidth, c.titleWidth);
        EXPECT_EQ(columns.branchX, c.branchX);
        EXPECT_EQ(columns.branchWidth, c.branchWidth);
        EXPECT_EQ(columns.recencyX, c.recencyX);
        EXPECT_EQ(columns.recencyWidth, 176);
        EXPECT_EQ(columns.isWide, c.isWide);
    }
}

TEST(LibraryBranchDetailsTests, SplitsABranchAtAWordWhenTheRestFitsAndInsideAWordOnlyWhenThatFits) {
    QFont font = QApplication::font();
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    const auto widthOf = [&](const QString& text) { return metrics.horizontalAdvance(text); };

    // Fits whole.
    const QString shortName = QStringLiteral("main");
    // Each width passed in this test is a text width plus 6, room that the text itself does not
    // get; the extra 1 keeps rounding from deciding whether the whole name fits.
    EXPECT_EQ(LibraryBranchTextLayout::make(shortName, font, widthOf(shortName) + 6 + 1),
              (LibraryBranchTextLayout{.first = shortName, .second = {}, .overflows = false}));

    // Two words, each fitting alone: the break falls between them.
    const QString twoWords = QStringLiteral("feature/login redesign");
    // Seven tenths of the full width cannot hold the whole name. Where the break falls depends on
    // the font, so one after the slash is accepted as well as one at the space.
    const double roomForFirstWord = widthOf(QStringLiteral("feature/login redesign")) * 0.7;
    const LibraryBranchTextLayout atWord =
        LibraryBranchTextLayout::make(twoWords, font, roomForFirstWord + 6);
    EXPECT_EQ(atWord.first + atWord.second, twoWords);
    EXPECT_TRUE(atWord.second == QStringLiteral("redesign") ||
                atWord.second == QStringLiteral("login redesign"))
        << atWord.second.toStdString();
    EXPECT_FALSE(atWord.overflows);

    // One long word: no break between words, so it breaks inside the word and the rest fits.
    const QString oneWord = QStringLiteral("abcdefghijklmnopqrst");
    const double half = widthOf(QStringLiteral("abcdefghijkl"));
    const LibraryBranchTextLayout inWord = LibraryBranchTextLayout::make(oneWord, font, half + 6);
    EXPECT_FALSE(inWord.first.isEmpty());
    EXPECT_FALSE(inWord.second.isEmpty());
    EXPECT_EQ(inWord.first + inWord.second, oneWord);
    EXPECT_LE(widthOf(inWord.first), half + 0.5);
    EXPECT_FALSE(inWord.overflows);

    // Far too long for two lines: the second line overflows.
    const QString longName =
        QStringLiteral("release/2026-12-17 hotfix-for-the-very-long-customer-report-number-42");
    // Each line has room for little more than "release/", so the remainder cannot fit on the
    // second. The text must still come back complete: `overflows` reports the excess, and nothing
    // is cut off here.
    const LibraryBranchTextLayout overflowing =
        LibraryBranchTextLayout::make(longName, font, widthOf("release/") + 6);
    EXPECT_EQ(overflowing.first + overflowing.second, longName);
    EXPECT_TRUE(overflowing.overflows);

    // Multi-unit characters are never cut in half.
    const QString emoji = QStringLiteral("\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680\U0001F680");
    const LibraryBranchTextLayout clusters =
        LibraryBranchTextLayout::make(emoji, font, widthOf(emoji.left(6)) + 6);
    // Each of these characters takes two UTF-16 units, so `left(6)` measures three of them, and an
    // odd length would mean that a pair was split.
    EXPECT_EQ(clusters.first.size() % 2, 0);
    EXPECT_EQ(clusters.first + clusters.second, emoji);
}

TEST(LibraryBranchDetailsTests, SnapshotNamesTheHeadAndSaysWhenItIsOnlyTheLastKnown) {
    using Availability = RepositoryAvailability;
    const std::string fullID = "0123456789abcdef0123456789abcdef01234567";
    struct Case {
        RepositoryLauncherHead head;
        Availability availability;
        std::string heading;
        std::string value;
        std::string copyTitle;
    };
    // Availability selects only the wording: the same head gives the same value whether the
    // repository is present or missing. Anything but `available` turns the heading and the copy
    // title into their "last known" forms, and an unborn branch keeps its name with a note that it
    // has no commits.
    const std::vector<Case> cases = {
        {named("main"), Availability::available, "Current branch", "main", "Copy Branch Name"},
        {named("main"), Availability::missing, "Last known branch", "main", "Copy Last Known Branch Name"},
        {named("main"), Availability::unknown, "Last known branch", "main", "Copy Last Known Branch Name"},
        {{RepositoryLauncherHead::Detached{GitObjectID{fullID}}},
         Availability::available,
         "Detached HEAD",
         fullID,
         "Copy HEAD OID"},
        {{RepositoryLauncherHead::Detached{GitObjectID{fullID}}},
         Availability::permissionRequired,
         "Last known detached HEAD",
         fullID,
         "Copy Last Known HEAD OID"},
        {{RepositoryLauncherHead::Unborn{"trunk"}},
         Availability::available,
         "Current branch \u00b7 No commits yet",
         "trunk",
         "Copy Branch Name"},
        {{RepositoryLauncherHead::Unborn{"trunk"}},
         Availability::unavailable,
         "Last known branch \u00b7 No commits yet",
         "trunk",
         "Copy Last Known Branch Name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        RepositoryLibrarySnapshot::Repository repository = repositoryWith(summaryOn(c.head), c.availability);
        repository.alias = "My App";
        const auto snapshot = LibraryBranchDetailsSnapshot::make(repository);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->repositoryName, "My App");
        EXPECT_EQ(snapshot->path, "/work/projects/app");
        EXPECT_EQ(snapshot->heading, c.heading);
        EXPECT_EQ(snapshot->value, c.value);
        EXPECT_EQ(snapshot->copyTitle, c.copyTitle);
        EXPECT_EQ(snapshot->checkedAt, now);
        EXPECT_EQ(snapshot->isLastKnown, c.availability != Availability::available);
    }
    // Without a recorded summary there is no head to name, so `make` returns nothing and callers
    // must test the result before using it.
    EXPECT_FALSE(LibraryBranchDetailsSnapshot::make(repositoryWith(std::nullopt)));
}

TEST(LibraryBranchDetailsTests, PopoverShowsTheValueAsPlainTextAndCopiesOnlyIt) {
    RepositoryLibrarySnapshot::Repository repository = repositoryWith(summaryOn(named("<i>x</i>")));
    LibraryBranchDetailsView view(*LibraryBranchDetailsSnapshot::make(repository));
    EXPECT_EQ(view.width(), 480);
    auto* value = view.findChild<QLabel*>("vandrel.library.branchDetails.value");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->textFormat(), Qt::PlainText);
    EXPECT_EQ(value->text(), QStringLiteral("<i>x</i>"));
    EXPECT_EQ(view.findChild<QLabel*>("vandrel.library.branchDetails.heading")->text(),
              QStringLiteral("Current branch"));
    EXPECT_TRUE(view.findChild<QLabel*>("vandrel.library.branchDetails.checkedAt")
                    ->text()
                    .startsWith("Last checked "));

    auto* copy = view.findChild<QPushButton*>("vandrel.library.branchDetails.copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("Copy Branch Name"));
    // The clipboard starts with other text, so the final check can pass only if the button wrote
    // to it. The second click must put the same value there again, not append to it.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    copy->click();
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("<i>x</i>"));
}

// Opened, the details hold the keyboard on the branch, which a screen reader reads under its heading;
// Tab never stops at the frame the branch scrolls in.
TEST(LibraryBranchDetailsTests, ThePopoverOpensOnTheBranchUnderItsHeadingAndTabSkipsItsFrame) {
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    ASSERT_TRUE(testing::eventually([&] { return owner.isVisible(); }));
    LibraryBranchDetailsView* view = LibraryBranchDetailsView::popUp(
        *LibraryBranchDetailsSnapshot::make(repositoryWith(summaryOn(named("main")))), QRect(20, 20, 200, 24),
        &owner);
    auto* value = view->findChild<QLabel*>("vandrel.library.branchDetails.value");
    ASSERT_NE(value, nullptr);
    // Focus may arrive only once the event loop runs, so it is waited for; a failure prints the
    // name of the widget that holds it instead.
    ASSERT_TRUE(testing::eventually([&] { return QApplication::focusWidget() == value; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    QAccessibleInterface* branch = QAccessible::queryAccessibleInterface(value);
    EXPECT_EQ(branch->text(QAccessible::Name), QStringLiteral("main"));
    // The `Label` relation leads from the value to the object that labels it, here the heading;
    // exactly one is expected, so a screen reader has a single heading to read.
    const auto labels = branch->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front().first->text(QAccessible::Name), QStringLiteral("Current branch"));

    // Tab's stops: Copy alone (the labels take the focus from a click or on opening), never the frame the
    // branch scrolls in.
    std::vector<std::string> stops;
    for (QWidget* next = view->nextInFocusChain(); next != view; next = next->nextInFocusChain()) {
        // Other focus policies, such as `Qt::StrongFocus`, contain the tab bit too, so the policy
        // is masked before comparing; a label that takes focus only from a click drops out here.
        if ((next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && next->isVisibleTo(view) &&
            next->window() == view) {
            stops.push_back(next->objectName().toStdString());
        }
    }
    EXPECT_EQ(stops, std::vector<std::string>{"vandrel.library.branchDetails.copy"});
    view->close();
}

} // namespace library_branch_details_tests
} // namespace vandrel::library_window_testing
