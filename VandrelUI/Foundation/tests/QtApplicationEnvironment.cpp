#include "VandrelUI/Foundation/ItemAccessibility.hpp"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace qt_application_environment {

// One QApplication for the whole test program, on the offscreen platform.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A run that names its platform keeps it: pictures of the whole screen are taken under a real
        // display server.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        application_ = std::make_unique<QApplication>(argumentCount_, arguments_);
        vandrel::installItemAccessibility();
    }
    void TearDown() override { application_.reset(); }

private:
    char programName_[14] = "vandrel-tests";
    char* arguments_[2] = {programName_, nullptr};
    int argumentCount_ = 1;
    std::unique_ptr<QApplication> application_;
};

[[maybe_unused]] const auto* const qtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace qt_application_environment
