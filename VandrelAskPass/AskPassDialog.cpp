#include "VandrelAskPass/AskPassDialog.hpp"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace vandrel {

namespace {

constexpr int fieldWidth = 360;
constexpr int fieldHeight = 24;
/// The prompt wraps at its own longest line, but no narrower than the field and no wider than this,
/// so that SSH's host-key question keeps its key fingerprint on one line.
constexpr int widestPromptColumn = 640;

int promptColumnWidth(const QLabel& label, const QString& prompt) {
    const QFontMetrics metrics(label.font());
    int longestLine = 0;
    for (const QString& line : prompt.split(u'\n')) {
        longestLine = std::max(longestLine, metrics.horizontalAdvance(line));
    }
    return std::clamp(longestLine, fieldWidth, widestPromptColumn);
}

} // namespace

AskPassDialog::AskPassDialog(const PromptPresentation& presentation, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("vandrel.askPass.dialog"));
    setWindowTitle(presentation.messageText);
    setModal(true);

    const bool isConfirmation = presentation.kind == PromptKind::confirmation;

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("vandrel.askPass.icon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()
            ->standardIcon(isConfirmation ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation,
                           nullptr, this)
            .pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    // Both labels are plain text: the prompt carries a remote's URL and host name, which must never
    // be read as markup.
    auto* message = new QLabel(presentation.messageText, this);
    message->setObjectName(QStringLiteral("vandrel.askPass.message"));
    message->setTextFormat(Qt::PlainText);
    QFont headingFont = message->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.15);
    message->setFont(headingFont);

    auto* prompt = new QLabel(presentation.prompt, this);
    prompt->setObjectName(QStringLiteral("vandrel.askPass.prompt"));
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    prompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    prompt->setFixedWidth(promptColumnWidth(*prompt, presentation.prompt));

    auto* column = new QVBoxLayout;
    column->addWidget(message);
    column->addWidget(prompt);

    if (!isConfirmation) {
        field_ = new QLineEdit(this);
        field_->setObjectName(QStringLiteral("vandrel.askPass.field"));
        field_->setEchoMode(presentation.isSecret ? QLineEdit::Password : QLineEdit::Normal);
        field_->setPlaceholderText(presentation.placeholder);
        field_->setAccessibleName(presentation.prompt);
        field_->setFixedWidth(fieldWidth);
        field_->setMinimumHeight(fieldHeight);
        column->addSpacing(4);
        column->addWidget(field_);
    }

    auto* body = new QHBoxLayout;
    body->addWidget(icon, 0, Qt::AlignTop);
    body->addSpacing(8);
    body->addLayout(column, 1);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("vandrel.askPass.buttons"));
    affirmativeButton_ = buttons->addButton(
        isConfirmation ? QStringLiteral("Yes") : QStringLiteral("Continue"), QDialogButtonBox::AcceptRole);
    affirmativeButton_->setObjectName(QStringLiteral("vandrel.askPass.affirmative"));
    negativeButton_ = buttons->addButton(isConfirmation ? QStringLiteral("No") : QStringLiteral("Cancel"),
                                         QDialogButtonBox::RejectRole);
    negativeButton_->setObjectName(QStringLiteral("vandrel.askPass.negative"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    if (isConfirmation) {
        // Trusting an unknown host takes a deliberate choice: Enter, or a key press meant for another
        // window, answers "no". "Yes" needs a click, or the focus moved to it first.
        negativeButton_->setDefault(true);
        negativeButton_->setFocus();
    } else {
        affirmativeButton_->setDefault(true);
        field_->setFocus();
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString AskPassDialog::fieldText() const {
    return field_ != nullptr ? field_->text() : QString();
}

void AskPassDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Git runs in the background of another application; the question must come to the front.
    raise();
    activateWindow();
}

} // namespace vandrel
