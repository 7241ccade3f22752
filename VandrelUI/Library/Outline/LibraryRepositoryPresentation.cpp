/*
 * Turns a repository's library record and its latest automatic fetch state into the texts and
 * colour role for its row. The work stops at the first condition that settles the row: an unusable
 * folder, no summary yet, a Git operation under way, or no upstream. Otherwise it describes the
 * working tree, then the comparison with the upstream, and lets the fetch result qualify that
 * comparison before it composes the help text.
 */
#include "VandrelUI/Library/Outline/LibraryRepositoryPresentation.hpp"

#include <QDateTime>
#include <QLocale>
#include <variant>

namespace vandrel {

namespace {

namespace Text = LibraryRepositoryPresentationText;
using Role = VandrelDesign::ColorRole;

std::string conflictText(std::int64_t count) {
    return count == 1 ? std::string("1 conflict") : std::to_string(count) + " conflicts";
}

std::string headText(const RepositoryLauncherHead& head) {
    return std::visit(
        [](const auto& value) -> std::string {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, RepositoryLauncherHead::Named>) {
                return value.name;
            } else if constexpr (std::is_same_v<Case, RepositoryLauncherHead::Detached>) {
                // Keeps the first 8 characters of the object id; substr would return a shorter one
                // whole.
                return "Detached " + std::string(value.objectID.text().view().substr(0, 8));
            } else {
                // Takes every remaining head case, so a case added to the variant compiles here
                // only if it has a name.
                return "Unborn " + value.name;
            }
        },
        head.value);
}

std::string_view operationKindText(RepositoryOperationKind kind) {
    switch (kind) {
    case RepositoryOperationKind::merge:
        return "Merge";
    case RepositoryOperationKind::rebase:
        return "Rebase";
    case RepositoryOperationKind::cherryPick:
        return "Cherry-pick";
    case RepositoryOperationKind::revert:
        return "Revert";
    case RepositoryOperationKind::bisectUnsupported:
        // Shares the general wording below with any value outside the enumerators.
        break;
    }
    return "Git operation";
}

// Words for a fetch that failed, needs a sign-in or could not run. Any other outcome gives none,
// and the caller then chooses its own text.
std::optional<std::string_view> outcomeText(const RepositoryLibraryAutomaticFetchOutcome& outcome) {
    using O = RepositoryLibraryAutomaticFetchOutcome;
    if (const auto* failed = std::get_if<O::Failed>(&outcome.value)) {
        return failed->kind == RepositoryOperationFailureKind::network ? Text::offline : Text::fetchFailed;
    }
    if (std::holds_alternative<O::AuthenticationRequired>(outcome.value)) {
        return Text::signInRequired;
    }
    if (std::holds_alternative<O::Unavailable>(outcome.value)) {
        return Text::manualFetchNeeded;
    }
    return std::nullopt;
}

std::string helpDate(Date date) {
    // Qt counts in milliseconds, hence the factor of 1000, and shows the time in the local zone.
    // In an English locale the result reads like "Mar 5, 2:07:09 PM".
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000));
    return QLocale().toString(time, QStringLiteral("MMM d, h:mm:ss AP")).toStdString();
}

} // namespace

