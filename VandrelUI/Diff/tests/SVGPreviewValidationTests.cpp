/*
 * Feeds SVG documents to validateSVGPreview and checks what comes back. For the table of refusals
 * and sizes, document() wraps a fragment in a root, validate() turns the returned size or the
 * thrown error into an Outcome, and describe() turns outcomes into text, so that expected and
 * actual are compared as strings. The two later tests call the validator directly, since one needs
 * the rewritten bytes and the other an error that validate() does not catch.
 */
#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelUI/Diff/SVGPreviewValidation.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

// The static SVG profile: one table of refusals, the documents it accepts with their sizes, and the
// canonical copy against a golden file.
namespace vandrel {
namespace svg_preview_validation_tests {

using Kind = ImagePreviewError::Kind;

// Both namespaces are declared here so that a case can write href or xlink:href without a
// declaration of its own. Cases about the namespaces themselves spell out their root by hand.
constexpr std::string_view svgNamespaces =
    "xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

// Wraps a body in a complete root element. The root counts towards the structure limits: 19,999
// groups in the body make 20,000 elements, and 63 nested groups make 64 levels. Attributes passed
// in replace the default size rather than adding to it, so a case that gives only a viewBox and a
// width has no height.
std::string document(std::string_view body, std::string_view rootAttributes = "width=\"10\" height=\"10\"") {
    return "<svg " + std::string(svgNamespaces) + " " + std::string(rootAttributes) + ">" + std::string(body) +
           "</svg>";
}

// A count of 0 gives an empty string. The count must not be negative, because the cast would turn
// it into a huge size for reserve.
std::string repeated(std::string_view text, int count) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        out += text;
    }
    return out;
}

// Opens all groups before closing them, so nested(2) gives two levels, where repeating a closed
// pair would give two siblings on one level.
std::string nested(int levels) {
    return repeated("<g>", levels) + repeated("</g>", levels);
}

