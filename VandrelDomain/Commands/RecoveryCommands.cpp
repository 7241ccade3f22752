#include "VandrelDomain/Commands/RecoveryCommands.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelPlatform/UnicodeCategories.hpp"

#include <cctype>
#include <type_traits>
#include <variant>

namespace vandrel {

std::string RecoveryReferenceTarget::canonicalName() const {
    return std::visit(
        [](const auto& target) -> std::string {
            using Case = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<Case, Hidden>) {
                return hiddenReferenceName(target.activityID, target.component);
            } else {
                return target.reference.text();
            }
        },
        value);
}

bool RecoveryReferenceTarget::isValidMutationTarget() const {
    return std::visit(
        [](const auto& target) {
            using Case = std::decay_t<decltype(target)>;
            if constexpr (std::is_same_v<Case, LocalBranch>) {
                return target.reference.text().starts_with("refs/heads/");
            } else if constexpr (std::is_same_v<Case, Tag>) {
                return target.reference.text().starts_with("refs/tags/");
            } else {
                return !target.component.empty();
            }
        },
        value);
}

std::string RecoveryReferenceTarget::sanitizeComponent(std::string_view component) {
    std::string sanitized;
    sanitized.reserve(component.size());
    for (const char32_t scalar : unicodeScalars(component)) {
        appendUTF8(sanitized, scalar == U'-' || isLetterMarkOrNumber(scalar) ? scalar : U'-');
    }
    return sanitized;
}

std::string RecoveryReferenceTarget::hiddenReferenceName(const UUID& activityID, std::string_view component) {
    // Reference names are written with lower-case hexadecimal digits, unlike the UUID's usual text.
    std::string name(hiddenRecoveryReferencePrefix);
    for (const char character : activityID.text()) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
    name += '/';
    name += sanitizeComponent(component);
    return name;
}

template struct JSONForm<RecoveryReferenceTarget>;
template struct JSONForm<RecoveryReferenceUpdate>;
template struct JSONForm<RecoveryStashRestore>;
template struct JSONForm<RecoveryPatchApplication>;

} // namespace vandrel
