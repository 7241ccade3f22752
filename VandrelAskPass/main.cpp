#include "VandrelAskPass/AskPassDialog.hpp"
#include "VandrelAskPass/PromptClassification.hpp"

#include <QApplication>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

/// The whole answer in as few writes as the pipe allows; false when Git's end is gone.
bool writeToStandardOutput(const QByteArray& bytes) {
    const char* data = bytes.constData();
    auto remaining = static_cast<std::size_t>(bytes.size());
    while (remaining > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, remaining);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        remaining -= static_cast<std::size_t>(written);
    }
    return true;
}

int finish(const vandrel::PromptAnswer& answer) {
    if (answer.output && !writeToStandardOutput(*answer.output)) {
        return EXIT_FAILURE;
    }
    return answer.exitStatus;
}

} // namespace

int main(int argc, char** argv) {
    // A question nobody waits for must not stay on screen: end with Git or SSH. The parent may have
    // died before the request took effect, so look once more afterwards.
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
        return EXIT_FAILURE;
    }

    const vandrel::PromptPresentation presentation =
        vandrel::presentPrompt(vandrel::promptFromArguments(argc, argv));

    // With nowhere to show a window nobody can answer: a credential is cancelled, a host is not trusted.
    if (!vandrel::hasDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                             std::getenv("QT_QPA_PLATFORM"))) {
        return finish(vandrel::answerPrompt(presentation, false, {}));
    }

    // Qt takes options such as "-style" or "-reverse" out of the arguments it is given; the prompt is
    // not meant for it, so it sees only the program's name.
    char programName[] = "VandrelAskPass";
    char* qtArguments[] = {programName, nullptr};
    int qtArgumentCount = 1;
    const QApplication application(qtArgumentCount, qtArguments);

    vandrel::AskPassDialog dialog(presentation);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    return finish(vandrel::answerPrompt(presentation, accepted, dialog.fieldText()));
}
