#pragma once

// Small builders shared by the domain tests: names and identifiers from literals that are known to be
// valid (a typo fails the test at once instead of producing an empty optional).

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Names/GitNames.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <gtest/gtest.h>
#include <string_view>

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

} // namespace vandrel
