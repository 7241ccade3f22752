#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"

#include <QList>
#include <array>
#include <optional>
#include <string>
#include <string_view>

class QAction;
class QClipboard;
class QObject;

namespace vandrel {

// One commit's texts that can be copied as plain text: its full hash, its short hash and its subject.
struct CommitCopyTarget {
    enum class Field { hash, shortHash, subject };
    static constexpr std::array allFields{Field::hash, Field::shortHash, Field::subject};

    CommitSummary commit;

    static std::string_view title(Field field);
    static std::string_view identifier(Field field);
    std::string text(Field field) const;
    // Replaces everything the clipboard held by the field's text; the application's clipboard when
    // none is given.
    void copy(Field field, QClipboard* clipboard = nullptr) const;

    friend bool operator==(const CommitCopyTarget&, const CommitCopyTarget&) = default;
};

namespace CommitCopyActions {
// One action per field, in field order, each named by its identifier and owned by `parent`; each
// copies from its own copy of the target.
QList<QAction*> menuItems(const CommitCopyTarget& target, QObject* parent, QClipboard* clipboard = nullptr);
// The same copies as accessibility actions, named by the fields' titles, in field order; without a
// target they are listed disabled.
AccessibleActionList accessibilityActions(const std::optional<CommitCopyTarget>& target);
} // namespace CommitCopyActions

} // namespace vandrel
