/*
 * Parses JSON text into a tree, writes trees back as text, and converts the leaf values (text,
 * numbers, dates, bytes) in both directions. The parser stores a fractional or exponent number as
 * an integer when its text is exactly one, and the integer decoders depend on that: they refuse
 * every double except negative zero. Decoding problems are thrown as DecodingError, with the
 * decoder's current path where there is one. Encoding problems are thrown as EncodingError.
 * Fingerprints hash the written text, so a change to how text is written changes them too.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/Base64.hpp"
#include "VandrelPlatform/Sha256.hpp"
#include "VandrelPlatform/Text.hpp"

#include <cmath>
#include <span>

namespace vandrel {

namespace {

// Keys are joined by dots, while an index attaches without one, so a path that starts with index 0
// reads "[0].name". An empty path gives empty text.
std::string describePath(const std::vector<DecodingError::PathElement>& path) {
    std::string text;
    for (const auto& element : path) {
        if (const auto* key = std::get_if<std::string>(&element)) {
            if (!text.empty()) {
                text += '.';
            }
            text += *key;
        } else {
            text += '[' + std::to_string(std::get<std::size_t>(element)) + ']';
        }
    }
    return text;
}

std::string kindOf(const JSON& json) {
    switch (json.type()) {
    case JSON::value_t::null:
        return "null";
    case JSON::value_t::boolean:
        return "bool";
    case JSON::value_t::string:
        return "a string";
    case JSON::value_t::array:
        return "an array";
    case JSON::value_t::object:
        return "a dictionary";
    case JSON::value_t::binary:
        return "binary data";
    case JSON::value_t::discarded:
        return "nothing";
    // Signed, unsigned and floating-point numbers all land here, so messages do not tell them
    // apart.
    default:
        return "a number";
    }
}

// The text comes from the stored value rather than the source: 1e20 in a document is reported as
// 1e+20.
std::string numberText(const JSON& json) {
    return json.dump();
}

bool isDigit(char character) {
    return character >= '0' && character <= '9';
}

using ExactInteger = std::variant<std::int64_t, std::uint64_t>;

// Comparison alone cannot tell the zeros apart, because -0.0 == 0 holds, so the sign bit decides.
bool isNegativeZero(double value) {
    return value == 0 && std::signbit(value);
}

// The value of a number's text (already checked against the JSON grammar) when it is exactly an
// integer that 64 bits hold: "1.50e1" is 15, "1.0000000000000000001" and "-9223372036854775809" are
// not integers of any width, although the nearest doubles are.
std::optional<ExactInteger> exactInteger(std::string_view text) {
    // The number is held as a digit string times a power of ten, so nothing is rounded. "1.50e1"
    // gives digits "150" and scale -2 + 1 = -1; dropping the trailing zero leaves "15" and scale
    // 0.
    std::size_t index = 0;
    const bool negative = index < text.size() && text[index] == '-';
    if (negative) {
        ++index;
    }
    std::string digits;
    while (index < text.size() && isDigit(text[index])) {
        digits += text[index++];
    }
    std::int64_t scale = 0;
    if (index < text.size() && text[index] == '.') {
        ++index;
        while (index < text.size() && isDigit(text[index])) {
            digits += text[index++];
            --scale;
        }
    }
    if (index < text.size() && (text[index] == 'e' || text[index] == 'E')) {
        ++index;
        const bool negativeExponent = index < text.size() && text[index] == '-';
        if (index < text.size() && (text[index] == '-' || text[index] == '+')) {
            ++index;
        }
        // Beyond a few hundred the number is zero, infinite or no integer of 64 bits anyway.
        constexpr std::int64_t exponentCeiling = 100000;
        std::int64_t exponent = 0;
        while (index < text.size() && isDigit(text[index])) {
            // Clamping after each digit keeps the intermediate value at 1,000,009 or less, so a
            // long exponent cannot overflow.
            exponent = std::min(exponent * 10 + (text[index++] - '0'), exponentCeiling);
        }
        scale += negativeExponent ? -exponent : exponent;
    }
    // Leading zeros would distort the length check below. When all digits are zeros the search
    // returns npos, which the min turns into the full length, leaving the string empty.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    // Zero is zero whatever the exponent. Returning here also guarantees that the next loop meets
    // a nonzero digit before the string runs out.
    if (digits.empty()) {
        return ExactInteger{std::int64_t{0}};
    }
    // Once the last digit is nonzero, a negative scale proves a real fraction: "1.0" becomes "1"
    // with scale 0, but "1.5" stays "15" with scale -1.
    while (digits.back() == '0') {
        digits.pop_back();
        ++scale;
    }
    constexpr std::int64_t longestInteger = 20; // digits of 2^64 - 1
    // This also bounds the zero-appending loop to 19 rounds. Twenty digits can still exceed 64
    // bits, which appendDigit detects.
    if (scale < 0 || static_cast<std::int64_t>(digits.size()) + scale > longestInteger) {
        return std::nullopt;
    }
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t magnitude = 0;
    const auto appendDigit = [&](std::uint64_t digit) {
        // Tests for overflow before multiplying. With magnitude 1844674407370955161, digit 5
        // passes and reaches the maximum, while digit 6 lowers the limit to 1844674407370955160
        // and is refused.
        if (magnitude > (largest - digit) / 10) {
            return false;
        }
        magnitude = magnitude * 10 + digit;
        return true;
    };
    for (const char digit : digits) {
        if (!appendDigit(static_cast<std::uint64_t>(digit - '0'))) {
            return std::nullopt;
        }
    }
    for (std::int64_t zero = 0; zero < scale; ++zero) {
        if (!appendDigit(0)) {
            return std::nullopt;
        }
    }
    if (!negative) {
        return ExactInteger{magnitude};
    }
    // The negative range reaches one further than the positive one. A magnitude of 2^63 has no
    // positive int64 counterpart to negate, so it maps straight to the minimum.
    constexpr std::uint64_t smallestMagnitude = std::uint64_t{1} << 63;
    if (magnitude > smallestMagnitude) {
        return std::nullopt;
    }
    return ExactInteger{magnitude == smallestMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                       : -static_cast<std::int64_t>(magnitude)};
}

// The library's own tree builder, except that a number with a fraction or an exponent that is
// exactly an integer is stored as that integer. Every other such number keeps only its nearest
// double, so integer members can refuse every double without losing "3.0" or "1e3".
class ExactNumberTreeBuilder : public nlohmann::detail::json_sax_dom_parser<JSON> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;

    // This hides the base function rather than overriding it, and takes effect because sax_parse
    // receives a pointer to this class. The decision uses the source text, since the double may
    // already be rounded.
    bool number_float(JSON::number_float_t value, const JSON::string_t& text) {
        // Negative zero stays a double: as the integer 0 it would lose its sign.
        if (const auto integer = isNegativeZero(value) ? std::nullopt : exactInteger(text)) {
            if (const auto* unsignedValue = std::get_if<std::uint64_t>(&*integer)) {
                return number_unsigned(*unsignedValue);
            }
            return number_integer(std::get<std::int64_t>(*integer));
        }
        return json_sax_dom_parser::number_float(value, text);
    }
};

} // namespace

// The base class is initialized first, so what() is composed from the parameters before the
// members move them away. Only what() includes the path; the description member stays without it.
DecodingError::DecodingError(Kind kind, std::vector<PathElement> path, std::string description)
    : std::runtime_error(path.empty() ? description : description + " (at " + describePath(path) + ")"),
      kind(kind), codingPath(std::move(path)), description(std::move(description)) {}

std::string DecodingError::pathText() const {
    return describePath(codingPath);
}

// Always throws. The error records the path as it stands at this moment, so the path must already
// lead to the offending value.
void JSONDecoder::fail(DecodingError::Kind kind, std::string description) const {
    throw DecodingError(kind, path_, std::move(description));
}

void JSONDecoder::failTypeMismatch(std::string_view expected, const JSON& found) const {
    fail(DecodingError::Kind::typeMismatch,
         "Expected to decode " + std::string(expected) + " but found " + kindOf(found) + " instead.");
}

// Null is reported as valueNotFound and any other wrong type as typeMismatch. Decoders call this
// before get_ref, which would otherwise throw the library's own error without a path.
void JSONDecoder::require(bool matches, std::string_view expected, const JSON& found) const {
    if (matches) {
        return;
    }
    if (found.is_null()) {
        fail(DecodingError::Kind::valueNotFound,
             "Expected " + std::string(expected) + " value but found null instead.");
    }
    failTypeMismatch(expected, found);
}

std::string JSONDecoder::decodeText(const JSON& json) {
    require(json.is_string(), "String", json);
    return json.get_ref<const std::string&>();
}

double JSONDecoder::decodeDouble(const JSON& json) {
    require(json.is_number(), "number", json);
    // Unsigned must be tested first, because is_number_integer is true for unsigned numbers as
    // well, and a value above 2^63 - 1 would be read as negative. Integers beyond 2^53 may round
    // here: 9007199254740993 becomes 9007199254740992.
    if (json.is_number_unsigned()) {
        return static_cast<double>(json.get_ref<const JSON::number_unsigned_t&>());
    }
    if (json.is_number_integer()) {
        return static_cast<double>(json.get_ref<const JSON::number_integer_t&>());
    }
    return json.get_ref<const JSON::number_float_t&>();
}

std::int64_t JSONDecoder::decodeSignedInteger(const JSON& json, std::int64_t minimum, std::int64_t maximum) {
    require(json.is_number(), "number", json);
    const auto outOfRange = [&] {
        failDataCorrupted("Parsed JSON number <" + numberText(json) + "> does not fit.");
    };
    // Stays 0 for negative zero, the one double let through below.
    std::int64_t value = 0;
    if (json.is_number_unsigned()) {
        const auto unsignedValue = json.get_ref<const JSON::number_unsigned_t&>();
        // The comparison is made unsigned so that values above 2^63 - 1 are caught before the
        // cast. It requires a maximum that is not negative.
        if (unsignedValue > static_cast<std::uint64_t>(maximum)) {
            outOfRange();
        }
        value = static_cast<std::int64_t>(unsignedValue);
    } else if (json.is_number_integer()) {
        value = json.get_ref<const JSON::number_integer_t&>();
    } else if (!isNegativeZero(json.get_ref<const JSON::number_float_t&>())) {
        // A double here was never exactly an integer of 64 bits (see parseJSONText), but for "-0.0".
        outOfRange();
    }
    if (value < minimum || value > maximum) {
        outOfRange();
    }
    return value;
}

std::uint64_t JSONDecoder::decodeUnsignedInteger(const JSON& json, std::uint64_t maximum) {
    require(json.is_number(), "number", json);
    const auto outOfRange = [&] {
        failDataCorrupted("Parsed JSON number <" + numberText(json) + "> does not fit.");
    };
    std::uint64_t value = 0;
    if (json.is_number_unsigned()) {
        value = json.get_ref<const JSON::number_unsigned_t&>();
    } else if (json.is_number_integer()) {
        const auto signedValue = json.get_ref<const JSON::number_integer_t&>();
        // A negative number must be refused before the cast, which would turn -1 into 2^64 - 1.
        if (signedValue < 0) {
            outOfRange();
        }
        value = static_cast<std::uint64_t>(signedValue);
    } else if (!isNegativeZero(json.get_ref<const JSON::number_float_t&>())) {
        outOfRange();
    }
    if (value > maximum) {
        outOfRange();
    }
    return value;
}

std::string JSONDecoder::decodeByteText(const JSON& object, std::string_view key, std::string_view bytesKey) {
    const auto encoded = object.find(bytesKey);
    if (encoded == object.end()) {
        return decodeRequiredMember<std::string>(object, key);
    }
    // The encoder writes one key or the other, so with both present nothing says which holds the
    // real bytes.
    if (object.contains(key)) {
        failDataCorrupted("Found both \"" + std::string(key) + "\" and \"" + std::string(bytesKey) +
                          "\", expected one.");
    }
    // A named local keeps the step alive while the Base64 text is decoded; a temporary would end
    // with this statement.
    PathStep step(*this, std::string(bytesKey));
    const ByteBuffer buffer = decodeByteBuffer(*encoded);
    return std::string(buffer.bytes.begin(), buffer.bytes.end());
}

// The decoder's setting picks the form, not the value: a number is a type mismatch under ISO 8601,
// and so is a string under seconds.
Date JSONDecoder::decodeDate(const JSON& json) {
    if (dateForm_ == JSONDateForm::secondsSince2001) {
        return Date{decodeDouble(json)};
    }
    const std::string text = decodeText(json);
    if (auto date = Date::parseISO8601(text)) {
        return *date;
    }
    failDataCorrupted("Expected date string to be ISO8601-formatted.");
}

ByteBuffer JSONDecoder::decodeByteBuffer(const JSON& json) {
    const std::string text = decodeText(json);
    if (auto bytes = base64Decode(text)) {
        return ByteBuffer{std::move(*bytes)};
    }
    failDataCorrupted("Encountered Data is not valid Base64.");
}

JSON JSONEncoder::encodeText(std::string_view text) const {
    // Every text of the domain is meant to be UTF-8; a stray ill-formed byte is repaired rather than
    // letting the whole value become unwritable. Bytes that must survive use `encodeByteText`.
    if (isValidUTF8(text)) {
        return JSON(std::string(text));
    }
    return JSON(repairUTF8(text));
}

// Writes exactly one of the two keys and leaves the other untouched, so the object should hold
// neither beforehand. The text "abc" goes under key, while the single byte FF goes under bytesKey
// as "/w==".
void JSONEncoder::encodeByteText(JSON& object, std::string_view key, std::string_view bytesKey,
                                 std::string_view bytes) const {
    if (isValidUTF8(bytes)) {
        object[std::string(key)] = std::string(bytes);
        return;
    }
    const std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                            bytes.size());
    object[std::string(bytesKey)] = base64Encode(raw);
}

JSON JSONEncoder::encodeDouble(double value) const {
    // The library would write NaN or infinity as null, silently losing the value.
    if (!std::isfinite(value)) {
        throw EncodingError("Unable to encode " + std::to_string(value) + " directly in JSON.");
    }
    return JSON(value);
}

JSON JSONEncoder::encodeDate(Date date) const {
    if (dateForm_ == JSONDateForm::iso8601) {
        if (!std::isfinite(date.secondsSince2001)) {
            throw EncodingError("Unable to encode a date that is not finite.");
        }
        return JSON(date.iso8601());
    }
    return encodeDouble(date.secondsSince2001);
}

JSON JSONEncoder::encodeByteBuffer(const ByteBuffer& buffer) const {
    return JSON(base64Encode(buffer.bytes));
}

std::string jsonText(const JSON& json) {
    try {
        // By default dump throws type_error for a string that is not valid UTF-8; callers see it
        // as EncodingError.
        return json.dump();
    } catch (const JSON::type_error& error) {
        throw EncodingError(error.what());
    }
}

JSON parseJSONText(std::string_view text) {
    try {
        JSON result;
        ExactNumberTreeBuilder builder(result);
        // The builder fills result in place and throws on a parse error by default, so the
        // returned flag needs no check. Text after the first complete value is an error too.
        JSON::sax_parse(text, &builder);
        return result;
    } catch (const JSON::exception&) {
        // Malformed text, and numbers too large for any number type (1e400), both land here.
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON.");
    }
}

// Objects keep their keys sorted, so insertion order does not affect the fingerprint. Number types
// do: the integer 15 is written "15" and the double "15.0".
std::string jsonFingerprintText(const JSON& json) {
    return sha256Hex(jsonText(json));
}

} // namespace vandrel
