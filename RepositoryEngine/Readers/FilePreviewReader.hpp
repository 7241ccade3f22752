#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/Diff/FilePreview.hpp"
#include "VandrelPlatform/FileURL.hpp"

#include <memory>
#include <optional>
#include <stop_token>

namespace vandrel {

class GitCommandExecuting;

// Reads the two versions of one file that a review shows side by side, from commits, the index or the
// working copy, and checks that nothing it depends on changed while it read. Read-only and stateless:
// one reader may serve any number of reads at once.
class FilePreviewReader {
public:
    FilePreviewReader(FileURL repositoryURL, GitBackendDescriptor backend,
                      std::shared_ptr<GitCommandExecuting> executor);

    // The preview of the request's file, and when `diff` is given, the Raw comparison document made
    // with its context and whitespace policy (an empty document otherwise). Throws FileReadError with
    // a sentence for the user, CancellationError, or the executor's and the working-copy read's errors.
    FileReviewSnapshot read(const FilePreviewRequest& request, const std::optional<DiffRequest>& diff,
                            std::stop_token stop) const;

    const FileURL repositoryURL;
    const GitBackendDescriptor backend;

private:
    std::shared_ptr<GitCommandExecuting> executor_;
};

} // namespace vandrel
