#include "RepositoryEngine/Session/GitFailureClassification.hpp"

#include "VandrelDomain/Requests/GitExecution.hpp"
#include "VandrelPlatform/TextCase.hpp"

#include <array>
#include <string>
#include <utility>

namespace vandrel {
namespace {

using enum RepositoryOperationFailureKind;

// Tested in this order; the first phrase found decides. The phrases are lower-case ASCII and are looked
// for in the lower-cased text.
constexpr std::array failurePhrases{
    std::pair{std::string_view("authentication"), authenticationRequired},
    std::pair{std::string_view("could not read username"), authenticationRequired},
    // Counts whatever was denied, a local file included: retrying would not help either way.
    std::pair{std::string_view("permission denied"), authenticationRequired},
    std::pair{std::string_view("publickey"), authenticationRequired},
    std::pair{std::string_view("terminal prompts disabled"), authenticationRequired},
    std::pair{std::string_view("could not resolve host"), network},
    std::pair{std::string_view("network"), network},
    std::pair{std::string_view("connection"), network},
    std::pair{std::string_view("timed out"), network},
    std::pair{std::string_view("rejected"), rejected},
    std::pair{std::string_view("non-fast-forward"), rejected},
};

} // namespace

RepositoryOperationFailureKind classifyGitFailureMessage(std::string_view message) {
    const std::string lowered = lowercasedText(message);
    for (const auto& [phrase, kind] : failurePhrases) {
        if (lowered.find(phrase) != std::string::npos) {
            return kind;
        }
    }
    return unknown;
}

std::string describeGitFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GitCommandFailure& failure) {
        return failure.message;
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return std::string(gitCommandFailedMessage);
    }
}

} // namespace vandrel
