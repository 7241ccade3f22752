#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryActionTestSupport.hpp"
#include "VandrelUI/Workspace/RepositoryWorkspaceView.hpp"

#include <QApplication>
#include <QPalette>
#include <QSize>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace vandrel::store_testing {

// Pictures of a repository window for people to look at, light and dark.
class WorkspaceScreenshotTests : public RepositoryActionTests {
protected:
    // The started store a window pictured reads from.
    virtual std::shared_ptr<RepositoryStore> storeToShoot() { return startedStore(); }

    // Shows a themed repository window of `size` over a store of its own, once in the light palette and
    // once in the dark one, and hands it to `shoot`, which brings it to the state to picture and saves
    // the picture. A store closes its session once it is gone: each window reads through a session of
    // its own.
    void shootLightAndDark(
        QSize size,
        const std::function<void(QWidget& window, const std::shared_ptr<RepositoryStore>& store, bool dark)>&
            shoot) {
        const QPalette original = QApplication::palette();
        for (const bool dark : {false, true}) {
            auto store = storeToShoot();
            if (dark) {
                QApplication::setPalette(testing::darkPalette());
            }
            {
                QWidget window;
                auto* theme = new VandrelTheme(&window);
                theme->attach(&window);
                auto* layout = new QVBoxLayout(&window);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->addWidget(new RepositoryWorkspaceView(
                    store, RepositoryWorkspaceView::Options{.displayName = "Storefront", .openWindow = {}},
                    &window));
                window.resize(size);
                window.show();
                [&] {
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
                    shoot(window, store, dark);
                }();
                window.close();
            }
            QApplication::setPalette(original);
            session_->close();
            session_.reset();
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
};

} // namespace vandrel::store_testing
