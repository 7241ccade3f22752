/*
 * Checks the scan that finds conflict marker lines in a text, the lookups built on its index, and
 * the editor form that maps between a text and what the editor shows. The tests feed short literal
 * texts to these functions and compare whole results, so a wrong offset, line number or truncation
 * flag fails as surely as a missed marker. Offsets are UTF-16 units counted from 0, while marker
 * lines count from 1. The full scan also serves as the reference for the rescan, which must give
 * an equal index after an edit. No state is shared between the tests.
 */
#include "VandrelUI/Conflict/ConflictMarkerIndex.hpp"
#include "VandrelUI/Conflict/ConflictTextView.hpp"

#include <QString>
#include <gtest/gtest.h>

namespace vandrel {
namespace conflict_marker_scan_tests {

using Marker = ConflictMarkerIndex::Marker;

// Uses the production limits and passes no stop token, so an index from here is truncated by the
// size of the text or its number of markers, not by a cancellation.
ConflictMarkerIndex scanned(const QString& text) {
    return ConflictMarkerIndex::scan(text, ConflictMarkerIndex::unitLimit, ConflictMarkerIndex::markerLimit);
}

// The length is that of the run of signs, not of the line: "<<<<<<< HEAD" gives 7.
Marker markerAt(std::int64_t location, std::int64_t length, std::int64_t line, char16_t delimiter) {
    return Marker{.range = {.location = location, .length = length}, .line = line, .delimiter = delimiter};
}

struct ScanCase {
    const char* name;
    QString text;
    std::vector<Marker> markers;
    bool truncated = false;
};

TEST(ConflictMarkerScanTests, FindsMarkerLinesByTheirRunAndWhatEndsIt) {
    const std::vector<ScanCase> cases{
        {"start line", QStringLiteral("<<<<<<< HEAD\nx\n"), {markerAt(0, 7, 1, u'<')}},
        {"eight signs are one marker", QStringLiteral("<<<<<<<< x\n"), {markerAt(0, 8, 1, u'<')}},
        {"six signs are none", QStringLiteral("<<<<<< x\n"), {}},
        {"a letter after the run", QStringLiteral("<<<<<<<x\n"), {}},
        {"another delimiter after the run", QStringLiteral("<<<<<<<=\n"), {}},
        {"indented", QStringLiteral(" <<<<<<< x\n"), {}},
        {"separator ending the text", QStringLiteral("a\n======="), {markerAt(2, 7, 2, u'=')}},
        {"base line", QStringLiteral("||||||| base\n"), {markerAt(0, 7, 1, u'|')}},
        {"tab after the run", QStringLiteral(">>>>>>>\tx"), {markerAt(0, 7, 1, u'>')}},
        {"CR LF lines", QStringLiteral("a\r\n=======\r\n"), {markerAt(3, 7, 2, u'=')}},
        {"lone CR", QStringLiteral("a\r=======\n"), {markerAt(2, 7, 2, u'=')}},
        {"U+2028 is no line break", QStringLiteral("a\u2028=======\n"), {}},
        {"outside the BMP counts two units", QStringLiteral("\U0001F600\n>>>>>>> b\n"), {markerAt(3, 7, 2, u'>')}},
        {"empty text", QString(), {}},
    };
    for (const ScanCase& scanCase : cases) {
        SCOPED_TRACE(scanCase.name);
        const ConflictMarkerIndex index = scanned(scanCase.text);
        EXPECT_EQ(index.markers, scanCase.markers);
        EXPECT_EQ(index.isTruncated, scanCase.truncated);
    }
}

TEST(ConflictMarkerScanTests, StopsAtTheMarkerAndUnitLimits) {
    QString lines;
    for (int line = 0; line < 4'097; ++line) {
        lines += QStringLiteral("=======\n");
    }
    // Each line is 8 units long, so this cut leaves 4,096 whole lines, exactly the marker limit.
    // Reaching the limit does not truncate; the 4,097th marker does, and the markers kept are the
    // first ones.
    const ConflictMarkerIndex all = scanned(lines.left(8 * 4'096));
    EXPECT_EQ(all.markers.size(), 4'096U);
    EXPECT_FALSE(all.isTruncated);
    const ConflictMarkerIndex over = scanned(lines);
    EXPECT_EQ(over.markers.size(), 4'096U);
    EXPECT_TRUE(over.isTruncated);
    EXPECT_EQ(over.markers.back().line, 4'096);

    // Exactly the unit limit is scanned whole; one more unit truncates, and a run that ends exactly at
    // the limit of a longer text is no marker.
    const std::int64_t limit = ConflictMarkerIndex::unitLimit;
    // The filler, one line feed and seven signs add up to the limit: (limit - 8) + 1 + 7. The run
    // therefore starts at limit - 7 and ends with the text.
    QString exact(static_cast<qsizetype>(limit - 8), QLatin1Char('x'));
    exact += QStringLiteral("\n=======");
    ASSERT_EQ(exact.size(), limit);
    const ConflictMarkerIndex whole = scanned(exact);
    EXPECT_FALSE(whole.isTruncated);
    ASSERT_EQ(whole.markers.size(), 1U);
    EXPECT_EQ(whole.markers.front().range.location, limit - 7);
    // With one more unit, what follows the run lies past the limit, so the scan does not report
    // the run even though a line feed would have completed it.
    const ConflictMarkerIndex longer = scanned(exact + QLatin1Char('\n'));
    EXPECT_TRUE(longer.isTruncated);
    EXPECT_TRUE(longer.markers.empty());
    // Eight units of filler give way to an eight-unit marker line, so the final run still ends
    // exactly at the limit. Truncation drops that run and keeps the marker found earlier.
    QString early = QStringLiteral("=======\n") + exact.mid(8) + QStringLiteral("\n");
    const ConflictMarkerIndex kept = scanned(early);
    EXPECT_TRUE(kept.isTruncated);
    EXPECT_EQ(kept.markers, std::vector{markerAt(0, 7, 1, u'=')});

    // The stop is requested before the scan begins, so the outcome does not depend on timing. The
    // truncated flag tells a cancelled scan from a text without markers, whose index is also
    // empty.
    std::stop_source stopped;
    stopped.request_stop();
    const ConflictMarkerIndex cancelled = ConflictMarkerIndex::scan(QStringLiteral("=======\n"), limit, 4'096,
                                                                    stopped.get_token());
    EXPECT_TRUE(cancelled.markers.empty());
    EXPECT_TRUE(cancelled.isTruncated);
}

TEST(ConflictMarkerScanTests, AdjacentMarkersStopAtTheEnds) {
    const ConflictMarkerIndex index = scanned(QStringLiteral("<<<<<<< a\nx\n=======\ny\n>>>>>>> b\n"));
    ASSERT_EQ(index.markers.size(), 3U);
    // The search is strict in both directions, so -1 is the place from which a marker at offset 0
    // can be reached. The three markers start at 0, 12 and 22; from 11 the neighbours are 12 and
    // 0, and from 22 itself nothing follows.
    EXPECT_EQ(index.adjacentMarker(-1, true), index.markers[0]);
    EXPECT_EQ(index.adjacentMarker(-1, false), std::nullopt);
    EXPECT_EQ(index.adjacentMarker(11, true), index.markers[1]);
    EXPECT_EQ(index.adjacentMarker(11, false), index.markers[0]);
    EXPECT_EQ(index.adjacentMarker(index.markers[2].range.location, true), std::nullopt);
    EXPECT_TRUE(index.hasRemainingMarker());
    // Separator and base lines alone do not count as a remaining conflict, although the scan lists
    // them as markers.
    EXPECT_FALSE(scanned(QStringLiteral("=======\n||||||| x\n")).hasRemainingMarker());
}

TEST(ConflictMarkerScanTests, LocatesTheBlockInBothSidesOnlyWhenItIsUnique) {
    const QString block = QStringLiteral("<<<<<<< ours\nmine\n||||||| base\norig\n=======\ntheirs\n>>>>>>> t\n");
    const QString working = QStringLiteral("top\n") + block + QStringLiteral("end\n");
    const QString ours = QStringLiteral("top\nmine\nend\n");
    const QString theirs = QStringLiteral("top\ntheirs\nend\n");
    // The 4 is the block's offset in the first text, just after "top\n"; the third argument is the
    // file on disk. Each side's range covers its lines with their breaks: "mine\n" is 5 units and
    // "theirs\n" is 7.
    const ConflictBlockLocation found =
        locateConflictBlock(working, 4, working, ours, theirs, ConflictMarkerIndex::unitLimit);
    EXPECT_EQ(found.ours, (ConflictTextRange{.location = 4, .length = 5}));
    EXPECT_EQ(found.theirs, (ConflictTextRange{.location = 4, .length = 7}));

    // The same block twice in the working file: neither side is exact.
    const QString twice = working + block;
    // Both "mine" and "theirs" still occur once in their own sides, so it is the repeated block
    // that makes the answer empty.
    EXPECT_EQ(locateConflictBlock(twice, 4, twice, ours, theirs, ConflictMarkerIndex::unitLimit),
              ConflictBlockLocation{});
    // Edited away from the file on disk.
    QString edited = working;
    edited.replace(QStringLiteral("mine"), QStringLiteral("MINE"));
    // Editing our half drops the location of theirs too, because the block as a whole no longer
    // matches the one on disk.
    EXPECT_EQ(locateConflictBlock(edited, 4, working, ours, theirs, ConflictMarkerIndex::unitLimit),
              ConflictBlockLocation{});
    // An empty ours side has no location; theirs is still found.
    const QString emptyOurs = QStringLiteral("<<<<<<< a\n=======\ntheirs\n>>>>>>> b\n");
    const ConflictBlockLocation onlyTheirs =
        locateConflictBlock(emptyOurs, 0, emptyOurs, ours, theirs, ConflictMarkerIndex::unitLimit);
    EXPECT_EQ(onlyTheirs.ours, std::nullopt);
    EXPECT_TRUE(onlyTheirs.theirs.has_value());
    // Overlapping matches count separately: "aa" stands at 0 and at 1 in "aaa", so it is not
    // unique.
    EXPECT_EQ(uniqueConflictTextRange(QStringLiteral("aa"), QStringLiteral("aaa")), std::nullopt);
    // Unlike the marker scan, this treats U+2028 as the end of a line: the range holds "b" and the
    // separator after it.
    EXPECT_EQ(conflictLineRange(QStringLiteral("a\r\nb\u2028c"), 3), (ConflictTextRange{.location = 3, .length = 2}));
}

// An edit is scanned again only around the lines it touched: each case must give the full scan's index.
TEST(ConflictMarkerScanTests, RescanningAnEditGivesTheFullScansIndex) {
    // Mixes CR LF, LF and a lone CR, so that edits can split or join breaks next to markers. Each
    // block holds four markers, 80 in the whole text.
    const QString block = QStringLiteral("<<<<<<< ours\r\na\r\n||||||| base\nb\n=======\rc\n>>>>>>> theirs\n");
    QString text;
    for (int copy = 0; copy < 20; ++copy) {
        text += QStringLiteral("line %1\n").arg(copy) + block;
    }
    struct Edit {
        const char* name;
        QString before;
        qsizetype position;
        qsizetype removed;
        QString inserted;
    };
    const qsizetype second = text.indexOf(QStringLiteral("<<<<<<<"), 1);
    // Signs put between CR and LF become a marker line of their own and add a line, which shifts
    // the line numbers of all later markers. An LF put after a lone CR shifts offsets but leaves
    // the line count as it was.
    const std::vector<Edit> edits{
        {"a letter inside a line", text, 3, 0, QStringLiteral("x")},
        {"a marker made by one more sign", QStringLiteral("a\n<<<<<< b\nc\n"), 2, 0, QStringLiteral("<")},
        {"a marker broken by a letter", text, second + 7, 0, QStringLiteral("x")},
        {"a marker's line joined to the one before", text, second - 1, 1, QString()},
        {"a CR LF pair split", text, text.indexOf(QStringLiteral("\r\n")) + 1, 0, QStringLiteral("=======")},
        {"a lone CR joined to an LF", text, text.indexOf(QStringLiteral("\rc")) + 1, 0, QStringLiteral("\n")},
        {"a block removed", text, second, block.size(), QString()},
        {"blocks pasted", text, 0, 0, block + block},
        {"at the very end, no break after", text, text.size(), 0, QStringLiteral(">>>>>>>")},
        {"the last break removed", QStringLiteral("a\n=======\n"), 9, 1, QString()},
        {"the whole text replaced", text, 0, text.size(), QStringLiteral("=======\n")},
        {"everything removed", text, 0, text.size(), QString()},
        {"into an empty text", QString(), 0, 0, block},
    };
    const auto rescanned = [](const QString& before, const QString& after, std::int64_t markerLimit) {
        const ConflictMarkerIndex previous =
            ConflictMarkerIndex::scan(before, ConflictMarkerIndex::unitLimit, markerLimit);
        return ConflictMarkerIndex::rescan(before, previous, after, ConflictMarkerIndex::unitLimit, markerLimit);
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        QString after = edit.before;
        after.replace(edit.position, edit.removed, edit.inserted);
        EXPECT_EQ(rescanned(edit.before, after, ConflictMarkerIndex::markerLimit), scanned(after));
        // With a small marker limit: truncated exactly where the full scan is.
        EXPECT_EQ(rescanned(edit.before, after, 9),
                  ConflictMarkerIndex::scan(after, ConflictMarkerIndex::unitLimit, 9));
    }

    // Many small edits in a row, each scanned from the index before it.
    std::uint32_t seed = 7;
    // A fixed seed and wrapping unsigned arithmetic repeat the same edits on each run, so a
    // failing step can be reproduced. The low bits of such a generator have short cycles, hence
    // the shift. The bound must not be 0.
    const auto next = [&](std::uint32_t bound) {
        seed = seed * 1'103'515'245U + 12'345U;
        return (seed >> 8) % bound;
    };
    const std::vector<QString> pieces{QStringLiteral("<"), QStringLiteral("======="), QStringLiteral("\r"),
                                      QStringLiteral("\n"), QStringLiteral(" "), QStringLiteral("x"),
                                      QStringLiteral(">>>>>>> t\n"), QStringLiteral("\r\n")};
    QString current = text;
    ConflictMarkerIndex index = scanned(current);
    for (int step = 0; step < 300; ++step) {
        QString after = current;
        // The added 1 allows a position at the very end and keeps the bound above 0 when the text
        // is empty.
        const auto position = static_cast<qsizetype>(next(static_cast<std::uint32_t>(after.size() + 1)));
        const auto removed = std::min<qsizetype>(next(4), after.size() - position);
        after.replace(position, removed, pieces[next(static_cast<std::uint32_t>(pieces.size()))]);
        // Each index is built on the previous rescan, not on a fresh scan, so a mistake would
        // carry forward; the assertion stops at the first step that differs.
        index = ConflictMarkerIndex::rescan(current, index, after, ConflictMarkerIndex::unitLimit,
                                            ConflictMarkerIndex::markerLimit);
        ASSERT_EQ(index, scanned(after)) << "step " << step;
        current = after;
    }
}

TEST(ConflictMarkerScanTests, EditorFormKeepsEveryLineBreakAndMapsOffsets) {
    const QString text = QStringLiteral("a\u00A0b\r\nc\u2028d\re\n\r\nf\u2029g");
    ConflictEditorText form(text);
    EXPECT_EQ(form.text(), text);
    EXPECT_EQ(form.editorText(), QStringLiteral("a\u00A0b\u2029c\u2028d\u2029e\u2029\u2029f\u2029g"));
    // "c" stands at 5 in the text and at 4 in the editor; "f" stands at 13 and at 11.
    EXPECT_EQ(form.editorOffset(5), 4);
    EXPECT_EQ(form.textOffset(4), 5);
    // Each CR LF before an offset takes one unit off it: the pairs at 3 and 11 turn 13 into 11.
    // U+2028 and the single-unit breaks shift nothing.
    EXPECT_EQ(form.editorOffset(13), 11);
    EXPECT_EQ(form.textOffset(11), 13);
    EXPECT_EQ(form.textLength(), text.size());

    // Editing one line keeps the others' breaks; a new line takes the text's first kind of break.
    QString edited = form.editorText();
    edited.replace(QStringLiteral("c"), QStringLiteral("C\u2029new"));
    form.replaceEditorText(edited);
    // The first break of the text is CR LF, so the one typed after "C" becomes CR LF, while the
    // lone CR, the LF and the U+2029 further on keep their forms.
    EXPECT_EQ(form.text(), QStringLiteral("a\u00A0b\r\nC\r\nnew\u2028d\re\n\r\nf\u2029g"));

    // A leading byte-order mark stays in the text, out of the editor's reach: "b" stands at 4 and at 2.
    ConflictEditorText marked(QStringLiteral("\uFEFFa\r\nb"));
    EXPECT_EQ(marked.editorText(), QStringLiteral("a\u2029b"));
    // Text offsets 0 and 1 both map to editor offset 0, which maps back to 1, past the mark. That
    // is why the insertion at editor offset 0 below lands after the mark.
    EXPECT_EQ(marked.editorOffset(0), 0);
    EXPECT_EQ(marked.textOffset(0), 1);
    EXPECT_EQ(marked.editorOffset(4), 2);
    EXPECT_EQ(marked.textOffset(2), 4);
    EXPECT_EQ(marked.textLength(), 5);
    marked.replaceEditorSpan(0, 0, u"x");
    EXPECT_EQ(marked.text(), QStringLiteral("\uFEFFxa\r\nb"));
}

} // namespace conflict_marker_scan_tests
} // namespace vandrel
