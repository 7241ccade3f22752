#pragma once

#include <QAction>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string_view>

namespace vandrel {

// An invisible child of a repository window's content that keeps the key toolbar actions (fetch, pull,
// push, merge, progress) at high priority and the activity action at low priority, so that a narrow
// window keeps the former. A burst of layout passes applies the priorities once, on the next turn.
class RepositoryToolbarPriority final : public QWidget {
    Q_OBJECT
public:
    explicit RepositoryToolbarPriority(QWidget* parent);

    // The priority of the action with this object name, or none for actions that keep their own.
    static std::optional<QAction::Priority> priorityFor(std::string_view actionName);

    // Applies the priorities to every toolbar of the window after the current event-loop turn; a new
    // request replaces the pending one.
    void schedulePriorityUpdate();

protected:
    bool event(QEvent* event) override;

private:
    void applyPriorities() const;

    QTimer pending_;
};

} // namespace vandrel
