#pragma once

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Names/ControlCharacters.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// A full reference name under refs/heads/, refs/remotes/ or refs/tags/. Built only through its rules;
// the text is kept exactly as given.
class GitReferenceName {
public:
    static std::optional<GitReferenceName> make(std::string_view text);

    const std::string& rawValue() const noexcept { return rawValue_; }
    const std::string& text() const noexcept { return rawValue_; }
    // The text after "refs/heads/", or no value for any other reference.
    std::optional<std::string> localBranchName() const;

    friend bool operator==(const GitReferenceName&, const GitReferenceName&) = default;

private:
    explicit GitReferenceName(std::string text) : rawValue_(std::move(text)) {}
    std::string rawValue_;
};

// The name of a configured remote.
class GitRemoteName {
public:
    static std::optional<GitRemoteName> make(std::string_view text);

    const std::string& rawValue() const noexcept { return rawValue_; }
    const std::string& text() const noexcept { return rawValue_; }

    friend bool operator==(const GitRemoteName&, const GitRemoteName&) = default;

private:
    explicit GitRemoteName(std::string text) : rawValue_(std::move(text)) {}
    std::string rawValue_;
};

// A short local branch name (without refs/heads/).
class GitBranchName {
public:
    static std::optional<GitBranchName> make(std::string_view text);

    const std::string& rawValue() const noexcept { return rawValue_; }
    const std::string& text() const noexcept { return rawValue_; }

    friend bool operator==(const GitBranchName&, const GitBranchName&) = default;

private:
    explicit GitBranchName(std::string text) : rawValue_(std::move(text)) {}
    std::string rawValue_;
};

// A short tag name (without refs/tags/). It has no JSON form: stored values carry tag names as text.
class GitTagName {
public:
    static std::optional<GitTagName> make(std::string_view text);

    const std::string& rawValue() const noexcept { return rawValue_; }

    friend bool operator==(const GitTagName&, const GitTagName&) = default;

private:
    explicit GitTagName(std::string text) : rawValue_(std::move(text)) {}
    std::string rawValue_;
};

// Names are bare strings in JSON; reading applies the name's rules and fails as corrupted data.
// Defined in GitNames.cpp for the three names below.
template <class Name>
struct ValidatedNameJSONCoding {
    static JSON encode(const Name& name, const JSONEncoder& encoder);
    static Name decode(const JSON& json, JSONDecoder& decoder);
};

template <>
struct JSONCoding<GitReferenceName> : ValidatedNameJSONCoding<GitReferenceName> {};
template <>
struct JSONCoding<GitRemoteName> : ValidatedNameJSONCoding<GitRemoteName> {};
template <>
struct JSONCoding<GitBranchName> : ValidatedNameJSONCoding<GitBranchName> {};

// Names hash their text, consistently with equality.
template <class Name>
struct ValidatedNameHash {
    std::size_t operator()(const Name& name) const noexcept {
        return std::hash<std::string>{}(name.rawValue());
    }
};

} // namespace vandrel

template <>
struct std::hash<vandrel::GitReferenceName> : vandrel::ValidatedNameHash<vandrel::GitReferenceName> {};
template <>
struct std::hash<vandrel::GitRemoteName> : vandrel::ValidatedNameHash<vandrel::GitRemoteName> {};
template <>
struct std::hash<vandrel::GitBranchName> : vandrel::ValidatedNameHash<vandrel::GitBranchName> {};
template <>
struct std::hash<vandrel::GitTagName> : vandrel::ValidatedNameHash<vandrel::GitTagName> {};
