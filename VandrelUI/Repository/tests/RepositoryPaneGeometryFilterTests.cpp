/*
 * Puts a RepositoryPaneGeometryFilter on a real three-pane QSplitter and checks how the content
 * width travels between splitter and store. The fixture's store holds a saved width of 600 while
 * its splitter starts at 400, so a restored layout can be told from an untouched one. Each test
 * makes its filter first and then shows the window, after which the restoration leaves pending for
 * applied or retired. Saves are counted as work waiting in the manual scheduler. The last test
 * builds its own window and follows pane registrations in the store instead.
 */
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/RepositoryPaneGeometryFilter.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <QHBoxLayout>
#include <QSplitter>
#include <gtest/gtest.h>

namespace vandrel {
namespace repository_pane_geometry_filter_tests {

using namespace store_testing;
using Phase = RepositoryContentPaneRestorationIntent::Phase;
using testing::eventually;
using testing::TemporaryRepository;

// A window of 1200 points split into sidebar, content and detail, and a store that saved a content
// width of 600.
class RepositoryPaneGeometryFilterTests : public ::testing::Test {
protected:
    RepositoryPaneGeometryFilterTests() : repository_(TemporaryRepository::create()) {
        session_ = openSession(repository_, std::make_shared<CountingExecutor>(repository_));
        RepositoryStoreConfiguration configuration{.session = session_};
        // Shared with the store, so that a test can count the saves it has queued without any of
        // them being timed.
        configuration.scheduler = scheduler_;
        configuration.sidebarWidth = 300;
        configuration.contentWidth = 600;
        store_ = RepositoryStore::make(std::move(configuration));

        window_.setObjectName("vandrel.repositoryWindow");
        window_.resize(1200, 700);
        auto* layout = new QHBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        split_ = new QSplitter(Qt::Horizontal, &window_);
        split_->setObjectName("vandrel.repositoryWindow.split");
        split_->setHandleWidth(1);
        layout->addWidget(split_);
        for (const char* name : {"vandrel.repositoryWindow.sidebar", "vandrel.repositoryWindow.content",
                                 "vandrel.repositoryWindow.detail"}) {
            auto* pane = new QWidget(split_);
            pane->setObjectName(name);
            pane->setMinimumWidth(50);
            // The order of adding decides the pane indexes: sidebar 0, content 1, detail 2.
            split_->addWidget(pane);
        }
        // Two handles of 1 point leave 1198 of the 1200 for the panes, which is why later width
        // checks allow a difference of 2.
        split_->setSizes({300, 400, 500});
    }

    ~RepositoryPaneGeometryFilterTests() override { session_->close(); }

    int contentSize() const { return split_->sizes()[RepositoryPaneGeometryFilter::contentIndex]; }

