/*
 * Checks SVG bytes against a narrow static profile and yields a rewritten document with its pixel
 * size, or throws a refusal or a cancellation. validateSVGPreview screens the raw bytes, then
 * hands the decoded text to one SVGValidationDelegate, whose parse must run before finish. While
 * XML events arrive, each accepted element becomes a node in a flat vector, its identifier is
 * indexed and its markup is appended to the output. The first refusal is stored, ends the event
 * loop and is thrown by finish. References are resolved after parsing, because a target may stand
 * later in the document than its use.
 */
#include "VandrelUI/Diff/SVGPreviewValidation.hpp"

#include "VandrelPlatform/CancellationError.hpp"
#include "VandrelPlatform/RegularExpression.hpp"
#include "VandrelPlatform/Text.hpp"

#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vandrel {

namespace {

constexpr std::string_view svgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view xlinkNamespace = "http://www.w3.org/1999/xlink";

constexpr std::size_t maximumSVGBytes = 2'097'152;
constexpr std::size_t maximumElements = 20'000;
constexpr std::size_t maximumDepth = 64;
// Measured in UTF-8 bytes on each attribute value after the parser has decoded it and before white
// space is trimmed.
constexpr std::size_t maximumAttributeBytes = 65'536;
// Applies to the running total over the whole document, so many small paths are held to the same
// limit as one large path.
constexpr std::int64_t maximumGeometryNumbers = 100'000;
// Higher than the limit on written numbers because a referenced element is counted again for each
// reference to it.
constexpr std::int64_t maximumExpandedCost = 200'000;
constexpr double maximumMagnitude = 1'000'000;

// The static profile, built on first use; function-local statics make that safe from any thread.
struct SVGProfile {
    // clipPath and symbol are listed although startElement turns them away: being known names,
    // they get the renderer's message instead of "unsupported element".
    std::unordered_set<std::string> elements{
        "svg", "g", "defs", "path", "rect", "circle", "ellipse", "line", "polyline", "polygon",
        "linearGradient", "radialGradient", "stop", "clipPath", "symbol", "use", "title", "desc"};
    std::unordered_set<std::string> commonAttributes{
        "id", "transform", "opacity", "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width",
        "stroke-opacity", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray",
        "stroke-dashoffset", "clip-path", "clip-rule", "vector-effect", "color", "display", "visibility"};
    // Extends commonAttributes for the named element. Elements without an entry, such as g, defs,
    // title and desc, accept the common attributes alone. A name added here also needs a rule in
    // validateAttributeValue, which refuses names it has no rule for.
    std::unordered_map<std::string, std::unordered_set<std::string>> elementAttributes{
        {"svg", {"width", "height", "viewBox", "preserveAspectRatio", "version", "overflow"}},
        {"path", {"d", "pathLength"}},
        {"rect", {"x", "y", "width", "height", "rx", "ry", "pathLength"}},
        {"circle", {"cx", "cy", "r", "pathLength"}},
        {"ellipse", {"cx", "cy", "rx", "ry", "pathLength"}},
        {"line", {"x1", "x2", "y1", "y2", "pathLength"}},
        {"polyline", {"points", "pathLength"}},
        {"polygon", {"points", "pathLength"}},
        {"linearGradient",
         {"x1", "x2", "y1", "y2", "gradientUnits", "gradientTransform", "spreadMethod", "href", "xlink:href"}},
        {"radialGradient",
         {"cx", "cy", "r", "fx", "fy", "fr", "gradientUnits", "gradientTransform", "spreadMethod", "href",
          "xlink:href"}},
        {"stop", {"offset", "stop-color", "stop-opacity"}},
        {"clipPath", {"clipPathUnits"}},
        {"symbol", {"viewBox", "preserveAspectRatio"}},
        {"use", {"x", "y", "width", "height", "href", "xlink:href"}},
    };
    // These share the grammar of parseLength. validateAttributeValue consults this set after its
    // branches for single names, so a name handled there never reaches it.
    std::unordered_set<std::string> lengthAttributes{
        "x", "y", "x1", "x2", "y1", "y2", "cx", "cy", "r", "rx", "ry", "fx", "fy", "fr", "width", "height",
        "stroke-width", "stroke-dashoffset", "pathLength"};
    // Matching is exact and case-sensitive. "block" is absent from display because it is accepted
    // on the root alone, by a separate test in validateAttributeValue.
    std::unordered_map<std::string, std::vector<std::string>> keywordValues{
        {"fill-rule", {"nonzero", "evenodd"}},
        {"clip-rule", {"nonzero", "evenodd"}},
        {"stroke-linecap", {"butt", "round", "square"}},
        {"stroke-linejoin", {"miter", "round", "bevel"}},
        {"vector-effect", {"none", "non-scaling-stroke"}},
        {"display", {"inline", "none"}},
        {"visibility", {"visible", "hidden", "collapse"}},
        {"gradientUnits", {"userSpaceOnUse", "objectBoundingBox"}},
        {"clipPathUnits", {"userSpaceOnUse", "objectBoundingBox"}},
        {"spreadMethod", {"pad", "reflect", "repeat"}},
        {"version", {"1.0", "1.1", "2.0"}},
        {"overflow", {"visible", "hidden"}},
    };

