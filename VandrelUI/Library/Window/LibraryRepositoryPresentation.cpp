/*
 * Turns one repository record, the automatic-update state and the caller's clock into the short
 * texts the library shows. LibraryRepositoryPresentation::make settles the record in stages and
 * returns at the first that decides it: an availability problem, a summary not read yet, an
 * operation under way, a missing upstream. Only a record that passes them all gets its comparison
 * weighed against the last automatic check. The helpers map enums, variants and counts to phrases
 * and keep nothing between calls.
 */
#include "VandrelUI/Library/Window/LibraryRepositoryPresentation.hpp"

#include "VandrelUI/Foundation/PlainTextDisplay.hpp"

#include <QDateTime>
#include <type_traits>
#include <variant>

namespace vandrel {

namespace {

namespace PresentationText = LibraryRepositoryText;
using Outcome = RepositoryLibraryAutomaticFetchOutcome;

// The views need to live only until the call returns, so a caller may pass the temporary of
// std::to_string directly: it lasts to the end of the full expression.
std::string joined(std::initializer_list<std::string_view> parts) {
    std::string result;
    for (std::string_view part : parts) {
        result += part;
    }
    return result;
}

// The switch has no default, and the return after it catches a value outside the enumerators. An
// unsupported bisect gets the same general wording.
std::string_view operationKindText(RepositoryOperationKind kind) {
    switch (kind) {
    case RepositoryOperationKind::merge:
        return PresentationText::merge;
    case RepositoryOperationKind::rebase:
        return PresentationText::rebase;
    case RepositoryOperationKind::cherryPick:
        return PresentationText::cherryPick;
    case RepositoryOperationKind::revert:
        return PresentationText::revert;
    case RepositoryOperationKind::bisectUnsupported:
        return PresentationText::gitOperation;
    }
    return PresentationText::gitOperation;
}

// An empty result lets make go on to the summary. Unknown counts as no problem, so a record whose
// availability is not settled still shows the summary it has.
std::optional<std::string_view> availabilityText(RepositoryAvailability availability) {
    switch (availability) {
    case RepositoryAvailability::missing:
        return PresentationText::missing;
    case RepositoryAvailability::permissionRequired:
        return PresentationText::permissionRequired;
    case RepositoryAvailability::invalidRepository:
        return PresentationText::invalidRepository;
    case RepositoryAvailability::unavailable:
        return PresentationText::unavailable;
    case RepositoryAvailability::unknown:
    case RepositoryAvailability::available:
        return std::nullopt;
    }
    return std::nullopt;
}

// What the last automatic check says in words, when it has anything to say.
std::optional<std::string_view>
outcomeText(const std::optional<RepositoryLibraryAutomaticFetchResult>& result) {
    if (!result) {
        return std::nullopt;
    }
    // The branch is picked at compile time for each alternative. One added to the variant later
    // would land in the last branch and say nothing, without a compile error.
    return std::visit(
        [](const auto& outcome) -> std::optional<std::string_view> {
            using Case = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Case, Outcome::Failed>) {
                return outcome.kind == RepositoryOperationFailureKind::network
                           ? PresentationText::offline
                           : PresentationText::fetchFailed;
            } else if constexpr (std::is_same_v<Case, Outcome::AuthenticationRequired>) {
                return PresentationText::signInRequired;
            } else if constexpr (std::is_same_v<Case, Outcome::Unavailable>) {
                return PresentationText::manualFetchNeeded;
            } else {
                return std::nullopt;
            }
        },
        result->outcome.value);
}

std::string operationProgressText(const RepositoryLauncherOperationSummary& operation) {
    // Step 2 of 5 gives "2/5", and step 2 without a total gives "2". Without a step the total is
    // ignored and the text is empty, which make shows as paused.
    if (!operation.step) {
        return {};
    }
    std::string progress = std::to_string(*operation.step);
    if (operation.total) {
        progress.append("/").append(std::to_string(*operation.total));
    }
    return progress;
}

std::string divergenceText(const RepositoryLauncherSummary& summary) {
    // The state is tested before the counts, because zero counts mean "Synced" only when the
    // comparison is known.
    if (summary.upstreamComparison == UpstreamComparisonState::gone) {
        return std::string(PresentationText::gone);
    }
    if (summary.upstreamComparison != UpstreamComparisonState::known) {
        return std::string(PresentationText::syncUnknown);
    }
    if (summary.aheadCount == 0 && summary.behindCount == 0) {
        return std::string(PresentationText::synced);
    }
    // With 2 ahead and 1 behind this gives the up arrow with 2, a space, then the down arrow with
    // 1. A side at zero is left out, and the space comes only when both are there.
    std::string text;
    if (summary.aheadCount > 0) {
        text = joined({PresentationText::ahead, std::to_string(summary.aheadCount)});
    }
    if (summary.behindCount > 0) {
        if (!text.empty()) {
            text += ' ';
        }
        text += joined({PresentationText::behind, std::to_string(summary.behindCount)});
    }
    return text;
}

} // namespace

