#pragma once

#include "VandrelDomain/Commands/BranchDeletionTargets.hpp"

#include <exception>
#include <optional>
#include <string_view>
#include <vector>

namespace vandrel {

struct GitRequest;

// The strict checks and readers of branch deletion: a request whose names or object IDs are not exact,
// and any worktree listing or upstream mapping that is not exactly of Git's form, is refused as a whole.
struct GitBranchDeletionParser {
    GitBranchDeletionParser() = delete;

    // Says only that a branch-deletion value or Git's answer about it was not of the exact form.
    class Invalid : public std::exception {
    public:
        const char* what() const noexcept override { return "invalid branch-deletion value"; }
    };

    static constexpr std::size_t maximumWorktreeListBytes = 4 * 1024 * 1024;
    static constexpr std::size_t maximumRemoteMappingBytes = 64 * 1024;

    static void validateRequest(const GitRequest& request);
    static void validateRemoteCandidate(const BranchRemoteDeletionCandidate& candidate);

    // The "worktree list --porcelain -z" output: at least one worktree, in listing order.
    static std::vector<BranchDeletionWorktree> parseWorktreeList(std::string_view bytes);
    // The one-record mapping listing of `reference`.
    static BranchDeletionRemoteMapping parseRemoteMapping(std::string_view bytes, std::string_view reference);
    // Nothing for the empty text, the reference for a local branch reference; Invalid otherwise.
    static std::optional<GitReferenceName> parseOptionalBranchReference(std::string_view text);
};

} // namespace vandrel
