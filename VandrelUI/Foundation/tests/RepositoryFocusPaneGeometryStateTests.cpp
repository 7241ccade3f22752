/*
 * Runs the pane geometry state against a fake store and real splitter panes, from registration
 * through the start of review focus to its end. A PaneFixture shows a window with panes of known
 * width, and its store holds the state under test. Panes register for the current epoch,
 * beginFocus reads their widths into a session, and endFocus turns that session into an intent to
 * restore the content width. Both calls move the epoch on, and a registration or capture made out
 * for an earlier epoch is refused, so the order of calls decides what counts.
 */
#include "VandrelUI/Foundation/RepositoryFocusPaneGeometryState.hpp"

#include <QHBoxLayout>
#include <QSplitter>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace vandrel {
namespace repository_focus_pane_geometry_state_tests {

using Role = RepositoryFocusPaneGeometryState::Role;
using Phase = RepositoryContentPaneRestorationIntent::Phase;

// The store's side, with its acceptance rules for measured widths.
class FakeStore final : public RepositoryFocusPaneStore {
public:
    bool isUIOwnerClosed() const override { return closed; }
    bool isReviewFocused() const override { return focused; }
    RepositorySection selectedSection() const override { return section; }
    RepositorySidebarVisibility sidebarVisibility() const override { return visibility; }
    double sidebarWidth() const override { return sidebar; }
    double contentWidth() const override { return content; }
    // Takes a width only when it is finite, at least 200 and at least 1 away from the stored one,
    // with the sidebar shown and no review focused. With 300 stored, 300.5 is dropped and 301 is
    // taken.
    void updateSidebarWidth(double width) override {
        if (std::isfinite(width) && width >= 200 && std::abs(width - sidebar) >= 1 &&
            visibility == RepositorySidebarVisibility::all && !focused) {
            sidebar = width;
        }
    }
    // Looks at neither visibility nor focus: with 600 stored, 179 and 600.9 are dropped and 180 is
    // taken.
    void updateContentWidth(double width) override {
        if (width >= 180 && std::abs(width - content) >= 1) {
            content = width;
        }
    }
    RepositoryFocusPaneGeometryState& focusPaneGeometry() override { return state; }

    bool closed = false;
    bool focused = false;
    RepositorySection section = RepositorySection::history;
    RepositorySidebarVisibility visibility = RepositorySidebarVisibility::all;
    // The starting widths, 300 and 600, differ from those the fixtures lay out, so a recorded
    // width can be told from an untouched one.
    double sidebar = 300;
    double content = 600;
    RepositoryFocusPaneGeometryState state;
};

// A window whose splitter holds the sidebar and content panes, both registered for History.
struct PaneFixture {
    explicit PaneFixture(int sidebarWidth, int contentWidth = 400) {
        auto* layout = new QHBoxLayout(&window);
        // Margins would take space from the splitter, and the panes would miss the exact widths
        // the threshold cases need.
        layout->setContentsMargins(0, 0, 0, 0);
        split = new QSplitter(&window);
        split->setObjectName("vandrel.repository.split");
        // The splitter owns both panes and the window owns the splitter, so the raw pointers are
        // valid only as long as the window.
        sidebarPane = new RepositoryPaneGeometryView(split);
        contentPane = new RepositoryPaneGeometryView(split);
        sidebarPane->setMinimumWidth(1);
        contentPane->setMinimumWidth(1);
        layout->addWidget(split);
        // Makes room for both panes and the handle; with any other total, QSplitter would spread
        // the difference over the panes.
        window.resize(sidebarWidth + contentWidth + split->handleWidth(), 300);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Done once the window is exposed, when the layout has given the splitter its final width.
        split->setSizes({sidebarWidth, contentWidth});
    }
    // Copies the section and epoch as they are now, so a registration kept across an epoch change
    // goes stale.
    RepositoryPaneFocusRegistration registration(Role role) const {
        return {.store = store, .role = role, .section = store->section, .epoch = store->state.epoch};
    }
    // A failing ASSERT leaves only this helper; the calling test runs on.
    void registerBoth() {
        sidebarToken = registration(Role::sidebar).registerView(*sidebarPane);
        contentToken = registration(Role::content).registerView(*contentPane);
        ASSERT_TRUE(sidebarToken && contentToken);
    }

