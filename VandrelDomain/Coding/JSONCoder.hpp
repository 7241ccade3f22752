/*
 * Converts C++ values to and from JSON, choosing one branch per type at compile time. Writing goes
 * from `encodeJSONText` through `JSONEncoder::encode`, which calls itself for elements and
 * members, to `jsonText`; reading goes through `parseJSONText` and then `JSONDecoder::decode`.
 * Records are driven by their field table, enumerations with payloads by their variant, and a
 * custom coding takes precedence over both. The encoder holds only the date form, while the
 * decoder also keeps the path to the value being read, so one decoder must not serve two threads
 * at once. Both sides need the same date form.
 */
#pragma once

// The coder of the one JSON form: the heavy half, for .cpp files only (see JSONCoding.hpp).
//
// Reading never runs a type's correcting factory: records are rebuilt by aggregate initialisation from
// the stored members. Nothing here uses nlohmann's implicit conversions, which would read 2.5 as 2 or
// -1 as an unsigned value.

#include "VandrelDomain/Coding/JSONCoding.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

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
        // Starting from an empty object makes a record whose fields are all left out come out as
        // `{}` and not as null.
        JSON object = JSON::object();
        encodeFields(object, json_detail::fieldTable<T>(), value);
        return object;
    }

    // The one-key form of an enumeration with payloads.
    template <JSONPayloadEnumeration T>
    JSON encodePayloadCases(const T& value) const;

    // Leaf writers shared with the departures.
    JSON encodeText(std::string_view text) const;
    JSON encodeDouble(double value) const;
    JSON encodeDate(Date date) const;
    JSON encodeByteBuffer(const ByteBuffer& buffer) const;
    // The text under `key` when it is valid UTF-8, else its bytes in Base64 under `bytesKey`.
    void encodeByteText(JSON& object, std::string_view key, std::string_view bytesKey,
                        std::string_view bytes) const;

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

    // Not const, unlike the encoder's counterpart, because nested values extend `path_` while they
    // are read.
    template <class T>
    T decode(const JSON& json);

    // Record rules for one member: a missing member is "key not found", null is "value not found".
    template <class T>
    T decodeRequiredMember(const JSON& object, std::string_view key);
    // A missing or null member is absent; any other value must read.
    template <class T>
    std::optional<T> decodeOptionalMember(const JSON& object, std::string_view key);

    // The record form and the one-key form of enumerations with payloads.
    template <JSONRecord T>
    T decodeRecordForm(const JSON& json) {
        // `decodeRecord` looks members up without checking the kind again, so this check has to
        // come first.
        require(json.is_object(), "object", json);
        return decodeRecord<T>(json);
    }
    template <JSONPayloadEnumeration T>
    T decodePayloadCases(const JSON& json);

    // `[[noreturn]]` is what lets branches of `decode` end in a failure without a return
    // statement.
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
    // An integer number from `minimum` to `maximum`. A number written with a fraction or an exponent
    // reads only when it is exactly such an integer (see `parseJSONText`).
    std::int64_t decodeSignedInteger(const JSON& json, std::int64_t minimum, std::int64_t maximum);
    std::uint64_t decodeUnsignedInteger(const JSON& json, std::uint64_t maximum);
    // The member written by `JSONEncoder::encodeByteText`, under either key; a missing member is
    // "key not found" for `key`.
    std::string decodeByteText(const JSON& object, std::string_view key, std::string_view bytesKey);

    // Scoped step of the coding path. The step is made in the path itself: g++ 12 finds the string of a
    // path element made as a temporary and moved into the path "maybe uninitialized" where it holds an
    // index.
    class PathStep {
    public:
        // The path grows on construction and shrinks on destruction, so steps must be scoped
        // objects, nested like the values they describe. Reading element 2 of a member "items"
        // holds two steps at once: the key, then the index.
        PathStep(JSONDecoder& decoder, std::string key) : decoder_(decoder) {
            decoder_.path_.emplace_back(std::in_place_index<0>, std::move(key));
        }
        PathStep(JSONDecoder& decoder, std::size_t index) : decoder_(decoder) {
            decoder_.path_.emplace_back(std::in_place_index<1>, index);
        }
        // Runs during exception unwinding as well, so the path is back to its earlier length if a
        // caller catches the error and goes on with the same decoder.
        ~PathStep() { decoder_.path_.pop_back(); }
        // A copy would remove an element it had not added.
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
// Parses JSON text; malformed text is "data corrupted". A number written with a fraction or an
// exponent that is exactly a 64-bit integer ("3.0", "1e3") is kept as that integer; any other keeps
// only its nearest double, which no integer member accepts.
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
    // The date form is fixed here and not a parameter, because a value holding dates would get
    // another fingerprint under another form.
    return jsonFingerprintText(JSONEncoder(JSONDateForm::secondsSince2001).encode(value));
}

// ===================================================================================================
// Implementation of the templates.

template <class T>
JSON JSONForm<T>::encode(const T& value, const JSONEncoder& encoder) {
    if constexpr (JSONPayloadEnumeration<T>) {
        return encoder.encodePayloadCases(value);
    } else {
        return encoder.encodeRecord(value);
    }
}

