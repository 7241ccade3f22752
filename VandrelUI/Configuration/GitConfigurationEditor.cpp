/*
 * Lets the user type one configuration key and value and pick a scope, then hands the result to
 * its owner. The form is filled once from the draft given to the constructor, and draft() reads it
 * back when Save emits saveRequested. The owner then calls setRunning(true), and afterwards either
 * closes the dialog or calls setRunning(false) and showFailure. Whether Save can be pressed is
 * decided in updateSave() alone, from the running flag and the key field.
 */
#include "VandrelUI/Configuration/GitConfigurationEditor.hpp"

#include "VandrelUI/Configuration/ConfigurationViewSupport.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vandrel {
namespace {

using configuration_view::qtText;
namespace EditorText = GitConfigurationEditorText;

constexpr int editorWidth = 480;
constexpr int editorHeight = 320;

} // namespace

// The draft is moved into original_ first, so everything below reads original_ and not the emptied
// parameter.
GitConfigurationEditor::GitConfigurationEditor(ConfigurationDraft initial, QWidget* parent)
    : QDialog(parent), original_(std::move(initial)) {
    setObjectName("vandrel.configurationEditor");
    setWindowModality(Qt::WindowModal);
    setFixedSize(editorWidth, editorHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* form = new QFormLayout;
    form->setContentsMargins(20, 20, 20, 12);
    key_ = new QLineEdit(QString::fromStdString(original_.key), this);
    key_->setObjectName("vandrel.configurationEditor.key");
    key_->setPlaceholderText(qtText(EditorText::keyPrompt));
    key_->setFont(QFont("monospace"));
    form->addRow(tr(EditorText::key.data()), key_);
    value_ = new QLineEdit(QString::fromStdString(original_.value), this);
    value_->setObjectName("vandrel.configurationEditor.value");
    form->addRow(tr(EditorText::value.data()), value_);
    scope_ = new QComboBox(this);
    scope_->setObjectName("vandrel.configurationEditor.scope");
    scope_->addItem(tr(EditorText::repository.data()), static_cast<int>(ConfigurationScope::local));
    scope_->addItem(tr(EditorText::worktree.data()), static_cast<int>(ConfigurationScope::worktree));
    scope_->addItem(tr(EditorText::global.data()), static_cast<int>(ConfigurationScope::global));
    // The item is found by its stored scope value, so the order of the items above can change
    // freely.
    scope_->setCurrentIndex(scope_->findData(static_cast<int>(original_.scope)));
    form->addRow(tr(EditorText::scope.data()), scope_);
    // A draft for a new value has no original entry and therefore gets no origin row.
    if (original_.originalEntry) {
        auto* origin = new QLabel(QString::fromStdString(original_.originalEntry->origin), this);
        origin->setObjectName("vandrel.configurationEditor.origin");
        origin->setTextFormat(Qt::PlainText);
        origin->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(tr(EditorText::origin.data()), origin);
    }
    layout->addLayout(form);
    failure_ = new QLabel(this);
    failure_->setObjectName("vandrel.configurationEditor.failure");
    failure_->setTextFormat(Qt::PlainText);
    failure_->setWordWrap(true);
    failure_->setContentsMargins(20, 0, 20, 8);
    failure_->hide();
    configuration_view::setForeground(*failure_, VandrelDesign::ColorRole::error);
    layout->addWidget(failure_);
    layout->addStretch(1);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tr(EditorText::cancel.data()), this);
    cancel->setObjectName("vandrel.configurationEditor.cancel");
    // Push buttons in a dialog are auto-default and Cancel is created before Save, so without this
    // Return in a field could press Cancel.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    save_ = new QPushButton(tr(EditorText::save.data()), this);
    save_->setObjectName("vandrel.configurationEditor.save");
    primaryActionButtonStyle(save_, VandrelTheme::of(parent));
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        if (save_->isEnabled()) {
            emit saveRequested(this->draft());
        }
    });
    connect(key_, &QLineEdit::textChanged, this, [this] { updateSave(); });
    updateSave();
}

// Starts from original_ so that what the form does not edit, such as originalEntry, travels along
// with the typed values.
ConfigurationDraft GitConfigurationEditor::draft() const {
    ConfigurationDraft copy = original_;
    copy.key = key_->text().toStdString();
    copy.value = value_->text().toStdString();
    copy.scope = static_cast<ConfigurationScope>(scope_->currentData().toInt());
    return copy;
}

// A new attempt hides the message of the previous one. Ending the run leaves the message alone, so
// showFailure may come before or after setRunning(false).
void GitConfigurationEditor::setRunning(bool running) {
    running_ = running;
    if (running) {
        failure_->hide();
    }
    updateSave();
}

void GitConfigurationEditor::showFailure(const QString& message) {
    failure_->setText(message);
    failure_->show();
}

// The key is trimmed for this test, so one made of spaces alone counts as empty. An empty value is
// allowed.
void GitConfigurationEditor::updateSave() {
    save_->setEnabled(!running_ && !key_->text().trimmed().isEmpty());
}

} // namespace vandrel

#include "moc_GitConfigurationEditor.cpp"
