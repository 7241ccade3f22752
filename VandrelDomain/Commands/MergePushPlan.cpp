#include "VandrelDomain/Commands/MergePushPlan.hpp"

#include "VandrelDomain/Coding/JSONCoder.hpp"
#include "VandrelDomain/Records/SensitiveDataRedactor.hpp"

namespace vandrel {

// Field tables of the types this file codes.
constexpr auto MergePushPlan::jsonFields() {
    using P = MergePushPlan;
    return std::tuple{jsonField("mergeTarget", &P::mergeTarget), jsonField("pushTarget", &P::pushTarget),
                      jsonField("destination", &P::destination),
                      jsonField("canonicalRepositoryPath", &P::canonicalRepositoryPath),
                      jsonField("configurationToken", &P::configurationToken)};
}

constexpr auto MergedCommitPushTarget::jsonFields() {
    return std::tuple{jsonField("plan", &MergedCommitPushTarget::plan),
                      jsonField("receipt", &MergedCommitPushTarget::receipt)};
}

constexpr auto MergePushResult::Unconfirmed::jsonFields() {
    return std::tuple{jsonField("message", &Unconfirmed::message)};
}

bool MergePushPlan::canPlan(const MergePreview& preview, const PushTarget& pushTarget) {
    return preview.canStart() && pushTarget.localReference == preview.target.destinationReference;
}

bool MergePushPlan::hasSameDestination(const TagPushDestination& resolvedDestination,
                                       std::string_view resolvedConfigurationToken) const {
    return destination == resolvedDestination && configurationToken == resolvedConfigurationToken;
}

bool MergedCommitPushTarget::isConsistent(std::string_view currentCanonicalRepositoryPath) const {
    const MergeTarget& merge = plan.mergeTarget;
    return plan.canonicalRepositoryPath == currentCanonicalRepositoryPath &&
           (receipt.outcome == MergeReceiptOutcome::fastForward ||
            receipt.outcome == MergeReceiptOutcome::merged) &&
           receipt.resultingHEAD.isFullObjectID() &&
           receipt.destinationReference == plan.pushTarget.localReference &&
           receipt.destinationReference == merge.destinationReference &&
           receipt.originalHEAD == merge.expectedHEADObjectID &&
           receipt.incomingCommitObjectID == merge.incomingCommitObjectID;
}

namespace {

// Git's failure text without its "hint:" lines: after a rejected push Git explains in several of them
// how to pull or force from a terminal, advice that is no part of the sentence the user reads.
std::string withoutGitHints(std::string_view gitFailure) {
    std::string kept;
    while (!gitFailure.empty()) {
        const std::size_t end = gitFailure.find('\n');
        const std::string_view line = gitFailure.substr(0, end);
        gitFailure = end == std::string_view::npos ? std::string_view() : gitFailure.substr(end + 1);
        if (line.starts_with("hint:")) {
            continue;
        }
        if (!kept.empty()) {
            kept += '\n';
        }
        kept += line;
    }
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) {
        kept.pop_back();
    }
    return kept;
}

} // namespace

MergePushResult MergePushResult::remoteHoldsCommitDespiteFailure(std::string_view gitFailure) {
    std::string message(failureReportedPrefix);
    message += SensitiveDataRedactor::redact(withoutGitHints(gitFailure));
    return unconfirmed(std::move(message));
}

std::string MergePushResult::commitNotOnRemoteFailure(const std::optional<std::string>& gitFailure) {
    std::string message(commitNotOnRemoteMessage);
    if (gitFailure) {
        message += ' ';
        message += SensitiveDataRedactor::redact(withoutGitHints(*gitFailure));
    }
    return message;
}

template struct JSONForm<MergePushPlan>;
template struct JSONForm<MergedCommitPushTarget>;
template std::size_t JSONForm<MergePushResult>::hash(const MergePushResult&);

} // namespace vandrel
