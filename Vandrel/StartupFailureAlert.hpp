#pragma once

#include <QMessageBox>
#include <memory>
#include <optional>
#include <string_view>

namespace vandrel {

class ApplicationInstance;

namespace StartupFailureText {
inline constexpr std::string_view title = "Vandrel";
inline constexpr std::string_view quit = "Quit";
} // namespace StartupFailureText

// The alert of a start that cannot go on. No window of the program is open to carry it, so it stands
// alone; its text is the failure's own sentence, verbatim.
std::unique_ptr<QMessageBox> makeStartupFailureAlert(std::string_view message);

// Writes the reason to standard error as well (a start from a terminal or a service keeps it), shows
// the alert and waits until it is dismissed. Returns the program's exit status for the failure.
int reportStartupFailure(std::string_view message);

// Starts the instance. Returns the exit status when the program should end now: 0 when the paths were
// handed to the instance already running, the status of `reportStartupFailure` when the launch could not
// go on; nothing when the instance runs and the event loop should start.
std::optional<int> startOrReportFailure(ApplicationInstance& instance);

} // namespace vandrel
