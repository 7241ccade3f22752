#pragma once

// Small builders shared by the domain tests: names and identifiers from literals that are known to be
// valid (a typo fails the test at once instead of producing an empty optional).

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel {

inline GitReferenceName reference(std::string_view text) {
    return GitReferenceName::make(text).value();
}
inline GitBranchName branch(std::string_view text) {
    return GitBranchName::make(text).value();
}
inline GitRemoteName remote(std::string_view text) {
    return GitRemoteName::make(text).value();
}
inline UUID uuid(std::string_view text) {
    return UUID::parse(text).value();
}

// Reading the text as T fails with the kind and, when one is given, the description.
template <class T>
void expectDecodingFails(std::string_view text, DecodingError::Kind kind, std::string_view description = {}) {
    try {
        (void)decodeJSONText<T>(text);
        ADD_FAILURE() << "decoded " << text;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, kind) << text << ": " << error.what();
        if (!description.empty()) {
            EXPECT_EQ(error.description, description) << text;
        }
    }
}

// The enumeration has exactly these cases, in this order, and each one writes, reads and hashes as its raw
// value, bare and in JSON. Raw values are stored data, so nothing else builds a case: not the text with
// its first letter in the other case, not padded with a space, not empty, and none of `otherTexts`.
template <JSONRawValueEnumeration E>
void expectRawValues(const std::vector<std::pair<E, std::string_view>>& expected,
                     std::initializer_list<std::string_view> otherTexts = {}) {
    const auto cases = allCases<E>();
    EXPECT_EQ(cases.size(), expected.size());
    std::vector<std::string> unknownTexts(otherTexts.begin(), otherTexts.end());
    unknownTexts.emplace_back();
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const auto& [value, text] = expected[index];
        const std::string quoted = "\"" + std::string(text) + "\"";
        if (index < cases.size()) {
            EXPECT_EQ(cases[index], value) << "case " << index << " should be " << text;
        }
        EXPECT_EQ(rawValue(value), text);
        EXPECT_EQ(enumerationFromRawValue<E>(text), value) << text;
        EXPECT_EQ(encodeJSONText(value), quoted);
        try {
            EXPECT_EQ(decodeJSONText<E>(quoted), value) << text;
        } catch (const DecodingError& error) {
            ADD_FAILURE() << quoted << " does not decode: " << error.what();
        }
        EXPECT_EQ(std::hash<E>{}(value), std::hash<std::string_view>{}(text)) << text;

        std::string otherCase(text);
        const auto letter = std::find_if(otherCase.begin(), otherCase.end(), [](char character) {
            return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
        });
        if (letter != otherCase.end()) {
            *letter = static_cast<char>(*letter ^ 0x20);
            unknownTexts.push_back(otherCase);
        }
        unknownTexts.push_back(" " + std::string(text));
        unknownTexts.push_back(std::string(text) + " ");
    }
    for (const auto& text : unknownTexts) {
        const bool isRawValue = std::any_of(expected.begin(), expected.end(),
                                            [&](const auto& entry) { return entry.second == text; });
        if (!isRawValue) {
            EXPECT_EQ(enumerationFromRawValue<E>(text), std::nullopt) << "'" << text << "'";
            expectDecodingFails<E>("\"" + text + "\"", DecodingError::Kind::dataCorrupted);
        }
    }
    expectDecodingFails<E>("0", DecodingError::Kind::typeMismatch);
}

} // namespace vandrel
