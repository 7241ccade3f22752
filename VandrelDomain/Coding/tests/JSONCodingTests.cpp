/*
 * Checks the JSON coder by encoding sample records to exact text, decoding hand-written text, and
 * comparing values, failure kinds, paths and fingerprints. The sample types describe themselves to
 * the coder through static field tables, case names and raw-value tables, so a test needs no
 * coding code of its own. Field tables are first probed at compile time; the tests then run mostly
 * through two helpers, one for failures that must be thrown and one for values that must survive
 * writing and reading. The tests share no mutable state and can run in any order.
 */
#include "VandrelDomain/Coding/JSONCoder.hpp"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace vandrel {
namespace json_coding_tests {

// Shapes of the domain, kept local so the codec is tested on its own.

enum class Component { status, history, references };
// The coder's header comes before this function, so its templates can find the table only by
// argument-dependent lookup on the enumeration. The table must therefore stay in the same
// namespace as its enumeration.
constexpr auto rawValueTable(Component) {
    return std::array{std::pair{Component::status, std::string_view("status")},
                      std::pair{Component::history, std::string_view("history")},
                      std::pair{Component::references, std::string_view("references")}};
}

enum class DeltaStatus { modified, added };
// The raw text differs from the enumerator names here, which lets the tests tell a lookup by raw
// value from one by name: "M" is found and "modified" is not.
constexpr auto rawValueTable(DeltaStatus) {
    return std::array{std::pair{DeltaStatus::modified, std::string_view("M")},
                      std::pair{DeltaStatus::added, std::string_view("A")}};
}

// An enumeration with payloads is modelled as a struct around a variant. Each alternative names
// its own JSON key, and an alternative without a field table is written with an empty object, as
// in {"head":{}}.
struct Scope {
    struct Head {
        static constexpr std::string_view jsonCaseName = "head";
        friend bool operator==(const Head&, const Head&) = default;
    };
    struct AllHistory {
        static constexpr std::string_view jsonCaseName = "allHistory";
        friend bool operator==(const AllHistory&, const AllHistory&) = default;
    };
    struct Reference {
        static constexpr std::string_view jsonCaseName = "reference";
        std::string name;
        // The key "_0" stands for an unlabelled payload, so the member's own name never reaches
        // the JSON.
        static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Reference::name)}; }
        friend bool operator==(const Reference&, const Reference&) = default;
    };
    using Value = std::variant<Head, AllHistory, Reference>;
    Value value;
    friend bool operator==(const Scope&, const Scope&) = default;
};

// Mixes an unlabelled payload with labelled ones in one case, and has a case whose single payload
// is optional, so that {"gone":{}} is a complete value.
struct UpstreamState {
    struct Tracking {
        static constexpr std::string_view jsonCaseName = "tracking";
        std::string reference;
        std::int64_t ahead;
        std::int64_t behind;
        static constexpr auto jsonFields() {
            return std::tuple{jsonField("_0", &Tracking::reference), jsonField("ahead", &Tracking::ahead),
                              jsonField("behind", &Tracking::behind)};
        }
        friend bool operator==(const Tracking&, const Tracking&) = default;
    };
    struct Gone {
        static constexpr std::string_view jsonCaseName = "gone";
        std::optional<std::string> reference;
        static constexpr auto jsonFields() { return std::tuple{jsonField("_0", &Gone::reference)}; }
        friend bool operator==(const Gone&, const Gone&) = default;
    };
    using Value = std::variant<Tracking, Gone>;
    Value value;
    friend bool operator==(const UpstreamState&, const UpstreamState&) = default;
};

// The table lists members in declaration order, while the written text has its keys in byte order:
// exitCode, message, request. The two orders are independent, and only the first is fixed by the
// table.
struct Failure {
    Scope request;
    std::optional<std::int32_t> exitCode;
    std::string message;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("request", &Failure::request), jsonField("exitCode", &Failure::exitCode),
                          jsonField("message", &Failure::message)};
    }
    friend bool operator==(const Failure&, const Failure&) = default;
};

// Gathers the container forms in one record. The map becomes a flat array, the set an array
// without repeats, the byte vector an array of numbers and the byte buffer a Base64 string. Only
// preview may be missing from the input, so hand-written JSON for this type has to supply the
// other four keys.
struct Metadata {
    std::uint64_t revision = 0;
    std::map<Component, Date> lastSuccessfulRead;
    std::unordered_set<std::string> names;
    std::vector<std::uint8_t> blob;
    std::optional<ByteBuffer> preview;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("revision", &Metadata::revision),
                          jsonField("lastSuccessfulRead", &Metadata::lastSuccessfulRead),
                          jsonField("names", &Metadata::names), jsonField("blob", &Metadata::blob),
                          jsonField("preview", &Metadata::preview)};
    }
    friend bool operator==(const Metadata&, const Metadata&) = default;
};