    // Whole-text matches: ICU's "$" would also accept a final line break.
    RegularExpression colourWord{"[A-Za-z]{1,30}"};
    RegularExpression colourHex{"#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})"};
    // Judges the shape of the call, not the number or range of its arguments.
    RegularExpression colourFunction{"(?:rgb|rgba|hsl|hsla)\\([0-9+.,%\\s-]+\\)"};
    RegularExpression length{"[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?(?:px|%)?"};
    // Unlike numberList below, this may match nothing, so an empty path adds no geometry.
    RegularExpression pathData{"[MmZzLlHhVvCcSsQqTtAa0-9eE+.,\\s-]*"};
    RegularExpression numberList{"[0-9eE+.,\\s-]+"};
    // Functions may be separated by white space but not by commas: "translate(1 2) rotate(45)"
    // matches, "translate(1 2),rotate(45)" does not.
    RegularExpression transform{
        "\\s*(?:(?:matrix|translate|scale|rotate|skewX|skewY)\\s*\\([0-9eE+.,\\s-]+\\)\\s*)+"};
    RegularExpression aspectRatio{"(?:none|x(?:Min|Mid|Max)Y(?:Min|Mid|Max)(?:\\s+(?:meet|slice))?)"};
    // The one style text that is accepted, and acceptElement honours it on the root svg alone.
    RegularExpression displayStyle{"display\\s*:\\s*block\\s*;?"};
};

const SVGProfile& profile() {
    static const SVGProfile shared;
    return shared;
}

ImagePreviewError refusal(std::string reason) {
    return ImagePreviewError::unsupportedSVG(std::move(reason));
}

// The whole text as a C-locale number (decimal or hexadecimal, "inf" and "nan" included); none for
// anything else, leading white space included. The user's locale may use a decimal comma.
std::optional<double> parseNumber(std::string_view text) {
    // strtod_l skips leading white space by itself, so it has to be refused beforehand. The cast
    // matters because isspace is undefined for negative char values.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        return std::nullopt;
    }
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l needs a terminating null, which a string_view into a longer text does not supply.
    const std::string copy(text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    // A partial parse is no number: "12px" stops at the "p" and gives none, as does trailing white
    // space.
    if (end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return value;
}

// The limit is inclusive on both sides, and infinities and NaN, which parseNumber lets through,
// fail here.
bool isBounded(double value) {
    return std::isfinite(value) && std::fabs(value) <= maximumMagnitude;
}

bool isIdentifierStart(char character) {
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') || character == '_';
}

bool isIdentifierCharacter(char character) {
    return isIdentifierStart(character) || (character >= '0' && character <= '9') || character == '.' ||
           character == '-';
}

// One to 128 ASCII characters: a letter or underscore first, then also digits, dots and hyphens.
// "a-1" passes; "1a", "a:b" and anything outside ASCII do not.
bool isIdentifier(std::string_view text) {
    return !text.empty() && text.size() <= 128 && isIdentifierStart(text.front()) &&
           std::all_of(text.begin() + 1, text.end(), isIdentifierCharacter);
}

// Words separated by spaces, the first an identifier, within 128 bytes.
bool isIdentifierList(std::string_view text) {
    // A text without a space is not a list, so a single word is left to isIdentifier and the two
    // tests never both accept the same text.
    if (text.size() > 128 || text.find(' ') == std::string_view::npos || text.empty() ||
        !isIdentifierStart(text.front())) {
        return false;
    }
    // Starts at 1 because the first character was tested above.
    std::size_t index = 1;
    while (index < text.size() && isIdentifierCharacter(text[index])) {
        ++index;
    }
    bool anyMore = false;
    while (index < text.size()) {
        if (text[index] != ' ') {
            return false;
        }
        // Takes a whole run of spaces, so "a  b" is a list of two words. Later words may begin
        // with a digit, as in "a 1".
        while (index < text.size() && text[index] == ' ') {
            ++index;
        }
        const std::size_t wordStart = index;
        while (index < text.size() && isIdentifierCharacter(text[index])) {
            ++index;
        }
        // No word after the spaces means a trailing space or a forbidden character: "a " and "a
        // :b" both end here.
        if (index == wordStart) {
            return false;
        }
        anyMore = true;
    }
    return anyMore;
}

bool isDigit(char character) {
    return character >= '0' && character <= '9';
}

// The numbers of a geometry value, as the pattern
// [+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)? finds them: leftmost, longest, not
// overlapping.
std::vector<std::string_view> geometryNumbers(std::string_view text) {
    std::vector<std::string_view> numbers;
    const std::size_t size = text.size();
    // Reading past the end gives a null character, which fails every test below, so the lookahead
    // needs no bounds checks of its own.
    const auto at = [&](std::size_t index) { return index < size ? text[index] : '\0'; };
    std::size_t index = 0;
    while (index < size) {
        std::size_t cursor = index;
        if (at(cursor) == '+' || at(cursor) == '-') {
            ++cursor;
        }
        bool matched = false;
        if (isDigit(at(cursor))) {
            while (isDigit(at(cursor))) {
                ++cursor;
            }
            if (at(cursor) == '.') {
                // Digits after the dot are optional here, so "5." is one number, while a number
                // that begins with a dot needs a digit behind it.
                ++cursor;
                while (isDigit(at(cursor))) {
                    ++cursor;
                }
            }
            matched = true;
        } else if (at(cursor) == '.' && isDigit(at(cursor + 1))) {
            ++cursor;
            while (isDigit(at(cursor))) {
                ++cursor;
            }
            matched = true;
        }
        if (!matched) {
            // Advances by one character, not to the cursor, so a sign or dot that starts no number
            // is passed over and the search resumes right behind it.
            ++index;
            continue;
        }
        if (at(cursor) == 'e' || at(cursor) == 'E') {
            // The exponent is scanned with a cursor of its own and taken over when a digit
            // follows. In "1e+" none does, so the number stays "1" and the rest is skipped as
            // ordinary characters.
            std::size_t exponent = cursor + 1;
            if (at(exponent) == '+' || at(exponent) == '-') {
                ++exponent;
            }
            if (isDigit(at(exponent))) {
                while (isDigit(at(exponent))) {
                    ++exponent;
                }
                cursor = exponent;
            }
        }
        numbers.push_back(text.substr(index, cursor - index));
        index = cursor;
    }
    return numbers;
}

struct ViewBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Runs of commas and white space separate the numbers, so "0 0 24,24" gives a box 24 wide and 24
// high. Throws unless there are four bounded numbers with a width and height above zero; the
// origin may be negative.
ViewBox parseViewBox(std::string_view text) {
    std::vector<double> numbers;
    std::size_t index = 0;
    const auto separates = [](char character) {
        return character == ',' || std::isspace(static_cast<unsigned char>(character)) != 0;
    };
    while (index < text.size()) {
        while (index < text.size() && separates(text[index])) {
            ++index;
        }
        const std::size_t start = index;
        while (index < text.size() && !separates(text[index])) {
            ++index;
        }
        if (index > start) {
            if (const std::optional<double> number = parseNumber(text.substr(start, index - start))) {
                numbers.push_back(*number);
            }
        }
    }
    if (numbers.size() != 4 || !std::all_of(numbers.begin(), numbers.end(), isBounded) || numbers[2] <= 0 ||
        numbers[3] <= 0) {
        throw refusal("invalid viewBox");
    }
    return ViewBox{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// Drops the unit: "12.5px" gives 12.5 and "50%" gives 50. A caller that must tell a percentage
// from a plain length has to look at the text itself, as resolveRootSize does.
std::optional<double> parseLength(std::string_view text) {
    // The pattern comes first because parseNumber alone would also take hexadecimal, "inf" and
    // "nan".
    if (!profile().length.matchesWholeText(text)) {
        return std::nullopt;
    }
    if (text.ends_with("px")) {
        text.remove_suffix(2);
    } else if (text.ends_with('%')) {
        text.remove_suffix(1);
    }
    const std::optional<double> number = parseNumber(text);
    return number && isBounded(*number) ? number : std::nullopt;
}

// A word passes by its form, one to 30 ASCII letters, and is not looked up in a list of colour
// names. That is also how "none" and "currentColor" get through for fill and stroke.
bool isProfileColour(std::string_view value) {
    const SVGProfile& rules = profile();
    return rules.colourWord.matchesWholeText(value) || rules.colourHex.matchesWholeText(value) ||
           rules.colourFunction.matchesWholeText(value);
}

// Serves both attribute values and the text of title and desc. Apostrophes can stay as they are
// because attributes are written in double quotes.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char character : text) {
        switch (character) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(character);
        }
    }
    return out;
}

// Makes an owned copy, so the result does not depend on the reader's current token.
std::string utf8(QStringView text) {
    return text.toString().toStdString();
}

// Walks the parser's events, checks each element and attribute as it comes, records the element tree
// and writes the canonical document; the final pass resolves the references and bounds the expansion.
class SVGValidationDelegate {
public:
    // A link to another element by identifier, stored without "#" or "url(...)". The attribute is
    // kept because it decides which kinds of target fit.
    struct Reference {
        std::string attribute;
        std::string identifier;
    };
    // One accepted element. Children are indices into nodes_ rather than pointers, so they survive
    // the vector's growth.
    struct Node {
        std::string name;
        std::vector<std::size_t> children;
        std::vector<Reference> references;
        // Starts at 1, so an element without geometry still counts and repeated references to
        // empty groups cannot expand for free. Each number in d, points, viewBox, stroke-dasharray
        // or a transform adds 1.
        std::int64_t cost = 1;
    };