template <class T>
T JSONForm<T>::decode(const JSON& json, JSONDecoder& decoder) {
    if constexpr (JSONPayloadEnumeration<T>) {
        return decoder.decodePayloadCases<T>(json);
    } else {
        return decoder.decodeRecordForm<T>(json);
    }
}

namespace json_detail {

// Encoded values of an unordered collection are sorted, so equal values always give equal bytes.
inline void sortArray(JSON& array) {
    // Orders by nlohmann's comparison of the encoded values, not by the set's own order: the
    // numbers 10 and 9 become `[9,10]`, while the strings "10" and "9" become `["10","9"]`.
    std::sort(array.begin(), array.end());
}

// Sorts a flat key/value array by key.
inline JSON sortedFlatPairs(std::vector<std::pair<JSON, JSON>> pairs) {
    // Sorting happens before flattening, while key and value still travel together. The pairs
    // (2,"b") and (1,"a") become `[1,"a",2,"b"]`; sorting the flat array would tear them apart.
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
    // Braces initialise members in declaration order, so the field table must list them in that
    // order. Each optional is dereferenced without a test and must have been filled; its value is
    // moved out, which leaves `values` unfit for another use.
    return Owner{std::move(*std::get<I>(values))...};
}

} // namespace json_detail

template <class Tuple, class Owner>
void JSONEncoder::encodeFields(JSON& object, const Tuple& fields, const Owner& owner) const {
    json_detail::forEachField(fields, [&](const auto& field) {
        const auto& member = owner.*field.member;
        using Member = std::decay_t<decltype(member)>;
        // The kind of field is decided before the type of the member: a defaulted field whose
        // member is optional follows the default rule, not the optional one.
        if constexpr (json_detail::IsByteTextField<std::decay_t<decltype(field)>>::value) {
            encodeByteText(object, field.key, field.bytesKey, member);
        } else if constexpr (json_detail::IsDefaultedField<std::decay_t<decltype(field)>>::value) {
            // A value equal to the default is left out, and reading fills in the default then in
            // force. Changing a default therefore changes the meaning of stored records that
            // omitted the field.
            if (!(member == field.defaultValue)) {
                object[std::string(field.key)] = encode(member);
            }
        } else if constexpr (json_detail::IsOptional<Member>::value) {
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
            // A case without fields still gets an inner `{}`, which the reader insists on: a case
            // named "none" becomes `{"none":{}}`.
            JSON inner = JSON::object();
            encodeFields(inner, fieldTable<Case>(), payload);
            object[std::string(Case::jsonCaseName)] = std::move(inner);
        },
        value.value);
    return object;
}

template <class T>
JSON JSONEncoder::encode(const T& value) const {
    using namespace json_detail;
    // The order of the branches matters: a custom coding wins over every built-in form, and
    // `decode` must test in the same order, or a type matching two branches could be written one
    // way and read another.
    if constexpr (JSONCustomCoded<T>) {
        return JSONCoding<T>::encode(value, *this);
    } else if constexpr (std::same_as<T, bool>) {
        // Comes before the integers because bool is an integral type in C++ and must be written as
        // `true` or `false`, not as 1 or 0.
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
        // Repeats the branch condition so that the assertion depends on `T` and fires only for an
        // optional met here, for example as a vector element. Such a place has no key to leave out
        // when the optional is empty.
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
                // The key passes through `encodeText` like other text. The reference is into a
                // temporary that lives until the end of this statement, long enough for
                // `operator[]` to store its own copy of the key.
                object[encodeText(key).template get_ref<const std::string&>()] = encode(element);
            }
            return object;
        } else {
            // JSON object names can only be strings, so other keys are written as a flat array of
            // alternating keys and values. This includes keys such as `UUID` whose encoded form is
            // text: only `std::string` itself gets an object.
            std::vector<std::pair<JSON, JSON>> pairs;
            pairs.reserve(value.size());
            for (const auto& [key, element] : value) {
                pairs.emplace_back(encode(key), encode(element));
            }
            return sortedFlatPairs(std::move(pairs));
        }
    } else if constexpr (JSONRawValueEnumeration<T>) {
        return JSON(std::string(rawValue(value)));
    } else if constexpr (JSONPayloadEnumeration<T> || JSONRecord<T>) {
        return JSONForm<T>::encode(value, *this);
    } else {
        static_assert(JSONRecord<T>, "this type has no JSON form");
    }
}

