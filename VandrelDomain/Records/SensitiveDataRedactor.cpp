#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"

#include "VandrelPlatform/Text.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <utility>

// Every rule is a hand-written scan rather than a regular expression. A backtracking engine restarts a
// pattern at every position of the text, and patterns for these rules read a whole run of blank lines or
// of word pieces from each of those positions, so their time grows with the square of the run: a few
// hundred kilobytes from a chatty or hostile server would hold a worker for minutes, and a search cannot
// be cancelled. Here each rule finds the one character its credential cannot do without (a colon, an "=",
// an "@", "://"), looks back over the name in front of it and forward over the value behind it, and
// resumes behind what it replaced, so every byte is looked at a bounded number of times per rule.
//
// Letter case of names is ignored for ASCII letters only. A name must begin at a word boundary: the
// character before it is not an ASCII letter, digit or "_"; any other character before it, non-ASCII
// letters included, counts as a boundary, so that a name glued to a foreign letter is still found.

namespace vandrel {
namespace {

constexpr std::string_view marker = SensitiveDataRedactor::marker;
constexpr std::size_t noMatch = std::string_view::npos;

// --- Reading UTF-8 ---------------------------------------------------------------------------------

struct DecodedCharacter {
    char32_t scalar;
    std::size_t length;
};

constexpr char32_t replacementCharacter = 0xFFFD;

unsigned char byteAt(std::string_view text, std::size_t index) {
    return static_cast<unsigned char>(text[index]);
}

// An ill-formed byte reads as one U+FFFD: neither white space nor part of a word, as for ICU.
DecodedCharacter decodeCharacter(std::string_view text, std::size_t index) {
    const unsigned char lead = byteAt(text, index);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t scalar = 0;
    unsigned char lowestSecond = 0x80;
    unsigned char highestSecond = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        scalar = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        scalar = lead & 0x0FU;
        lowestSecond = lead == 0xE0 ? 0xA0 : 0x80;
        highestSecond = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        scalar = lead & 0x07U;
        lowestSecond = lead == 0xF0 ? 0x90 : 0x80;
        highestSecond = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {replacementCharacter, 1};
    }
    if (text.size() - index < length) {
        return {replacementCharacter, 1};
    }
    for (std::size_t offset = 1; offset < length; ++offset) {
        const unsigned char byte = byteAt(text, index + offset);
        const unsigned char lowest = offset == 1 ? lowestSecond : 0x80;
        const unsigned char highest = offset == 1 ? highestSecond : 0xBF;
        if (byte < lowest || byte > highest) {
            return {replacementCharacter, 1};
        }
        scalar = (scalar << 6U) | (byte & 0x3FU);
    }
    return {scalar, length};
}

bool isASCIIWhiteSpace(unsigned char byte) {
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// White space as the rules mean it (line breaks included): the bytes of the white-space character that
// starts at `index`, or 0.
std::size_t whiteSpaceLengthAt(std::string_view text, std::size_t index) {
    const unsigned char byte = byteAt(text, index);
    if (byte < 0x80) {
        return isASCIIWhiteSpace(byte) ? 1 : 0;
    }
    const DecodedCharacter character = decodeCharacter(text, index);
    return isWhitespaceOrNewline(character.scalar) ? character.length : 0;
}

// The bytes of the white-space character that ends just before `end` (> 0), or 0.
std::size_t whiteSpaceLengthBefore(std::string_view text, std::size_t end) {
    const unsigned char last = byteAt(text, end - 1);
    if (last < 0x80) {
        return isASCIIWhiteSpace(last) ? 1 : 0;
    }
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (byteAt(text, start) & 0xC0U) == 0x80) {
        --start;
    }
    const DecodedCharacter character = decodeCharacter(text, start);
    return start + character.length == end && isWhitespaceOrNewline(character.scalar) ? character.length : 0;
}

// Behind the white space (line breaks included) that starts at `index`.
std::size_t skipWhiteSpace(std::string_view text, std::size_t index) {
    while (index < text.size()) {
        const std::size_t length = whiteSpaceLengthAt(text, index);
        if (length == 0) {
            break;
        }
        index += length;
    }
    return index;
}

// The start of the white space that ends at `end`, not before `limit`.
std::size_t skipWhiteSpaceBackward(std::string_view text, std::size_t end, std::size_t limit) {
    while (end > limit) {
        const std::size_t length = whiteSpaceLengthBefore(text, end);
        if (length == 0 || end - length < limit) {
            break;
        }
        end -= length;
    }
    return end;
}

// The line terminators after which a header value ends: line feed, vertical tab, form feed, carriage
// return, U+0085, U+2028 and U+2029.
bool isLineTerminatorAt(std::string_view text, std::size_t index) {
    const unsigned char byte = byteAt(text, index);
    if (byte < 0x80) {
        return byte >= '\n' && byte <= '\r';
    }
    const char32_t scalar = decodeCharacter(text, index).scalar;
    return scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

std::size_t endOfLine(std::string_view text, std::size_t index) {
    while (index < text.size() && !isLineTerminatorAt(text, index)) {
        ++index;
    }
    return index;
}

// Behind the run of characters that are neither white space nor, when asked, "&".
std::size_t endOfNonWhiteRun(std::string_view text, std::size_t index, bool stopAtAmpersand) {
    while (index < text.size()) {
        const unsigned char byte = byteAt(text, index);
        if (byte < 0x80) {
            if (isASCIIWhiteSpace(byte) || (stopAtAmpersand && byte == '&')) {
                break;
            }
            ++index;
            continue;
        }
        const DecodedCharacter character = decodeCharacter(text, index);
        if (isWhitespaceOrNewline(character.scalar)) {
            break;
        }
        index += character.length;
    }
    return index;
}

bool isQuote(unsigned char byte) {
    return byte == '"' || byte == '\'' || byte == '`';
}

// Behind the value that starts at `index`: a quoted value runs to its closing quote (or, without one, to
// the end of its line) so that a value with blanks goes whole; whatever follows it up to white space
// (or "&") belongs to the value as well. Empty when nothing but white space (or "&") stands there.
std::size_t endOfValue(std::string_view text, std::size_t index, bool stopAtAmpersand) {
    if (index < text.size() && isQuote(byteAt(text, index))) {
        const std::size_t lineEnd = endOfLine(text, index + 1);
        const std::size_t closing = text.substr(0, lineEnd).find(text[index], index + 1);
        index = closing == noMatch ? lineEnd : closing + 1;
    }
    return endOfNonWhiteRun(text, index, stopAtAmpersand);
}

// The next `wanted` byte at or after `from`. Where matches stand close together a look by hand saves
// memchr's call; where they stand far apart, memchr's speed serves.
std::size_t findByte(std::string_view text, char wanted, std::size_t from) {
    constexpr std::size_t nearbyBytes = 16;
    const std::size_t nearbyEnd = std::min(text.size(), from + nearbyBytes);
    for (std::size_t index = from; index < nearbyEnd; ++index) {
        if (text[index] == wanted) {
            return index;
        }
    }
    return nearbyEnd < text.size() ? text.find(wanted, nearbyEnd) : noMatch;
}

std::size_t findText(std::string_view text, std::string_view wanted, std::size_t from) {
    for (std::size_t start = findByte(text, wanted.front(), from); start != noMatch;
         start = findByte(text, wanted.front(), start + 1)) {
        if (text.substr(start).starts_with(wanted)) {
            return start;
        }
    }
    return noMatch;
}

// --- Names ---------------------------------------------------------------------------------------------

bool isASCIILetterOrDigit(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

bool isASCIIWordByte(unsigned char byte) {
    return isASCIILetterOrDigit(byte) || byte == '_';
}

unsigned char lowercased(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// `lowercaseName` is written in lower case. Compares from the end: names are looked for in front of a
// colon or "=", where their last letters tell them apart soonest.
bool equalsIgnoringASCIICase(std::string_view text, std::string_view lowercaseName) {
    if (text.size() != lowercaseName.size()) {
        return false;
    }
    for (std::size_t index = text.size(); index > 0; --index) {
        if (lowercased(byteAt(text, index - 1)) != static_cast<unsigned char>(lowercaseName[index - 1])) {
            return false;
        }
    }
    return true;
}

bool containsIgnoringASCIICase(std::string_view text, std::string_view lowercaseWord) {
    for (std::size_t start = 0; start + lowercaseWord.size() <= text.size(); ++start) {
        if (equalsIgnoringASCIICase(text.substr(start, lowercaseWord.size()), lowercaseWord)) {
            return true;
        }
    }
    return false;
}

bool beginsWord(std::string_view text, std::size_t index) {
    return index == 0 || !isASCIIWordByte(byteAt(text, index - 1));
}

// The length of the name among `names` that ends at `end`, begins a word and lies wholly at or behind
// `limit`; 0 when there is none.
template <std::size_t count>
std::size_t nameEndingAt(std::string_view text, std::size_t end, std::size_t limit,
                         const std::array<std::string_view, count>& names) {
    if (end == limit) {
        return 0;
    }
    const unsigned char lastLetter = lowercased(byteAt(text, end - 1));
    for (const std::string_view name : names) {
        if (static_cast<unsigned char>(name.back()) == lastLetter && end - limit >= name.size() &&
            equalsIgnoringASCIICase(text.substr(end - name.size(), name.size()), name) &&
            beginsWord(text, end - name.size())) {
            return name.size();
        }
    }
    return 0;
}

// --- Rewriting -----------------------------------------------------------------------------------------

// Collects one rule's replacements, made left to right on spans that do not overlap. A span replaced by
// the text it already holds (a marker found where a marker stands) counts as no change.
class SpanReplacer {
public:
    explicit SpanReplacer(std::string_view source) : source_(source) {}

    void replace(std::size_t begin, std::size_t end, std::string_view replacement) {
        if (source_.substr(begin, end - begin) == replacement) {
            return;
        }
        if (!changed_) {
            output_.reserve(source_.size() + replacement.size());
            changed_ = true;
        }
        output_.append(source_.substr(copiedUpTo_, begin - copiedUpTo_));
        output_.append(replacement);
        copiedUpTo_ = end;
    }

    // Puts the rewritten text in place of the source (which `text` holds); false when nothing changed.
    bool finish(std::string& text) {
        if (!changed_) {
            return false;
        }
        output_.append(source_.substr(copiedUpTo_));
        text = std::move(output_);
        return true;
    }

private:
    std::string_view source_;
    std::string output_;
    std::size_t copiedUpTo_ = 0;
    bool changed_ = false;
};

// --- The rules, in the order in which they run ------------------------------------------------------------

// A private key's armour: "-----BEGIN RSA PRIVATE KEY-----", "-----BEGIN OPENSSH PRIVATE KEY-----",
// "-----BEGIN PGP PRIVATE KEY BLOCK-----" and their kin. The label must name a private key, so that
// certificates and public keys stay readable.
constexpr std::string_view armourBegin = "-----BEGIN ";
constexpr std::string_view armourEnd = "-----END ";
constexpr std::string_view armourDashes = "-----";

std::string_view privateKeyLabelAt(std::string_view text, std::size_t labelStart) {
    std::size_t labelEnd = labelStart;
    while (labelEnd < text.size()) {
        const unsigned char byte = byteAt(text, labelEnd);
        if (!((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == ' ')) {
            break;
        }
        ++labelEnd;
    }
    const std::string_view label = text.substr(labelStart, labelEnd - labelStart);
    if (!text.substr(labelEnd).starts_with(armourDashes) ||
        !(label.ends_with("PRIVATE KEY") || label.ends_with("PRIVATE KEY BLOCK"))) {
        return {};
    }
    return label;
}

std::string_view lineBreakAtStart(std::string_view text) {
    if (text.starts_with("\r\n")) {
        return text.substr(0, 2);
    }
    return !text.empty() && (text.front() == '\n' || text.front() == '\r') ? text.substr(0, 1)
                                                                           : std::string_view();
}

std::string_view lineBreakAtEnd(std::string_view text) {
    if (text.ends_with("\r\n")) {
        return text.substr(text.size() - 2);
    }
    return !text.empty() && (text.back() == '\n' || text.back() == '\r') ? text.substr(text.size() - 1)
                                                                         : std::string_view();
}

// Everything between the armour lines goes; the line break after the first and before the last stay. A
// block without its end line (cut short, or never closed) loses everything to the end of the text.
bool redactPrivateKeyBlocks(std::string& text) {
    const std::string_view source = text;
    SpanReplacer replacer(source);
    std::size_t searchFrom = 0;
    for (std::size_t begin = source.find(armourBegin); begin != noMatch;
         begin = source.find(armourBegin, searchFrom)) {
        const std::size_t labelStart = begin + armourBegin.size();
        const std::string_view label = privateKeyLabelAt(source, labelStart);
        if (label.empty()) {
            searchFrom = labelStart;
            continue;
        }
        const std::size_t bodyStart = labelStart + label.size() + armourDashes.size();
        const std::string endLine = std::string(armourEnd).append(label).append(armourDashes);
        const std::size_t endLineStart = source.find(endLine, bodyStart);
        const std::size_t bodyEnd = endLineStart == noMatch ? source.size() : endLineStart;
        const std::string_view body = source.substr(bodyStart, bodyEnd - bodyStart);
        const std::string_view leadingBreak = lineBreakAtStart(body);
        const std::string_view trailingBreak = lineBreakAtEnd(body.substr(leadingBreak.size()));
        replacer.replace(bodyStart, bodyEnd, std::string(leadingBreak).append(marker).append(trailingBreak));
        searchFrom = endLineStart == noMatch ? source.size() : endLineStart + endLine.size();
    }
    return replacer.finish(text);
}

// Headers that carry credentials. They are found wherever they stand, not only at the start of a line:
// HTTP traces put "> " or "=> Send header: " in front of them, and a traced command line carries
// "-c http.extraHeader=Authorization: …". Between the name and the colon, and between the colon and the
// value, any white space may stand, line breaks included (so "Authorization:" at the end of a line takes
// the next line as its value); the value is the rest of its line.
constexpr std::array<std::string_view, 7> credentialHeaderNames = {
    "authorization", "proxy-authorization", "x-auth-token", "private-token", "x-api-key",
    "cookie",        "set-cookie",
};

bool redactCredentialHeaders(std::string& text) {
    const std::string_view source = text;
    SpanReplacer replacer(source);
    std::size_t resumeAt = 0;
    for (std::size_t colon = findByte(source, ':', 0); colon != noMatch;
         colon = findByte(source, ':', std::max(colon + 1, resumeAt))) {
        const std::size_t nameEnd = skipWhiteSpaceBackward(source, colon, resumeAt);
        if (nameEndingAt(source, nameEnd, resumeAt, credentialHeaderNames) == 0) {
            continue;
        }
        const std::size_t valueStart = skipWhiteSpace(source, colon + 1);
        const std::size_t valueEnd = endOfLine(source, valueStart);
        replacer.replace(valueStart, valueEnd, marker);
        resumeAt = valueEnd;
    }
    return replacer.finish(text);
}

// The user information of a URL of any scheme: everything between "://" and the last "@" in front of
// the host (a password may hold an "@" of its own). The address part ends at "/" or white space.
bool redactURLUserInformation(std::string& text) {
    const std::string_view source = text;
    SpanReplacer replacer(source);
    std::size_t searchFrom = 0;
    for (std::size_t separator = findText(source, "://", 0); separator != noMatch;
         separator = findText(source, "://", searchFrom)) {
        const std::size_t authorityStart = separator + 3;
        std::size_t authorityEnd = authorityStart;
        std::size_t lastAt = noMatch;
        while (authorityEnd < source.size() && source[authorityEnd] != '/' &&
               whiteSpaceLengthAt(source, authorityEnd) == 0) {
            if (source[authorityEnd] == '@') {
                lastAt = authorityEnd;
            }
            ++authorityEnd;
        }
        if (lastAt != noMatch && lastAt > authorityStart) {
            replacer.replace(authorityStart, lastAt, marker);
        }
        searchFrom = authorityEnd;
    }
    return replacer.finish(text);
}

// Host names of scp-like addresses: ASCII letters, digits, "." and "-", and the two non-ASCII letters that
// match an ASCII letter when case is ignored (U+212A KELVIN SIGN, U+017F LATIN SMALL LETTER LONG S).
std::size_t hostCharacterLengthAt(std::string_view text, std::size_t index) {
    const unsigned char byte = byteAt(text, index);
    if (isASCIILetterOrDigit(byte) || byte == '.' || byte == '-') {
        return 1;
    }
    if (byte < 0x80) {
        return 0;
    }
    const std::string_view rest = text.substr(index);
    if (rest.starts_with("\u212A")) {
        return 3;
    }
    return rest.starts_with("\u017F") ? 2 : 0;
}

bool endsUserPart(unsigned char byte) {
    // ">" ends it too: otherwise the marker's own "redacted>" would read as a user in front of
    // "@host:", and every further pass would wrap the marker in one more "<".
    return byte == '/' || byte == ':' || byte == '@' || byte == '>';
}

// The user of an scp-like address ("git@example.com:org/repo.git"): the run in front of "@host:" up to
// "/", ":", "@", ">" or white space, from its first word character on (an opening quote stays).
bool redactScpLikeUsers(std::string& text) {
    const std::string_view source = text;
    SpanReplacer replacer(source);
    std::size_t resumeAt = 0;
    for (std::size_t at = findByte(source, '@', 0); at != noMatch;
         at = findByte(source, '@', std::max(at + 1, resumeAt))) {
        std::size_t hostEnd = at + 1;
        while (hostEnd < source.size()) {
            const std::size_t length = hostCharacterLengthAt(source, hostEnd);
            if (length == 0) {
                break;
            }
            hostEnd += length;
        }
        if (hostEnd == at + 1 || hostEnd == source.size() || source[hostEnd] != ':') {
            continue;
        }
        std::size_t runStart = at;
        while (runStart > resumeAt && !endsUserPart(byteAt(source, runStart - 1)) &&
               whiteSpaceLengthBefore(source, runStart) == 0) {
            --runStart;
        }
        std::size_t userStart = runStart;
        // A non-ASCII character counts as a word character here, so that the user part begins no later
        // than at a word boundary.
        while (userStart < at && !isASCIIWordByte(byteAt(source, userStart)) &&
               byteAt(source, userStart) < 0x80) {
            ++userStart;
        }
        if (userStart == at) {
            continue;
        }
        replacer.replace(userStart, at, marker);
        resumeAt = hostEnd + 1;
    }
    return replacer.finish(text);
}

// Parameters ("name=value" in a query, a form or a configuration dump) whose name holds one of these
// words: "access_token", "private_token", "id_token", "client_secret", "api-key", "user.password" alike.
// The value runs to "&" or white space.
constexpr std::array<std::string_view, 5> credentialParameterWords = {"token", "password", "passwd", "secret",
                                                                      "key"};

bool isParameterNameByte(unsigned char byte) {
    return isASCIIWordByte(byte) || byte == '-' || byte == '.' || byte == '[' || byte == ']';
}

bool namesCredential(std::string_view parameterName) {
    for (const std::string_view word : credentialParameterWords) {
        if (containsIgnoringASCIICase(parameterName, word)) {
            return true;
        }
    }
    return false;
}

bool redactCredentialParameters(std::string& text) {
    const std::string_view source = text;
    SpanReplacer replacer(source);
    std::size_t resumeAt = 0;
    for (std::size_t equals = findByte(source, '=', 0); equals != noMatch;
         equals = findByte(source, '=', std::max(equals + 1, resumeAt))) {
        std::size_t nameStart = equals;
        while (nameStart > resumeAt && isParameterNameByte(byteAt(source, nameStart - 1))) {
            --nameStart;
        }
        if (!namesCredential(source.substr(nameStart, equals - nameStart))) {
            continue;
        }
        const std::size_t valueEnd = endOfValue(source, equals + 1, true);
        if (valueEnd == equals + 1) {
            continue;
        }
        replacer.replace(equals + 1, valueEnd, marker);
        resumeAt = valueEnd;
    }
    return replacer.finish(text);
}

// "oauth2:" and everything behind it up to white space.
constexpr std::string_view oauth2Name = "oauth2";

bool redactOAuth2Tokens(std::string& text) {
    const std::string_view source = text;
    SpanReplacer replacer(source);
    std::size_t resumeAt = 0;
    for (std::size_t colon = findByte(source, ':', 0); colon != noMatch;
         colon = findByte(source, ':', std::max(colon + 1, resumeAt))) {
        if (colon - resumeAt < oauth2Name.size() ||
            !equalsIgnoringASCIICase(source.substr(colon - oauth2Name.size(), oauth2Name.size()),
                                     oauth2Name) ||
            !beginsWord(source, colon - oauth2Name.size())) {
            continue;
        }
        const std::size_t valueEnd = endOfNonWhiteRun(source, colon + 1, false);
        if (valueEnd == colon + 1) {
            continue;
        }
        replacer.replace(colon + 1, valueEnd, marker);
        resumeAt = valueEnd;
    }
    return replacer.finish(text);
}

// "password", "passphrase" or "username", ":" or "=" (white space, line breaks included, around it) and
// a value become the word as written, ": " and the marker.
constexpr std::array<std::string_view, 3> assignedCredentialWords = {"password", "passphrase", "username"};
constexpr std::string_view assignmentReplacement = ": <redacted>";

// Finds the separators of assignments in order. Each character is sought on its own (memchr) and its
// next position kept until the search passes it, so the text is scanned once for each; find_first_of
// would call memchr for every byte it passes.
class SeparatorFinder {
public:
    explicit SeparatorFinder(std::string_view text)
        : text_(text), nextColon_(text.find(':')), nextEquals_(text.find('=')) {}

    std::size_t nextAtOrAfter(std::size_t from) {
        nextColon_ = nextOf(':', nextColon_, from);
        nextEquals_ = nextOf('=', nextEquals_, from);
        return std::min(nextColon_, nextEquals_);
    }

private:
    // Once a character is not found, it is not found further on either.
    std::size_t nextOf(char character, std::size_t known, std::size_t from) const {
        return known == noMatch || known >= from ? known : findByte(text_, character, from);
    }

    std::string_view text_;
    std::size_t nextColon_;
    std::size_t nextEquals_;
};

bool redactCredentialAssignments(std::string& text) {
    const std::string_view source = text;
    SpanReplacer replacer(source);
    std::size_t resumeAt = 0;
    SeparatorFinder separators(source);
    for (std::size_t separator = separators.nextAtOrAfter(0); separator != noMatch;
         separator = separators.nextAtOrAfter(std::max(separator + 1, resumeAt))) {
        const std::size_t wordEnd = skipWhiteSpaceBackward(source, separator, resumeAt);
        if (nameEndingAt(source, wordEnd, resumeAt, assignedCredentialWords) == 0) {
            continue;
        }
        const std::size_t valueStart = skipWhiteSpace(source, separator + 1);
        if (valueStart == source.size()) {
            continue;
        }
        const std::size_t valueEnd = endOfValue(source, valueStart, false);
        replacer.replace(wordEnd, valueEnd, assignmentReplacement);
        resumeAt = valueEnd;
    }
    return replacer.finish(text);
}

// Tokens that announce themselves by their prefix, wherever they stand: GitHub's personal, OAuth,
// user-to-server, server-to-server and refresh tokens, its fine-grained personal tokens, and GitLab's
// personal access tokens. The prefix stays, to tell the reader what kind of token was there.
struct TokenShape {
    std::string_view prefix;
    bool bodyMayHoldDashesAndDots;
};

constexpr std::array<TokenShape, 7> tokenShapes = {{
    {"ghp_", false},
    {"gho_", false},
    {"ghu_", false},
    {"ghs_", false},
    {"ghr_", false},
    {"github_pat_", false},
    {"glpat-", true},
}};

std::size_t endOfTokenBody(std::string_view text, std::size_t index, bool mayHoldDashesAndDots) {
    while (index < text.size()) {
        const unsigned char byte = byteAt(text, index);
        if (!(isASCIIWordByte(byte) || (mayHoldDashesAndDots && (byte == '-' || byte == '.')))) {
            break;
        }
        ++index;
    }
    return index;
}

bool redactTokenShapes(std::string& text) {
    const std::string_view source = text;
    SpanReplacer replacer(source);
    std::size_t searchFrom = 0;
    for (std::size_t start = source.find('g'); start != noMatch; start = source.find('g', searchFrom)) {
        searchFrom = start + 1;
        if (!beginsWord(source, start)) {
            continue;
        }
        for (const TokenShape& shape : tokenShapes) {
            if (!source.substr(start).starts_with(shape.prefix)) {
                continue;
            }
            const std::size_t bodyStart = start + shape.prefix.size();
            const std::size_t bodyEnd = endOfTokenBody(source, bodyStart, shape.bodyMayHoldDashesAndDots);
            if (bodyEnd > bodyStart) {
                replacer.replace(bodyStart, bodyEnd, marker);
                searchFrom = bodyEnd;
            }
            break;
        }
    }
    return replacer.finish(text);
}

// Each rule rewrites the text in place and tells whether it changed it.
using RedactionRule = bool (*)(std::string&);

// Private keys first, so that no other rule reads key material; the rest in the order in which each
// rewrites what the one before left (a password parameter's "password=<redacted>" becomes an assignment).
constexpr std::array<RedactionRule, 8> redactionRules = {
    redactPrivateKeyBlocks,     redactCredentialHeaders, redactURLUserInformation,    redactScpLikeUsers,
    redactCredentialParameters, redactOAuth2Tokens,      redactCredentialAssignments, redactTokenShapes,
};

// Every text tried (millions of random mixtures of credential pieces) settles after at most three passes
// that change it. The bound is only a safety net; reaching it gives the marker alone, itself a fixed
// point.
constexpr int maximumPasses = 16;

// A later rule can make text that an earlier rule matches: the assignment rule turns "me@password=x" into
// "me@password: <redacted>", whose "me@password:" reads as an scp-like address. So the rules run again
// until a pass changes nothing: the result is a fixed point, and redacting it again (each time a record
// is loaded and saved) leaves it as it is.
std::string redactToFixedPoint(std::string text) {
    for (int pass = 0; pass < maximumPasses; ++pass) {
        bool changed = false;
        for (const RedactionRule rule : redactionRules) {
            changed = rule(text) || changed;
        }
        if (!changed) {
            return text;
        }
    }
    return std::string(marker);
}

// Just behind the last line break within the first `limit` bytes; 0 when there is none.
std::size_t wholeLinesWithin(std::string_view text, std::size_t limit) {
    const std::size_t lastBreak = text.substr(0, limit).find_last_of("\r\n");
    return lastBreak == noMatch ? 0 : lastBreak + 1;
}

// A text past the bound keeps only leading whole lines within the first `limit` bytes, redacted together
// with the marker that stands for the rest; the rest is never shown, so a secret in it cannot get out.
// Cutting between lines, never inside one, keeps every credential that fits on a line whole, so no part
// of one survives unrecognised; a private-key block or a header whose value lies beyond the cut loses
// everything behind it. When the kept lines outgrow the bound once redacted, half as many bytes are
// tried, until they fit: every result then lies within the bound and is a fixed point, so redacting it
// again changes nothing. The attempts shrink geometrically, so together they cost about one more pass.
std::string redactLeadingLines(std::string_view text, std::size_t limit) {
    for (std::size_t kept = wholeLinesWithin(text, limit);; kept = wholeLinesWithin(text, kept / 2)) {
        std::string redacted = redactToFixedPoint(std::string(text.substr(0, kept)).append(marker));
        if (redacted.size() <= SensitiveDataRedactor::maximumTextLength) {
            return redacted;
        }
    }
}

} // namespace

std::string SensitiveDataRedactor::redact(std::string_view text) {
    try {
        if (text.size() > maximumTextLength) {
            return redactLeadingLines(text, maximumTextLength);
        }
        std::string redacted = redactToFixedPoint(std::string(text));
        if (redacted.size() <= maximumTextLength) {
            return redacted;
        }
        // Redaction made the text grow past the bound (a one-letter user becomes the marker): first try
        // as much of it as would fit if it grew evenly.
        return redactLeadingLines(text, text.size() * maximumTextLength / redacted.size());
    } catch (const std::exception&) {
        // Only exhaustion of memory gets here. Showing or storing the text unredacted is never the
        // fallback.
        return std::string(marker);
    }
}

} // namespace vandrel
