#pragma once

#include "VandrelDomain/WindowState/RepositoryWindowState.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelUI/Foundation/RepositoryContentPaneRestorationIntent.hpp"

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

class QSplitter;

namespace vandrel {

class RepositoryFocusPaneGeometryState;

// What the focus-pane bookkeeping reads from and hands to a repository window's store.
class RepositoryFocusPaneStore {
public:
    virtual ~RepositoryFocusPaneStore() = default;
    virtual bool isUIOwnerClosed() const = 0;
    virtual bool isReviewFocused() const = 0;
    virtual RepositorySection selectedSection() const = 0;
    virtual RepositorySidebarVisibility sidebarVisibility() const = 0;
    virtual double sidebarWidth() const = 0;
    virtual double contentWidth() const = 0;
    // The store applies its own acceptance rules and schedules persistence.
    virtual void updateSidebarWidth(double width) = 0;
    virtual void updateContentWidth(double width) = 0;
    virtual RepositoryFocusPaneGeometryState& focusPaneGeometry() = 0;
};

// One pane of the window's splitter whose width is recorded around a focused review.
class RepositoryPaneGeometryView final : public QWidget {
    Q_OBJECT
public:
    struct FocusEntryGeometry {
        QWidget* window = nullptr;
        double width = 0;
        const QWidget* pane = nullptr;
        const QSplitter* split = nullptr;
        // The pane's contents and its whole place, in window coordinates, and the window's frame.
        QRect safeRect;
        QRect allocatedRect;
        QRect windowFrame;

        friend bool operator==(const FocusEntryGeometry&, const FocusEntryGeometry&) = default;
    };

    using QWidget::QWidget;

    // None unless the pane is shown in a window, directly inside a splitter.
    std::optional<FocusEntryGeometry> measure() const;
};

// Records the sidebar and content widths of a repository window's History before a focused review
// takes the window's room, and turns them into a one-shot restoration of the content pane when the
// review ends. Every change of situation replaces the epoch, so registrations, captures and measurements
// made under an earlier one are ignored. Main thread only.
class RepositoryFocusPaneGeometryState {
public:
    enum class Role { sidebar, content };

    static constexpr double minimumSidebarWidth = 200;
    static constexpr double minimumContentWidth = 180;
    static constexpr double matchingTolerance = 1;

    struct Registration {
        UUID token;
        RepositorySection section;
        UUID epoch;
        QPointer<RepositoryPaneGeometryView> view;
    };

    struct FocusSession {
        UUID id;
        UUID focusEpoch;
        double sidebarWidth = 0;
        double contentWidth = 0;
        RepositorySidebarVisibility visibility = RepositorySidebarVisibility::all;
        QPointer<QWidget> window;
    };

    // Retires a pending return intent and forgets the session; registrations and epoch stay.
    void reset();
    // Resets, forgets the registrations and starts a new epoch.
    void invalidate();
    // Removes the role's registration only when it carries this token.
    void unregister(const UUID& token, Role role);
    void beginFocus(RepositoryFocusPaneStore& store);
    void endFocus(RepositoryFocusPaneStore& store);
    bool permitsReturnRestoration(const std::shared_ptr<RepositoryContentPaneRestorationIntent>& intent,
                                  const RepositoryFocusPaneStore& store) const;

    UUID epoch = UUID::random();
    std::shared_ptr<RepositoryContentPaneRestorationIntent> returnIntent;
    std::optional<UUID> returnEpoch;
    std::optional<FocusSession> session;
    std::map<Role, Registration> registrations;

private:
    bool registrationsAreCurrent(const RepositoryFocusPaneStore& store, const UUID& expectedEpoch,
                                 const std::optional<Registration>& sidebar,
                                 const std::optional<Registration>& content) const;
    std::optional<Registration> registration(Role role) const;
};

// Handed to a pane's geometry view by the workspace, built from the epoch current then.
struct RepositoryPaneFocusRegistration {
    std::weak_ptr<RepositoryFocusPaneStore> store;
    RepositoryFocusPaneGeometryState::Role role;
    RepositorySection section;
    UUID epoch;

    // The registration's token, or none when the store's situation moved on or the view has no window.
    std::optional<UUID> registerView(RepositoryPaneGeometryView& view) const;
};

// Handed to the sidebar's geometry observer: forwards measured widths while its epoch is current.
struct RepositorySidebarPaneGeometryCapture {
    std::weak_ptr<RepositoryFocusPaneStore> store;
    RepositorySection section;
    UUID epoch;

    void captureWidth(double width) const;
};

} // namespace vandrel
