/*
 * Opens the dialog for a prompt on Qt's offscreen platform, drives it with synthetic keys and
 * clicks, and checks both its widgets and the answer that follows. Each test goes through
 * showDialog, which builds the dialog from presentPrompt and waits for keyboard focus. Tests that
 * end the dialog then hand it to answerOf, which feeds the dialog's result and field text to
 * answerPrompt just as the program's main does. The QApplication they share is created by a global
 * GoogleTest environment before the first test and destroyed after the last.
 */
#include "VandrelAskPass/AskPassDialog.hpp"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace vandrel {
namespace ask_pass_dialog_tests {

/// One QApplication for the whole test program, on the offscreen platform.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    // Qt reads QT_QPA_PLATFORM while the QApplication is constructed, so the variable must be set
    // first. The last argument of setenv replaces a value inherited from the caller's shell.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        application_ = std::make_unique<QApplication>(argumentCount_, arguments_);
    }
    // Qt widgets must not outlive the application object; the tests keep to this by owning each
    // dialog in a local unique_ptr.
    void TearDown() override { application_.reset(); }

private:
    // QApplication takes a char**, so the name is a writable array and not a string literal. It
    // needs 14 bytes: 13 characters and the terminating null.
    char programName_[15] = "askpass-tests";
    char* arguments_[2] = {programName_, nullptr};
    // QApplication keeps a reference to this count and uses the argument array as long as it
    // lives. Both are members declared ahead of application_, so they are destroyed after it.
    int argumentCount_ = 1;
    std::unique_ptr<QApplication> application_;
};

// The initializer runs before main, which registers the environment in time for the test run.
// GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] const auto* const qtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

/// Shows the dialog for `prompt` as the program does and waits until it has the keyboard.
std::unique_ptr<AskPassDialog> showDialog(const QString& prompt) {
    auto dialog = std::make_unique<AskPassDialog>(presentPrompt(prompt));
    // show() returns at once, whereas the program's exec() would block until the dialog ends and
    // leave the test no chance to send events.
    dialog->show();
    // Several tests send keys to QApplication::focusWidget(), which may be null until the window
    // is active. An ASSERT macro would not compile here because the function returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return dialog;
}

/// Types `text` key by key into `widget`, including characters no key of a US keyboard gives.
void typeText(QWidget* widget, const QString& text) {
    // The loop goes by UTF-16 code unit: "ä" is one event, but a character beyond U+FFFF would
    // arrive as two separate surrogates.
    for (const QChar character : text) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
}

/// What the program would write and return once the dialog has closed.
PromptAnswer answerOf(const AskPassDialog& dialog, const QString& prompt) {
    // Until the dialog has closed, result() does not hold the user's choice, so a dialog still
    // open would make the answer below meaningless.
    EXPECT_FALSE(dialog.isVisible());
    return answerPrompt(presentPrompt(prompt), dialog.result() == QDialog::Accepted, dialog.fieldText());
}

// The word "password" makes this a hidden credential field, while "yes/no" in the next prompt
// makes that one a confirmation without a field.
const QString passwordPrompt = QStringLiteral("Password for 'https://alice@example.org': ");
const QString hostKeyPrompt =
    QStringLiteral("The authenticity of host 'example.org (192.0.2.1)' can't be established.\n"
                   "ED25519 key fingerprint is SHA256:0b9J1pQ6tX0m9k3bH8Yc2o3Q4rS5tU6vW7xY8zA9bC0.\n"
                   "Are you sure you want to continue connecting (yes/no/[fingerprint])? ");

TEST(AskPassDialog, SecretPromptOpensWithAFocusedHiddenFieldAndPlainTextLabels) {
    const auto dialog = showDialog(passwordPrompt);
    QLineEdit* field = dialog->field();
    // Fatal on failure, because the lines below dereference the pointer.
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Password"));
    // The accessible name carries the entire prompt, whereas the placeholder holds just one word.
    EXPECT_EQ(field->accessibleName(), passwordPrompt);
    EXPECT_EQ(field->width(), 360);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Git Authentication"));
    EXPECT_EQ(dialog->affirmativeButton()->text(), QStringLiteral("Continue"));
    EXPECT_EQ(dialog->negativeButton()->text(), QStringLiteral("Cancel"));
    // The labels are found by object name, so renaming them in the dialog breaks this lookup.
    // Plain text matters because the prompt comes from outside the program and Qt would otherwise
    // render markup found in it.
    for (const char* name : {"vandrel.askPass.message", "vandrel.askPass.prompt"}) {
        const auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
    }
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("vandrel.askPass.prompt"))->text(), passwordPrompt);
}

