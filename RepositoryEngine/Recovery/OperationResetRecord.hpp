#pragma once

#include "RepositoryEngine/Readers/WorkingEntryAccess.hpp"
#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelDomain/Commands/RecoveryCommands.hpp"
#include "VandrelDomain/Names/GitObjectID.hpp"
#include "VandrelDomain/Names/RepositoryPath.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

// The working entry of one path as a skip or abort found it; a file's bytes or a link's target are
// kept in the artifact's component `component`, whose SHA-256 is `checksum`.
struct OperationResetWorkingEntry {
    // "absent", "file" or "link".
    std::string kind;
    std::uint16_t permissions = 0;
    std::string component;
    std::string checksum;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const OperationResetWorkingEntry&, const OperationResetWorkingEntry&) = default;
};

// What a skip or abort of a stopped rebase, cherry-pick or revert may write or remove at one path, as
// it was before the action.
struct OperationResetPath {
    RepositoryPath path;
    // The index entry the user had staged (a removal for a staged deletion), put back exactly. Absent
    // where the index held HEAD's entry or Git's unmerged stages: there the index stays as the action
    // leaves it.
    std::optional<RecoveryIndexEntry> index;
    // The path was only intended to be added ("git add -N").
    bool intentToAdd = false;
    // Absent where nothing of the working entry is kept: a folder or a submodule, or a conflicted file
    // exactly as Git wrote it.
    std::optional<OperationResetWorkingEntry> working;
    // For a staged submodule pointer, the commit the submodule had checked out. The action leaves the
    // checkout where it is, so Git reports the submodule changed from then on; what shows a change since
    // is this commit moving.
    std::optional<GitObjectID> submoduleHEAD;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const OperationResetPath&, const OperationResetPath&) = default;
};

// The "operation-reset.json" component of a skip's or abort's artifact.
struct OperationResetRecord {
    static constexpr std::string_view componentFileName = "operation-reset.json";
    // The hidden reference component that keeps `tree`.
    static constexpr std::string_view treeComponent = "index";
    // The index mode of a submodule pointer.
    static constexpr std::string_view submoduleMode = "160000";

    // A tree that holds every kept index entry's object, kept by a hidden reference of the activity.
    std::optional<GitObjectID> tree;
    // In path order.
    std::vector<OperationResetPath> paths;

    std::string encoded() const;
    // Nothing for bytes that are no such record.
    static std::optional<OperationResetRecord> decoded(std::string_view bytes);

    static std::string kindText(WorkingEntry::Kind kind);
    static std::optional<WorkingEntry::Kind> kind(std::string_view text);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const OperationResetRecord&, const OperationResetRecord&) = default;
};

// What stood at one kept untracked or ignored path once the skip or abort had ended. Its working entry
// holds its kind alone ("other" too): Git's status reports every later change of the path but a
// deletion, which the kind shows.
struct OperationResetLeftPath {
    RepositoryPath path;
    OperationResetWorkingEntry working;

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const OperationResetLeftPath&, const OperationResetLeftPath&) = default;
};

// The "operation-reset-left.json" component a skip or abort adds to its artifact after Git has run.
// Git's status says nothing of an untracked or ignored file that is gone, so a file or link the action
// left at such a path and absent now shows that the user deleted it since. An artifact without it, or
// a path it does not list, is judged by Git's status alone.
struct OperationResetLeftRecord {
    static constexpr std::string_view componentFileName = "operation-reset-left.json";

    // In path order.
    std::vector<OperationResetLeftPath> paths;

    // The form in which `entry` is recorded: its kind.
    static OperationResetWorkingEntry standing(const WorkingEntry& entry);

    std::string encoded() const;
    // Nothing for bytes that are no such record.
    static std::optional<OperationResetLeftRecord> decoded(std::string_view bytes);

    static constexpr auto jsonFields();
    using JSONFieldsOutOfLine = void;
    friend bool operator==(const OperationResetLeftRecord&, const OperationResetLeftRecord&) = default;
};

extern template struct JSONForm<OperationResetWorkingEntry>;
extern template struct JSONForm<OperationResetPath>;
extern template struct JSONForm<OperationResetRecord>;
extern template struct JSONForm<OperationResetLeftPath>;
extern template struct JSONForm<OperationResetLeftRecord>;

} // namespace vandrel
