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

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a line is one of Git's progress reports: "Counting objects: 100% (9/9), done.",
// "Enumerating objects: 9, done.", the pack's "Total 9 (delta 1), …" and "Delta compression using up
// to 15 threads", each also as the remote's "remote: " line.
bool isProgressLine(std::string_view line) {
    if (line.starts_with("remote: ")) {
        line.remove_prefix(8);
    }
    if (line.starts_with("Delta compression using up to ") ||
        (line.starts_with("Total ") && line.find(" (delta ") != std::string_view::npos)) {
        return true;
    }
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0 || line[0] < 'A' || line[0] > 'Z') {
        return false;
    }
    for (const char c : line.substr(0, colon)) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ')) {
            return false;
        }
    }
    std::string_view count = line.substr(colon + 2);
    while (count.starts_with(' ')) {
        count.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < count.size() && isDigit(count[digits])) {
        ++digits;
    }
    const std::string_view after = count.substr(digits);
    return digits > 0 && (after.starts_with("% (") || after == ", done.");
}

// Git's failure text as the user should read it: without its "hint:" lines (after a rejected push Git
// explains in several of them how to pull or force from a terminal) and without its progress meter.
// A meter redraws its line after a carriage return, so of a line only what was written last is kept,
// and a finished meter's line goes too; Git's error and the remote's own lines stay.
std::string withoutGitHints(std::string_view gitFailure) {
    std::string kept;
    while (!gitFailure.empty()) {
        const std::size_t end = gitFailure.find('\n');
        std::string_view line = gitFailure.substr(0, end);
        gitFailure = end == std::string_view::npos ? std::string_view() : gitFailure.substr(end + 1);
        while (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (const std::size_t redrawn = line.rfind('\r'); redrawn != std::string_view::npos) {
            line.remove_prefix(redrawn + 1);
        }
        // The remote pads its lines with blanks to clear what a meter left on the terminal.
        while (line.ends_with(' ')) {
            line.remove_suffix(1);
        }
        if (line.starts_with("hint:") || isProgressLine(line)) {
            continue;
        }
        if (!kept.empty()) {
            kept += '\n';
        }
        kept += line;
    }
    while (!kept.empty() && kept.back() == '\n') {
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