// Paths holding `numbers` numbers in all, each value within the attribute limit.
std::string paths(int numbers) {
    // Each number is written as "1 ", two characters, so a full path takes 40,001 with its leading
    // M. That stays well under the 65,537 characters which the oversized attribute case expects to
    // be refused, so these documents test the count of numbers and not the length of an attribute.
    std::string out;
    // The last pass takes what remains and leaves the counter at zero or below. 100,001 gives five
    // paths of 20,000 numbers and a sixth with one; 70,000 gives three full paths and one of
    // 10,000.
    for (; numbers > 0; numbers -= 20'000) {
        out += "<path d=\"M" + repeated("1 ", std::min(numbers, 20'000)) + "\"></path>";
    }
    return out;
}

// A group of `numbers` path numbers, named "shape".
std::string heavyGroup(int numbers) {
    // The geometry is written once inside defs and multiplied by use elements. With 70,000 numbers
    // the document stays under the plain limit of 100,000, so three uses, 210,000 numbers when
    // expanded, can be refused only by the limit on expanded geometry.
    return "<defs><g id=\"shape\">" + paths(numbers) + "</g></defs>";
}

// What a validation ends with: the error, or the accepted size.
struct Outcome {
    // The pair is width, then height.
    std::variant<ImagePreviewError, std::pair<int, int>> value;
};

// Only ImagePreviewError becomes an Outcome. Another exception passes through and fails the whole
// test, so a case cannot pass on an unexpected kind of failure.
Outcome validate(std::string_view bytes) {
    try {
        const ValidatedSVGPreview result = validateSVGPreview(bytes);
        return {std::pair{result.width, result.height}};
    } catch (const ImagePreviewError& error) {
        return {error};
    }
}

// Gives an outcome a printable form, so a failing case shows the reason or size on both sides.
// Errors are therefore compared by their message alone: two kinds with the same message would
// count as equal here.
std::string describe(const Outcome& outcome) {
    if (const auto* error = std::get_if<ImagePreviewError>(&outcome.value)) {
        return error->what();
    }
    const auto& size = std::get<std::pair<int, int>>(outcome.value);
    return "accepted " + std::to_string(size.first) + "x" + std::to_string(size.second);
}

// For refusals that carry a reason of their own. The text must match to the letter, as it becomes
// part of the compared message.
Outcome refused(std::string_view reason) {
    return {ImagePreviewError::unsupportedSVG(std::string(reason))};
}
// For limits that are reported by kind, without a reason.
Outcome failed(Kind kind) {
    return {ImagePreviewError(kind)};
}
Outcome accepted(int width, int height) {
    return {std::pair{width, height}};
}

// Limits are tested in pairs where possible, the last accepted value beside the first refused one,
// so that moving a bound by one in either direction breaks a case. When a limit changes, both of
// its cases have to change with it.
TEST(SVGPreviewValidationTests, EachRuleOfTheProfileRefusesWithItsReasonAndTheBoundsHoldAtTheirEdges) {
    // The entities are kept small: b expands to ten times ten letters, only 100 characters. The
    // refusal must therefore come from the declaration itself and not from a limit on size.
    const std::string entityBomb = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                                   "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
                                   document("<title>&b;</title>");
    // One row of the table; the name serves only to identify the row when it fails.
    struct Case {
        const char* name;
        // Owns its bytes, since many documents are built at run time, and keeps an embedded NUL.
        // The NUL case passes the length 16 (7 for the opening tag, 1 for the NUL, 8 for the
        // closing tag), because without it the literal would end at the NUL.
        std::string bytes;
        // For an accepted document this is the size after rounding and fallback: a width of 10.2
        // is expected as 11, and a width of 100% with a viewBox of 300 by 150 as 300 by 150.
        Outcome expected;
    };
    // Size cases separate two limits. 8000 by 5000 is exactly 40,000,000 pixels and passes, while
    // 5001 rows make 40,008,000. 32,768 by 1,221 is 40,009,728 pixels, so it fails on area with an
    // allowed width, whereas 32,769 by 1 has few pixels and fails on the width. In the byte limit
    // case the title text alone is one byte over 2,097,152, and the markup adds more.
    const std::vector<Case> cases{
        {"plain rectangle", document("<rect width=\"10\" height=\"10\" fill=\"red\"></rect>"), accepted(10, 10)},
        {"entity bomb", entityBomb, refused("document types and entities are not supported")},
        {"lower-case doctype in a comment", document("<!-- <!doctype svg> -->"),
         refused("document types and entities are not supported")},
        {"script", document("<script>alert(1)</script>"), refused("unsupported element script")},
        {"foreign object", document("<foreignObject></foreignObject>"), refused("unsupported element foreignObject")},
        {"style sheet", document("<style>rect{fill:red}</style>"), refused("unsupported element style")},
        {"text", document("<text>hi</text>"), refused("unsupported element text")},
        {"long element name", document("<" + std::string(50, 'q') + "></" + std::string(50, 'q') + ">"),
         refused("unsupported element " + std::string(40, 'q'))},
        {"onload", document("", "width=\"10\" height=\"10\" onload=\"alert(1)\""), refused("unsupported attribute onload")},
        {"style on a rectangle", document("<rect style=\"display:block\"></rect>"), refused("unsupported attribute style")},
        {"UTF-7 declaration", "<?xml version=\"1.0\" encoding=\"UTF-7\"?>" + document(""), refused("invalid UTF-8 XML")},
        {"byte order mark", "\xEF\xBB\xBF" + document(""), refused("invalid UTF-8 XML")},
        {"ill-formed UTF-8", document("<title>\xC3</title>"), refused("invalid UTF-8 XML")},
        {"NUL character", document(std::string("<title>\0</title>", 16)), refused("invalid UTF-8 XML")},
        {"empty", "", refused("invalid UTF-8 XML")},
        {"20,000 elements", document(repeated("<g></g>", 19'999)), accepted(10, 10)},
        {"20,001 elements", document(repeated("<g></g>", 20'000)), refused("too much SVG structure")},
        {"64 levels", document(nested(63)), accepted(10, 10)},
        {"65 levels", document(nested(64)), refused("too much SVG structure")},
        {"no namespace", "<svg width=\"1\" height=\"1\"></svg>", refused("unsupported element svg")},
        {"xlink bound to SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/2000/svg\" "
                               "width=\"1\" height=\"1\"></svg>",
         refused("unsupported XML namespace")},
        {"root not svg", "<g xmlns=\"http://www.w3.org/2000/svg\"></g>", refused("nested or missing SVG root")},
        {"nested svg", document("<svg></svg>"), refused("nested or missing SVG root")},
        {"element in title", document("<title><g></g></title>"), refused("nested descriptive content is not supported")},
        {"text in a group", document("<g>words</g>"), refused("text rendering is not supported by the static SVG profile")},
        {"CDATA", document("<title><![CDATA[x]]></title>"), refused("CDATA is not supported")},
        {"processing instruction", document("<?render now?>"), refused("processing instructions are not supported")},
        {"broken XML", document("<g>"), refused("invalid XML")},
        {"id starting with a digit", document("<rect id=\"1a\"></rect>"), refused("unsupported value for id")},
        {"id with a leading space", document("<rect id=\" a\"></rect>"), refused("invalid or duplicate identifier")},
        {"duplicate id list", document("<rect id=\"a b\"></rect><rect id=\"a b\"></rect>"),
         refused("invalid or duplicate identifier")},
        {"gradient named later", document("<rect fill=\"url(#paint)\"></rect><linearGradient id=\"paint\"></linearGradient>"),
         accepted(10, 10)},
        {"fill naming a rectangle", document("<rect id=\"r\"></rect><rect fill=\"url(#r)\"></rect>"),
         refused("unsupported reference target")},
        {"missing reference", document("<use xlink:href=\"#nowhere\"></use>"), refused("missing local reference")},
        {"use naming a gradient", document("<linearGradient id=\"p\"></linearGradient><use href=\"#p\"></use>"),
         refused("unsupported reference target")},
        {"reference cycle", document("<g id=\"a\"><use href=\"#b\"></use></g><g id=\"b\"><use href=\"#a\"></use></g>"),
         refused("cyclic or deeply nested references")},
        {"gradient naming itself", document("<linearGradient id=\"g\" href=\"#g\"></linearGradient>"),
         refused("cyclic or deeply nested references")},
        {"clipPath element", document("<clipPath id=\"c\"><rect></rect></clipPath>"),
         refused(SVGPreviewText::unsupportedByRenderer)},
        {"clip-path reference", document("<rect clip-path=\"url(#c)\"></rect>"), refused(SVGPreviewText::unsupportedByRenderer)},
        {"clip-path none", document("<rect clip-path=\"none\"></rect>"), accepted(10, 10)},
        {"symbol", document("<symbol id=\"s\"></symbol>"), refused(SVGPreviewText::unsupportedByRenderer)},
        {"three uses of heavy geometry", document(heavyGroup(70'000) + repeated("<use href=\"#shape\"></use>", 3)),
         refused("too much expanded SVG geometry")},
        {"one use of heavy geometry", document(heavyGroup(70'000) + "<use href=\"#shape\"></use>"), accepted(10, 10)},
        {"unbounded number", document("<path d=\"M1e7 0\"></path>"), refused("unbounded geometry")},
        {"100,000 numbers", document(paths(100'000)), accepted(10, 10)},
        {"100,001 numbers", document(paths(100'001)), refused("too much geometry")},
        {"opacity 1.0", document("<rect opacity=\"1.0\"></rect>"), accepted(10, 10)},
        {"opacity 1.01", document("<rect opacity=\"1.01\"></rect>"), refused("unsupported value for opacity")},
        {"opacity in percent", document("<rect opacity=\"50%\"></rect>"), refused("unsupported value for opacity")},
        {"offset 150%", document("<linearGradient><stop offset=\"150%\"></stop></linearGradient>"),
         refused("unsupported value for offset")},
        {"miter limit 0.5", document("<rect stroke-miterlimit=\"0.5\"></rect>"),
         refused("unsupported value for stroke-miterlimit")},
        {"dash array none", document("<rect stroke-dasharray=\"none\"></rect>"), accepted(10, 10)},
        {"viewBox of width 0", document("", "viewBox=\"0 0 0 10\" width=\"5\" height=\"5\""), refused("invalid viewBox")},
        {"percent width with viewBox", document("", "width=\"100%\" viewBox=\"0,0,300,150\""), accepted(300, 150)},
        {"percent width alone", document("", "width=\"100%\" height=\"10\""), refused("missing or unsupported dimensions")},
        {"fractional width", document("", "width=\"10.2\" height=\"4\""), accepted(11, 4)},
        {"exactly 40,000,000 pixels", document("", "width=\"8000\" height=\"5000\""), accepted(8'000, 5'000)},
        {"one row more", document("", "width=\"8000\" height=\"5001\""), failed(Kind::dimensionLimit)},
        {"32,768 by 1,221", document("", "width=\"32768\" height=\"1221\""), failed(Kind::dimensionLimit)},
        {"32,769 wide", document("", "width=\"32769\" height=\"1\""), refused("missing or unsupported dimensions")},
        {"2 MiB and a byte", document("<title>" + std::string(2'097'153, 'x') + "</title>"), failed(Kind::byteLimit)},
        {"oversized attribute", document("<rect id=\"" + std::string(65'537, 'a') + "\"></rect>"),
         refused("oversized attribute")},
    };
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    for (const Case& check : cases) {
        const Outcome outcome = validate(check.bytes);
        EXPECT_EQ(describe(outcome), describe(check.expected)) << check.name;
    }
}

TEST(SVGPreviewValidationTests, TheCanonicalCopyIsRewrittenFromTheCheckedPartsOnly) {
    // Prefixed elements, attributes out of order with white space around values, a root style, a plain
    // href, an identifier list, a comment and escaped title text.
    const std::string input =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"\n"
        "    viewBox=\" 0 0 40 20 \" width=\"40\" height=\"20\" style=\"display : block ;\">\n"
        "  <!-- dropped -->\n"
        "  <svg:title>Tom &amp; Jerry &lt;3 \"quoted\"</svg:title>\n"
        "  <svg:defs><svg:linearGradient id=\"paint\"><svg:stop offset=\"50%\" stop-color=\"#00ff00\"/>"
        "</svg:linearGradient></svg:defs>\n"
        "  <svg:g id=\"shape\"><svg:rect y=\"2\" x=\" 1 \" width=\"8\" height=\"8\" fill=\" url(#paint) \"/></svg:g>\n"
        "  <svg:use href=\"#shape\" x=\"20\" id=\"copy of shape\"/>\n"
        "</svg:svg>\n";
    // Called without validate(), which drops the rewritten data. A refusal would leave the test as
    // an exception and fail it.
    const ValidatedSVGPreview result = validateSVGPreview(input);
    EXPECT_EQ(result.width, 40);
    EXPECT_EQ(result.height, 20);
    // Binary mode keeps line endings as they are in the file, so the comparison is byte for byte
    // on every platform.
    std::ifstream golden(std::string(VANDREL_UI_TEST_DATA) + "/canonical.svg", std::ios::binary);
    // Stops here if the file cannot be opened; reading on would give an empty text and a
    // misleading mismatch.
    ASSERT_TRUE(golden.good());
    std::stringstream expected;
    expected << golden.rdbuf();
    std::string text = expected.str();
    // The golden file may end in line breaks, as editors like to add them, while the validator's
    // output is expected to have none. Only the expected side is trimmed, so a trailing line break
    // in the output still fails.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    EXPECT_EQ(result.data, text);
    // The copy passes the profile itself and comes out the same.
    EXPECT_EQ(validateSVGPreview(result.data).data, result.data);
}

// The stop is requested before the call, so the outcome depends on no timing or second thread. The
// exception must be CancellationError itself: reporting the cancelled run as a refused document
// would fail here.
TEST(SVGPreviewValidationTests, ACancelledValidationEndsWithTheCancellation) {
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW((void)validateSVGPreview(document(""), stop.get_token()), CancellationError);
}

} // namespace svg_preview_validation_tests
} // namespace vandrel
