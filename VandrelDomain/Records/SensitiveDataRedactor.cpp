#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"

#include "VandrelPlatform/RegularExpression.hpp"

#include <array>
#include <exception>
#include <string>
#include <utility>

namespace vandrel {
namespace {

struct RedactionRule {
    RegularExpression pattern;
    std::string_view replacementTemplate;
};

// Applied in this order, each to the output of the one before. Compiled once, on first use.
// Matching time grows with the square of a run's length in two shapes: many blank lines in a row (rule
// 1 tries each line start and looks across all of them for a header name) and a long stretch of word
// pieces without "/", ":" or white space (rule 3 tries each word start). Git's output has short lines.
const std::array<RedactionRule, 6>& redactionRules() {
    static const std::array<RedactionRule, 6> rules = {{
        // 1. Header lines that carry credentials: the rest of the line goes.
        {RegularExpression(
             R"((?im)^(\s*(?:authorization|proxy-authorization|x-auth-token|private-token|x-api-key)\s*:\s*).*$)"),
         "$1<redacted>"},
        // 2. User information in http, https and ssh URLs.
        {RegularExpression(R"((?i)\b((?:https?|ssh)://)[^/@\s]+@)"), "$1<redacted>@"},
        // 3. The user part of scp-like addresses. ">" may not stand in the user part: otherwise the
        // marker's own "redacted>" reads as a user name in front of "@host:", and every further pass
        // would wrap it in one more "<".
        {RegularExpression(R"((?i)\b[^/\s:@>]+@([a-z0-9.-]+:))"), "<redacted>@$1"},
        // 4. Credential parameters.
        {RegularExpression(
             R"((?i)\b(access[_-]?token|refresh[_-]?token|token|password|passwd|api[_-]?key|client[_-]?secret)=([^&\s]+))"),
         "$1=<redacted>"},
        // 5. OAuth 2 tokens.
        {RegularExpression(R"((?i)\b(oauth2:)[^\s]+)"), "$1<redacted>"},
        // 6. Password, passphrase and user-name assignments.
        {RegularExpression(R"((?i)\b(password|passphrase|username)\s*[:=]\s*[^\s]+)"), "$1: <redacted>"},
    }};
    return rules;
}

// One application of the six rules, each to the output of the one before.
std::string applyRulesOnce(std::string_view text) {
    std::string result(text);
    for (const RedactionRule& rule : redactionRules()) {
        result = rule.pattern.replacingAllMatches(result, rule.replacementTemplate);
    }
    return result;
}

// Every text tried settles after at most two passes that change it. The bound is only a safety net;
// reaching it gives the marker alone, itself a fixed point.
constexpr int maximumPasses = 16;

} // namespace

std::string SensitiveDataRedactor::redact(std::string_view text) {
    try {
        // A later rule can make text that an earlier rule matches: step 6 turns "me@password=x" into
        // "me@password: <redacted>", whose "me@password:" step 3 reads as an scp-like address, and
        // step 4 turns "https://token=a/b&c@host" into "https://token=<redacted>&c@host", in which step 2
        // now finds user information.
        // So the rules run again until a pass changes nothing: the result is a fixed point, and
        // redacting it again (each time a record is loaded and saved) leaves it as it is. A text that
        // one pass leaves stable gets exactly the one-pass result.
        std::string current(text);
        for (int pass = 0; pass < maximumPasses; ++pass) {
            std::string next = applyRulesOnce(current);
            if (next == current) {
                return current;
            }
            current = std::move(next);
        }
        return std::string(marker);
    } catch (const std::exception&) {
        // Only exhaustion (memory, or a text beyond ICU's 2 GiB reach) gets here. Showing or storing
        // the text unredacted is never the fallback.
        return std::string(marker);
    }
}

} // namespace vandrel