std::string libraryFolderPath(const FileURL& url) {
    std::string path = url.path();
    // The size test comes first, so an empty path never reaches back() and the root keeps its
    // slash. At most one slash is taken off.
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string libraryConflictText(std::int64_t count) {
    return count == 1 ? std::string(PresentationText::oneConflict)
                      : std::to_string(count) + std::string(PresentationText::conflictsSuffix);
}

// A name that stands alone goes through visibleNameText, one joined to other words through
// isolatedNameText.
std::string libraryHeadText(const RepositoryLauncherHead& head) {
    return std::visit(
        [](const auto& value) -> std::string {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, RepositoryLauncherHead::Named>) {
                return visibleNameText(value.name);
            } else if constexpr (std::is_same_v<Case, RepositoryLauncherHead::Detached>) {
                return joined({PresentationText::detachedPrefix, value.objectID.abbreviated()});
            } else {
                return joined({PresentationText::unbornPrefix, isolatedNameText(value.name)});
            }
        },
        head.value);
}

std::string libraryCheckDateText(Date date, const QLocale& locale) {
    const QDateTime moment =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000.0), Qt::LocalTime);
    // The locale's short time form tells whether it counts hours in two halves of the day.
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
    // The locale's pattern is searched, not a written time: "h:mm AP" holds an A and picks the
    // twelve-hour form, "HH:mm" holds none and picks the other. Both forms write the seconds,
    // which the short pattern may lack.
    const bool usesDayPeriod = shortTime.contains(QLatin1Char('A')) || shortTime.contains(QLatin1Char('a'));
    const QString format =
        usesDayPeriod ? QStringLiteral("MMM d, h:mm:ss AP") : QStringLiteral("d MMM, HH:mm:ss");
    return locale.toString(moment, format).toStdString();
}