    explicit SVGValidationDelegate(std::stop_token stop) : stop_(std::move(stop)) {}

    // Runs the parser over the checked text.
    void parse(const QString& text) {
        QXmlStreamReader reader(text);
        // Splits names from prefixes, so "svg:rect" and "rect" both arrive as "rect" with a
        // namespace that startElement can check.
        reader.setNamespaceProcessing(true);
        while (!reader.atEnd() && !failure_ && !cancelled_) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartDocument: {
                const QString encoding = reader.documentEncoding().toString();
                // An empty encoding means that the document declares none, which is accepted.
                if (!encoding.isEmpty() && encoding.compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) != 0) {
                    record(refusal("invalid UTF-8 XML"));
                }
                break;
            }
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                record(refusal("document types and entities are not supported"));
                break;
            case QXmlStreamReader::ProcessingInstruction:
                record(refusal("processing instructions are not supported"));
                break;
            case QXmlStreamReader::Characters:
                if (reader.isCDATA()) {
                    record(refusal("CDATA is not supported"));
                } else {
                    // Text with predefined entities such as "&amp;" arrives here already decoded,
                    // which is why characters has to escape it again.
                    characters(utf8(reader.text()));
                }
                break;
            case QXmlStreamReader::StartElement:
                // Declarations are judged before the element that carries them. A refused one
                // keeps startElement from running, so nothing of that element is recorded or
                // written.
                for (const QXmlStreamNamespaceDeclaration& declaration : reader.namespaceDeclarations()) {
                    namespaceDeclaration(utf8(declaration.prefix()), utf8(declaration.namespaceUri()));
                }
                if (!failure_) {
                    startElement(reader);
                }
                break;
            case QXmlStreamReader::EndElement:
                endElement(utf8(reader.name()));
                break;
            // Comments end up here and so are left out of the written document.
            default:
                break;
            }
        }
        // The reader's own error counts when nothing else stopped the loop, so a specific refusal
        // is not replaced by "invalid XML".
        parseFailed_ = reader.hasError() && !cancelled_ && !failure_;
    }

    // The order of the tests sets which outcome is reported: cancellation, then the stored
    // refusal, then malformed XML, then a missing root. Call it once, after parse, because it
    // moves the written document out.
    ValidatedSVGPreview finish() {
        if (cancelled_ || stop_.stop_requested()) {
            throw CancellationError();
        }
        if (failure_) {
            throw *failure_;
        }
        if (parseFailed_) {
            throw refusal("invalid XML");
        }
        if (!stack_.empty() || nodes_.empty() || !rootSize_) {
            throw refusal("missing dimensions or root");
        }
        // Combines containment and references in one graph, since both make the target be drawn or
        // evaluated again. Children come first, then the references in attribute order.
        std::vector<std::vector<std::size_t>> edges(nodes_.size());
        for (std::size_t index = 0; index < nodes_.size(); ++index) {
            edges[index] = nodes_[index].children;
        }
        for (std::size_t index = 0; index < nodes_.size(); ++index) {
            const Node& node = nodes_[index];
            for (const Reference& reference : node.references) {
                // Identifier lists are keys in this map too, but a reference has passed
                // isIdentifier and holds no space, so it can never name one.
                const auto found = identifiers_.find(reference.identifier);
                if (found == identifiers_.end()) {
                    throw refusal("missing local reference");
                }
                if (!fitsReference(node.name, reference.attribute, nodes_[found->second].name)) {
                    throw refusal("unsupported reference target");
                }
                edges[index].push_back(found->second);
            }
        }
        // Both vectors are indexed like nodes_. The memo keeps finished totals, so a shared target
        // is computed once however many elements refer to it.
        std::vector<std::optional<std::int64_t>> memo(nodes_.size());
        std::vector<bool> inProgress(nodes_.size(), false);
        (void)expandedCost(0, 0, edges, memo, inProgress);
        return ValidatedSVGPreview{.data = std::move(xml_),
                                   .width = rootSize_->first,
                                   .height = rootSize_->second,
                                   .preserveAspectRatio = rootAspectRatio_};
    }

