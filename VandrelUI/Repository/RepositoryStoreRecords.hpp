#pragma once

#include "VandrelDomain/Runtime/PerformanceProbe.hpp"
#include "VandrelDomain/WindowState/WorkingCopyFileListState.hpp"
#include "VandrelDomain/WorkingTree/CommitCheckout.hpp"
#include "VandrelDomain/WorkingTree/WorkingCopyFiles.hpp"
#include "VandrelUI/Diff/DiffReviewValues.hpp"
#include "VandrelUI/Foundation/ReviewPerformanceMeasurement.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace vandrel {

// Where an identity edit is written: only the next commit, the repository's or the global configuration.
enum class CommitIdentityDestination { nextCommit, repository, global };

constexpr auto rawValueTable(CommitIdentityDestination) {
    using enum CommitIdentityDestination;
    return std::array{std::pair{nextCommit, std::string_view("nextCommit")},
                      std::pair{repository, std::string_view("repository")},
                      std::pair{global, std::string_view("global")}};
}

// The choice in the commit checkout sheet. Besides the branch to check out it may be undecided
// (`ChooseBranch`), so confirming does nothing until the user picks.
struct CommitCheckoutSelection {
    struct ChooseBranch {
        friend bool operator==(const ChooseBranch&, const ChooseBranch&) = default;
    };
    struct LocalBranch {
        GitReferenceName reference;
        friend bool operator==(const LocalBranch&, const LocalBranch&) = default;
    };
    struct RemoteBranch {
        RemoteBranchTarget target;
        friend bool operator==(const RemoteBranch&, const RemoteBranch&) = default;
    };
    struct CreateBranch {
        friend bool operator==(const CreateBranch&, const CreateBranch&) = default;
    };
    struct Detached {
        friend bool operator==(const Detached&, const Detached&) = default;
    };

    using Value = std::variant<ChooseBranch, LocalBranch, RemoteBranch, CreateBranch, Detached>;
    Value value = CreateBranch{};

    // The sheet's first choice for a preview: the one other local branch at the commit, else the one
    // remote-tracking branch there, else a new branch; undecided whenever two candidates compete.
    // Never detached.
    static CommitCheckoutSelection defaultFor(const CommitCheckoutPreview& preview);

    friend bool operator==(const CommitCheckoutSelection&, const CommitCheckoutSelection&) = default;
};

// Asks the working-copy outline to reveal a folder once; a new revision asks again.
struct WorkingCopyDirectoryRevealReceipt {
    std::uint64_t revision = 0;
    WorkingCopyDirectoryID directory;
    std::uint64_t selectionRevision = 0;

    friend bool operator==(const WorkingCopyDirectoryRevealReceipt&,
                           const WorkingCopyDirectoryRevealReceipt&) = default;
};

// Folders selected in the working-copy tree instead of files: one folder, or folders with single files.
struct WorkingCopyBrowserContext {
    struct Directory {
        WorkingCopyDirectoryID directory;
        friend bool operator==(const Directory&, const Directory&) = default;
    };
    struct Mixed {
        std::unordered_set<ChangeSelection> files;
        std::unordered_set<WorkingCopyDirectoryID> directories;
        friend bool operator==(const Mixed&, const Mixed&) = default;
    };

    std::variant<Directory, Mixed> value;

    // The folder when exactly one folder is selected.
    const WorkingCopyDirectoryID* directory() const noexcept {
        const auto* single = std::get_if<Directory>(&value);
        return single != nullptr ? &single->directory : nullptr;
    }

    friend bool operator==(const WorkingCopyBrowserContext&, const WorkingCopyBrowserContext&) = default;
};

// What a set of selected changes allows now; with a reason, nothing.
struct WorkingCopyFileActionAvailability {
    std::int64_t selectionCount = 0;
    bool canStage = false;
    bool canUnstage = false;
    bool canDiscard = false;
    bool canMoveToTrash = false;
    std::optional<std::string> disabledReason{};

    friend bool operator==(const WorkingCopyFileActionAvailability&,
                           const WorkingCopyFileActionAvailability&) = default;
};

// The store's selection as the working-copy outline last presented it. A key press hands it back, and
// the store acts only while it still describes its own selection, so a table that lags behind the
// store never stages what the user no longer sees.
struct WorkingCopyNativeSelectionStamp {
    // The identity of the store that made it; never dereferenced.
    const void* owner = nullptr;
    bool isActive = false;
    std::uint64_t generation = 0;
    std::uint64_t selectionRevision = 0;
    std::unordered_set<ChangeSelection> selections{};
    std::optional<ChangeSelection> lead{};
    WorkingCopyAvailability available{};
    std::uint64_t filterRevision = 0;
    // Files, not folders, are selected.
    bool allowsFileActions = false;
    // In the tree, the one selected folder.
    std::optional<WorkingCopyDirectoryID> directory{};

    friend bool operator==(const WorkingCopyNativeSelectionStamp&,
                           const WorkingCopyNativeSelectionStamp&) = default;
};

// Where the selection goes after toggling the staging of the one shown change.
struct SectionStagingNavigation {
    ChangeSelection selection;
    std::uint64_t revision = 0;
    std::vector<ChangeSelection> occurrences;
    std::optional<std::vector<ChangeSelection>> nativeOrder;
};

// Where the selection goes after a file action on several selected changes succeeded.
struct MultiFileNavigation {
    std::unordered_set<ChangeSelection> selections;
    std::uint64_t revision = 0;
    std::vector<ChangeSelection> occurrences;
    std::optional<std::vector<ChangeSelection>> nativeOrder;
    // The side the changes land on; none when the action takes them out of the list.
    std::optional<bool> destinationStaged;
    std::optional<ChangeSelection> lead;
};

// The Working Copy selection kept while the window shows another section, with the line selection of
// the diff it showed.
struct WorkingCopyMemory {
    std::unordered_set<ChangeSelection> selections;
    std::optional<ChangeSelection> lead;
    std::optional<WorkingCopyDiffSelection> diffSelection{};
};

} // namespace vandrel