// A record whose factory corrects its input; reading must keep the stored value.
struct Page {
    std::int64_t limit = 1;
    std::uint16_t mode = 0;
    double ratio = 0;
    bool flag = false;
    // Raises the limit to at least 1, so make(-5) gives 1 and make(7) gives 7. The other members
    // keep their default initialisers.
    static Page make(std::int64_t limit) { return Page{std::max<std::int64_t>(limit, 1)}; }
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("limit", &Page::limit), jsonField("mode", &Page::mode),
                          jsonField("ratio", &Page::ratio), jsonField("flag", &Page::flag)};
    }
    friend bool operator==(const Page&, const Page&) = default;
};

// The text of the date depends on the form passed to the encoder, and the form is not recorded in
// the JSON. Reader and writer must therefore agree on it.
struct Stamped {
    Date date;
    UUID id;
    std::optional<FileURL> url;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("date", &Stamped::date), jsonField("id", &Stamped::id),
                          jsonField("url", &Stamped::url)};
    }
    friend bool operator==(const Stamped&, const Stamped&) = default;
};

struct AllOptional {
    std::optional<std::string> a;
    std::optional<std::vector<Component>> b;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("a", &AllOptional::a), jsonField("b", &AllOptional::b)};
    }
    friend bool operator==(const AllOptional&, const AllOptional&) = default;
};

// A patch-like record: the text goes back to Git byte for byte.
struct Selection {
    // Holds arbitrary bytes, not necessarily UTF-8. The field has two keys, and the writer uses
    // exactly one of them: "patch" for valid UTF-8, "patchBase64" for anything else.
    std::string patch;
    bool reverse = false;
    static constexpr auto jsonFields() {
        return std::tuple{jsonByteTextField("patch", "patchBase64", &Selection::patch),
                          jsonField("reverse", &Selection::reverse)};
    }
    friend bool operator==(const Selection&, const Selection&) = default;
};

// Field tables that name the right number of members but not each one once, in order. Written with
// either, a record would store one member's value under another member's key.
struct SwappedTable {
    // Both members have the same type, so the compiler accepts the crossed table without
    // complaint. Only the comparison with the declaration order can tell the two apart.
    std::string first;
    std::string second;
    static constexpr auto jsonFields() {
        return std::tuple{jsonField("first", &SwappedTable::second),
                          jsonField("second", &SwappedTable::first)};
    }
};
struct RepeatedEntry {
    std::int64_t ahead = 0;
    std::int64_t behind = 0;
    static constexpr auto jsonFields() {
        // Names ahead a second time, so the table has the right length but behind is never
        // reached.
        return std::tuple{jsonField("ahead", &RepeatedEntry::ahead),
                          jsonField("behind", &RepeatedEntry::ahead)};
    }
};
struct SwappedCase {
    struct Moved {
        [[maybe_unused]] static constexpr std::string_view jsonCaseName = "moved";
        std::string from;
        std::string to;
        static constexpr auto jsonFields() {
            // Each key is paired with its own member here, and only the order differs from the
            // declaration. The check still refuses it, because it compares positions and not
            // names.
            return std::tuple{jsonField("to", &Moved::to), jsonField("from", &Moved::from)};
        }
    };
};

// The coder refuses these tables at compile time (a static_assert in `fieldTable`); the check itself
// is probed here, since a test that does not compile can not run.
static_assert(!json_detail::fieldTableFollowsDeclaration<SwappedTable>());
static_assert(!json_detail::fieldTableFollowsDeclaration<RepeatedEntry>());
static_assert(!json_detail::fieldTableFollowsDeclaration<SwappedCase::Moved>());
// The accepted tables matter as much as the refused ones, since a check that always answered false
// would pass the three assertions above. Metadata covers members of mixed types, Tracking a case
// payload, and Selection a member that has two keys but counts as one entry.
static_assert(json_detail::fieldTableFollowsDeclaration<Metadata>());
static_assert(json_detail::fieldTableFollowsDeclaration<UpstreamState::Tracking>());
static_assert(json_detail::fieldTableFollowsDeclaration<Selection>());

