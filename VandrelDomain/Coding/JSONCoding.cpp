#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <cmath>

#include "VandrelPlatform/Base64.hpp"
#include "VandrelPlatform/Sha256.hpp"
#include "VandrelPlatform/Text.hpp"

namespace vandrel {

namespace {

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
    default:
        return "a number";
    }
}

std::string numberText(const JSON& json) { return json.dump(); }

// 2^63 and 2^64 are exact in binary floating point; the casts below are defined only strictly inside.
constexpr double twoToThe63 = 9223372036854775808.0;
constexpr double twoToThe64 = 18446744073709551616.0;

} // namespace

DecodingError::DecodingError(Kind kind, std::vector<PathElement> path, std::string description)
    : std::runtime_error(path.empty() ? description : description + " (at " + describePath(path) + ")"),
      kind(kind), codingPath(std::move(path)), description(std::move(description)) {}

std::string DecodingError::pathText() const { return describePath(codingPath); }

void JSONDecoder::fail(DecodingError::Kind kind, std::string description) const {
    throw DecodingError(kind, path_, std::move(description));
}

void JSONDecoder::failTypeMismatch(std::string_view expected, const JSON& found) const {
    fail(DecodingError::Kind::typeMismatch,
         "Expected to decode " + std::string(expected) + " but found " + kindOf(found) + " instead.");
}

void JSONDecoder::require(bool matches, std::string_view expected, const JSON& found) const {
    if (matches) {
        return;
    }
    if (found.is_null()) {
        fail(DecodingError::Kind::valueNotFound, "Expected " + std::string(expected) + " value but found null instead.");
    }
    failTypeMismatch(expected, found);
}

std::string JSONDecoder::decodeText(const JSON& json) {
    require(json.is_string(), "String", json);
    return json.get_ref<const std::string&>();
}

double JSONDecoder::decodeDouble(const JSON& json) {
    require(json.is_number(), "number", json);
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
    std::int64_t value = 0;
    if (json.is_number_unsigned()) {
        const auto unsignedValue = json.get_ref<const JSON::number_unsigned_t&>();
        if (unsignedValue > static_cast<std::uint64_t>(maximum)) {
            outOfRange();
        }
        value = static_cast<std::int64_t>(unsignedValue);
    } else if (json.is_number_integer()) {
        value = json.get_ref<const JSON::number_integer_t&>();
    } else {
        const double number = json.get_ref<const JSON::number_float_t&>();
        if (!std::isfinite(number) || std::floor(number) != number || number < -twoToThe63 || number >= twoToThe63) {
            outOfRange();
        }
        value = static_cast<std::int64_t>(number);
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
        if (signedValue < 0) {
            outOfRange();
        }
        value = static_cast<std::uint64_t>(signedValue);
    } else {
        // A number above 2^64 - 1 arrives here: the parser reads it as floating point.
        const double number = json.get_ref<const JSON::number_float_t&>();
        if (!std::isfinite(number) || std::floor(number) != number || number < 0 || number >= twoToThe64) {
            outOfRange();
        }
        value = static_cast<std::uint64_t>(number);
    }
    if (value > maximum) {
        outOfRange();
    }
    return value;
}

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
    // letting the whole value become unwritable.
    if (isValidUTF8(text)) {
        return JSON(std::string(text));
    }
    return JSON(repairUTF8(text));
}

JSON JSONEncoder::encodeDouble(double value) const {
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

JSON JSONEncoder::encodeByteBuffer(const ByteBuffer& buffer) const { return JSON(base64Encode(buffer.bytes)); }

std::string jsonText(const JSON& json) {
    try {
        return json.dump();
    } catch (const JSON::type_error& error) {
        throw EncodingError(error.what());
    }
}

JSON parseJSONText(std::string_view text) {
    try {
        return JSON::parse(text);
    } catch (const JSON::exception&) {
        // Malformed text, and numbers too large for any number type (1e400), both land here.
        throw DecodingError(DecodingError::Kind::dataCorrupted, {}, "The given data was not valid JSON.");
    }
}

std::string jsonFingerprintText(const JSON& json) { return sha256Hex(jsonText(json)); }

} // namespace vandrel
