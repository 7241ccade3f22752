#pragma once

#include "VandrelAskPass/PromptClassification.hpp"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vandrel {

/// The one modal dialog of the prompt program: a heading, the prompt as plain text, a field for a
/// credential, and the affirmative and negative buttons. It accepts on "Yes" or "Continue" and
/// rejects on "No", "Cancel", Escape and closing the window.
class AskPassDialog : public QDialog {
public:
    explicit AskPassDialog(const PromptPresentation& presentation, QWidget* parent = nullptr);

    /// The text in the field; empty for a confirmation.
    QString fieldText() const;

    /// Null for a confirmation.
    QLineEdit* field() const { return field_; }
    QPushButton* affirmativeButton() const { return affirmativeButton_; }
    QPushButton* negativeButton() const { return negativeButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* field_ = nullptr;
    QPushButton* affirmativeButton_ = nullptr;
    QPushButton* negativeButton_ = nullptr;
};

} // namespace vandrel
