/*
 * Gathers imported configuration entries by key and picks out the values that run programs, read
 * files or redirect remotes. The review asks configurationImportRiskKind about each value in turn;
 * that function splits the key, settles the sections with rules of their own and only then
 * searches one of two tables. Nothing is written and no state is kept between calls.
 */
#include "RepositoryEngine/Session/ConfigurationImportReview.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>

namespace vandrel {

namespace {

using Kind = ConfigurationImportRisk::Kind;

// Shifts only A to Z, as 'A' (65) plus 32 is 'a' (97). Other bytes, those of UTF-8 sequences
// included, pass unchanged whatever the locale.
std::string asciiLowercase(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char character) {
        return character >= 'A' && character <= 'Z' ? char(character + 32) : character;
    });
    return lowered;
}

// Git's key: section, optional subsection, variable. The subsection keeps its case (Git compares it
// exactly); section and variable are lowered here.
struct KeyParts {
    std::string section;
    // Only the presence is kept, because it selects the rule table; the subsection's own text
    // plays no part in the rules.
    bool hasSubsection = false;
    std::string variable;
};

// Cuts at the first and the last dot, since a subsection may contain dots itself:
// "remote.my.fork.uploadpack" gives section "remote", variable "uploadpack" and a subsection,
// while "core.pager" has a single dot and so none.
KeyParts splitKey(std::string_view key) {
    const std::size_t firstDot = key.find('.');
    // A key without a dot is all section. It can still match the rules that look at the section
    // alone, but no table row, as those all name a variable.
    if (firstDot == std::string_view::npos) {
        return {.section = asciiLowercase(key), .hasSubsection = false, .variable = {}};
    }
    const std::size_t lastDot = key.rfind('.');
    return {.section = asciiLowercase(key.substr(0, firstDot)),
            .hasSubsection = lastDot != firstDot,
            .variable = asciiLowercase(key.substr(lastDot + 1))};
}

// Section and variable must be written in lower case: they are compared exactly with the lowered
// parts from splitKey, so a row with a capital letter would never match.
struct KeyRule {
    std::string_view section;
    std::string_view variable;
    Kind kind;
};

// Keys without a subsection whose value Git, SSH or a hook mechanism runs or reads.
constexpr std::array plainKeyRules{
    KeyRule{"core", "sshcommand", Kind::runsProgram},
    KeyRule{"core", "fsmonitor", Kind::runsProgram},
    KeyRule{"core", "hookspath", Kind::runsProgram},
    KeyRule{"core", "pager", Kind::runsProgram},
    KeyRule{"core", "editor", Kind::runsProgram},
    KeyRule{"core", "askpass", Kind::runsProgram},
    KeyRule{"core", "gitproxy", Kind::runsProgram},
    KeyRule{"sequence", "editor", Kind::runsProgram},
    KeyRule{"gpg", "program", Kind::runsProgram},
    KeyRule{"diff", "external", Kind::runsProgram},
    KeyRule{"uploadpack", "packobjectshook", Kind::runsProgram},
    // New repositories get their hooks from the template folder.
    KeyRule{"init", "templatedir", Kind::runsProgram},
};

// Keys with a subsection (a driver, tool, remote or address) whose value is run or redirects.
constexpr std::array subsectionKeyRules{
    KeyRule{"url", "insteadof", Kind::redirectsRemote},
    KeyRule{"url", "pushinsteadof", Kind::redirectsRemote},
    KeyRule{"gpg", "program", Kind::runsProgram},
    KeyRule{"diff", "command", Kind::runsProgram},
    KeyRule{"diff", "textconv", Kind::runsProgram},
    KeyRule{"merge", "driver", Kind::runsProgram},
    KeyRule{"difftool", "cmd", Kind::runsProgram},
    KeyRule{"mergetool", "cmd", Kind::runsProgram},
    KeyRule{"remote", "uploadpack", Kind::runsProgram},
    KeyRule{"remote", "receivepack", Kind::runsProgram},
};

bool isGitBoolean(std::string_view value) {
    static constexpr std::array booleans{"", "true", "false", "yes", "no", "on", "off", "1", "0"};
    const std::string lowered = asciiLowercase(value);
    return std::find(booleans.begin(), booleans.end(), lowered) != booleans.end();
}

// Blanks and tabs before the exclamation mark are skipped, so "  !make" counts. The npos test
// covers a value with nothing else in it and guards the index.
bool isShellAlias(std::string_view value) {
    const std::size_t first = value.find_first_not_of(" \t");
    return first != std::string_view::npos && value[first] == '!';
}

} // namespace

std::vector<ConfigurationImportKey>
collectConfigurationImportKeys(const std::vector<GitConfigurationEntry>& entries) {
    // The map supplies the ascending key order, and push_back keeps repeated values of a key in
    // input order. Keys are compared as they stand, so two spellings that differ in case remain
    // separate.
    std::map<std::string, std::vector<std::string>> values;
    for (const GitConfigurationEntry& entry : entries) {
        if (!entry.key.empty()) {
            values[entry.key].push_back(entry.value);
        }
    }
    std::vector<ConfigurationImportKey> keys;
    keys.reserve(values.size());
    for (auto& [key, keyValues] : values) {
        // The map's keys are const and have to be copied; the values can be moved because the map
        // is dropped afterwards.
        keys.push_back({.key = key, .values = std::move(keyValues)});
    }
    return keys;
}

std::optional<Kind> configurationImportRiskKind(std::string_view key, std::string_view value) {
    const KeyParts parts = splitKey(key);
    // The whole section counts, whatever the variable or value, so "credential.username" is
    // reported too.
    if (parts.section == "credential" || parts.section == "filter") {
        return Kind::runsProgram;
    }
    if (parts.section == "include" || parts.section == "includeif") {
        return Kind::readsFile;
    }
    // Decided here either way: "!make" runs a program, whereas "checkout -b" is just arguments to
    // Git and gives nothing.
    if (parts.section == "alias") {
        return isShellAlias(value) ? std::optional(Kind::runsProgram) : std::nullopt;
    }
    // pager.<command> is either a switch or the pager program itself.
    if (parts.section == "pager" && !parts.hasSubsection) {
        // "pager.log" set to "false" gives nothing, but set to "less" it names a program. Any
        // value outside the boolean list is taken as a program.
        return isGitBoolean(value) ? std::nullopt : std::optional(Kind::runsProgram);
    }
    // The arrays differ in length and therefore in type; the spans give both branches one type. A
    // key with a subsection is never looked up among the plain rules, nor the reverse.
    const auto& rules = parts.hasSubsection ? std::span<const KeyRule>(subsectionKeyRules)
                                            : std::span<const KeyRule>(plainKeyRules);
    for (const KeyRule& rule : rules) {
        if (rule.section == parts.section && rule.variable == parts.variable) {
            return rule.kind;
        }
    }
    return std::nullopt;
}

ConfigurationImportReview reviewConfigurationImportKeys(const std::vector<ConfigurationImportKey>& keys) {
    ConfigurationImportReview review;
    for (const ConfigurationImportKey& key : keys) {
        // Each value is judged by itself, so one key can yield several risks or, as with aliases,
        // risks for only some of its values.
        for (const std::string& value : key.values) {
            if (const std::optional<Kind> kind = configurationImportRiskKind(key.key, value)) {
                review.risks.push_back({.key = key.key, .value = value, .kind = *kind});
            }
        }
    }
    return review;
}

} // namespace vandrel
