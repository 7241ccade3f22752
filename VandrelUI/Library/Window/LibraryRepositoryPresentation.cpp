#include "VandrelUI/Library/Window/LibraryRepositoryPresentation.hpp"

#include <QDateTime>
#include <type_traits>
#include <variant>

namespace vandrel {

namespace {

namespace Text = LibraryRepositoryText;
using Outcome = RepositoryLibraryAutomaticFetchOutcome;

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string result;
    for (std::string_view part : parts) {
        result += part;
    }
    return result;
}

std::string_view operationKindText(RepositoryOperationKind kind) {
    switch (kind) {
    case RepositoryOperationKind::merge:
        return Text::merge;
    case RepositoryOperationKind::rebase:
        return Text::rebase;
    case RepositoryOperationKind::cherryPick:
        return Text::cherryPick;
    case RepositoryOperationKind::revert:
        return Text::revert;
    case RepositoryOperationKind::bisectUnsupported:
        return Text::gitOperation;
    }
    return Text::gitOperation;
}

std::optional<std::string_view> availabilityText(RepositoryAvailability availability) {
    switch (availability) {
    case RepositoryAvailability::missing:
        return Text::missing;
    case RepositoryAvailability::permissionRequired:
        return Text::permissionRequired;
    case RepositoryAvailability::invalidRepository:
        return Text::invalidRepository;
    case RepositoryAvailability::unavailable:
        return Text::unavailable;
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
    return std::visit(
        [](const auto& outcome) -> std::optional<std::string_view> {
            using Case = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Case, Outcome::Failed>) {
                return outcome.kind == RepositoryOperationFailureKind::network ? Text::offline
                                                                               : Text::fetchFailed;
            } else if constexpr (std::is_same_v<Case, Outcome::AuthenticationRequired>) {
                return Text::signInRequired;
            } else if constexpr (std::is_same_v<Case, Outcome::Unavailable>) {
                return Text::manualFetchNeeded;
            } else {
                return std::nullopt;
            }
        },
        result->outcome.value);
}

std::string operationProgressText(const RepositoryLauncherOperationSummary& operation) {
    if (!operation.step) {
        return {};
    }
    std::string progress = std::to_string(*operation.step);
    if (operation.total) {
        progress += "/" + std::to_string(*operation.total);
    }
    return progress;
}

std::string divergenceText(const RepositoryLauncherSummary& summary) {
    if (summary.upstreamComparison == UpstreamComparisonState::gone) {
        return std::string(Text::gone);
    }
    if (summary.upstreamComparison != UpstreamComparisonState::known) {
        return std::string(Text::syncUnknown);
    }
    if (summary.aheadCount == 0 && summary.behindCount == 0) {
        return std::string(Text::synced);
    }
    std::string text;
    if (summary.aheadCount > 0) {
        text = joined({Text::ahead, std::to_string(summary.aheadCount)});
    }
    if (summary.behindCount > 0) {
        if (!text.empty()) {
            text += ' ';
        }
        text += joined({Text::behind, std::to_string(summary.behindCount)});
    }
    return text;
}

} // namespace

