#pragma once

// The one JSON form of every domain value.
//
// A type joins the form in one of four ways, and never by writing encode/decode code of its own unless
// its form departs from the rules:
//   - a record: a struct (an aggregate) with `static constexpr auto jsonFields()` returning a tuple of
//     `jsonField("key", &Type::member)`, listing every field in declaration order;
//   - an enumeration without payloads: an `enum class` with an ADL-visible
//     `constexpr auto rawValueTable(Enum)` returning an array of {case, raw value} pairs;
//   - an enumeration with payloads: a struct with `using Value = std::variant<Cases...>` and a member
//     `Value value`; each case is a struct with `static constexpr std::string_view jsonCaseName` and,
//     when it carries payloads, `jsonFields()` (an unlabelled payload is keyed "_0");
//   - a departure: a specialization of `JSONCoding<T>` with `encode` and `decode`.
//
// Reading never runs a type's correcting factory: records are rebuilt by aggregate initialisation from
// the stored members. Nothing here uses nlohmann's implicit conversions, which would read 2.5 as 2 or
// -1 as an unsigned value.

#include "VandrelDomain/Coding/FieldCount.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

namespace vandrel {

using JSON = nlohmann::json;

// How dates are written. The operation journal and the recovery manifests use ISO 8601; every other
// writer, fingerprints included, uses seconds since 2001-01-01.
enum class JSONDateForm { secondsSince2001, iso8601 };

class DecodingError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, keyNotFound, valueNotFound, dataCorrupted };
    using PathElement = std::variant<std::string, std::size_t>;

    DecodingError(Kind kind, std::vector<PathElement> path, std::string description);

    Kind kind;
    std::vector<PathElement> codingPath;
    std::string description;

    // The coding path as text, for example "scope.reference._0" or "files[3].path".
    std::string pathText() const;
};

class EncodingError : public std::runtime_error {
public:
    explicit EncodingError(const std::string& description) : std::runtime_error(description) {}
};

inline constexpr std::string_view invalidNumberOfKeysDescription =
    "Invalid number of keys found, expected one.";

// Bytes written as standard Base64 text (file preview data, navigator state, fixture manifests), as
// opposed to a byte list, which is written as an array of integers.
struct ByteBuffer {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const ByteBuffer&, const ByteBuffer&) = default;
};

// One member of a record's field table.
template <class Owner, class Member>
struct JSONField {
    using OwnerType = Owner;
    using MemberType = Member;
    std::string_view key;
    Member Owner::*member;
};

template <class Owner, class Member>
constexpr JSONField<Owner, Member> jsonField(std::string_view key, Member Owner::*member) {
    return {key, member};
}

// A departure from the three shapes: specialize with
//   static JSON encode(const T&, const JSONEncoder&);
//   static T decode(const JSON&, JSONDecoder&);
template <class T>
struct JSONCoding;

// ---------------------------------------------------------------------------------------------------
// Classification of types.

namespace json_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsSet : std::false_type {};
template <class T, class C, class A>
struct IsSet<std::set<T, C, A>> : std::true_type {};
template <class T, class H, class E, class A>
struct IsSet<std::unordered_set<T, H, E, A>> : std::true_type {};

template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class K, class V, class H, class E, class A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};

template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

} // namespace json_detail

template <class T>
concept JSONCustomCoded = requires {
    sizeof(JSONCoding<T>);
};

template <class T>
concept JSONRecord = requires {
    T::jsonFields();
};

template <class T>
concept JSONRawValueEnumeration = std::is_enum_v<T> && requires(T value) {
    rawValueTable(value);
};

template <class T>
concept JSONPayloadCase = requires {
    { T::jsonCaseName } -> std::convertible_to<std::string_view>;
};

template <class T>
concept JSONPayloadEnumeration = requires(const T& value) {
    typename T::Value;
    requires json_detail::IsVariant<typename T::Value>::value;
    { value.value } -> std::convertible_to<const typename T::Value&>;
};

// ---------------------------------------------------------------------------------------------------
// Raw values of enumerations without payloads.

template <JSONRawValueEnumeration E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [candidate, text] : rawValueTable(value)) {
        if (candidate == value) {
            return text;
        }
    }
    return {};
}