// Decodes the text and compares the error with what is expected. An empty path or description
// means "not compared", not "must be empty", so a failure at the top level passes here whatever
// path it reports. Dates are read in the coder's default form, as no form can be passed.
template <class T>
void expectDecodingFailure(std::string_view text, DecodingError::Kind kind, std::string_view path = {},
                           std::string_view description = {}) {
    // Adds the JSON text to any failure message. Without it, a failure inside this shared helper
    // would not show which input caused it.
    SCOPED_TRACE(std::string(text));
    try {
        (void)decodeJSONText<T>(text);
        // FAIL returns from this helper only, so the calling test goes on with its next input. The
        // macro's bare return is also why the helper must return void.
        FAIL() << "decoding succeeded";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, kind) << error.what();
        if (!path.empty()) {
            EXPECT_EQ(error.pathText(), path);
        }
        if (!description.empty()) {
            EXPECT_EQ(error.description, description);
        }
    }
}

// Uses one date form in both directions, because a date written in one form is refused when read
// in the other.
template <class T>
T roundTrip(const T& value, JSONDateForm form = JSONDateForm::secondsSince2001) {
    return decodeJSONText<T>(encodeJSONText(value, form), form);
}

TEST(JSONCodingTests, PayloadCasesAreOneKeyObjectsWithUnlabelledPayloadUnderZero) {
    EXPECT_EQ(encodeJSONText(Scope{Scope::Head{}}), R"({"head":{}})");
    EXPECT_EQ(encodeJSONText(Scope{Scope::Reference{"refs/heads/main"}}),
              R"({"reference":{"_0":"refs/heads/main"}})");
    // The absent optional leaves no "_0" key at all, rather than a null, and the loop below checks
    // that this empty object reads back as an absent payload.
    EXPECT_EQ(encodeJSONText(UpstreamState{UpstreamState::Gone{}}), R"({"gone":{}})");
    EXPECT_EQ(encodeJSONText(UpstreamState{UpstreamState::Gone{"refs/remotes/origin/x"}}),
              R"({"gone":{"_0":"refs/remotes/origin/x"}})");
    EXPECT_EQ(encodeJSONText(UpstreamState{UpstreamState::Tracking{"r", 2, 0}}),
              R"({"tracking":{"_0":"r","ahead":2,"behind":0}})");
    for (const auto& value : {UpstreamState{UpstreamState::Gone{}}, UpstreamState{UpstreamState::Gone{"x"}},
                              UpstreamState{UpstreamState::Tracking{"r", 1, 3}}}) {
        EXPECT_EQ(roundTrip(value), value);
    }
}

TEST(JSONCodingTests, PayloadCaseReadingIgnoresUnknownKeysAndInnerMembersOfEmptyCases) {
    // Keys that match no case are not counted. "Head" differs from "head" in letter case, so the
    // last text still has exactly one known key. Members inside the object of an empty case are
    // skipped, even one named "_0".
    for (const auto* text : {R"({"head":{}})", R"({"head":{"x":1,"_0":"y"}})", R"({"head":{},"future":{}})",
                             R"({"Head":{},"head":{}})"}) {
        EXPECT_EQ(decodeJSONText<Scope>(text), Scope{Scope::Head{}}) << text;
    }
}

TEST(JSONCodingTests, PayloadCaseReadingNeedsExactlyOneKnownKey) {
    // No known key and two known keys give the same failure. The count covers known keys only, so
    // {"unknown":{}} and {"HEAD":{}} both count as zero.
    for (const auto* text :
         {R"({})", R"({"head":{},"allHistory":{}})", R"({"unknown":{}})", R"({"HEAD":{}})"}) {
        // The empty path is there to reach the description argument; the helper does not compare
        // it.
        expectDecodingFailure<Scope>(text, DecodingError::Kind::typeMismatch, "",
                                     "Invalid number of keys found, expected one.");
    }
    // The failure names the path of the object itself.
    expectDecodingFailure<Failure>(R"({"request":{},"message":"m"})", DecodingError::Kind::typeMismatch,
                                   "request", "Invalid number of keys found, expected one.");
    // Once the case is chosen, its key joins the path. A null payload is reported as a missing
    // value, and any other non-object as a wrong type.
    expectDecodingFailure<Scope>(R"({"head":null})", DecodingError::Kind::valueNotFound, "head");
    expectDecodingFailure<Scope>(R"({"head":true})", DecodingError::Kind::typeMismatch, "head");
    expectDecodingFailure<Scope>(R"({"head":"x"})", DecodingError::Kind::typeMismatch, "head");
    expectDecodingFailure<Scope>(R"(["head"])", DecodingError::Kind::typeMismatch);
    // A missing key is reported at the object that lacks it, so the path ends at "reference" and
    // does not include "_0".
    expectDecodingFailure<Scope>(R"({"reference":{}})", DecodingError::Kind::keyNotFound, "reference");
}