// "Username for …" contains none of the secret words, so the echo mode is Normal and the title is
// the one for plain credentials.
TEST(AskPassDialog, PlainPromptShowsWhatIsTyped) {
    const QString prompt = QStringLiteral("Username for 'https://example.org': ");
    const auto dialog = showDialog(prompt);
    ASSERT_NE(dialog->field(), nullptr);
    EXPECT_EQ(dialog->field()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(dialog->field()->placeholderText(), QStringLiteral("Username"));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Git Credential"));
}

TEST(AskPassDialog, EnterInTheFieldAnswersWithTheTypedTextAsIs) {
    const auto dialog = showDialog(passwordPrompt);
    typeText(QApplication::focusWidget(), QString::fromUtf8(" p\xC3\xA4ss "));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const PromptAnswer answer = answerOf(*dialog, passwordPrompt);
    // The two blanks survive, "ä" goes out as the two bytes C3 A4, and one newline is added: 8
    // bytes in all.
    EXPECT_EQ(answer.output, QByteArray(" p\xC3\xA4ss \n"));
    EXPECT_EQ(answer.exitStatus, 0);
}

TEST(AskPassDialog, CancelEscapeAndAnEmptyFieldGiveNoAnswer) {
    struct Case {
        const char* name;
        void (*end)(AskPassDialog&);
    };
    // The first two cases type text before cancelling, to show that a rejected dialog discards it.
    // The last two leave through the affirmative path with nothing typed, where answerPrompt turns
    // the empty text into a cancellation.
    const Case cases[] = {
        {"Cancel",
         [](AskPassDialog& dialog) {
             QTest::keyClicks(dialog.field(), QStringLiteral("hunter2"));
             QTest::mouseClick(dialog.negativeButton(), Qt::LeftButton);
         }},
        {"Escape",
         [](AskPassDialog& dialog) {
             QTest::keyClicks(dialog.field(), QStringLiteral("hunter2"));
             QTest::keyClick(dialog.field(), Qt::Key_Escape);
         }},
        {"Continue with an empty field",
         [](AskPassDialog& dialog) { QTest::mouseClick(dialog.affirmativeButton(), Qt::LeftButton); }},
        {"Enter with an empty field",
         [](AskPassDialog& dialog) { QTest::keyClick(dialog.field(), Qt::Key_Return); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A closed dialog keeps its result and text, so each case starts with a new one.
        const auto dialog = showDialog(passwordPrompt);
        testCase.end(*dialog);
        const PromptAnswer answer = answerOf(*dialog, passwordPrompt);
        // An absent output differs from an empty one: nullopt means that nothing is written at
        // all.
        EXPECT_EQ(answer.output, std::nullopt);
        EXPECT_EQ(answer.exitStatus, 1);
    }
}

TEST(AskPassDialog, HostKeyConfirmationAnswersNoUnlessYesIsChosen) {
    struct Case {
        const char* name;
        void (*end)(AskPassDialog&);
        // Bytes expected on standard output, including the newline.
        const char* output;
    };
    const Case cases[] = {
        // Enter must never trust an unknown host, wherever the key press lands.
        {"Enter at the focus",
         [](AskPassDialog&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, "no\n"},
        {"Enter at the dialog", [](AskPassDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Enter); },
         "no\n"},
        {"Space at the focus",
         [](AskPassDialog&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); }, "no\n"},
        {"Escape", [](AskPassDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); }, "no\n"},
        {"closing the window", [](AskPassDialog& dialog) { dialog.close(); }, "no\n"},
        {"No", [](AskPassDialog& dialog) { QTest::mouseClick(dialog.negativeButton(), Qt::LeftButton); },
         "no\n"},
        {"Yes", [](AskPassDialog& dialog) { QTest::mouseClick(dialog.affirmativeButton(), Qt::LeftButton); },
         "yes\n"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto dialog = showDialog(hostKeyPrompt);
        // A confirmation has no field, so the cases aim their keys at the focus widget or the
        // dialog itself.
        EXPECT_EQ(dialog->field(), nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Confirm Git Connection"));
        EXPECT_EQ(dialog->affirmativeButton()->text(), QStringLiteral("Yes"));
        EXPECT_EQ(dialog->negativeButton()->text(), QStringLiteral("No"));
        testCase.end(*dialog);
        const PromptAnswer answer = answerOf(*dialog, hostKeyPrompt);
        EXPECT_EQ(answer.output, QByteArray(testCase.output));
        // "no" is an answer too and exits with 0; status 1 is kept for a credential that was not
        // given.
        EXPECT_EQ(answer.exitStatus, 0);
    }
}

} // namespace ask_pass_dialog_tests
} // namespace vandrel