template <class T>
T JSONDecoder::decodeRequiredMember(const JSON& object, std::string_view key) {
    const auto member = object.find(key);
    // A missing key is reported before the step is added, so the path ends at the enclosing object
    // and the message names the key. A null member goes on to `decode` with its key already in the
    // path.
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
    // Only keys in the table are looked up, so unknown members of the object are ignored without
    // an error.
    constexpr auto fields = fieldTable<Owner>();
    using Fields = std::decay_t<decltype(fields)>;
    if constexpr (std::tuple_size_v<Fields> == 0) {
        return Owner{};
    } else {
        // One slot per field, empty until read, so members need no default constructor. A member
        // that is itself optional gets two levels: the outer one says it was read, the inner one
        // whether a value was there.
        auto storage = std::apply(
            [](const auto&... field) {
                return std::tuple<std::optional<typename std::decay_t<decltype(field)>::MemberType>...>{};
            },
            fields);
        // The fold over the comma runs the fields from left to right, so with several bad members
        // the first in table order is the one reported.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (
                [&] {
                    const auto& field = std::get<I>(fields);
                    using Field = std::decay_t<decltype(field)>;
                    using Member = typename Field::MemberType;
                    if constexpr (IsByteTextField<Field>::value) {
                        std::get<I>(storage).emplace(decodeByteText(object, field.key, field.bytesKey));
                    } else if constexpr (IsDefaultedField<Field>::value) {
                        // A missing key and an explicit null both give the default, which matches
                        // the writer leaving such a field out.
                        std::get<I>(storage).emplace(
                            decodeOptionalMember<Member>(object, field.key).value_or(field.defaultValue));
                    } else if constexpr (IsOptional<Member>::value) {
                        std::get<I>(storage).emplace(
                            decodeOptionalMember<typename Member::value_type>(object, field.key));
                    } else {
                        std::get<I>(storage).emplace(decodeRequiredMember<Member>(object, field.key));
                    }
                }(),
                ...);
        }
        (std::make_index_sequence<std::tuple_size_v<Fields>>{});
        return buildAggregate<Owner>(std::move(storage),
                                     std::make_index_sequence<std::tuple_size_v<Fields>>{});
    }
}

template <JSONPayloadEnumeration T>
T JSONDecoder::decodePayloadCases(const JSON& json) {
    using namespace json_detail;
    require(json.is_object(), "object", json);
    using Value = typename T::Value;
    constexpr std::size_t caseCount = std::variant_size_v<Value>;
    // Position in this array equals the index of the variant alternative; the selection further
    // down relies on it.
    constexpr auto names = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, caseCount>{std::variant_alternative_t<I, Value>::jsonCaseName...};
    }
    (std::make_index_sequence<caseCount>{});
    std::size_t matches = 0;
    std::size_t caseIndex = 0;
    JSON::const_iterator member;
    // Unknown keys are skipped: with cases "a" and "b", `{"a":{},"x":1}` reads as "a", while `{}`
    // and `{"a":{},"b":{}}` fail. `caseIndex` and `member` mean something only when exactly one
    // key matched.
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
    // The case is known only at run time but `std::in_place_index` needs a constant, so the fold
    // below tests every index and decodes for the one that matches. Starting from an empty
    // optional spares `T` a default constructor.
    std::optional<T> result;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((caseIndex == I
              ? void(result.emplace(T{Value{std::in_place_index<I>,
                                            decodeRecord<std::variant_alternative_t<I, Value>>(*member)}}))
              : void()),
         ...);
    }
    (std::make_index_sequence<caseCount>{});
    // Holds a value here: `caseIndex` came from a loop below `caseCount`, so one test succeeded.
    return std::move(*result);
}

template <class T>
T JSONDecoder::decode(const JSON& json) {
    using namespace json_detail;
    if constexpr (JSONCustomCoded<T>) {
        return JSONCoding<T>::decode(json, *this);
    } else if constexpr (std::same_as<T, bool>) {
        // Checking first makes a wrong kind end in a `DecodingError`; `get_ref` alone would throw
        // the JSON library's own exception.
        require(json.is_boolean(), "Bool", json);
        return json.get_ref<const JSON::boolean_t&>();
    } else if constexpr (Integer<T>) {
        if constexpr (std::is_signed_v<T>) {
            // The limits of `T` go along so that the cast can not wrap: for `std::int8_t`, 200 is
            // outside -128 to 127 and is rejected instead of becoming -56.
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
            // Repeated elements collapse without an error, so `[1,1]` reads as a set of one.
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
            // Checked before the loop, which reads `index + 1` and would otherwise run past the
            // end of the array on the last key.
            if (json.size() % 2 != 0) {
                failDataCorrupted(
                    "Expected collection of key-value pairs; encountered odd-length array instead.");
            }
            for (std::size_t index = 0; index < json.size(); index += 2) {
                // The lambda ends the key's step before the value's begins. For the pair at index
                // 4, a bad key is located at 4 and a bad value at 5; without it the value's path
                // would read 4, then 5.
                auto key = [&] {
                    PathStep step(*this, index);
                    return decode<typename T::key_type>(json[index]);
                }();
                PathStep step(*this, index + 1);
                // A key that occurs twice in the array keeps its last value.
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
    } else if constexpr (JSONPayloadEnumeration<T> || JSONRecord<T>) {
        return JSONForm<T>::decode(json, *this);
    } else {
        // Can not succeed in this branch, because a type meeting `JSONRecord` was taken above; it
        // turns an unsupported type into a readable compile error.
        static_assert(JSONRecord<T>, "this type has no JSON form");
    }
}

} // namespace vandrel