TEST(JSONCodingTests, AbsentOptionalsAreLeftOutAndReadFromMissingOrNull) {
    const Failure failure{Scope{Scope::AllHistory{}}, std::nullopt, "Git command failed."};
    // The absent exit code leaves no key behind, and the keys come out in byte order, not in the
    // order of the field table.
    EXPECT_EQ(encodeJSONText(failure), R"({"message":"Git command failed.","request":{"allHistory":{}}})");
    EXPECT_EQ(
        decodeJSONText<Failure>(R"({"request":{"allHistory":{}},"message":"m","exitCode":null})").exitCode,
        std::nullopt);
    EXPECT_EQ(
        decodeJSONText<Failure>(R"({"request":{"allHistory":{}},"message":"m","exitCode":128})").exitCode,
        128);
    expectDecodingFailure<Failure>(R"({"request":{"allHistory":{}}})", DecodingError::Kind::keyNotFound);
    // For a required member, null and absence are different failures: absence is keyNotFound,
    // while null is valueNotFound at the member's own path.
    expectDecodingFailure<Failure>(R"({"request":{"allHistory":{}},"message":null})",
                                   DecodingError::Kind::valueNotFound, "message");
    expectDecodingFailure<Failure>(R"({"request":{"allHistory":{}},"message":"m","exitCode":"1"})",
                                   DecodingError::Kind::typeMismatch, "exitCode");
    EXPECT_EQ(encodeJSONText(AllOptional{}), "{}");
    EXPECT_EQ(decodeJSONText<AllOptional>("{}"), AllOptional{});
}

TEST(JSONCodingTests, IntegersAreReadExactlyWithinTheirWidth) {
    struct Case {
        const char* json;
        std::optional<std::uint64_t> revision; // absent: data corrupted
    };
    const Case cases[] = {
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt}, // parsed as floating point by the reader
        {"-1", std::nullopt},
        {"2.5", std::nullopt},
        {"3.0", 3},
        {"1e3", 1000},
        {"0", 0},
    };
    for (const auto& testCase : cases) {
        // Only the revision varies. The other required members are filled in with empty arrays, so
        // a failure can come from the number alone.
        const std::string text = std::string(R"({"revision":)") + testCase.json +
                                 R"(,"lastSuccessfulRead":[],"names":[],"blob":[]})";
        if (testCase.revision) {
            EXPECT_EQ(decodeJSONText<Metadata>(text).revision, *testCase.revision) << testCase.json;
        } else {
            expectDecodingFailure<Metadata>(text, DecodingError::Kind::dataCorrupted, "revision");
        }
    }
    Metadata largest;
    // 2^64 - 1 has no exact double, so this round trip would change the value if the number passed
    // through floating point on the way.
    largest.revision = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(roundTrip(largest), largest);

    // The bounds are tried one step outside and exactly on the edge: 2147483648 is one more than a
    // 32-bit signed integer holds, while -2147483648 still fits. The same goes below for 65536 in
    // 16 bits and 2^63 in 64 signed bits.
    expectDecodingFailure<Failure>(R"({"request":{"head":{}},"message":"m","exitCode":2147483648})",
                                   DecodingError::Kind::dataCorrupted, "exitCode");
    EXPECT_EQ(
        decodeJSONText<Failure>(R"({"request":{"head":{}},"message":"m","exitCode":-2147483648})").exitCode,
        std::numeric_limits<std::int32_t>::min());
    expectDecodingFailure<Page>(R"({"limit":1,"mode":65536,"ratio":0,"flag":false})",
                                DecodingError::Kind::dataCorrupted, "mode");
    expectDecodingFailure<Page>(R"({"limit":9223372036854775808,"mode":0,"ratio":0,"flag":false})",
                                DecodingError::Kind::dataCorrupted, "limit");
    // A boolean is not taken as 1. It fails as a wrong type, unlike a number out of range, which
    // fails as corrupted data.
    expectDecodingFailure<Page>(R"({"limit":true,"mode":0,"ratio":0,"flag":false})",
                                DecodingError::Kind::typeMismatch, "limit");
}

// The number's text read as an integer of one width: the value, or nothing when reading fails as
// corrupted data.
template <class Integer>
struct IntegerReading {
    const char* text;
    std::optional<Integer> value;
};

// The integer type must be written out at each call, since it cannot be deduced from nested
// braces.
template <class Integer>
void expectIntegerReadings(std::initializer_list<IntegerReading<Integer>> readings) {
    for (const auto& reading : readings) {
        // Wraps the number in an array of one element, so any integer type can be tested without a
        // record and the failure path is always "[0]".
        const std::string text = std::string("[") + reading.text + "]";
        if (reading.value) {
            EXPECT_EQ(decodeJSONText<std::vector<Integer>>(text), std::vector<Integer>{*reading.value})
                << reading.text;
        } else {
            expectDecodingFailure<std::vector<Integer>>(text, DecodingError::Kind::dataCorrupted, "[0]");
        }
    }
}

