#include "VandrelUI/Scenes/GitSetupContent.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vandrel {

namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

QWidget* makeGitSetupContent(const GitInstallationIssue& issue, bool allowsSystemGit,
                             std::function<GitBackendDescriptor(std::stop_token)> probe,
                             std::function<void()> onReady, QWidget* parent) {
    // The probe runs inside the full set-up view; this content hands the check back to the window,
    // whose reload resolves and verifies the Git again.
    static_cast<void>(probe);
    static_cast<void>(allowsSystemGit);
    auto* content = new QWidget(parent);
    content->setObjectName("vandrel.gitSetup");
    // Wide enough that the explanation reads in a few lines, never wider than a sheet.
    content->setMinimumWidth(520);
    content->setMaximumSize(680, 650);
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(12);

    auto* title = new QLabel(text(GitSetupContentText::title), content);
    title->setObjectName("vandrel.gitSetup.title");
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto* problem = new QLabel(text(issue.errorDescription()), content);
    problem->setObjectName("vandrel.gitSetup.issue");
    problem->setWordWrap(true);

    auto* explanation = new QLabel(text(GitSetupContentText::explanation), content);
    explanation->setWordWrap(true);

    auto* command = new QLabel(text(GitSetupContentText::installCommand), content);
    command->setObjectName("vandrel.gitSetup.installCommand");
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont commandFont = command->font();
    commandFont.setFamily("monospace");
    commandFont.setStyleHint(QFont::Monospace);
    command->setFont(commandFont);

    auto* checkAgain = new QPushButton(text(GitSetupContentText::checkAgain), content);
    checkAgain->setObjectName("vandrel.gitSetup.checkAgain");
    QObject::connect(checkAgain, &QPushButton::clicked, content, [onReady = std::move(onReady)] {
        if (onReady) {
            onReady();
        }
    });

    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(problem);
    layout->addWidget(explanation);
    layout->addWidget(command);
    layout->addWidget(checkAgain, 0, Qt::AlignLeft);
    layout->addStretch();
    return content;
}

} // namespace vandrel
