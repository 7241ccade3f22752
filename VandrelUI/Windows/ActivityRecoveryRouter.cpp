/*
 * Resolves folder paths and passes routes on to the window that shows repository activity. A route
 * goes in through route(), is normalized so that different spellings of one folder compare equal,
 * is stored as pending, and is then emitted. A window that is already open reacts to the signal,
 * while one that opens later collects the stored value with takePendingRoute(). The hash at the
 * end covers what equality compares, so routes can serve as keys.
 */
#include "VandrelUI/Windows/ActivityRecoveryRouter.hpp"

#include "VandrelDomain/Coding/JSONCoding.hpp"
#include "VandrelPlatform/Text.hpp"

#include <QAction>
#include <QKeySequence>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace vandrel {
namespace {

namespace fs = std::filesystem;

// As the kernel does: at most 40 links in one resolution, so a loop ends.
constexpr int maximumSymbolicLinks = 40;

// Empty pieces are skipped, so "/a//b/" gives "a" and "b", and "/" gives nothing. When no slash is
// left, end is the size and the next start lies past it, which ends the loop.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            parts.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// "/a/b" becomes "/a" and "/a" becomes empty. An empty path stays empty, so ".." at the root
// remains at the root.
void dropLastComponent(std::string& path) {
    const std::size_t slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash);
}

std::string lastComponent(std::string_view path) {
    if (path == "/") {
        return "/";
    }
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

} // namespace

std::string standardizedPathResolvingSymbolicLinks(std::string_view path) {
    std::string absolute(path);
    if (!absolute.starts_with('/')) {
        std::error_code error;
        // If the working folder cannot be read, the error leaves it empty and the path is then
        // walked as if from the root.
        absolute = (fs::current_path(error) / absolute).string();
    }
    // Resolved one component at a time, since realpath gives up on a path that does not exist; the
    // components still to walk are kept in reverse so a link's target can be pushed in front of them.
    std::vector<std::string> pending = components(fs::path(absolute).lexically_normal().string());
    std::reverse(pending.begin(), pending.end());
    std::string resolved; // empty stands for the root
    bool mayExist = true;
    int links = 0;
    while (!pending.empty()) {
        std::string component = std::move(pending.back());
        pending.pop_back();
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            dropLastComponent(resolved);
            continue;
        }
        std::string candidate = resolved + "/" + component;
        struct stat status {};
        // lstat looks at the link itself, not at what it points to. After the first component that
        // cannot be read, the rest is appended without asking the file system again.
        if (mayExist && ::lstat(candidate.c_str(), &status) != 0) {
            mayExist = false;
        }
        // Past the limit a link is kept as an ordinary component: "/a" pointing to itself is
        // followed 40 times and then returned as "/a".
        if (mayExist && S_ISLNK(status.st_mode) && links < maximumSymbolicLinks) {
            std::error_code error;
            const fs::path target = fs::read_symlink(candidate, error);
            if (!error) {
                ++links;
                const std::string targetText = target.string();
                // An absolute target starts again from the root. A relative one continues from the
                // link's folder, because the link's name is not in resolved yet: "/a/l" pointing
                // to "../b" goes from "/a" to the root and ends as "/b".
                if (targetText.starts_with('/')) {
                    resolved.clear();
                }
                auto targetComponents = components(targetText);
                pending.insert(pending.end(), targetComponents.rbegin(), targetComponents.rend());
                continue;
            }
        }
        resolved = std::move(candidate);
    }
    return resolved.empty() ? "/" : resolved;
}

ActivityRecoveryRoute ActivityRecoveryRoute::normalized() const {
    const auto* repository = std::get_if<Repository>(&value);
    if (repository == nullptr) {
        return *this;
    }
    std::string path = standardizedPathResolvingSymbolicLinks(repository->canonicalPath);
    std::string name(trimWhitespaceAndNewlines(repository->displayName));
    // For the root the fallback name is "/", so the name is not empty there either.
    if (name.empty()) {
        name = lastComponent(path);
    }
    return ActivityRecoveryRoute::repository(std::move(path), std::move(name));
}

ActivityRecoveryRouter& ActivityRecoveryRouter::shared() {
    static ActivityRecoveryRouter router;
    return router;
}

void ActivityRecoveryRouter::route(const ActivityRecoveryRoute& route) {
    // A local copy is emitted because a receiver may call takePendingRoute() inside the signal,
    // which clears the stored route. Storing comes first so that such a receiver finds it.
    const ActivityRecoveryRoute normalized = route.normalized();
    pendingRoute_ = normalized;
    emit showActivityRoute(normalized);
}

std::optional<ActivityRecoveryRoute> ActivityRecoveryRouter::takePendingRoute() {
    return std::exchange(pendingRoute_, std::nullopt);
}

QList<QAction*> ActivityRecoverySearchCommands::make(QObject* parent, ActivityRecoveryRouter& router) {
    auto* search =
        new QAction(QString::fromUtf8(searchActivityTitle.data(), searchActivityTitle.size()), parent);
    search->setObjectName(QStringLiteral("vandrel.activity.searchActivity"));
    search->setShortcut(QKeySequence::Find);
    QObject::connect(search, &QAction::triggered, &router, &ActivityRecoveryRouter::requestSearchFocus);
    auto* divider = new QAction(parent);
    divider->setSeparator(true);
    return {search, divider};
}

} // namespace vandrel

std::size_t std::hash<vandrel::ActivityRecoveryRoute>::operator()(
    const vandrel::ActivityRecoveryRoute& route) const noexcept {
    std::size_t seed = std::hash<std::size_t>{}(route.value.index());
    // The index alone tells the two routes without data apart; a repository adds both strings,
    // since equality compares both.
    if (const auto* repository = std::get_if<vandrel::ActivityRecoveryRoute::Repository>(&route.value)) {
        vandrel::hashCombine(seed, std::hash<std::string>{}(repository->canonicalPath));
        vandrel::hashCombine(seed, std::hash<std::string>{}(repository->displayName));
    }
    return seed;
}

#include "moc_ActivityRecoveryRouter.cpp"