TEST(JSONCodingTests, NumbersReadAsIntegersOnlyWhenExactlyAnIntegerOfTheWidth) {
    using Limits64 = std::numeric_limits<std::int64_t>;
    // The decision rests on the decimal digits, not on the nearest double. A point and an exponent
    // are fine when they cancel out: -92233720368547758.08e2 shifts two places and is exactly
    // -2^63. Going through a double would wrongly accept -9223372036854775809 and refuse
    // 9223372036854775807.0.
    expectIntegerReadings<std::int64_t>({
        {"-9223372036854775808", Limits64::min()},
        {"-9223372036854775809", std::nullopt}, // its nearest double is -2^63
        {"-9223372036854775808.0", Limits64::min()},
        {"-92233720368547758.08e2", Limits64::min()},
        {"9223372036854775807", Limits64::max()},
        {"9223372036854775807.0", Limits64::max()}, // its nearest double is 2^63
        {"9223372036854775808", std::nullopt},
        {"9007199254740993.0", 9007199254740993}, // 2^53 + 1, which no double holds
        {"1.0000000000000000001", std::nullopt},  // its nearest double is 1
        {"1e-400", std::nullopt},                 // its nearest double is 0
        {"2.5", std::nullopt},
        {"1e18", 1000000000000000000},
        {"1E+2", 100},
        {"0e400", 0},
        {"-0.0", 0},
    });
    // A minus sign is accepted for an unsigned type when the value is zero. In
    // 1.8446744073709551615e19 the exponent moves the point past all 19 decimals, which leaves
    // exactly 2^64 - 1.
    expectIntegerReadings<std::uint64_t>({
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"1.8446744073709551615e19", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
        {"18446744073709551615.5", std::nullopt},
        {"-1", std::nullopt},
        {"-0", 0},
        {"-0.0", 0},
    });
    expectIntegerReadings<std::int32_t>({
        {"2147483647", 2147483647},
        {"21474836.47e2", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"-2147483649", std::nullopt},
        {"-2147483648.5", std::nullopt},
    });
    // 65534.99999999999999 would round to 65535 as a double and then fit, so it shows that narrow
    // types are also read from the exact digits.
    expectIntegerReadings<std::uint16_t>({
        {"65535", 65535},
        {"65536", std::nullopt},
        {"6.5535e4", 65535},
        {"65534.99999999999999", std::nullopt}, // its nearest double is 65535
    });
    expectIntegerReadings<std::uint8_t>({
        {"255", 255},
        {"25.5e1", 255},
        {"256", std::nullopt},
        {"254.9999999999999999", std::nullopt}, // its nearest double is 255
        {"-1", std::nullopt},
    });
    // Floating members still take the nearest double of any number.
    EXPECT_EQ(decodeJSONText<std::vector<double>>("[1.0000000000000000001,9007199254740993.0,1e-400,1e20]"),
              (std::vector<double>{1.0, 9007199254740992.0, 0.0, 1e20}));
    // Negative zero keeps its sign, and is written back as the text it was read from.
    const double negativeZero = decodeJSONText<double>("-0.0");
    // Negative zero compares equal to zero, so the comparison alone would not notice a lost sign;
    // signbit does.
    EXPECT_TRUE(negativeZero == 0 && std::signbit(negativeZero));
    EXPECT_EQ(encodeJSONText(negativeZero), "-0.0");
}

TEST(JSONCodingTests, BooleansAndFloatingValuesAreStrict) {
    // Strictness runs both ways: the number 1 is no boolean, just as true is no integer. An
    // integer is accepted for a floating member, however, so 2 reads as 2.0 below.
    expectDecodingFailure<Page>(R"({"limit":1,"mode":0,"ratio":0,"flag":1})",
                                DecodingError::Kind::typeMismatch, "flag");
    EXPECT_EQ(decodeJSONText<Page>(R"({"limit":1,"mode":0,"ratio":2,"flag":true})").ratio, 2.0);
    for (const double bad :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        // JSON has no notation for infinity or NaN, so encoding must throw instead of writing some
        // substitute.
        EXPECT_THROW((void)encodeJSONText(Page{1, 0, bad, false}), EncodingError);
    }
    // The sum is 0.30000000000000004 and not 0.3, so it only comes back equal if the writer emits
    // enough digits to identify the double.
    const Page precise{1, 0, 0.1 + 0.2, false};
    EXPECT_EQ(roundTrip(precise), precise);
}

