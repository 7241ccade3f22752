/*
 * Turns a start that throws into a printed line, a modal message box and exit status 1. The start
 * runs inside one try block, and both failure types it catches go through the same print-then-show
 * path. A QApplication must exist first, because the box is a widget.
 */
#include "Vandrel/StartupFailureAlert.hpp"

#include "Vandrel/ApplicationInstance.hpp"
#include "VandrelPlatform/SingleInstanceLock.hpp"
#include "VandrelUI/Foundation/QtText.hpp"

#include <QPushButton>
#include <cstdio>
#include <string>

namespace vandrel {

std::unique_ptr<QMessageBox> makeStartupFailureAlert(std::string_view message) {
    auto alert = std::make_unique<QMessageBox>();
    alert->setObjectName("vandrel.startupFailure");
    alert->setWindowTitle(qtText(StartupFailureText::title));
    alert->setIcon(QMessageBox::Critical);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(qtText(message));
    QPushButton* quit = alert->addButton(qtText(StartupFailureText::quit), QMessageBox::AcceptRole);
    quit->setObjectName("vandrel.startupFailure.quit");
    alert->setDefaultButton(quit);
    // Escape and closing the box then count as pressing its one button, so exec returns either
    // way.
    alert->setEscapeButton(quit);
    return alert;
}

int reportStartupFailure(std::string_view message) {
    // A string_view need not end in a null byte, so its length goes along as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    const std::unique_ptr<QMessageBox> alert = makeStartupFailureAlert(message);
    alert->exec();
    return 1;
}

std::optional<int> startOrReportFailure(ApplicationInstance& instance) {
    try {
        // Exceptions of other types pass through to the caller.
        if (instance.start() == ApplicationInstance::Outcome::handedOver) {
            return 0;
        }
    } catch (const AnotherInstanceRunningError& error) {
        return reportStartupFailure(error.what());
    } catch (const VandrelStartupFailure& error) {
        // Nothing can work without the runtime or a store: no window opens.
        return reportStartupFailure(error.what());
    }
    return std::nullopt;
}

} // namespace vandrel
