#pragma once

#include <QList>
#include <QObject>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

class QAction;

namespace vandrel {

// What the Activity & Recovery window is asked to show.
struct ActivityRecoveryRoute {
    // Open or raise the window and keep the scope it has.
    struct PreserveCurrentScope {
        friend bool operator==(const PreserveCurrentScope&, const PreserveCurrentScope&) = default;
    };
    // The activity of every repository.
    struct AllRepositories {
        friend bool operator==(const AllRepositories&, const AllRepositories&) = default;
    };
    // One repository's activity: its root folder, and the name the window shows for it.
    struct Repository {
        std::string canonicalPath;
        std::string displayName;
        friend bool operator==(const Repository&, const Repository&) = default;
    };

    using Value = std::variant<PreserveCurrentScope, AllRepositories, Repository>;
    Value value;

    static ActivityRecoveryRoute preserveCurrentScope() { return {PreserveCurrentScope{}}; }
    static ActivityRecoveryRoute allRepositories() { return {AllRepositories{}}; }
    static ActivityRecoveryRoute repository(std::string canonicalPath, std::string displayName) {
        return {Repository{std::move(canonicalPath), std::move(displayName)}};
    }

    // A repository route with its path standardized and its symbolic links resolved (also where the
    // path does not exist, or only partly), and its display name trimmed, or the path's last component
    // when nothing is left of it. The other routes are returned as they are.
    ActivityRecoveryRoute normalized() const;

    friend bool operator==(const ActivityRecoveryRoute&, const ActivityRecoveryRoute&) = default;
};

// The path standardized ("." and ".." removed, no trailing "/") with every symbolic link in it
// resolved, as far as the path exists: the part that does not exist yet is appended as written. A
// relative path is taken from the working folder.
std::string standardizedPathResolvingSymbolicLinks(std::string_view path);

// Carries a route to the single Activity & Recovery window whether it is open or opens later: the
// latest route is kept until the window takes it, and is also announced at once to an open window.
// Main thread only.
class ActivityRecoveryRouter final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view windowIdentifier = "activity-recovery";

    ActivityRecoveryRouter() = default;

    // The application's router.
    static ActivityRecoveryRouter& shared();

    // Normalizes the route, keeps it as the pending route (replacing any earlier one) and announces it.
    void route(const ActivityRecoveryRoute& route);
    // The pending route, which is then cleared.
    std::optional<ActivityRecoveryRoute> takePendingRoute();
    const std::optional<ActivityRecoveryRoute>& pendingRoute() const noexcept { return pendingRoute_; }

    // Asks an open Activity & Recovery window to focus its search field.
    void requestSearchFocus() { emit focusActivitySearch(); }

signals:
    // Carries the normalized route, which is at that moment also the pending one.
    void showActivityRoute(const vandrel::ActivityRecoveryRoute& route);
    void focusActivitySearch();

private:
    std::optional<ActivityRecoveryRoute> pendingRoute_;
};

// The Activity & Recovery window's menu command: "Search Activity…" (Ctrl+F), always enabled, asking
// the router for the search field's focus; followed by a separator.
struct ActivityRecoverySearchCommands {
    static constexpr std::string_view searchActivityTitle = "Search Activity\u2026";

    static QList<QAction*> make(QObject* parent, ActivityRecoveryRouter& router);
};

} // namespace vandrel

template <>
struct std::hash<vandrel::ActivityRecoveryRoute> {
    std::size_t operator()(const vandrel::ActivityRecoveryRoute& route) const noexcept;
};