TEST(JSONCodingTests, ReadingKeepsStoredValuesThatTheFactoryWouldCorrect) {
    EXPECT_EQ(Page::make(-5).limit, 1);
    // Decoding fills the members without going through make, so the stored -5 is not raised to 1.
    EXPECT_EQ(decodeJSONText<Page>(R"({"limit":-5,"mode":0,"ratio":0,"flag":false})").limit, -5);
}

TEST(JSONCodingTests, EnumerationKeyedMapsAreFlatArraysInKeyOrder) {
    Metadata metadata;
    // The map itself orders its keys by enumerator, which puts status before history. The written
    // array puts history first, so the order comes from the raw text and not from iterating over
    // the map.
    metadata.lastSuccessfulRead = {{Component::history, Date{20}}, {Component::status, Date{10}}};
    const JSON json = JSONEncoder().encode(metadata);
    // Two entries give four elements, as keys and values alternate in one array.
    ASSERT_EQ(json["lastSuccessfulRead"].size(), 4u);
    EXPECT_EQ(json["lastSuccessfulRead"], JSON::parse(R"(["history",20.0,"status",10.0])"));
    EXPECT_EQ(roundTrip(metadata), metadata);
    // Three elements leave a key without a value, which is reported at the map's path. An unknown
    // key is reported at its own index in the flat array, here [0].
    expectDecodingFailure<Metadata>(
        R"({"revision":0,"lastSuccessfulRead":["status",1,"history"],"names":[],"blob":[]})",
        DecodingError::Kind::dataCorrupted, "lastSuccessfulRead");
    expectDecodingFailure<Metadata>(R"({"revision":0,"lastSuccessfulRead":["bogus",1],"names":[],"blob":[]})",
                                    DecodingError::Kind::dataCorrupted, "lastSuccessfulRead[0]");
}

TEST(JSONCodingTests, SetsCollapseRepeatsAndEqualSetsGiveEqualBytes) {
    const auto decoded =
        decodeJSONText<Metadata>(R"({"revision":0,"lastSuccessfulRead":[],"names":["a","b","a"],"blob":[]})");
    EXPECT_EQ(decoded.names, (std::unordered_set<std::string>{"a", "b"}));

    // The same members inserted in different orders into hash sets of different bucket counts.
    std::vector<std::string> members;
    for (int index = 0; index < 200; ++index) {
        members.push_back("member-" + std::to_string(index));
    }
    Metadata first;
    Metadata second;
    // The larger bucket count and the shuffled insertion make it likely that the two sets iterate
    // in different orders, so equal bytes depend on the writer sorting the members.
    second.names.reserve(4096);
    // The fixed seed gives the same shuffle on each run, which keeps a failure repeatable.
    std::mt19937 random(7);
    first.names.insert(members.begin(), members.end());
    std::shuffle(members.begin(), members.end(), random);
    second.names.insert(members.begin(), members.end());
    EXPECT_EQ(encodeJSONText(first), encodeJSONText(second));
    EXPECT_EQ(jsonFingerprint(first), jsonFingerprint(second));
    // The sets compare equal, so their hashes must agree too, whatever the iteration order.
    EXPECT_EQ(hashValue(first), hashValue(second));
}

TEST(JSONCodingTests, ByteListsAndByteBuffersHaveTheirOwnForms) {
    Metadata metadata;
    metadata.blob = {0, 127, 255};
    // The bytes 68 69 FF form one full Base64 group, "aGn/", with no padding. The 0xFF shows that
    // the buffer need not be text.
    metadata.preview = ByteBuffer{{'h', 'i', 0xFF}};
    const JSON json = JSONEncoder().encode(metadata);
    EXPECT_EQ(json["blob"], JSON::parse("[0,127,255]"));
    EXPECT_EQ(json["preview"], "aGn/");
    EXPECT_EQ(roundTrip(metadata), metadata);
    // Leaves the object open; each case below appends its own ending and the closing brace.
    const std::string prefix = R"({"revision":0,"lastSuccessfulRead":[],"names":[],)";
    expectDecodingFailure<Metadata>(prefix + R"("blob":[256]})", DecodingError::Kind::dataCorrupted,
                                    "blob[0]");
    expectDecodingFailure<Metadata>(prefix + R"("blob":[-1]})", DecodingError::Kind::dataCorrupted,
                                    "blob[0]");
    // Base64 is read strictly: "aGn" has three characters where a group needs four, and the space
    // in the next case is refused instead of skipped.
    expectDecodingFailure<Metadata>(prefix + R"("blob":[],"preview":"aGn"})",
                                    DecodingError::Kind::dataCorrupted, "preview");
    expectDecodingFailure<Metadata>(prefix + R"("blob":[],"preview":"a Gn/"})",
                                    DecodingError::Kind::dataCorrupted, "preview");
}