// Builds the case whose raw value equals the text exactly, letter case counting.
template <JSONRawValueEnumeration E>
constexpr std::optional<E> enumerationFromRawValue(std::string_view text) {
    for (const auto& [candidate, raw] : rawValueTable(E{})) {
        if (raw == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Every case of the enumeration in declaration order.
template <JSONRawValueEnumeration E>
auto allCases() {
    std::vector<E> cases;
    for (const auto& entry : rawValueTable(E{})) {
        cases.push_back(entry.first);
    }
    return cases;
}

// ---------------------------------------------------------------------------------------------------
// Hashing consistent with the defaulted equality of records and enumerations.

inline void hashCombine(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T>
std::size_t hashValue(const T& value);

namespace json_detail {

template <class Tuple, class F>
constexpr void forEachField(const Tuple& fields, F&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, fields);
}

template <class Case>
constexpr auto caseFields() {
    if constexpr (JSONRecord<Case>) {
        return Case::jsonFields();
    } else {
        return std::tuple<>{};
    }
}

} // namespace json_detail

// Hash over every field of a record's field table; also for records whose JSON form departs.
template <JSONRecord T>
std::size_t hashRecordFields(const T& value) {
    std::size_t seed = 0;
    json_detail::forEachField(T::jsonFields(),
                              [&](const auto& field) { hashCombine(seed, hashValue(value.*field.member)); });
    return seed;
}

// Hash of an enumeration with payloads: the case position, then the case's fields; also for
// enumerations whose JSON form or hash is defined out of line.
template <JSONPayloadEnumeration T>
std::size_t hashPayloadCases(const T& value) {
    std::size_t seed = value.value.index();
    std::visit(
        [&](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            json_detail::forEachField(json_detail::caseFields<Case>(), [&](const auto& field) {
                hashCombine(seed, hashValue(payload.*field.member));
            });
        },
        value.value);
    return seed;
}

template <class T>
std::size_t hashValue(const T& value) {
    using namespace json_detail;
    if constexpr (JSONCustomCoded<T>) {
        // A type with its own form brings its own hash (often compiled once, out of line).
        return std::hash<T>{}(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return value == 0 ? 0 : std::hash<T>{}(value); // +0.0 == -0.0
    } else if constexpr (std::same_as<T, Date>) {
        return hashValue(value.secondsSince2001);
    } else if constexpr (std::same_as<T, ByteBuffer>) {
        return hashValue(value.bytes);
    } else if constexpr (IsOptional<T>::value) {
        return value ? hashValue(*value) + 1 : 0;
    } else if constexpr (IsVector<T>::value) {
        std::size_t seed = value.size();
        for (const auto& element : value) {
            hashCombine(seed, hashValue(element));
        }
        return seed;
    } else if constexpr (IsSet<T>::value || IsMap<T>::value) {
        // Order-independent, so that equal unordered containers hash alike.
        std::size_t sum = value.size();
        for (const auto& element : value) {
            if constexpr (IsMap<T>::value) {
                std::size_t pair = hashValue(element.first);
                hashCombine(pair, hashValue(element.second));
                sum += pair;
            } else {
                sum += hashValue(element);
            }
        }
        return sum;
    } else if constexpr (JSONPayloadEnumeration<T>) {
        return hashPayloadCases(value);
    } else if constexpr (JSONRecord<T>) {
        return hashRecordFields(value);
    } else {
        return std::hash<T>{}(value);
    }
}

// Hashes any domain value; use as the hasher of unordered containers of domain values.
struct DomainHash {
    template <class T>
    std::size_t operator()(const T& value) const {
        return hashValue(value);
    }
};

} // namespace vandrel

// Enumerations without payloads hash their raw value text, consistently with equality by case.
template <vandrel::JSONRawValueEnumeration E>
struct std::hash<E> {
    std::size_t operator()(E value) const noexcept {
        return std::hash<std::string_view>{}(vandrel::rawValue(value));
    }
};

// Records and enumerations with payloads hash through their field tables, consistently with their
// defaulted equality, so they work as keys of standard unordered containers.
template <class T>
requires((vandrel::JSONRecord<T> ||
          vandrel::JSONPayloadEnumeration<T>)&&!vandrel::JSONCustomCoded<T>) struct std::hash<T> {
    std::size_t operator()(const T& value) const { return vandrel::hashValue(value); }
};

namespace vandrel {

// ---------------------------------------------------------------------------------------------------
// Writing.

class JSONEncoder {
public:
    explicit JSONEncoder(JSONDateForm dateForm = JSONDateForm::secondsSince2001) : dateForm_(dateForm) {}

    JSONDateForm dateForm() const noexcept { return dateForm_; }

    template <class T>
    JSON encode(const T& value) const;

    // The record form through the field table, also for a type whose reading departs from the form
    // but whose writing does not.
    template <JSONRecord T>
    JSON encodeRecord(const T& value) const {
        JSON object = JSON::object();
        encodeFields(object, T::jsonFields(), value);
        return object;
    }

    // The one-key form of an enumeration with payloads; also for types whose coding is out of line.
    template <JSONPayloadEnumeration T>
    JSON encodePayloadCases(const T& value) const;

    // Leaf writers shared with the departures.
    JSON encodeText(std::string_view text) const;
    JSON encodeDouble(double value) const;
    JSON encodeDate(Date date) const;
    JSON encodeByteBuffer(const ByteBuffer& buffer) const;

private:
    template <class Tuple, class Owner>
    void encodeFields(JSON& object, const Tuple& fields, const Owner& owner) const;

    JSONDateForm dateForm_;
};

// ---------------------------------------------------------------------------------------------------
// Reading.

class JSONDecoder {
public:
    explicit JSONDecoder(JSONDateForm dateForm = JSONDateForm::secondsSince2001) : dateForm_(dateForm) {}

    JSONDateForm dateForm() const noexcept { return dateForm_; }

    template <class T>
    T decode(const JSON& json);

    // Record rules for one member: a missing member is "key not found", null is "value not found".
    template <class T>
    T decodeRequiredMember(const JSON& object, std::string_view key);
    // A missing or null member is absent; any other value must read.
    template <class T>
    std::optional<T> decodeOptionalMember(const JSON& object, std::string_view key);

    // The record form and the one-key form of enumerations with payloads; also for types whose coding
    // is defined out of line.
    template <JSONRecord T>
    T decodeRecordForm(const JSON& json) {
        require(json.is_object(), "object", json);
        return decodeRecord<T>(json);
    }
    template <JSONPayloadEnumeration T>
    T decodePayloadCases(const JSON& json);

    [[noreturn]] void fail(DecodingError::Kind kind, std::string description) const;
    [[noreturn]] void failTypeMismatch(std::string_view expected, const JSON& found) const;
    [[noreturn]] void failDataCorrupted(std::string description) const {
        fail(DecodingError::Kind::dataCorrupted, std::move(description));
    }
    // Fails unless the value has the JSON kind; null is "value not found".
    void require(bool matches, std::string_view expected, const JSON& found) const;

    // Leaf readers shared with the departures.
    std::string decodeText(const JSON& json);
    double decodeDouble(const JSON& json);
    Date decodeDate(const JSON& json);
    ByteBuffer decodeByteBuffer(const JSON& json);
    std::int64_t decodeSignedInteger(const JSON& json, std::int64_t minimum, std::int64_t maximum);
    std::uint64_t decodeUnsignedInteger(const JSON& json, std::uint64_t maximum);

    // Scoped step of the coding path.
    class PathStep {
    public:
        PathStep(JSONDecoder& decoder, DecodingError::PathElement element) : decoder_(decoder) {
            decoder_.path_.push_back(std::move(element));
        }
        ~PathStep() { decoder_.path_.pop_back(); }
        PathStep(const PathStep&) = delete;
        PathStep& operator=(const PathStep&) = delete;

    private:
        JSONDecoder& decoder_;
    };

private:
    template <class Owner>
    Owner decodeRecord(const JSON& object);

    JSONDateForm dateForm_;
    std::vector<DecodingError::PathElement> path_;
};

// ---------------------------------------------------------------------------------------------------
// Text.

// Compact JSON text. Object keys are always written in byte order (nlohmann keeps objects in a
// std::map), which is the sorted order that the journal, the manifests and fingerprints need.
std::string jsonText(const JSON& json);
// Parses JSON text; malformed text is "data corrupted".
JSON parseJSONText(std::string_view text);

template <class T>
std::string encodeJSONText(const T& value, JSONDateForm dateForm = JSONDateForm::secondsSince2001) {
    return jsonText(JSONEncoder(dateForm).encode(value));
}

template <class T>
T decodeJSONText(std::string_view text, JSONDateForm dateForm = JSONDateForm::secondsSince2001) {
    const JSON json = parseJSONText(text);
    return JSONDecoder(dateForm).decode<T>(json);
}

// SHA-256 (lower-case hex) of the value's JSON text with sorted keys and dates as seconds.
std::string jsonFingerprintText(const JSON& json);
template <class T>
std::string jsonFingerprint(const T& value) {
    return jsonFingerprintText(JSONEncoder(JSONDateForm::secondsSince2001).encode(value));
}

// ===================================================================================================
// Implementation of the templates.

namespace json_detail {

template <class T>
constexpr std::string_view kindName() {
    if constexpr (std::same_as<T, bool>) {
        return "Bool";
    } else if constexpr (Integer<T> || std::is_floating_point_v<T>) {
        return "number";
    } else if constexpr (std::same_as<T, std::string>) {
        return "String";
    } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
        return "array";
    } else {
        return "object";
    }
}

// Encoded values of an unordered collection are sorted, so equal values always give equal bytes.
inline void sortArray(JSON& array) {
    std::sort(array.begin(), array.end());
}

// Sorts a flat key/value array by key.
inline JSON sortedFlatPairs(std::vector<std::pair<JSON, JSON>> pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    JSON array = JSON::array();
    for (auto& [key, value] : pairs) {
        array.push_back(std::move(key));
        array.push_back(std::move(value));
    }
    return array;
}

template <class Owner, class Tuple, std::size_t... I>
Owner buildAggregate(Tuple&& values, std::index_sequence<I...>) {
    return Owner{std::move(*std::get<I>(values))...};
}

} // namespace json_detail

template <class Tuple, class Owner>
void JSONEncoder::encodeFields(JSON& object, const Tuple& fields, const Owner& owner) const {
    if constexpr (std::tuple_size_v < Tuple >> 0) {
        json_detail::FieldCount<std::tuple_size_v<Tuple>>::check(owner);
    }
    json_detail::forEachField(fields, [&](const auto& field) {
        const auto& member = owner.*field.member;
        using Member = std::decay_t<decltype(member)>;
        if constexpr (json_detail::IsOptional<Member>::value) {
            if (member) {
                object[std::string(field.key)] = encode(*member);
            }
        } else {
            object[std::string(field.key)] = encode(member);
        }
    });
}

template <JSONPayloadEnumeration T>
JSON JSONEncoder::encodePayloadCases(const T& value) const {
    using namespace json_detail;
    JSON object = JSON::object();
    std::visit(
        [&](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            static_assert(JSONPayloadCase<Case>,
                          "every case of an enumeration with payloads needs a jsonCaseName");
            JSON inner = JSON::object();
            encodeFields(inner, caseFields<Case>(), payload);
            object[std::string(Case::jsonCaseName)] = std::move(inner);
        },
        value.value);
    return object;
}

template <class T>
JSON JSONEncoder::encode(const T& value) const {
    using namespace json_detail;
    if constexpr (JSONCustomCoded<T>) {
        return JSONCoding<T>::encode(value, *this);
    } else if constexpr (std::same_as<T, bool>) {
        return JSON(value);
    } else if constexpr (Integer<T>) {
        if constexpr (std::is_signed_v<T>) {
            return JSON(static_cast<std::int64_t>(value));
        } else {
            return JSON(static_cast<std::uint64_t>(value));
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        return encodeDouble(static_cast<double>(value));
    } else if constexpr (std::same_as<T, std::string>) {
        return encodeText(value);
    } else if constexpr (std::same_as<T, Date>) {
        return encodeDate(value);
    } else if constexpr (std::same_as<T, UUID>) {
        return JSON(value.text());
    } else if constexpr (std::same_as<T, FileURL>) {
        return encodeText(value.text());
    } else if constexpr (std::same_as<T, ByteBuffer>) {
        return encodeByteBuffer(value);
    } else if constexpr (IsOptional<T>::value) {
        static_assert(!IsOptional<T>::value, "an optional is written only as a record member or payload");
    } else if constexpr (IsVector<T>::value) {
        JSON array = JSON::array();
        for (const auto& element : value) {
            array.push_back(encode(element));
        }
        return array;
    } else if constexpr (IsSet<T>::value) {
        JSON array = JSON::array();
        for (const auto& element : value) {
            array.push_back(encode(element));
        }
        sortArray(array);
        return array;
    } else if constexpr (IsMap<T>::value) {
        if constexpr (std::same_as<typename T::key_type, std::string>) {
            JSON object = JSON::object();
            for (const auto& [key, element] : value) {
                object[encodeText(key).template get_ref<const std::string&>()] = encode(element);
            }
            return object;
        } else {
            std::vector<std::pair<JSON, JSON>> pairs;
            pairs.reserve(value.size());
            for (const auto& [key, element] : value) {
                pairs.emplace_back(encode(key), encode(element));
            }
            return sortedFlatPairs(std::move(pairs));
        }
    } else if constexpr (JSONRawValueEnumeration<T>) {
        return JSON(std::string(rawValue(value)));
    } else if constexpr (JSONPayloadEnumeration<T>) {
        return encodePayloadCases(value);
    } else if constexpr (JSONRecord<T>) {
        return encodeRecord(value);
    } else {
        static_assert(JSONRecord<T>, "this type has no JSON form");
    }
}

template <class T>
T JSONDecoder::decodeRequiredMember(const JSON& object, std::string_view key) {
    const auto member = object.find(key);
    if (member == object.end()) {
        fail(DecodingError::Kind::keyNotFound, "No value associated with key \"" + std::string(key) + "\".");
    }
    PathStep step(*this, std::string(key));
    return decode<T>(*member);
}

template <class T>
std::optional<T> JSONDecoder::decodeOptionalMember(const JSON& object, std::string_view key) {
    const auto member = object.find(key);
    if (member == object.end() || member->is_null()) {
        return std::nullopt;
    }
    PathStep step(*this, std::string(key));
    return decode<T>(*member);
}

template <class Owner>
Owner JSONDecoder::decodeRecord(const JSON& object) {
    using namespace json_detail;
    constexpr auto fields = caseFields<Owner>();
    using Fields = std::decay_t<decltype(fields)>;
    if constexpr (std::tuple_size_v<Fields> == 0) {
        return Owner{};
    } else {
        auto storage = std::apply(
            [](const auto&... field) {
                return std::tuple<std::optional<typename std::decay_t<decltype(field)>::MemberType>...>{};
            },
            fields);
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (
                [&] {
                    const auto& field = std::get<I>(fields);
                    using Member = typename std::decay_t<decltype(field)>::MemberType;
                    if constexpr (IsOptional<Member>::value) {
                        std::get<I>(storage).emplace(
                            decodeOptionalMember<typename Member::value_type>(object, field.key));
                    } else {
                        std::get<I>(storage).emplace(decodeRequiredMember<Member>(object, field.key));
                    }
                }(),
                ...);
        }
        (std::make_index_sequence<std::tuple_size_v<Fields>>{});
        Owner result =
            buildAggregate<Owner>(std::move(storage), std::make_index_sequence<std::tuple_size_v<Fields>>{});
        FieldCount<std::tuple_size_v<Fields>>::check(result);
        return result;
    }
}

template <JSONPayloadEnumeration T>
T JSONDecoder::decodePayloadCases(const JSON& json) {
    using namespace json_detail;
    require(json.is_object(), "object", json);
    using Value = typename T::Value;
    constexpr std::size_t caseCount = std::variant_size_v<Value>;
    constexpr auto names = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, caseCount>{std::variant_alternative_t<I, Value>::jsonCaseName...};
    }
    (std::make_index_sequence<caseCount>{});
    std::size_t matches = 0;
    std::size_t caseIndex = 0;
    JSON::const_iterator member;
    for (auto candidate = json.begin(); candidate != json.end(); ++candidate) {
        for (std::size_t index = 0; index < caseCount; ++index) {
            if (candidate.key() == names[index]) {
                ++matches;
                caseIndex = index;
                member = candidate;
            }
        }
    }
    if (matches != 1) {
        fail(DecodingError::Kind::typeMismatch, std::string(invalidNumberOfKeysDescription));
    }
    PathStep step(*this, member.key());
    require(member->is_object(), "object", *member);
    std::optional<T> result;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((caseIndex == I
              ? void(result.emplace(T{Value{std::in_place_index<I>,
                                            decodeRecord<std::variant_alternative_t<I, Value>>(*member)}}))
              : void()),
         ...);
    }
    (std::make_index_sequence<caseCount>{});
    return std::move(*result);
}

template <class T>
T JSONDecoder::decode(const JSON& json) {
    using namespace json_detail;
    if constexpr (JSONCustomCoded<T>) {
        return JSONCoding<T>::decode(json, *this);
    } else if constexpr (std::same_as<T, bool>) {
        require(json.is_boolean(), "Bool", json);
        return json.get_ref<const JSON::boolean_t&>();
    } else if constexpr (Integer<T>) {
        if constexpr (std::is_signed_v<T>) {
            return static_cast<T>(
                decodeSignedInteger(json, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        } else {
            return static_cast<T>(decodeUnsignedInteger(json, std::numeric_limits<T>::max()));
        }
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(decodeDouble(json));
    } else if constexpr (std::same_as<T, std::string>) {
        return decodeText(json);
    } else if constexpr (std::same_as<T, Date>) {
        return decodeDate(json);
    } else if constexpr (std::same_as<T, UUID>) {
        require(json.is_string(), "String", json);
        if (auto uuid = UUID::parse(json.get_ref<const std::string&>())) {
            return *uuid;
        }
        failDataCorrupted("Attempted to decode UUID from invalid UUID string.");
    } else if constexpr (std::same_as<T, FileURL>) {
        require(json.is_string(), "String", json);
        if (auto url = FileURL::parse(json.get_ref<const std::string&>())) {
            return *url;
        }
        failDataCorrupted("Invalid URL string.");
    } else if constexpr (std::same_as<T, ByteBuffer>) {
        return decodeByteBuffer(json);
    } else if constexpr (IsOptional<T>::value) {
        static_assert(!IsOptional<T>::value, "an optional is read only as a record member or payload");
    } else if constexpr (IsVector<T>::value) {
        require(json.is_array(), "array", json);
        T result;
        result.reserve(json.size());
        for (std::size_t index = 0; index < json.size(); ++index) {
            PathStep step(*this, index);
            result.push_back(decode<typename T::value_type>(json[index]));
        }
        return result;
    } else if constexpr (IsSet<T>::value) {
        require(json.is_array(), "array", json);
        T result;
        for (std::size_t index = 0; index < json.size(); ++index) {
            PathStep step(*this, index);
            result.insert(decode<typename T::value_type>(json[index]));
        }
        return result;
    } else if constexpr (IsMap<T>::value) {
        T result;
        if constexpr (std::same_as<typename T::key_type, std::string>) {
            require(json.is_object(), "object", json);
            for (auto member = json.begin(); member != json.end(); ++member) {
                PathStep step(*this, member.key());
                result.insert_or_assign(member.key(), decode<typename T::mapped_type>(member.value()));
            }
        } else {
            require(json.is_array(), "array", json);
            if (json.size() % 2 != 0) {
                failDataCorrupted(
                    "Expected collection of key-value pairs; encountered odd-length array instead.");
            }
            for (std::size_t index = 0; index < json.size(); index += 2) {
                auto key = [&] {
                    PathStep step(*this, index);
                    return decode<typename T::key_type>(json[index]);
                }();
                PathStep step(*this, index + 1);
                result.insert_or_assign(std::move(key), decode<typename T::mapped_type>(json[index + 1]));
            }
        }
        return result;
    } else if constexpr (JSONRawValueEnumeration<T>) {
        require(json.is_string(), "String", json);
        const auto& text = json.get_ref<const std::string&>();
        if (auto value = enumerationFromRawValue<T>(text)) {
            return *value;
        }
        failDataCorrupted("Cannot initialize enumeration from invalid String value " + text);
    } else if constexpr (JSONPayloadEnumeration<T>) {
        return decodePayloadCases<T>(json);
    } else if constexpr (JSONRecord<T>) {
        return decodeRecordForm<T>(json);
    } else {
        static_assert(JSONRecord<T>, "this type has no JSON form");
    }
}

} // namespace vandrel
