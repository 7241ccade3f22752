/*
 * Checks the text, geometry and colour helpers of the history table and its scope line without
 * opening a window. Small builders make references, commits and branch states around one fixed
 * commit ID, and the reference index turns a commit's decorations into labels that are compared in
 * order. The geometry tests hold two ways to a height against each other: the shortcut that is
 * given a measured or bounded advance must give what a full layout gives. Text widths depend on
 * the font, so those tests compare results, while the chip layout gets a fixed width function and
 * is checked with exact numbers.
 */
#include "VandrelUI/History/HistoryCells.hpp"
#include "VandrelUI/History/HistoryReferenceLabels.hpp"
#include "VandrelUI/History/HistoryView.hpp"

#include <gtest/gtest.h>

namespace vandrel {
namespace history_reference_labels_tests {

using Kind = HistoryReferenceLabel::Kind;

const GitObjectID commitID{std::string(40, 'a')};
// Has to differ from `commitID`: a branch state with this ID says that HEAD is at another commit
// than the one being labelled.
const GitObjectID otherID{std::string(40, 'b')};

// The object ID is `commitID` for every reference, and the sync state keeps its defaults until a
// test sets it. A symbolic target marks a reference that only points to another one, such as
// `origin/HEAD`, which gets no label.
GitReference reference(std::string fullName, std::string shortName, GitReferenceKind kind,
                       std::optional<std::string> symbolicTarget = std::nullopt) {
    GitReference value;
    value.fullName = std::move(fullName);
    value.shortName = std::move(shortName);
    value.objectID = commitID;
    value.kind = kind;
    value.symbolicTarget = std::move(symbolicTarget);
    return value;
}

CommitSummary commitDecoratedWith(std::vector<std::string> decorations) {
    CommitSummary commit;
    commit.objectID = commitID;
    commit.decorations = std::move(decorations);
    return commit;
}

// Without an object ID the state is an unborn HEAD, a branch with no commit yet. The name
// "(detached)" is how a state says that HEAD is on no branch.
BranchState head(std::optional<std::string> name, std::optional<GitObjectID> objectID) {
    BranchState state;
    state.headName = std::move(name);
    state.objectID = std::move(objectID);
    return state;
}

// Labels come out by kind and not in the order of the decorations: head before tag, tag before
// remote, local before remote, and other last. In one case `refs/stash` is the first decoration
// and the last label.
TEST(HistoryReferenceIndex, LabelsFollowTheBranchStateAndTheReferenceKinds) {
    const std::vector<GitReference> references{
        reference("refs/heads/main", "main", GitReferenceKind::localBranch),
        reference("refs/remotes/origin/main", "origin/main", GitReferenceKind::remoteBranch),
        reference("refs/remotes/origin/HEAD", "origin/HEAD", GitReferenceKind::remoteBranch,
                  "refs/remotes/origin/main"),
        reference("refs/tags/stable", "stable", GitReferenceKind::tag),
        // A second reference with a name already taken keeps the first one's kind.
        reference("refs/heads/shared", "shared", GitReferenceKind::localBranch),
        reference("refs/heads/shared", "shared", GitReferenceKind::tag),
    };
    // Built once for all the cases, which vary only the decorations and the branch state passed to
    // `build`.
    const HistoryReferenceIndex index(references);
    struct Case {
        const char* name;
        std::vector<std::string> decorations;
        std::optional<BranchState> head;
        std::vector<HistoryReferenceLabel> expected;
    };
    // The branch state, when there is one, overrides what the decoration says about HEAD. `HEAD ->
    // refs/heads/main` gives a head label with main at `commitID` or with no state, but a local
    // one with main at `otherID`. In the other direction, a plain `refs/heads/main` becomes the
    // head label when the state puts main at this commit; `refs/remotes/main` then gets no label,
    // because its short name is that of the current branch.
    const std::vector<Case> cases{
        {"attached HEAD at the commit",
         {"HEAD -> refs/heads/main", "refs/remotes/origin/main", "refs/remotes/origin/HEAD",
          "tag: refs/tags/stable"},
         head("main", commitID),
         {{"main", Kind::head}, {"stable", Kind::tag}, {"origin/main", Kind::remote}}},
        {"no decorations and HEAD elsewhere", {}, head("main", otherID), {}},
        {"detached HEAD at the commit", {"HEAD"}, head("(detached)", commitID), {{"HEAD", Kind::head}}},
        {"no branch state keeps Git's HEAD entries",
         {"HEAD -> refs/heads/main", "HEAD"},
         std::nullopt,
         {{"main", Kind::head}, {"HEAD", Kind::head}}},
        {"HEAD named elsewhere shows the branch as local",
         {"HEAD -> refs/heads/main"},
         head("main", otherID),
         {{"main", Kind::local}}},
        {"the current branch shows once; a tag of its name stays",
         {"refs/heads/main", "refs/remotes/main", "tag: refs/tags/main"},
         head("main", commitID),
         {{"main", Kind::head}, {"main", Kind::tag}}},
        {"unknown names by prefix, duplicates once",
         {"refs/stash", "refs/heads/gone", "refs/heads/gone", "refs/remotes/up/x"},
         std::nullopt,
         {{"gone", Kind::local}, {"up/x", Kind::remote}, {"refs/stash", Kind::other}}},
        {"first kind wins", {"refs/heads/shared"}, std::nullopt, {{"shared", Kind::local}}},
        {"unborn HEAD marks no commit",
         {"refs/heads/main"},
         head("main", std::nullopt),
         {{"main", Kind::local}}},
    };
    for (const Case& testCase : cases) {
        // Compares whole vectors, so a wrong order or a repeated label fails as well as a wrong
        // name or kind.
        EXPECT_EQ(index.build(commitDecoratedWith(testCase.decorations), testCase.head), testCase.expected)
            << testCase.name;
    }

    EXPECT_TRUE(index.matches(references));
    std::vector<GitReference> onlySync = references;
    // An ahead count changes no label, so an index built before the change still serves the new
    // list.
    onlySync[0].sync.aheadCount = 4;
    EXPECT_TRUE(index.matches(onlySync));
    std::vector<GitReference> reordered = references;
    // Order counts because the first of two references with the same name decides the kind, as for
    // `refs/heads/shared` above.
    std::swap(reordered[0], reordered[1]);
    EXPECT_FALSE(index.matches(reordered));
}

TEST(HistoryReferenceIndex, ChipTitlesAndDescriptions) {
    EXPECT_EQ((HistoryReferenceLabel{"main", Kind::head}.chipTitle()), "HEAD \u00B7 main");
    // A head label whose name is "HEAD" itself has no branch to show, so its title says that HEAD
    // is detached.
    EXPECT_EQ((HistoryReferenceLabel{"HEAD", Kind::head}.chipTitle()), "Detached HEAD");
    // The kind's number comes before the name, so a branch and a tag that are both called main
    // have different ids.
    EXPECT_EQ((HistoryReferenceLabel{"main", Kind::local}.id()), "2:main");
    EXPECT_EQ((HistoryReferenceLabel{"stable", Kind::tag}.accessibilityDescription()), "Tag: stable");
    EXPECT_EQ((HistoryReferenceLabel{"origin/main", Kind::remote}.accessibilityDescription()),
              "Remote branch: origin/main");
}

// A subject whose measured width fits takes one line without being laid out, unless it holds a break the
// line breaker always makes; one too wide for its measured width is laid out and wraps as before.
TEST(HistoryCommitGeometry, AMeasuredSubjectHeightAgreesWithTheLaidOutOne) {
    using HistoryCommitGeometry::subjectAdvance;
    using HistoryCommitGeometry::subjectHeight;
    constexpr auto density = VandrelDensity::comfortable;
    // Read from the geometry code, so the line counts checked at the end do not depend on the
    // font's size.
    const double line = HistoryCommitGeometry::subjectLineHeight(density);
    const QString longSubject =
        QStringLiteral("Teach the history reader to page through merges whose parents lie far apart");
    // U+2028 is the line separator: it starts a new line however wide the row is.
    const QString broken = QStringLiteral("First line\u2028second line");
    struct Case {
        QString subject;
        double width;
    };
    // The long subject is tried where it fits on one line, at 2000, and where it must wrap, at
    // 180. The forced break and the Arabic word are wide enough at 2000, but take the shortcut
    // beyond plain Latin text.
    for (const Case& test : {Case{longSubject, 2000}, Case{longSubject, 180}, Case{broken, 2000},
                             Case{QStringLiteral("\u0645\u0631\u062D\u0628\u0627 merge"), 2000}}) {
        // Without the fourth argument the subject is laid out, which gives the height the shortcut
        // has to match.
        const double laidOut = subjectHeight(test.subject, density, test.width);
        EXPECT_EQ(subjectHeight(test.subject, density, test.width, subjectAdvance(test.subject, density)),
                  laidOut)
            << test.subject.toStdString() << " at " << test.width;
    }
    // Equal heights alone would also pass if both ways were wrong together, so these pin the
    // lines: one at 2000, more than one at 180, and two for the forced break although its advance
    // is far below 2000.
    EXPECT_EQ(subjectHeight(longSubject, density, 2000, subjectAdvance(longSubject, density)), line);
    EXPECT_GT(subjectHeight(longSubject, density, 180, subjectAdvance(longSubject, density)), line);
    EXPECT_EQ(subjectHeight(broken, density, 2000, subjectAdvance(broken, density)), 2 * line);
}

// The bound on a Latin subject's width is never below its laid-out width, kerned pairs included, so a
// subject it says fits does take one line; it is far tighter than counting every character as the font's
// widest glyph, and leaves other scripts, marks and controls to be laid out.
TEST(HistoryCommitGeometry, TheAdvanceBoundNeverUnderstatesALatinSubject) {
    using HistoryCommitGeometry::subjectAdvance;
    using HistoryCommitGeometry::subjectHeight;
    constexpr auto density = VandrelDensity::comfortable;
    HistoryCommitGeometry::SubjectAdvanceBound bound;
    const QString shortSubject = QStringLiteral("change number 300000");
    // Hard cases for an upper bound: kerned pairs such as AV and To, the letters fi and ffl that
    // fonts may join, and Latin letters outside ASCII.
    for (const QString& subject :
         {shortSubject, QStringLiteral("AVAST -J To Wa \"Ty\" fi ffl L'Y"),
          QStringLiteral("Teach the history reader to page through merges whose parents lie far apart"),
          QStringLiteral("\u00C9t\u00E9 \u0141\u00F3d\u017A \u01C4")}) {
        const std::optional<double> measured = bound(subject, density);
        // The checks below dereference the bound, so a subject without one ends the test here.
        ASSERT_TRUE(measured) << subject.toStdString();
        const double shaped = subjectAdvance(subject, density);
        EXPECT_GE(*measured, shaped) << subject.toStdString();
        // Goes just below and just above the shaped width, then to the bound and past it. Where a
        // width lies between the shaped width and the bound, the bound cannot promise one line
        // although the subject fits, and the height must still agree.
        for (const double width : {shaped - 1, shaped + 1, *measured, *measured + 2}) {
            EXPECT_EQ(subjectHeight(subject, density, width, measured),
                      subjectHeight(subject, density, width))
                << subject.toStdString() << " at " << width;
        }
    }
    const double widest = QFontMetricsF(HistoryCommitGeometry::subjectFont(density)).maxWidth();
    // The subject has 20 characters, so its bound has to stay below 0.75 * 20 = 15 times the
    // widest glyph. The dereference relies on the loop above, which has asserted a bound for this
    // subject.
    EXPECT_LT(*bound(shortSubject, density), 0.75 * static_cast<double>(shortSubject.size()) * widest);
    for (const QString& subject :
         {QStringLiteral("\u0645\u0631\u062D\u0628\u0627 merge"), QStringLiteral("cafe\u0301"),
          QStringLiteral("tab\there"), QStringLiteral("next\u0085line")}) {
        // An empty result means that the characters alone do not settle the width: Arabic letters,
        // the combining accent U+0301, a tab and the control U+0085 each cause it, even when the
        // rest of the subject is plain Latin.
        EXPECT_FALSE(bound(subject, density)) << subject.toStdString();
    }
}

// A row whose subject its characters show to take no more than two lines, where two lines still fit
// the common height, is given that height without a layout: at every width it is the height the laid-out
// subject gives, for words of every length, runs of blanks, kerned pairs and a soft hyphen.
TEST(HistoryCommitGeometry, ARowTheExtentSettlesHasTheHeightOfItsLaidOutSubject) {
    using HistoryCommitGeometry::rowHeight;
    constexpr auto density = VandrelDensity::comfortable;
    HistoryCommitGeometry::SubjectAdvanceBound bound;
    // Rows the extent settled though the subject does not fit on one line.
    bool settledTwoLines = false;
    for (const QString& subject :
         {QStringLiteral("Teach the history reader to page through merges whose parents lie far apart"),
          QStringLiteral("AVAST -J To Wa \"Ty\" fi ffl L'Y AVAST -J To Wa \"Ty\" fi ffl L'Y"),
          QStringLiteral("refs/files-backend: configuration-file-readers-and-writers-of-older-releases go"),
          QStringLiteral("wide    blanks    between    the    words    of    this    subject    here"),
          QStringLiteral("a b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k"),
          QStringLiteral("soft\u00ADhyphens\u00ADbreak\u00ADwords\u00ADwhere\u00ADthey\u00ADstand and"),
          QStringLiteral("Merge branch 'ab/topic-name-long' into next"),
          QStringLiteral("wwwwwwwwwwww mmmmmmmmmmmm wwwwwwwwwwww"),
          QStringLiteral("iiii wwwwwwwwwwwwwwww iiii mmmmmmmmmmmmmmmm iiii")}) {
        // Steps of 3 from 80 end at 698, which makes 207 widths for each of the nine subjects. The
        // step is small because a wrong shortcut would show only near the widths where the number
        // of lines changes.
        for (double width = 80; width <= 700; width += 3) {
            // The extent is asked for the width left to the text, while `rowHeight` below takes
            // the width of the whole row; mixing them up would move every wrap by the inset.
            const std::optional<HistoryCommitGeometry::SubjectExtent> extent =
                bound.extent(subject, density, width - HistoryCommitGeometry::subjectInset);
            ASSERT_TRUE(extent) << subject.toStdString();
            // Becomes true once a subject is too wide for one line, with a margin of 1, and still
            // gets a height without a layout. It then stays true for the remaining rows.
            settledTwoLines =
                settledTwoLines || (extent->advance + 1 > width - HistoryCommitGeometry::subjectInset &&
                                    HistoryCommitGeometry::rowHeightUnlaidOut(subject, {}, density, width,
                                                                              extent->advance, extent));
            // The first call may answer from the advance and extent; the second is given neither
            // and has to lay the subject out.
            EXPECT_EQ(rowHeight(subject, {}, density, width, extent->advance, extent),
                      rowHeight(subject, {}, density, width))
                << subject.toStdString() << " at " << width;
        }
    }
    // Without this the comparisons would pass even if the extent never settled a wrapped row and
    // each one fell back to the layout.
    EXPECT_TRUE(settledTwoLines);
}

TEST(HistoryCommitGeometry, ChipsFlowOverThreeRowsAndTheRestGoToTheOverflowChip) {
    // The same width for every chip keeps fonts out of the result, so the frames are exact
    // numbers.
    const auto fixed = [](const HistoryReferenceLabel&) { return 100.0; };
    std::vector<HistoryReferenceLabel> labels;
    for (int index = 0; index < 10; ++index) {
        labels.push_back({.name = "r" + std::to_string(index), .kind = Kind::local});
    }
    // 312 wide: 300 for chips, two 100-wide chips per row (100 + 5 + 100 ≤ 300, a third does not fit).
    const auto three =
        HistoryCommitGeometry::referenceLayout({labels.begin(), labels.begin() + 3}, 312, fixed);
    EXPECT_EQ(three.placements.size(), 3U);
    EXPECT_FALSE(three.overflowFrame.has_value());
    // A row takes 22, an 18 high chip and a gap of 4, so two rows give 44. The third chip starts
    // the second row: left inset 6, top 2 + 22 = 24.
    EXPECT_DOUBLE_EQ(three.height, 44);
    EXPECT_EQ(three.placements[2].frame, QRectF(6, 24, 100, 18));

    const auto all = HistoryCommitGeometry::referenceLayout(labels, 312, fixed);
    // The frame is dereferenced below, so the test cannot go on without it.
    ASSERT_TRUE(all.overflowFrame.has_value());
    EXPECT_DOUBLE_EQ(all.height, 66);
    EXPECT_EQ(all.hiddenCount, labels.size() - all.placements.size());
    // The first two rows hold four chips, so a fifth shows that the third row still has a label
    // beside the overflow chip.
    EXPECT_GE(all.placements.size(), 5U);
    // Takes off the left inset of 6 before comparing with the 300 that chips may fill.
    EXPECT_LE(all.overflowFrame->right() - 6, 300);
    // The overflow chip is in the third row: 2 + 2 * 22 = 46.
    EXPECT_DOUBLE_EQ(all.overflowFrame->top(), 46);
    EXPECT_TRUE(HistoryCommitGeometry::referenceLayout({}, 312, fixed).placements.empty());
    EXPECT_EQ(HistoryCommitGeometry::overflowTitle(4), "+4 refs");
    EXPECT_EQ(HistoryCommitGeometry::overflowTitle(1), "+1 ref");
}

TEST(CommitGraphColors, Djb2PicksTheLaneColour) {
    // The hash starts at 5381 and for each character multiplies by 33 and adds its code: 5381 * 33
    // + 97 = 177670, then 5863208 after b and 193485963 after c. The next check takes the
    // remainder by 6, which is 3.
    EXPECT_EQ(CommitGraphColors::djb2("abc"), 193485963U);
    EXPECT_EQ(CommitGraphColors::djb2("abc") % 6, 3U);
    EXPECT_EQ(CommitGraphColors::djb2(""), 5381U);
    // A line keeps its colour in every row; light and dark differ only in shade.
    const VandrelAppearance light = VandrelAppearance::light();
    EXPECT_EQ(CommitGraphColors::laneColor(commitID, light), CommitGraphColors::laneColor(commitID, light));
    EXPECT_NE(CommitGraphColors::laneColor(commitID, light),
              CommitGraphColors::laneColor(commitID, VandrelAppearance::dark()));
}

TEST(HistoryScopeTexts, UpstreamAndHEADDescriptions) {
    // Makes a new reference on each call, so no state or count is left over from the check before.
    const auto branch = [](BranchUpstreamState state, std::int64_t ahead, std::int64_t behind) {
        GitReference value = reference("refs/heads/main", "main", GitReferenceKind::localBranch);
        value.sync.upstreamState = std::move(state);
        value.sync.aheadCount = ahead;
        value.sync.behindCount = behind;
        return std::optional(value);
    };
    const BranchUpstreamState tracked =
        BranchUpstreamState::tracked(GitReferenceName::make("refs/remotes/origin/main").value());
    // A count of zero is left out, here the one behind. When both are zero the text is "Synced"
    // instead of a bare separator.
    EXPECT_EQ(HistoryScopeTexts::upstreamDescription(branch(tracked, 2, 0)), " \u00B7 \u21912");
    EXPECT_EQ(HistoryScopeTexts::upstreamDescription(branch(tracked, 2, 3)), " \u00B7 \u21912 \u21933");
    EXPECT_EQ(HistoryScopeTexts::upstreamDescription(branch(tracked, 0, 0)), " \u00B7 Synced");
    EXPECT_EQ(HistoryScopeTexts::upstreamDescription(branch(BranchUpstreamState::gone(), 0, 0)),
              " \u00B7 Gone");
    EXPECT_EQ(HistoryScopeTexts::upstreamDescription(branch(BranchUpstreamState::none(), 0, 0)),
              " \u00B7 No upstream");
    // With no reference even the leading separator is missing.
    EXPECT_EQ(HistoryScopeTexts::upstreamDescription(std::nullopt), "");

    // U+2068 and U+2069 isolate the name, so a right-to-left branch name cannot reorder the words
    // around it.
    EXPECT_EQ(HistoryScopeTexts::headDescription(head("main", commitID)), "HEAD \u00B7 \u2068main\u2069");
    // A detached HEAD shows the first eight of the ID's 40 characters in place of a name.
    EXPECT_EQ(HistoryScopeTexts::headDescription(head("(detached)", commitID)),
              "Detached HEAD \u00B7 aaaaaaaa");
    EXPECT_EQ(HistoryScopeTexts::headDescription(head("main", std::nullopt)),
              "No commits yet \u00B7 \u2068main\u2069");
    // With neither a commit nor a name the text falls back to "HEAD", which is fixed text and is
    // not isolated.
    EXPECT_EQ(HistoryScopeTexts::headDescription(head(std::nullopt, std::nullopt)),
              "No commits yet \u00B7 HEAD");
    EXPECT_EQ(HistoryScopeTexts::scopeHelp(
                  HistoryScope::reference(GitReferenceName::make("refs/remotes/o/x").value())),
              "\u2068refs/remotes/o/x\u2069. Only commits reachable from this branch. Choose All History to "
              "see other "
              "branches.");
}

} // namespace history_reference_labels_tests
} // namespace vandrel