TEST(JSONCodingTests, RawValueEnumerationsAreTheirRawText) {
    EXPECT_EQ(encodeJSONText(std::vector{DeltaStatus::modified, DeltaStatus::added}), R"(["M","A"])");
    EXPECT_EQ(decodeJSONText<std::vector<DeltaStatus>>(R"(["A"])"), std::vector{DeltaStatus::added});
    // Raw values are case-sensitive. A string outside the table is corrupted data, while a number
    // in its place is a wrong type.
    expectDecodingFailure<std::vector<DeltaStatus>>(R"(["m"])", DecodingError::Kind::dataCorrupted, "[0]");
    expectDecodingFailure<std::vector<DeltaStatus>>(R"([1])", DecodingError::Kind::typeMismatch, "[0]");
    EXPECT_EQ(enumerationFromRawValue<DeltaStatus>("M"), DeltaStatus::modified);
    EXPECT_EQ(enumerationFromRawValue<DeltaStatus>("modified"), std::nullopt);
    EXPECT_EQ(rawValue(Component::references), "references");
}

TEST(JSONCodingTests, DatesFollowTheWritersForm) {
    // The identifier is parsed from lower-case text but written in upper case, and the space in
    // the path becomes %20 in the URL.
    const Stamped stamped{Date{30.75}, *UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3"),
                          FileURL::fromPath("/tmp/a b")};
    const JSON seconds = JSONEncoder(JSONDateForm::secondsSince2001).encode(stamped);
    EXPECT_EQ(seconds["date"], 30.75);
    EXPECT_EQ(seconds["id"], "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    EXPECT_EQ(seconds["url"], "file:///tmp/a%20b");
    EXPECT_EQ(roundTrip(stamped), stamped);

    const JSON iso = JSONEncoder(JSONDateForm::iso8601).encode(stamped);
    // This form keeps whole seconds only, so 30.75 is written as second 30 and reads back as
    // Date{30}. A record with a fractional date therefore does not survive the round trip.
    EXPECT_EQ(iso["date"], "2001-01-01T00:00:30Z");
    const auto readBack = roundTrip(stamped, JSONDateForm::iso8601);
    EXPECT_EQ(readBack.date, Date{30});
    EXPECT_NE(readBack, stamped);
    Stamped whole = stamped;
    // One day before the start of 2001 has no fraction to lose, so it comes back equal, which also
    // covers dates before the reference point.
    whole.date = Date{-86400};
    EXPECT_EQ(roundTrip(whole, JSONDateForm::iso8601), whole);

    expectDecodingFailure<Stamped>(
        R"({"date":"2001-01-01T00:00:30Z","id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"})",
        DecodingError::Kind::typeMismatch, "date");
    // The failure helper reads dates in the default form, so this case calls the decoder directly
    // to pass the ISO form.
    EXPECT_THROW(
        (void)decodeJSONText<Stamped>(R"({"date":"yesterday","id":"0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"})",
                                      JSONDateForm::iso8601),
        DecodingError);
}

TEST(JSONCodingTests, IdentifiersAndURLsMustParse) {
    const std::string prefix = R"({"date":0,"id":)";
    EXPECT_EQ(decodeJSONText<Stamped>(prefix + R"("0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3"})").id.text(),
              "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    // The hyphens are required: the same digits without them are refused, while lower-case letters
    // were accepted above.
    expectDecodingFailure<Stamped>(prefix + R"("0a1b2c3d4e5f4a6b8c7d8e9fa0b1c2d3"})",
                                   DecodingError::Kind::dataCorrupted, "id");
    expectDecodingFailure<Stamped>(prefix + R"("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3","url":"not a url"})",
                                   DecodingError::Kind::dataCorrupted, "url");
}

TEST(JSONCodingTests, WritersAreCompactWithKeysInByteOrder) {
    // The literal 0644 is octal: 6*64 + 4*8 + 4 = 420, which is the number expected in the text.
    const Page page{3, 0644, 0.5, true};
    EXPECT_EQ(encodeJSONText(page), R"({"flag":true,"limit":3,"mode":420,"ratio":0.5})");
    // The parsed object lists its members in another order, yet must give the same fingerprint as
    // the record.
    EXPECT_EQ(jsonFingerprint(page),
              jsonFingerprintText(JSON::parse(R"({"ratio":0.5,"mode":420,"limit":3,"flag":true})")));
}

TEST(JSONCodingTests, MalformedTextAndDeepPathsAreReported) {
    expectDecodingFailure<Page>("{\"limit\":", DecodingError::Kind::dataCorrupted);
    // 1e400 is beyond the range of a double and is refused, unlike 0e400, which reads as zero in
    // the integer test.
    expectDecodingFailure<Page>(R"({"limit":1e400,"mode":0,"ratio":0,"flag":false})",
                                DecodingError::Kind::dataCorrupted);
    // The first element decodes without error, so the path must start at [1]. It then follows the
    // member, the case key and the payload key down to the number that stands where a string is
    // needed.
    expectDecodingFailure<std::vector<Failure>>(
        R"([{"request":{"head":{}},"message":"a"},{"request":{"reference":{"_0":7}},"message":"b"}])",
        DecodingError::Kind::typeMismatch, "[1].request.reference._0");
}

TEST(JSONCodingTests, TextThatIsNotUTF8IsRepairedOnWriting) {
    // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence that the string ends too
    // early to finish. Each is replaced by U+FFFD (EF BF BD), so an ordinary string field loses
    // the original bytes.
    const Failure failure{Scope{Scope::Reference{"a\xFF"}}, 1, "b\xC3"};
    const auto text = encodeJSONText(failure);
    EXPECT_EQ(decodeJSONText<Failure>(text).message, "b\xEF\xBF\xBD");
}

TEST(JSONCodingTests, ByteTextIsTextWhenValidUTF8AndOtherwiseBase64UnderItsOwnKey) {
    const Selection utf8{"+caf\xC3\xA9\n", false};
    EXPECT_EQ(encodeJSONText(utf8), "{\"patch\":\"+caf\xC3\xA9\\n\",\"reverse\":false}");
    EXPECT_EQ(roundTrip(utf8), utf8);

    // A lone 0xE9 followed by a newline is not valid UTF-8, so the writer switches to the second
    // key. The six bytes make two Base64 groups without padding and come back unchanged, where an
    // ordinary string field would have them repaired.
    const Selection latin1{"+caf\xE9\n", true};
    EXPECT_EQ(encodeJSONText(latin1), R"({"patchBase64":"K2NhZukK","reverse":true})");
    EXPECT_EQ(roundTrip(latin1), latin1);
    EXPECT_EQ(hashValue(roundTrip(latin1)), hashValue(latin1));

    // The reader accepts Base64 even for bytes that the writer would have stored as plain text, so
    // "aGk=" gives "hi".
    EXPECT_EQ(decodeJSONText<Selection>(R"({"patchBase64":"aGk=","reverse":false})").patch, "hi");
    // When both keys are missing, the message names the plain one.
    expectDecodingFailure<Selection>(R"({"reverse":false})", DecodingError::Kind::keyNotFound, "",
                                     "No value associated with key \"patch\".");
    expectDecodingFailure<Selection>(R"({"patch":null,"reverse":false})", DecodingError::Kind::valueNotFound,
                                     "patch");
    // Having both keys is an error even when they hold the same text; neither takes precedence.
    expectDecodingFailure<Selection>(R"({"patch":"hi","patchBase64":"aGk=","reverse":false})",
                                     DecodingError::Kind::dataCorrupted);
    expectDecodingFailure<Selection>(R"({"patchBase64":"aGk","reverse":false})",
                                     DecodingError::Kind::dataCorrupted, "patchBase64");
}

TEST(JSONCodingTests, EqualValuesHashAlike) {
    // Two of the four values are equal, so three remain. That needs both equal hashes and
    // operator==.
    std::unordered_set<Scope, DomainHash> scopes{Scope{Scope::Head{}}, Scope{Scope::Reference{"x"}},
                                                 Scope{Scope::Reference{"x"}}, Scope{Scope::AllHistory{}}};
    EXPECT_EQ(scopes.size(), 3u);
    // No hasher is named here, so std::hash has to work for the record itself. The last entry
    // differs only in its absent exit code and stays separate from the other two.
    std::unordered_set<Failure> failures{Failure{Scope{Scope::Head{}}, 1, "a"},
                                         Failure{Scope{Scope::Head{}}, 1, "a"},
                                         Failure{Scope{Scope::Head{}}, std::nullopt, "a"}};
    EXPECT_EQ(failures.size(), 2u);
    // 0.0 and -0.0 compare equal, so the two pages are equal and must hash alike, although
    // negative zero is written as different text. A hash taken straight from the encoded text
    // would break this.
    EXPECT_EQ(hashValue(Page{1, 0, 0.0, false}), hashValue(Page{1, 0, -0.0, false}));
}

} // namespace json_coding_tests
} // namespace vandrel
