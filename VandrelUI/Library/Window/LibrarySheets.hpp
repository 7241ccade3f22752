#pragma once

#include "VandrelDomain/Library/RepositoryLibrarySnapshot.hpp"
#include "VandrelDomain/Library/RepositoryRemoval.hpp"

#include <QDialog>
#include <QFont>
#include <QProxyStyle>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace vandrel {

class VandrelTheme;

namespace LibrarySheetText {
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view save = "Save";
inline constexpr std::string_view newGroupTitle = "New Group";
inline constexpr std::string_view renameGroupTitle = "Rename Group";
inline constexpr std::string_view groupNameLabel = "Group name";
inline constexpr std::string_view renameRepositoryTitle = "Rename in Vandrel";
inline constexpr std::string_view displayNameLabel = "Display name";

inline constexpr std::string_view neverCleans = "This never runs a Git clean or reset.";
inline constexpr std::string_view removalExplanation =
    "Remove from Vandrel keeps every file at the path above. Move Repository to Trash closes its Vandrel "
    "window and moves that entire directory to the system Trash.";
inline constexpr std::string_view removalOperationWarning =
    "An active Git operation will be moved unchanged with the repository directory.";
inline constexpr std::string_view removeFromVandrel = "Remove from Vandrel";
inline constexpr std::string_view moveRepositoryToTrash = "Move Repository to Trash";

inline constexpr std::string_view outcomeLabel = "Outcome";

inline constexpr std::string_view originalLocation = "Original location";
inline constexpr std::string_view filesRemain = "Files remain at the original location";
inline constexpr std::string_view trashItem = "Trash item";
inline constexpr std::string_view restoreNote =
    "Vandrel keeps this restore record for 30 days. It never empties the system Trash.";
inline constexpr std::string_view forgetRecord = "Forget Record";
inline constexpr std::string_view chooseDestination = "Choose Destination\u2026";
inline constexpr std::string_view restore = "Restore";
} // namespace LibrarySheetText

// The name a library repository shows: its alias when it has one, an empty one included.
std::string libraryDisplayName(const RepositoryLibrarySnapshot::Repository& repository);

// The red button of the confirmations that move folders to the Trash: white medium-weight text on a
// rounded red fill, fully opaque at rest and at 0.72 while pressed, under a faint white outline. A
// disabled button is drawn faded. Set on a button with `QWidget::setStyle`; the button keeps owning
// nothing of it.
class VandrelDestructiveButtonStyle final : public QProxyStyle {
public:
    static constexpr double restingOpacity = 1.0;
    static constexpr double pressedOpacity = 0.72;
    static constexpr double disabledOpacity = 0.4;
    static constexpr int horizontalPadding = 12;
    static constexpr int minimumHeight = 26;
    static constexpr double cornerRadius = 7.0;

    VandrelDestructiveButtonStyle();

    // The red of the fill: the theme's error colour, or the light appearance's red without a theme.
    static QColor fillColor(const VandrelTheme* theme);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;

    // One style for the whole application, made on first use.
    static VandrelDestructiveButtonStyle* shared();
};

// The small sheet in which a name is typed: a title, one field, Cancel and Save. Save hands the name
// with whitespace trimmed from both ends, or nothing when the name is empty and that is allowed.
class LibraryNameEditor final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;

    LibraryNameEditor(std::string title, const std::string& initialValue, std::string label, bool allowsEmpty,
                      std::function<void(std::optional<std::string>)> save, QWidget* parent = nullptr);

    // What Save would hand on, or nothing when Save is disabled.
    static std::optional<std::optional<std::string>> result(const QString& value, bool allowsEmpty);

    QLineEdit* field() const { return field_; }
    QPushButton* saveButton() const { return save_; }

private:
    void updateSaveEnabled();
    void saveAndClose();

    bool allowsEmpty_;
    std::function<void(std::optional<std::string>)> saveAction_;
    QLineEdit* field_ = nullptr;
    QPushButton* save_ = nullptr;
};