LibraryRepositoryPresentation
LibraryRepositoryPresentation::make(const RepositoryLibrarySnapshot::Repository& repository,
                                    const std::optional<LibraryAutomaticUpdateState>& remoteUpdate,
                                    Date now) {
    LibraryRepositoryPresentation result;
    // Fills the shared result and returns a copy, leaving the other fields at their defaults, so
    // the row shows only the problem.
    const auto problem = [&](std::string_view text) {
        result.working = std::string(text);
        result.workingRole = Role::warning;
        return result;
    };
    switch (repository.availability) {
    case RepositoryAvailability::missing:
        return problem(Text::missing);
    case RepositoryAvailability::permissionRequired:
        return problem(Text::permissionRequired);
    case RepositoryAvailability::invalidRepository:
        return problem(Text::invalidRepository);
    case RepositoryAvailability::unavailable:
        return problem(Text::unavailable);
    case RepositoryAvailability::unknown:
    // An unknown availability is handled like an available one: the row shows the summary it has,
    // or the checking texts without one.
    case RepositoryAvailability::available:
        break;
    }
    if (!repository.summary) {
        result.branch = std::string(Text::checking);
        result.fullBranch = std::string(Text::checkingStatus);
        return result;
    }
    const RepositoryLauncherSummary& summary = *repository.summary;
    result.branch = headText(summary.head);
    result.fullBranch = result.branch;

    if (summary.operation) {
        const auto& operation = *summary.operation;
        std::string progress;
        // A rebase at step 2 of 5 reads "Rebase 2/5", without a total "Rebase 2", and without a
        // step "Rebase paused". A total without a step is ignored.
        if (operation.step) {
            progress = std::to_string(*operation.step);
            if (operation.total) {
                progress += "/" + std::to_string(*operation.total);
            }
        }
        result.working = std::string(operationKindText(operation.kind)) +
                         (progress.empty() ? std::string(" paused") : " " + progress);
        // The working text is taken by the operation, so conflicts go where the upstream
        // comparison would stand; the return below skips that comparison.
        if (summary.conflictCount > 0) {
            result.divergence = conflictText(summary.conflictCount);
        }
        result.workingRole = Role::warning;
        return result;
    }

    // Conflicts win over changes: 2 conflicts among 5 changed files read "2 conflicts".
    if (summary.conflictCount > 0) {
        result.working = conflictText(summary.conflictCount);
        result.workingRole = Role::error;
    } else if (summary.changedCount == 0) {
        result.working = std::string(Text::clean);
    } else if (summary.changedCount == 1) {
        result.working = "1 change";
    } else {
        result.working = std::to_string(summary.changedCount) + " changes";
    }

    // The help text further down dereferences the upstream, so a summary without one must leave
    // here.
    if (!summary.upstream) {
        result.divergence = std::string(Text::noUpstream);
        return result;
    }
    const bool known = summary.upstreamComparison == UpstreamComparisonState::known;
    // Zero counts mean in step only when the comparison is known; with a gone or unknown upstream
    // they say nothing.
    const bool inStep = known && summary.aheadCount == 0 && summary.behindCount == 0;
    if (summary.upstreamComparison == UpstreamComparisonState::gone) {
        result.divergence = std::string(Text::gone);
    } else if (!known) {
        result.divergence = std::string(Text::syncUnknown);
    } else if (inStep) {
        result.divergence = std::string(Text::synced);
    } else {
        std::string parts;
        // 3 ahead and 2 behind give "↑3 ↓2"; with nothing ahead the text is "↓2", without a
        // leading space.
        if (summary.aheadCount > 0) {
            parts = "\u2191" + std::to_string(summary.aheadCount);
        }
        if (summary.behindCount > 0) {
            parts += (parts.empty() ? "" : " ") + std::string("\u2193") + std::to_string(summary.behindCount);
        }
        result.divergence = parts;
    }

    // Points into the caller's optional, so it is good only during this call. Null when there is
    // no update state or no result yet.
    const RepositoryLibraryAutomaticFetchResult* fetch =
        remoteUpdate && remoteUpdate->result ? &*remoteUpdate->result : nullptr;
    const std::optional<std::string_view> outcome = fetch ? outcomeText(fetch->outcome) : std::nullopt;
    if (inStep) {
        using O = RepositoryLibraryAutomaticFetchOutcome;
        // Fresh means a success less than 300 seconds ago, not in the future, and a summary
        // observed no earlier than it. For a success at 1000, a now of 1299 is fresh, while 1300
        // and 999 are not.
        const bool fresh = fetch && fetch->lastSuccessfulAt &&
                           now.secondsSince2001 - fetch->lastSuccessfulAt->secondsSince2001 >= 0 &&
                           now.secondsSince2001 - fetch->lastSuccessfulAt->secondsSince2001 < 300 &&
                           !(summary.observedAt < *fetch->lastSuccessfulAt);
        // Replaces the text set above, so an in-step row reads as synced only after a fresh check.
        // The first two outcomes have texts of their own here; a failed fetch uses the wording
        // from outcomeText.
        if (fetch && std::holds_alternative<O::Unavailable>(fetch->outcome.value)) {
            result.divergence = std::string(Text::manualFetch);
        } else if (fetch && std::holds_alternative<O::AuthenticationRequired>(fetch->outcome.value)) {
            result.divergence = std::string(Text::signIn);
        } else if (outcome) {
            result.divergence = std::string(*outcome);
        } else {
            result.divergence = std::string(fresh ? Text::synced : Text::cached);
        }
    }
    // A running check hides the last outcome. An in-step row already shows that outcome as its
    // divergence, so it is not repeated here.
    if (remoteUpdate && remoteUpdate->isChecking) {
        result.networkActivity = std::string(Text::checkingRemote);
    } else if (outcome && !inStep) {
        result.networkActivity = std::string(*outcome);
    }
    std::string help;
    // Depends on the time of the last success and not on the latest outcome, so a failed fetch
    // whose result still carries an earlier success names that time.
    if (!fetch || !fetch->lastSuccessfulAt) {
        help = "Last known comparison with the local copy of " + *summary.upstream +
               ". The remote has not been checked in this session.";
    } else {
        help = "Compared with the local copy of " + *summary.upstream +
               ". Last successful remote check: " + helpDate(*fetch->lastSuccessfulAt) + ".";
    }
    if (!repository.automaticFetchEnabled) {
        help += " " + std::string(Text::automaticFetchOff);
    }
    // Added for in-step rows and during a running check too, so the help names the outcome even
    // where the row does not.
    if (outcome) {
        help += " " + std::string(*outcome);
    }
    result.divergenceHelp = help;
    return result;
}

} // namespace vandrel