LibraryRepositoryPresentation
LibraryRepositoryPresentation::make(const RepositoryLibrarySnapshot::Repository& repository,
                                    const std::optional<LibraryAutomaticUpdateState>& updates, Date now,
                                    const QLocale& locale) {
    LibraryRepositoryPresentation presentation;
    // A problem outranks any stored summary: branch and divergence stay empty, so figures from an
    // earlier reading are not shown beside it.
    if (const std::optional<std::string_view> problem = availabilityText(repository.availability)) {
        presentation.working = std::string(*problem);
        presentation.workingRole = VandrelDesign::ColorRole::warning;
        return presentation;
    }
    if (!repository.summary) {
        presentation.branch = std::string(PresentationText::checking);
        presentation.fullBranch = std::string(PresentationText::checkingStatus);
        return presentation;
    }
    const RepositoryLauncherSummary& summary = *repository.summary;
    presentation.branch = libraryHeadText(summary.head);
    presentation.fullBranch = presentation.branch;

    // An operation takes the working text, as in "Rebase 2/5" or "Merge paused", so conflicts move
    // to the divergence text. The comparison with the upstream is not shown meanwhile.
    if (summary.operation) {
        const std::string progress = operationProgressText(*summary.operation);
        presentation.working = std::string(operationKindText(summary.operation->kind));
        if (progress.empty()) {
            presentation.working += PresentationText::paused;
        } else {
            presentation.working.append(" ").append(progress);
        }
        if (summary.conflictCount > 0) {
            presentation.divergence = libraryConflictText(summary.conflictCount);
        }
        presentation.workingRole = VandrelDesign::ColorRole::warning;
        return presentation;
    }

    // Conflicts outrank changes: 2 conflicts among 5 changed files read "2 conflicts", and the 5
    // is not shown.
    if (summary.conflictCount > 0) {
        presentation.working = libraryConflictText(summary.conflictCount);
        presentation.workingRole = VandrelDesign::ColorRole::error;
    } else if (summary.changedCount == 0) {
        presentation.working = std::string(PresentationText::clean);
    } else if (summary.changedCount == 1) {
        presentation.working = std::string(PresentationText::oneChange);
    } else {
        presentation.working =
            std::to_string(summary.changedCount) + std::string(PresentationText::changesSuffix);
    }

    // Without an upstream there is nothing to compare, so help and network activity stay unset
    // even while a check runs. The code below relies on this return when it dereferences the
    // upstream.
    if (!summary.upstream) {
        presentation.divergence = std::string(PresentationText::noUpstream);
        return presentation;
    }
    presentation.divergence = divergenceText(summary);

    const std::optional<RepositoryLibraryAutomaticFetchResult> result =
        updates ? updates->result : std::nullopt;
    const std::optional<std::string_view> outcome = outcomeText(result);
    // This points into the local copy in result, which must therefore stay unchanged until the
    // help text is built.
    const Date* lastSuccess = result && result->lastSuccessfulAt ? &*result->lastSuccessfulAt : nullptr;
    bool isFresh = false;
    if (lastSuccess) {
        const double age = now.secondsSince2001 - lastSuccess->secondsSince2001;
        // Take a success at second 1000. A summary observed at 1010 is fresh at 1200, but no
        // longer at 1300, where the age reaches the limit. One observed at 990 was read before
        // that fetch and is never fresh. A negative age, as after the clock is set back, is not
        // fresh either.
        isFresh = age >= 0 && age < freshComparisonSeconds &&
                  summary.observedAt.secondsSince2001 >= lastSuccess->secondsSince2001;
    }
    const bool isInStep = summary.upstreamComparison == UpstreamComparisonState::known &&
                          summary.aheadCount == 0 && summary.behindCount == 0;
    // Zero counts say only that the local copy of the upstream matches, so the last check decides
    // the wording: its problem if it had one, otherwise "Synced" when fresh and "Cached" when not.
    // Counts that differ from zero stay in place.
    if (isInStep) {
        if (result && std::holds_alternative<Outcome::Unavailable>(result->outcome.value)) {
            presentation.divergence = std::string(PresentationText::manualFetch);
        } else if (result && std::holds_alternative<Outcome::AuthenticationRequired>(result->outcome.value)) {
            presentation.divergence = std::string(PresentationText::signIn);
        } else if (outcome) {
            presentation.divergence = std::string(*outcome);
        } else {
            presentation.divergence =
                std::string(isFresh ? PresentationText::synced : PresentationText::cached);
        }
    }

    // A running check hides the last outcome here. When the counts are in step the outcome already
    // stands in the divergence text, so it is not repeated.
    if (updates && updates->isChecking) {
        presentation.networkActivity = std::string(PresentationText::checkingRemote);
    } else if (outcome && !isInStep) {
        presentation.networkActivity = std::string(*outcome);
    }

    std::string help =
        lastSuccess ? joined({PresentationText::comparedPrefix, isolatedNameText(*summary.upstream),
                              PresentationText::lastCheckPrefix, libraryCheckDateText(*lastSuccess, locale),
                              PresentationText::lastCheckSuffix})
                    : joined({PresentationText::neverCheckedPrefix, isolatedNameText(*summary.upstream),
                              PresentationText::neverCheckedSuffix});
    if (!repository.automaticFetchEnabled) {
        help += joined({" ", PresentationText::automaticFetchOff});
    }
    // The help takes the longer wording, "Sign in required", even where the divergence text was
    // cut to "Sign in".
    if (outcome) {
        help += joined({" ", *outcome});
    }
    presentation.divergenceHelp = std::move(help);
    return presentation;
}

} // namespace vandrel