    // Declared before the window, so the panes are destroyed first, while the fixture still holds
    // its store.
    std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
    QWidget window;
    QSplitter* split = nullptr;
    RepositoryPaneGeometryView* sidebarPane = nullptr;
    RepositoryPaneGeometryView* contentPane = nullptr;
    std::optional<UUID> sidebarToken;
    std::optional<UUID> contentToken;
};

TEST(RepositoryFocusPaneGeometryStateTests, RegistrationsOfAnEarlierEpochOrAnotherSectionAreRefused) {
    PaneFixture fixture(250);
    auto stale = fixture.registration(Role::sidebar);
    // Moves the epoch on after the registration was made out, which is the reason for the refusal
    // that follows.
    fixture.store->state.invalidate();
    EXPECT_EQ(stale.registerView(*fixture.sidebarPane), std::nullopt);
    auto otherSection = fixture.registration(Role::sidebar);
    otherSection.section = RepositorySection::branches;
    EXPECT_EQ(otherSection.registerView(*fixture.sidebarPane), std::nullopt);
    EXPECT_TRUE(fixture.store->state.registrations.empty());

    const auto first = fixture.registration(Role::sidebar).registerView(*fixture.sidebarPane);
    const auto second = fixture.registration(Role::sidebar).registerView(*fixture.sidebarPane);
    ASSERT_TRUE(first && second);
    // The second registration has replaced the first for this role. A late unregister with the old
    // token must not remove its successor, so the token is compared as well as the role.
    fixture.store->state.unregister(*first, Role::sidebar);
    ASSERT_EQ(fixture.store->state.registrations.count(Role::sidebar), 1U);
    EXPECT_EQ(fixture.store->state.registrations.at(Role::sidebar).token, *second);
    fixture.store->state.unregister(*second, Role::sidebar);
    EXPECT_TRUE(fixture.store->state.registrations.empty());
}

TEST(RepositoryFocusPaneGeometryStateTests, BeginFocusRecordsOnlyWidePanesOfAShownSidebar) {
    struct Case {
        int sidebar;
        int content;
        RepositorySidebarVisibility visibility;
        bool records;
    };
    // Both limits are inclusive: 200 and 180 are recorded together, while 199 for the sidebar or
    // 179 for the content prevents it. The last case is wide enough but has its sidebar hidden.
    const Case cases[] = {
        {199, 400, RepositorySidebarVisibility::all, false},
        {200, 180, RepositorySidebarVisibility::all, true},
        {200, 179, RepositorySidebarVisibility::all, false},
        {260, 400, RepositorySidebarVisibility::detailOnly, false},
    };
    for (const auto& testCase : cases) {
        PaneFixture fixture(testCase.sidebar, testCase.content);
        // Confirms that the layout gave the exact width; one pixel off would test the wrong side
        // of the limit.
        ASSERT_EQ(fixture.sidebarPane->width(), testCase.sidebar);
        fixture.registerBoth();
        fixture.store->visibility = testCase.visibility;
        const UUID before = fixture.store->state.epoch;
        fixture.store->state.beginFocus(*fixture.store);
        EXPECT_EQ(fixture.store->state.session.has_value(), testCase.records) << testCase.sidebar;
        // The epoch changes and the registrations are dropped in every case, even when no session
        // is recorded.
        EXPECT_NE(fixture.store->state.epoch, before);
        EXPECT_TRUE(fixture.store->state.registrations.empty());
        if (testCase.records) {
            EXPECT_EQ(fixture.store->sidebar, testCase.sidebar);
            EXPECT_EQ(fixture.store->content, testCase.content);
            // The session carries the epoch that beginFocus has just set, not the one the panes
            // registered under.
            EXPECT_EQ(fixture.store->state.session->focusEpoch, fixture.store->state.epoch);
        }
    }
}

TEST(RepositoryFocusPaneGeometryStateTests, ReturnIntentIsPermittedOnlyWhileTheRecordedLayoutHolds) {
    PaneFixture fixture(240, 420);
    fixture.registerBoth();
    // Made out for the epoch before focus begins, as a measurement arriving late would be.
    const RepositorySidebarPaneGeometryCapture lateCapture{
        .store = fixture.store, .section = RepositorySection::history, .epoch = fixture.store->state.epoch};
    fixture.store->state.beginFocus(*fixture.store);
    ASSERT_TRUE(fixture.store->state.session);
    // With no focus, the store's own rules would accept 500, so the width staying at 240 is due to
    // the outdated epoch.
    fixture.store->focused = false;
    lateCapture.captureWidth(500);
    EXPECT_EQ(fixture.store->sidebar, 240);

    fixture.store->focused = true;
    fixture.store->state.endFocus(*fixture.store);
    const auto intent = fixture.store->state.returnIntent;
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->phase, Phase::pending);
    // The intent carries the content width recorded when focus began.
    EXPECT_EQ(intent->width, 420);
    EXPECT_EQ(fixture.store->state.returnEpoch, fixture.store->state.epoch);
    fixture.store->focused = false;
    EXPECT_TRUE(fixture.store->state.permitsReturnRestoration(intent, *fixture.store));

