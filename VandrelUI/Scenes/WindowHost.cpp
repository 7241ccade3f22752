#include "VandrelUI/Scenes/WindowHost.hpp"

#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Scenes/VandrelSceneView.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace vandrel {

namespace {

QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

QWidget* makeSessionBlockedView(const std::string& description, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName("vandrel.sessionBlocked");
    view->setMinimumSize(720, 480);
    auto* layout = new QVBoxLayout(view);
    layout->addStretch();
    auto* title = new QLabel(text(WindowHostText::sessionBlockedTitle), view);
    title->setObjectName("vandrel.sessionBlocked.title");
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    // Shown as it is: the text was composed at run time, not looked up.
    auto* message = new QLabel(QString::fromStdString(description), view);
    message->setObjectName("vandrel.sessionBlocked.description");
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    layout->addWidget(message);
    layout->addStretch();
    return view;
}

} // namespace

std::string temporaryStorageAlertMessage(const std::optional<std::string>& warning) {
    return std::string(WindowHostText::temporaryStorageMessage) + "\n\n" + warning.value_or(std::string());
}

WindowHost::WindowHost(std::optional<FileURL> repositoryURL, VandrelSceneInputs inputs,
                       std::function<void(const FileURL&)> openRepository, QWidget* parent)
    : QMainWindow(parent), inputs_(std::move(inputs)) {
    if (repositoryURL) {
        repositoryURL_ = normalizedRepositoryURL(*repositoryURL);
    }
    setObjectName(repositoryURL_ ? "vandrel.repositoryWindow" : "vandrel.libraryWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(defaultWidth, defaultHeight);

    theme_ = new VandrelTheme(this);
    const std::string density =
        inputs_.defaults
            ? inputs_.defaults->string(VandrelTheme::densityPreferenceKey).value_or("comfortable")
            : std::string("comfortable");
    theme_->setDensity(densityFromPreference(density, inputs_.environment));
    theme_->attach(this);

    if (inputs_.bootstrapError) {
        // Nothing of the library or of a repository is built in a blocked run.
        setCentralWidget(makeSessionBlockedView(*inputs_.bootstrapError, this));
        setWindowTitle(text(WindowHostText::windowTitle));
    } else {
        sceneView_ = new VandrelSceneView(repositoryURL_, inputs_, std::move(openRepository), this);
        setCentralWidget(sceneView_);
        setWindowTitle(sceneView_->displayName());
    }
    // The window-state store restores the frame and panes here, before the first show, and captures
    // them in closeEvent.
}

WindowHost::~WindowHost() = default;

void WindowHost::refreshTitle() {
    if (sceneView_ != nullptr) {
        setWindowTitle(sceneView_->displayName());
    }
}

void WindowHost::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (wasShown_) {
        return;
    }
    wasShown_ = true;
    if (!repositoryURL_ && !inputs_.bootstrapError) {
        // Only a library window offers the first-run Git choice; an automated run only when asked.
        bool offers = !inputs_.runtime.isIsolated();
        if (!offers) {
            const auto found = inputs_.environment.find(std::string(gitChoiceTestVariable));
            offers = found != inputs_.environment.end() && found->second == "1";
        }
        if (offers && inputs_.defaults && !inputs_.defaults->boolean(gitBackendChoiceReviewedKey)) {
            showsGitChoice_ = true;
        }
    }
    if (sceneView_) {
        sceneView_->startLoading();
    }
    if (inputs_.persistenceWarning) {
        presentPersistenceAlert();
    }
}

QMessageBox* WindowHost::persistenceAlert() const {
    return persistenceAlert_.data();
}

void WindowHost::presentPersistenceAlert() {
    auto* alert = new QMessageBox(this);
    alert->setObjectName("vandrel.temporaryStorageAlert");
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(text(WindowHostText::temporaryStorageTitle));
    alert->setInformativeText(
        QString::fromStdString(temporaryStorageAlertMessage(inputs_.persistenceWarning)));
    alert->setTextFormat(Qt::PlainText);
    QPushButton* continueButton =
        alert->addButton(text(WindowHostText::continueButton), QMessageBox::AcceptRole);
    continueButton->setObjectName("vandrel.temporaryStorageAlert.continue");
    persistenceAlert_ = alert;
    alert->open();
}

void WindowHost::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (!event->isAccepted() || didClose_) {
        return;
    }
    didClose_ = true;
    if (sceneView_) {
        sceneView_->onClose();
    }
    emit closed();
}

} // namespace vandrel