// Asks before one or more repositories leave the library: forget the entries and keep the files, or
// move each folder to the Trash. Keeping the files is drawn as the default choice, yet Return presses
// nothing here.
class RepositoryRemovalSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 620;
    static constexpr int pathLineLimit = 6;

    RepositoryRemovalSheet(std::vector<RepositoryLibrarySnapshot::Repository> repositories,
                           std::function<void()> removeFromVandrel, std::function<void()> moveToTrash,
                           QWidget* parent = nullptr);

    static std::string title(const std::vector<RepositoryLibrarySnapshot::Repository>& repositories);
    static bool anyOperation(const std::vector<RepositoryLibrarySnapshot::Repository>& repositories);
    // The listed paths: at most six lines, the sixth ending in an ellipsis when more were cut off. Given a
    // font and a width, a path wider than that is wrapped, anywhere it must, and each line it takes counts.
    static QString pathList(const std::vector<RepositoryLibrarySnapshot::Repository>& repositories,
                            const std::optional<QFont>& font = std::nullopt,
                            qreal width = std::numeric_limits<qreal>::infinity());

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::vector<RepositoryLibrarySnapshot::Repository> repositories_;
};

// Asks what becomes of a group's repositories when the group is removed: they stay in the library
// (ungrouped), leave it, or have their folders moved to the Trash. Return confirms the chosen outcome.
class GroupRemovalSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 640;

    enum class Outcome { keep, remove, trash };
    static std::string_view rawValue(Outcome outcome);
    static std::optional<Outcome> outcomeFromRawValue(std::string_view value);

    struct Actions {
        std::function<void()> keepRepositories;
        std::function<void()> removeBookmarks;
        std::function<void()> moveToTrash;
    };

    struct OutcomeTexts {
        std::string_view title;
        std::string_view detail;
        std::string_view description;
        std::string_view confirm;
    };
    static OutcomeTexts texts(Outcome outcome);

    GroupRemovalSheet(RepositoryGroupSnapshot group, std::vector<RepositoryLibrarySnapshot::Repository> repositories,
                      Actions actions, QWidget* parent = nullptr);

    Outcome outcome() const noexcept { return outcome_; }
    void setOutcome(Outcome outcome);

    struct TrashSummary {
        int existing = 0;
        int missing = 0;
        friend bool operator==(const TrashSummary&, const TrashSummary&) = default;
    };
    // Counts the folders on disk now; the availability the library recorded is not used.
    static TrashSummary trashSummary(const std::vector<RepositoryLibrarySnapshot::Repository>& repositories);
    static std::string trashSummaryTitle(const TrashSummary& summary);
    // "2 active Git operations in alpha, beta will move unchanged; …", or nothing without one.
    static std::optional<std::string>
    operationNotice(const std::vector<RepositoryLibrarySnapshot::Repository>& repositories);

private:
    void refresh();
    void confirm();

    RepositoryGroupSnapshot group_;
    std::vector<RepositoryLibrarySnapshot::Repository> repositories_;
    Actions actions_;
    Outcome outcome_ = Outcome::keep;
    QLabel* description_ = nullptr;
    QToolButton* pathsDisclosure_ = nullptr;
    QLabel* paths_ = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

// Shows a removal receipt and offers to restore the repository where it was or elsewhere, or to forget
// the receipt. Only Cancel has a key (Escape).
class RestoreRepositorySheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 660;

    struct Actions {
        std::function<void()> restore;
        std::function<void()> chooseDestination;
        std::function<void()> forget;
    };

    RestoreRepositorySheet(RemovedRepositoryReceipt receipt, Actions actions, QWidget* parent = nullptr);

    static std::string title(const RemovedRepositoryReceipt& receipt);
    // Restoring where it was needs the Trash item, or the folder still in place.
    static bool canRestore(const RemovedRepositoryReceipt& receipt);

private:
    void runAndClose(const std::function<void()>& action);

    RemovedRepositoryReceipt receipt_;
    Actions actions_;
};

} // namespace vandrel
