#pragma once

#include "VandrelDomain/Backend/GitBackendDescriptor.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelDomain/Requests/GitRequest.hpp"
#include "VandrelDomain/Requests/GitResponse.hpp"
#include "VandrelPlatform/FileURL.hpp"
#include "VandrelPlatform/Task.hpp"
#include "VandrelPlatform/WorkerPool.hpp"

#include <memory>
#include <stop_token>
#include <utility>

namespace vandrel {

// One Git read started beside others of the same operation, so that they run at once. A read dropped
// before its answer was taken (the operation failed on an earlier one) is stopped and awaited, so none
// outlives the operation that started it.
class ConcurrentGitRead {
public:
    ConcurrentGitRead(WorkerPool& pool, std::shared_ptr<GitCommandExecuting> executor, FileURL repositoryURL,
                      GitBackendDescriptor backend, GitRequest request, std::stop_token parent)
        : task_(Task<GitResponse>::run(
              pool,
              [executor = std::move(executor), repositoryURL = std::move(repositoryURL),
               backend = std::move(backend), request = std::move(request)](std::stop_token stop) {
                  return executor->execute(request, repositoryURL, backend, stop);
              },
              std::move(parent))) {}
    ~ConcurrentGitRead() {
        if (!taken_) {
            task_.cancel();
            task_.wait();
        }
    }
    ConcurrentGitRead(const ConcurrentGitRead&) = delete;
    ConcurrentGitRead& operator=(const ConcurrentGitRead&) = delete;

    GitResponse get(std::stop_token caller) {
        taken_ = true;
        return task_.get(std::move(caller));
    }

private:
    Task<GitResponse> task_;
    bool taken_ = false;
};

} // namespace vandrel