    TemporaryRepository repository_;
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<ManualScheduler> scheduler_ = std::make_shared<ManualScheduler>();
    std::shared_ptr<RepositoryStore> store_;
    // Members are destroyed in reverse order, so the window and its splitter go while the fixture
    // still holds the store.
    QWidget window_;
    QSplitter* split_ = nullptr;
};

TEST_F(RepositoryPaneGeometryFilterTests, RestoresTheSavedContentWidthOnceOnFirstShow) {
    new RepositoryPaneGeometryFilter(split_, store_, store_->contentPaneRestoration());
    window_.show();
    ASSERT_TRUE(eventually([&] { return store_->contentPaneRestoration()->phase == Phase::applied; }));
    EXPECT_EQ(contentSize(), 600);
    QCoreApplication::processEvents();
    // The restored layout reports what the store already holds: nothing to save.
    EXPECT_EQ(store_->contentWidth(), 600);
    EXPECT_EQ(scheduler_->pendingCount(), 0U);

    window_.hide();
    split_->setSizes({300, 450, 450});
    window_.show();
    // Something that must not happen cannot be awaited, so a fixed wait gives a second restoration
    // the time to show itself.
    QTest::qWait(50);
    // The splitter keeps what it was given (less its handles); nothing restores over it.
    EXPECT_NEAR(contentSize(), 450, 2);
    EXPECT_EQ(store_->contentWidth(), contentSize());
    // 450 is far from the stored 600, so this layout, unlike the restored one, queues a save.
    EXPECT_EQ(scheduler_->pendingCount(), 1U);
}

TEST_F(RepositoryPaneGeometryFilterTests, AClickBeforeTheRestorationRetiresIt) {
    new RepositoryPaneGeometryFilter(split_, store_, store_->contentPaneRestoration());
    window_.show();
    // Nothing is awaited between show() and the click, so the input arrives while the restoration
    // is still pending.
    QTest::mouseClick(split_->widget(RepositoryPaneGeometryFilter::detailIndex), Qt::LeftButton);
    EXPECT_EQ(store_->contentPaneRestoration()->phase, Phase::retired);
    QTest::qWait(50);
    // The splitter started at 400; 600 here would mean that the retired restoration ran after all.
    EXPECT_NE(contentSize(), 600);
    // The unrestored layout is what the store now keeps.
    EXPECT_EQ(store_->contentWidth(), contentSize());
}

TEST_F(RepositoryPaneGeometryFilterTests, InputInAnotherWindowDoesNotRetireTheRestoration) {
    QWidget other;
    other.resize(200, 200);
    other.show();
    new RepositoryPaneGeometryFilter(split_, store_, store_->contentPaneRestoration());
    QTest::mouseClick(&other, Qt::LeftButton);
    // Still pending rather than retired, and showing the right window afterwards proves that it
    // can still be applied.
    EXPECT_EQ(store_->contentPaneRestoration()->phase, Phase::pending);
    window_.show();
    ASSERT_TRUE(eventually([&] { return store_->contentPaneRestoration()->phase == Phase::applied; }));
}

TEST_F(RepositoryPaneGeometryFilterTests, AReportWithinAPointWritesNothing) {
    auto* filter = new RepositoryPaneGeometryFilter(split_, store_, store_->contentPaneRestoration());
    window_.show();
    ASSERT_TRUE(eventually([&] { return store_->contentPaneRestoration()->phase == Phase::applied; }));
    // Lets reports left over from showing the window arrive first, so that the counts below come
    // from the explicit calls alone.
    QCoreApplication::processEvents();
    filter->measureNow();
    // 0.6 away from the stored 600, which is under a point and so queues nothing.
    store_->updateContentWidth(600.6);
    EXPECT_EQ(scheduler_->pendingCount(), 0U);

    split_->setSizes({300, 640, 260});
    // Measures at once: the store is checked below without the event loop running in between.
    filter->measureNow();
    EXPECT_NEAR(store_->contentWidth(), 640, 2);
    EXPECT_EQ(store_->contentWidth(), contentSize());
    EXPECT_EQ(scheduler_->pendingCount(), 1U);
}

TEST_F(RepositoryPaneGeometryFilterTests, ARestorationThatCannotLeaveTheDetailItsMinimumIsRetired) {
    // A sidebar of 900 leaves about 298 points for content and detail together, so a content width
    // of 600 cannot fit and the pane stays at 200.
    split_->setSizes({900, 200, 100});
    new RepositoryPaneGeometryFilter(split_, store_, store_->contentPaneRestoration());
    window_.show();
    ASSERT_TRUE(eventually([&] { return store_->contentPaneRestoration()->phase == Phase::retired; }));
    EXPECT_NEAR(contentSize(), 200, 2);
}

} // namespace repository_pane_geometry_filter_tests
} // namespace vandrel

namespace vandrel {
namespace repository_pane_geometry_filter_tests {

TEST_F(RepositoryPaneGeometryFilterTests, RegistersTheMeasuredPanesForTheSectionShownAndAgainAfterASwitch) {
    using Role = RepositoryFocusPaneGeometryState::Role;
    QWidget window;
    window.resize(1200, 700);
    auto* layout = new QHBoxLayout(&window);
    auto* split = new QSplitter(Qt::Horizontal, &window);
    layout->addWidget(split);
    // Only the sidebar and content are geometry views here; the detail is a plain widget, and no
    // registration is expected for it.
    auto* sidebar = new RepositoryPaneGeometryView(split);
    auto* content = new RepositoryPaneGeometryView(split);
    split->addWidget(sidebar);
    split->addWidget(content);
    split->addWidget(new QWidget(split));

    auto* filter = new RepositoryPaneGeometryFilter(split, store_, store_->contentPaneRestoration());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RepositoryFocusPaneGeometryState& state = store_->focusPaneGeometry();
    const auto registeredView = [&](Role role) -> QWidget* {
        const auto found = state.registrations.find(role);
        // An entry left from an earlier epoch counts as missing, so a stale registration cannot
        // satisfy the checks below.
        return found == state.registrations.end() || found->second.epoch != state.epoch
                   ? nullptr
                   : found->second.view.data();
    };
    ASSERT_TRUE(eventually([&] { return registeredView(Role::content) == content; }));
    EXPECT_EQ(registeredView(Role::sidebar), sidebar);
    EXPECT_EQ(state.registrations.at(Role::content).section, RepositorySection::workingCopy);

    // The switch forgets every registration under a new epoch; the panes come back for History.
    store_->selectSection(RepositorySection::history);
    // Checked before any event is processed, so the switch itself has to invalidate the old
    // entries, not the registration that follows it.
    EXPECT_EQ(registeredView(Role::content), nullptr);
    ASSERT_TRUE(eventually([&] { return registeredView(Role::content) == content; }));
    EXPECT_EQ(state.registrations.at(Role::content).section, RepositorySection::history);
    EXPECT_EQ(registeredView(Role::sidebar), sidebar);

    // The state is reached through the store and outlives the filter, so its entries have to be
    // gone by the time delete returns.
    delete filter;
    EXPECT_TRUE(state.registrations.empty());
}

} // namespace repository_pane_geometry_filter_tests
} // namespace vandrel
