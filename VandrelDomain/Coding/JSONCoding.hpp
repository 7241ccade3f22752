#pragma once

// The one JSON form of every domain value: the light half, which every domain header sees.
//
// A type joins the form in one of four ways, and never by writing encode/decode code of its own unless
// its form departs from the rules:
//   - a record: a struct (an aggregate) with `static constexpr auto jsonFields()` returning a tuple of
//     `jsonField("key", &Type::member)`, listing every field once, in declaration order. A type in a
//     header declares the table with the marker `using JSONFieldsOutOfLine = void;` and defines it in
//     the .cpp that codes it, before `template struct JSONForm<Type>;`: every file that includes the
//     header would otherwise build the table's tuple type again;
//   - an enumeration without payloads: an `enum class` with an ADL-visible
//     `constexpr auto rawValueTable(Enum)` returning an array of {case, raw value} pairs;
//   - an enumeration with payloads: a struct with `using Value = std::variant<Cases...>` and a member
//     `Value value`; each case is a struct with `static constexpr std::string_view jsonCaseName` and,
//     when it carries payloads, `jsonFields()` (an unlabelled payload is keyed "_0");
//   - a departure: a specialization of `JSONCoding<T>` with `encode` and `decode`.
//
// This header holds what a type's declaration needs: field tables, the shapes, raw values and
// hashing. The coder (`JSONEncoder`, `JSONDecoder` and the JSON library) is in JSONCoder.hpp, which only
// .cpp files include. A record or enumeration with payloads declared in a domain header is coded once,
// in its own .cpp, so that files carrying the value call that copy instead of instantiating the coding
// of everything the value holds again:
//     extern template struct JSONForm<MergeTarget>; // in the header, after the type
//     template struct JSONForm<MergeTarget>;        // in MergeModel.cpp, which includes JSONCoder.hpp
// A departure declares its `JSONCoding<T>` in its header and defines it in its .cpp.

#include "VandrelDomain/Coding/FieldCount.hpp"
#include "VandrelPlatform/Date.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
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

class JSONEncoder;
class JSONDecoder;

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

// A text member whose bytes go back to Git as they are (a patch). It is written as text under `key`
// when it is valid UTF-8, the form every reader knows, and otherwise as Base64 under `bytesKey`:
// repairing it to U+FFFD, as other text is, would hand Git a different patch. Reading takes either.
template <class Owner>
struct JSONByteTextField {
    using OwnerType = Owner;
    using MemberType = std::string;
    std::string_view key;
    std::string_view bytesKey;
    std::string Owner::*member;
};

template <class Owner>
constexpr JSONByteTextField<Owner> jsonByteTextField(std::string_view key, std::string_view bytesKey,
                                                     std::string Owner::*member) {
    return {key, bytesKey, member};
}

// A member that a record gained after its form was settled: left out while it holds `defaultValue`,
// and read as `defaultValue` when missing or null. A value at the default so writes the settled form,
// and the settled form, written by a reader that never knew the member, still reads.
template <class Owner, class Member>
struct JSONDefaultedField {
    using OwnerType = Owner;
    using MemberType = Member;
    std::string_view key;
    Member Owner::*member;
    Member defaultValue;
};

template <class Owner, class Member>
constexpr JSONDefaultedField<Owner, Member> jsonDefaultedField(std::string_view key, Member Owner::*member,
                                                               Member defaultValue) {
    return {key, member, defaultValue};
}

// A departure from the three shapes: specialize with
//   static JSON encode(const T&, const JSONEncoder&);
//   static T decode(const JSON&, JSONDecoder&);
template <class T>
struct JSONCoding;

// The coding of a record or an enumeration with payloads through its field tables. `encode` and
// `decode` are defined in JSONCoder.hpp, `hash` below.
template <class T>
struct JSONForm {
    static JSON encode(const T& value, const JSONEncoder& encoder);
    static T decode(const JSON& json, JSONDecoder& decoder);
    static std::size_t hash(const T& value);
};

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
struct IsByteTextField : std::false_type {};
template <class Owner>
struct IsByteTextField<JSONByteTextField<Owner>> : std::true_type {};

template <class T>
struct IsDefaultedField : std::false_type {};
template <class Owner, class Member>
struct IsDefaultedField<JSONDefaultedField<Owner, Member>> : std::true_type {};

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

} // namespace json_detail

template <class T>
concept JSONCustomCoded = requires {
    sizeof(JSONCoding<T>);
};

// A record's table is defined in the class, or declared there and defined in the .cpp that codes the type
// (which the marker `JSONFieldsOutOfLine` says, since a declared table's type is unknown until then).
template <class T>
concept JSONRecord = requires {
    typename T::JSONFieldsOutOfLine;
}
|| requires {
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
// The field table must name each member once, in declaration order: a table that swaps two members
// of one type, or names one twice, would otherwise store one member's value under the other's key.

namespace json_detail {

template <class Tuple, class F>
constexpr void forEachField(const Tuple& fields, F&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, fields);
}

// True when the table's entries are the record's members, one for one and in order. A table with
// more or fewer entries than the record has members does not compile.
template <JSONRecord T>
consteval bool fieldTableFollowsDeclaration() {
    constexpr auto fields = T::jsonFields();
    constexpr std::size_t count = std::tuple_size_v<std::decay_t<decltype(fields)>>;
    if constexpr (count == 0) {
        return true;
    } else {
        // Storage for one record, never constructed: only the addresses of its members are taken.
        std::allocator<T> allocator;
        const T* probe = allocator.allocate(1);
        const std::array<const void*, count> members = FieldCount<count>::addresses(*probe);
        std::size_t index = 0;
        bool follows = true;
        forEachField(fields, [&](const auto& field) {
            follows = follows && static_cast<const void*>(&(probe->*field.member)) == members[index];
            ++index;
        });
        allocator.deallocate(const_cast<T*>(probe), 1);
        return follows;
    }
}

// The field table of a record or a payload case (none for a case without payloads), checked.
template <class T>
constexpr auto fieldTable() {
    if constexpr (JSONRecord<T>) {
        static_assert(fieldTableFollowsDeclaration<T>(),
                      "a field table names each member of the record once, in declaration order");
        return T::jsonFields();
    } else {
        return std::tuple<>{};
    }
}

} // namespace json_detail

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

// Hash over every field of a record's field table; also for records whose JSON form departs.
template <JSONRecord T>
std::size_t hashRecordFields(const T& value) {
    std::size_t seed = 0;
    json_detail::forEachField(json_detail::fieldTable<T>(),
                              [&](const auto& field) { hashCombine(seed, hashValue(value.*field.member)); });
    return seed;
}

// Hash of an enumeration with payloads: the case position, then the case's fields.
template <JSONPayloadEnumeration T>
std::size_t hashPayloadCases(const T& value) {
    std::size_t seed = value.value.index();
    std::visit(
        [&](const auto& payload) {
            using Case = std::decay_t<decltype(payload)>;
            json_detail::forEachField(json_detail::fieldTable<Case>(), [&](const auto& field) {
                hashCombine(seed, hashValue(payload.*field.member));
            });
        },
        value.value);
    return seed;
}

template <class T>
std::size_t JSONForm<T>::hash(const T& value) {
    if constexpr (JSONPayloadEnumeration<T>) {
        return hashPayloadCases(value);
    } else {
        return hashRecordFields(value);
    }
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
    } else if constexpr (JSONPayloadEnumeration<T> || JSONRecord<T>) {
        return JSONForm<T>::hash(value);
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