    // A difference of 1 from the recorded 420 counts as a changed layout and refuses the
    // restoration, while 0.5 is tolerated.
    fixture.store->content = 421;
    EXPECT_FALSE(fixture.store->state.permitsReturnRestoration(intent, *fixture.store));
    fixture.store->content = 420.5;
    EXPECT_TRUE(fixture.store->state.permitsReturnRestoration(intent, *fixture.store));
    // Has the same section and width, yet is refused: the state permits only the very intent it
    // holds, not an equal one.
    const auto other = std::make_shared<RepositoryContentPaneRestorationIntent>(RepositorySection::history,
                                                                                &fixture.window, 420);
    EXPECT_FALSE(fixture.store->state.permitsReturnRestoration(other, *fixture.store));

    // A pane registering in another window retires the pending intent.
    PaneFixture elsewhere(250);
    fixture.registration(Role::sidebar).registerView(*elsewhere.sidebarPane);
    EXPECT_EQ(intent->phase, Phase::retired);
    EXPECT_FALSE(fixture.store->state.session.has_value());
}

TEST(RepositoryFocusPaneGeometryStateTests, EndFocusWithoutASessionOrWindowLeavesNoIntent) {
    PaneFixture fixture(240);
    // Focus is on, but beginFocus never ran, so endFocus has no session to turn into an intent.
    // The epoch still moves on.
    fixture.store->focused = true;
    const UUID before = fixture.store->state.epoch;
    fixture.store->state.endFocus(*fixture.store);
    EXPECT_NE(fixture.store->state.epoch, before);
    EXPECT_EQ(fixture.store->state.returnIntent, nullptr);

    // Lives outside the block below, so the recorded session outlasts the window it came from.
    auto store = std::make_shared<FakeStore>();
    {
        PaneFixture closing(240);
        // Swapped in before registering, since registration() takes the store from the fixture.
        closing.store = store;
        closing.registerBoth();
        store->state.beginFocus(*store);
        ASSERT_TRUE(store->state.session);
    }
    store->focused = true;
    // The session exists but its window is gone: no intent is made, and the session is cleared all
    // the same.
    store->state.endFocus(*store);
    EXPECT_EQ(store->state.returnIntent, nullptr);
    EXPECT_FALSE(store->state.session.has_value());
}

} // namespace repository_focus_pane_geometry_state_tests
} // namespace vandrel
