#pragma once

#include "RepositoryEngine/Coordination/OperationJournaling.hpp"
#include "TestSupport/TemporaryRepository.hpp"
#include "VandrelDomain/Requests/GitExecution.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the tag creation and tag move tests share.
namespace vandrel::tag_testing {

// The failure `call` throws, or nothing when it returns.
std::optional<GitCommandFailure> failureOf(const std::function<void()>& call);
// The sentence of a workflow refusal: a GitCommandFailure of the references request without an exit
// status. Anything else fails the test.
std::string refusalMessage(const std::function<void()>& call);

// Every activity record of the journal, newest first.
std::vector<RepositoryActivityRecord> activityRecords(OperationJournaling& journal);

// Signs tags with a new SSH key without a passphrase, so no prompt or agent is involved.
void useSSHSigning(const testing::TemporaryRepository& repository);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace vandrel::tag_testing