private:
    // Keeps the first refusal; later ones are dropped.
    void record(const ImagePreviewError& error) {
        if (!failure_) {
            failure_ = error;
        }
    }

    // Prefixes are fixed: SVG must be the default namespace or "svg", and XLink must be "xlink".
    // An empty default declaration is refused as well.
    void namespaceDeclaration(const std::string& prefix, const std::string& uri) {
        const bool accepted = ((prefix.empty() || prefix == "svg") && uri == svgNamespace) ||
                              (prefix == "xlink" && uri == xlinkNamespace);
        if (!accepted) {
            record(refusal("unsupported XML namespace"));
        }
    }

    void startElement(const QXmlStreamReader& reader) {
        // The stop token is polled once per element, which bounds how long a cancelled parse goes
        // on.
        if (stop_.stop_requested()) {
            cancelled_ = true;
            return;
        }
        if (failure_) {
            return;
        }
        const std::string name = utf8(reader.name());
        const SVGProfile& rules = profile();
        if (reader.namespaceUri().isEmpty() || utf8(reader.namespaceUri()) != svgNamespace ||
            !rules.elements.contains(name)) {
            record(refusal("unsupported element " + graphemePrefix(repairUTF8(name), 40)));
            return;
        }
        // Tested before the element is added, so at most 20,000 elements are stored and at most 64
        // are open at once.
        if (nodes_.size() >= maximumElements || stack_.size() >= maximumDepth) {
            record(refusal("too much SVG structure"));
            return;
        }
        // The first element must be svg and no later one may be, which makes node 0 the root
        // everywhere below.
        if ((nodes_.empty() && name != "svg") || (!nodes_.empty() && name == "svg")) {
            record(refusal("nested or missing SVG root"));
            return;
        }
        // Keeps title and desc to plain text, which characters copies into the output.
        if (!stack_.empty()) {
            const std::string& open = nodes_[stack_.back()].name;
            if (open == "title" || open == "desc") {
                record(refusal("nested descriptive content is not supported"));
                return;
            }
        }
        if (name == "clipPath" || name == "symbol") {
            record(refusal(std::string(SVGPreviewText::unsupportedByRenderer)));
            return;
        }
        // The attribute checks throw, while the event loop works with a stored failure; this turns
        // one into the other. The specific handler stands first so that its reason is kept rather
        // than the general one.
        try {
            acceptElement(name, reader.attributes());
        } catch (const ImagePreviewError& error) {
            record(error);
        } catch (const std::exception&) {
            record(refusal("invalid SVG values"));
        }
    }

    // Runs every check that can throw before the node is stored and the start tag written, so a
    // refused element leaves no trace in nodes_, stack_ or xml_.
    void acceptElement(const std::string& name, const QXmlStreamAttributes& attributes) {
        const SVGProfile& rules = profile();
        Node node{.name = name, .children = {}, .references = {}, .cost = 1};
        // Written out: the judged (trimmed) values, by name in ascending order.
        std::map<std::string, std::string> written;
        std::optional<std::string> identifier;
        bool displayFromStyle = false;
        const auto element = rules.elementAttributes.find(name);
        for (const QXmlStreamAttribute& attribute : attributes) {
            const std::string attributeName = utf8(attribute.qualifiedName());
            const std::string raw = utf8(attribute.value());
            if (raw.size() > maximumAttributeBytes) {
                throw refusal("oversized attribute");
            }
            const std::string value(trimWhitespaceAndNewlines(raw));
            if (attributeName == "id") {
                // The untrimmed text is kept on purpose: " a" passes the value check as "a" but is
                // then refused below because of its leading space.
                identifier = raw;
            }
            // A style that does not match falls through to the table lookup and is refused there
            // as an unsupported attribute.
            if (name == "svg" && attributeName == "style" && rules.displayStyle.matchesWholeText(value)) {
                written["display"] = "block";
                displayFromStyle = true;
                continue;
            }
            // A list is not written out and skips the value rules, but it stays in identifier and
            // still takes part in the check for duplicates.
            if (attributeName == "id" && isIdentifierList(raw)) {
                continue;
            }
            if (!rules.commonAttributes.contains(attributeName) &&
                (element == rules.elementAttributes.end() || !element->second.contains(attributeName))) {
                throw refusal("unsupported attribute " + graphemePrefix(repairUTF8(attributeName), 40));
            }
            // Runs even for values that are not written in the end, so a href that loses to
            // xlink:href must still be valid and have a target.
            validateAttributeValue(name, attributeName, value, node);
            // The renderer reads references only in their XLink form.
            const std::string writtenName = attributeName == "href" ? "xlink:href" : attributeName;
            // With both forms present the XLink one wins in either order: here the later href is
            // skipped, while a later xlink:href overwrites the entry below.
            if (attributeName == "href" && written.contains(writtenName)) {
                continue;
            }
            // The style's display replaces the attribute's, whichever came first.
            if (!(attributeName == "display" && displayFromStyle)) {
                written[writtenName] = value;
            }
        }
        if (identifier) {
            if ((!isIdentifier(*identifier) && !isIdentifierList(*identifier)) || identifiers_.contains(*identifier)) {
                throw refusal("invalid or duplicate identifier");
            }
            // nodes_.size() is the index this node is about to take, so this must come before the
            // push_back.
            identifiers_.emplace(*identifier, nodes_.size());
        }
        // An empty nodes_ is what marks the root, so this too must precede the push_back.
        if (nodes_.empty()) {
            rootSize_ = resolveRootSize(written);
            if (const auto aspect = written.find("preserveAspectRatio"); aspect != written.end()) {
                rootAspectRatio_ = aspect->second;
            }
        }
        const std::size_t index = nodes_.size();
        nodes_.push_back(std::move(node));
        if (!stack_.empty()) {
            nodes_[stack_.back()].children.push_back(index);
        }
        stack_.push_back(index);

        xml_ += '<';
        xml_ += name;
        // Declares both namespaces once on the root, so the unprefixed element names and every
        // xlink:href below it resolve, whatever prefixes the input used.
        if (index == 0) {
            xml_ += " xmlns=\"";
            xml_ += svgNamespace;
            xml_ += "\" xmlns:xlink=\"";
            xml_ += xlinkNamespace;
            xml_ += '"';
        }
        for (const auto& [attributeName, value] : written) {
            xml_ += ' ';
            xml_ += attributeName;
            xml_ += "=\"";
            xml_ += escaped(value);
            xml_ += '"';
        }
        // Elements are never written as self-closing; endElement supplies the end tag for empty
        // ones too.
        xml_ += '>';
    }

    void endElement(const std::string& name) {
        if (stack_.empty()) {
            record(refusal("invalid structure"));
            return;
        }
        stack_.pop_back();
        xml_ += "</";
        xml_ += name;
        xml_ += '>';
    }

    void characters(const std::string& text) {
        // Text outside the root element belongs to no node and is ignored.
        if (stack_.empty()) {
            return;
        }
        const std::string& open = nodes_[stack_.back()].name;
        if (open == "title" || open == "desc") {
            xml_ += escaped(text);
            return;
        }
        // White space between elements passes but is not copied into the output.
        if (!trimWhitespaceAndNewlines(text).empty()) {
            record(refusal("text rendering is not supported by the static SVG profile"));
        }
    }

    // Checks that each number is bounded, adds the count to the document total and returns it for
    // the node's own cost. A viewBox of "0 0 24 24" returns 4, giving a root without other
    // geometry a cost of 5.
    std::int64_t countGeometryNumbers(std::string_view value) {
        const std::vector<std::string_view> numbers = geometryNumbers(value);
        // Refuses on the count alone before the costlier conversion of each number.
        if (static_cast<std::int64_t>(numbers.size()) > maximumGeometryNumbers) {
            throw refusal("too much geometry");
        }
        for (std::string_view number : numbers) {
            const std::optional<double> parsed = parseNumber(number);
            if (!parsed || !isBounded(*parsed)) {
                throw refusal("unbounded geometry");
            }
        }
        geometryCost_ += static_cast<std::int64_t>(numbers.size());
        if (geometryCost_ > maximumGeometryNumbers) {
            throw refusal("too much geometry");
        }
        return static_cast<std::int64_t>(numbers.size());
    }

    // Picks one rule by attribute name and returns, or throws when the value breaks it. Branches
    // for single names come first, then the length and keyword tables. Besides judging the value,
    // it adds references and geometry cost to the node. It expects the trimmed value.
    void validateAttributeValue(const std::string& element, const std::string& name, const std::string& value,
                                Node& node) {
        const SVGProfile& rules = profile();
        const auto unsupported = [&] { return refusal("unsupported value for " + name); };
        const auto numberWithin = [&](std::string_view text, double lower, double upper) {
            const std::optional<double> number = parseNumber(text);
            // Both limits are inclusive. The finite test is needed because NaN compares false with
            // either limit and would otherwise pass.
            if (!number || !std::isfinite(*number) || *number < lower || *number > upper) {
                throw unsupported();
            }
        };
        if (name == "display" && element == "svg" && value == "block") {
            return;
        }
        if (name == "id") {
            if (!isIdentifier(value)) {
                throw unsupported();
            }
            return;
        }
        if (name == "href" || name == "xlink:href") {
            // References must point inside the document: "#" followed by an identifier, so a file
            // name or address is refused.
            if (value.empty() || value.front() != '#' || !isIdentifier(std::string_view(value).substr(1))) {
                throw unsupported();
            }
            node.references.push_back({name, value.substr(1)});
            return;
        }
        if (name == "fill" || name == "stroke" || name == "clip-path") {
            // The closing bracket must end the value, so a paint with a fallback colour, such as
            // "url(#a) red", is no reference and then fails the colour test.
            const bool url = value.starts_with("url(#") && value.ends_with(")") && value.size() >= 6;
            if (name == "clip-path") {
                // The renderer cannot clip: anything but "none" would draw a different picture.
                if (value == "none") {
                    return;
                }
                if (url) {
                    throw refusal(std::string(SVGPreviewText::unsupportedByRenderer));
                }
                throw unsupported();
            }
            if (url) {
                // Cuts the five characters of "url(#" and the final bracket: "url(#a)" has 7
                // characters, so substr(5, 1) gives "a". "url(#)" gives an empty identifier, which
                // is refused next.
                const std::string identifier = value.substr(5, value.size() - 6);
                if (!isIdentifier(identifier)) {
                    throw unsupported();
                }
                node.references.push_back({name, identifier});
                return;
            }
            if (!isProfileColour(value)) {
                throw unsupported();
            }
            return;
        }
        if (name == "color" || name == "stop-color") {
            if (!isProfileColour(value)) {
                throw unsupported();
            }
            return;
        }
        if (name == "opacity" || name == "fill-opacity" || name == "stroke-opacity" || name == "stop-opacity") {
            numberWithin(value, 0, 1);
            return;
        }
        if (name == "offset") {
            // "50%" is judged on a scale of 0 to 100, a plain "0.5" on a scale of 0 to 1.
            if (value.ends_with('%')) {
                numberWithin(std::string_view(value).substr(0, value.size() - 1), 0, 100);
            } else {
                numberWithin(value, 0, 1);
            }
            return;
        }
        if (name == "stroke-miterlimit") {
            numberWithin(value, 1, 1'000);
            return;
        }
        if (name == "d") {
            if (!rules.pathData.matchesWholeText(value)) {
                throw unsupported();
            }
            node.cost += countGeometryNumbers(value);
            return;
        }
        if (name == "points" || name == "viewBox" || name == "stroke-dasharray") {
            // Needed ahead of the pattern, because numberList does not match the word "none".
            if (name == "stroke-dasharray" && value == "none") {
                return;
            }
            if (!rules.numberList.matchesWholeText(value)) {
                throw unsupported();
            }
            node.cost += countGeometryNumbers(value);
            // Called for its exception alone: the pattern and count above do not demand four
            // numbers or a positive size.
            if (name == "viewBox") {
                (void)parseViewBox(value);
            }
            return;
        }
        if (name == "transform" || name == "gradientTransform") {
            if (!rules.transform.matchesWholeText(value)) {
                throw unsupported();
            }
            node.cost += countGeometryNumbers(value);
            return;
        }
        if (name == "preserveAspectRatio") {
            if (!rules.aspectRatio.matchesWholeText(value)) {
                throw unsupported();
            }
            return;
        }
        if (rules.lengthAttributes.contains(name)) {
            if (!parseLength(value)) {
                throw unsupported();
            }
            return;
        }
        if (const auto keywords = rules.keywordValues.find(name); keywords != rules.keywordValues.end()) {
            if (std::find(keywords->second.begin(), keywords->second.end(), value) == keywords->second.end()) {
                throw unsupported();
            }
            return;
        }
        // Reached by names that the tables allow but no rule covers, so a newly listed attribute
        // is refused until it gets a rule.
        throw unsupported();
    }

    // The root's size from the values written out, which are also the values the renderer reads.
    static std::pair<int, int> resolveRootSize(const std::map<std::string, std::string>& attributes) {
        std::optional<double> fallbackWidth;
        std::optional<double> fallbackHeight;
        if (const auto viewBox = attributes.find("viewBox"); viewBox != attributes.end()) {
            const ViewBox box = parseViewBox(viewBox->second);
            fallbackWidth = box.width;
            fallbackHeight = box.height;
        }
        const auto dimension = [&](const char* name, std::optional<double> fallback) -> std::optional<double> {
            const auto found = attributes.find(name);
            if (found == attributes.end() || found->second.ends_with('%')) {
                return fallback;
            }
            const std::optional<double> length = parseLength(found->second);
            return length ? length : fallback;
        };
        const std::optional<double> width = dimension("width", fallbackWidth);
        const std::optional<double> height = dimension("height", fallbackHeight);
        // Checked before rounding, so a zero or negative size is refused instead of being rounded
        // up.
        if (!width || !height || *width <= 0 || *height <= 0 || *width > 32'768 || *height > 32'768) {
            throw refusal("missing or unsupported dimensions");
        }
        // Rounds up so that a fractional size is fully covered: 10.2 becomes 11 pixels.
        const auto pixelWidth = static_cast<std::int64_t>(std::ceil(*width));
        const auto pixelHeight = static_cast<std::int64_t>(std::ceil(*height));
        if (pixelWidth < 1 || pixelHeight < 1 || pixelWidth > 32'768 || pixelHeight > 32'768 ||
            pixelWidth > 40'000'000 / pixelHeight) {
            throw ImagePreviewError(ImagePreviewError::Kind::dimensionLimit);
        }
        return {static_cast<int>(pixelWidth), static_cast<int>(pixelHeight)};
    }

    // Paints need a gradient, and a gradient may refer to another gradient. What remains is the
    // href of use, which needs something that can be drawn.
    static bool fitsReference(const std::string& element, const std::string& attribute, const std::string& target) {
        const bool gradient = target == "linearGradient" || target == "radialGradient";
        if (attribute == "fill" || attribute == "stroke") {
            return gradient;
        }
        if (attribute == "clip-path") {
            return target == "clipPath";
        }
        if (element == "linearGradient" || element == "radialGradient") {
            return gradient;
        }
        static const std::set<std::string> drawable{"g",        "path",    "rect",   "circle", "ellipse",
                                                    "line",     "polyline", "polygon", "symbol", "use"};
        return drawable.contains(target);
    }

    // Adds up the cost of a node with everything below it, counting a referenced target once per
    // reference. A path with 10 numbers costs 11, and a use of it costs 1 + 11 = 12, so a group
    // holding that path and three uses costs 1 + 11 + 36 = 48.
    std::int64_t expandedCost(std::size_t index, std::size_t depth, const std::vector<std::vector<std::size_t>>& edges,
                              std::vector<std::optional<std::int64_t>>& memo, std::vector<bool>& inProgress) {
        // A node met again while its own total is still open closes a cycle, such as a use that
        // points at a group around it. The depth limit also bounds the recursion, counting steps
        // through children and references alike.
        if (depth > maximumDepth || inProgress[index]) {
            throw refusal("cyclic or deeply nested references");
        }
        if (memo[index]) {
            return *memo[index];
        }
        inProgress[index] = true;
        std::int64_t total = nodes_[index].cost;
        for (const std::size_t edge : edges[index]) {
            total += expandedCost(edge, depth + 1, edges, memo, inProgress);
            // Tested after each addition, so the walk stops as soon as the limit is passed and the
            // sum stays far from overflow.
            if (total > maximumExpandedCost) {
                throw refusal("too much expanded SVG geometry");
            }
        }
        // Cleared once the node is done, so a second reference to it from elsewhere is not taken
        // for a cycle.
        inProgress[index] = false;
        memo[index] = total;
        return total;
    }

    std::stop_token stop_;
    std::optional<ImagePreviewError> failure_;
    bool cancelled_ = false;
    bool parseFailed_ = false;
    // In document order with the root at index 0. Nodes are appended and never removed, so indices
    // held in stack_, identifiers_ and children stay valid.
    std::vector<Node> nodes_;
    // Indices of the open elements, the innermost last; its size is the current depth.
    std::vector<std::size_t> stack_;
    std::unordered_map<std::string, std::size_t> identifiers_;
    std::string xml_;
    std::optional<std::pair<int, int>> rootSize_;
    // Stays empty when the root has no preserveAspectRatio.
    std::string rootAspectRatio_;
    std::int64_t geometryCost_ = 0;
};

} // namespace

ValidatedSVGPreview validateSVGPreview(std::string_view bytes, std::stop_token stop) {
    throwIfStopRequested(stop);
    // Size is tested before the text is scanned or converted, so oversized input costs almost
    // nothing.
    if (bytes.size() > maximumSVGBytes) {
        throw ImagePreviewError(ImagePreviewError::Kind::byteLimit);
    }
    // The parser reads exactly the text judged here: a byte order mark or a declared encoding could
    // make it read other characters than these checks saw.
    if (bytes.empty() || !isValidUTF8(bytes) || bytes.find('\0') != std::string_view::npos ||
        bytes.starts_with("\xEF\xBB\xBF")) {
        throw refusal("invalid UTF-8 XML");
    }
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Upper-casing catches every mix of letter case. The search covers the whole text, so these
    // words lead to a refusal inside a comment as well.
    const QString upper = text.toUpper();
    if (upper.contains(QStringLiteral("<!DOCTYPE")) || upper.contains(QStringLiteral("<!ENTITY"))) {
        throw refusal("document types and entities are not supported");
    }
    // Holds the state of a single document, so each call makes its own.
    SVGValidationDelegate delegate(stop);
    delegate.parse(text);
    return delegate.finish();
}

} // namespace vandrel