std::string libraryFolderPath(const FileURL& url) {
    std::string path = url.path();
    if (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string libraryConflictText(std::int64_t count) {
    return count == 1 ? std::string(Text::oneConflict)
                      : std::to_string(count) + std::string(Text::conflictsSuffix);
}

std::string libraryHeadText(const RepositoryLauncherHead& head) {
    return std::visit(
        [](const auto& value) -> std::string {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, RepositoryLauncherHead::Named>) {
                return value.name;
            } else if constexpr (std::is_same_v<Case, RepositoryLauncherHead::Detached>) {
                return joined({Text::detachedPrefix, value.objectID.abbreviated()});
            } else {
                return joined({Text::unbornPrefix, value.name});
            }
        },
        head.value);
}

std::string libraryCheckDateText(Date date, const QLocale& locale) {
    const QDateTime moment =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000.0), Qt::LocalTime);
    // The locale's short time form tells whether it counts hours in two halves of the day.
    const QString shortTime = locale.timeFormat(QLocale::ShortFormat);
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
    if (const std::optional<std::string_view> problem = availabilityText(repository.availability)) {
        presentation.working = std::string(*problem);
        presentation.workingRole = VandrelDesign::ColorRole::warning;
        return presentation;
    }
    if (!repository.summary) {
        presentation.branch = std::string(Text::checking);
        presentation.fullBranch = std::string(Text::checkingStatus);
        return presentation;
    }
    const RepositoryLauncherSummary& summary = *repository.summary;
    presentation.branch = libraryHeadText(summary.head);
    presentation.fullBranch = presentation.branch;

    if (summary.operation) {
        const std::string progress = operationProgressText(*summary.operation);
        presentation.working = std::string(operationKindText(summary.operation->kind)) +
                               (progress.empty() ? std::string(Text::paused) : " " + progress);
        if (summary.conflictCount > 0) {
            presentation.divergence = libraryConflictText(summary.conflictCount);
        }
        presentation.workingRole = VandrelDesign::ColorRole::warning;
        return presentation;
    }

    if (summary.conflictCount > 0) {
        presentation.working = libraryConflictText(summary.conflictCount);
        presentation.workingRole = VandrelDesign::ColorRole::error;
    } else if (summary.changedCount == 0) {
        presentation.working = std::string(Text::clean);
    } else if (summary.changedCount == 1) {
        presentation.working = std::string(Text::oneChange);
    } else {
        presentation.working = std::to_string(summary.changedCount) + std::string(Text::changesSuffix);
    }

    if (!summary.upstream) {
        presentation.divergence = std::string(Text::noUpstream);
        return presentation;
    }
    presentation.divergence = divergenceText(summary);

    const std::optional<RepositoryLibraryAutomaticFetchResult> result =
        updates ? updates->result : std::nullopt;
    const std::optional<std::string_view> outcome = outcomeText(result);
    const std::optional<Date> lastSuccess = result ? result->lastSuccessfulAt : std::nullopt;
    bool isFresh = false;
    if (lastSuccess) {
        const double age = now.secondsSince2001 - lastSuccess->secondsSince2001;
        isFresh = age >= 0 && age < freshComparisonSeconds &&
                  summary.observedAt.secondsSince2001 >= lastSuccess->secondsSince2001;
    }
    const bool isInStep = summary.upstreamComparison == UpstreamComparisonState::known &&
                          summary.aheadCount == 0 && summary.behindCount == 0;
    if (isInStep) {
        if (result && std::holds_alternative<Outcome::Unavailable>(result->outcome.value)) {
            presentation.divergence = std::string(Text::manualFetch);
        } else if (result && std::holds_alternative<Outcome::AuthenticationRequired>(result->outcome.value)) {
            presentation.divergence = std::string(Text::signIn);
        } else if (outcome) {
            presentation.divergence = std::string(*outcome);
        } else {
            presentation.divergence = std::string(isFresh ? Text::synced : Text::cached);
        }
    }

    if (updates && updates->isChecking) {
        presentation.networkActivity = std::string(Text::checkingRemote);
    } else if (outcome && !isInStep) {
        presentation.networkActivity = std::string(*outcome);
    }

    std::string help = lastSuccess
                           ? joined({Text::comparedPrefix, *summary.upstream, Text::lastCheckPrefix,
                                     libraryCheckDateText(*lastSuccess, locale), Text::lastCheckSuffix})
                           : joined({Text::neverCheckedPrefix, *summary.upstream, Text::neverCheckedSuffix});
    if (!repository.automaticFetchEnabled) {
        help += joined({" ", Text::automaticFetchOff});
    }
    if (outcome) {
        help += joined({" ", *outcome});
    }
    presentation.divergenceHelp = std::move(help);
    return presentation;
}

} // namespace vandrel
