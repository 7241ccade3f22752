#pragma once

#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace vandrel {

namespace LibraryBarText {
inline constexpr std::string_view title = "Library";
inline constexpr std::string_view primaryBarName = "Library search and actions";
inline constexpr std::string_view clone = "Clone\u2026";
inline constexpr std::string_view openRepository = "Open Repository\u2026";
inline constexpr std::string_view organizationBarName = "Library organization and activity";
inline constexpr std::string_view newGroup = "New Group";
inline constexpr std::string_view newGroupHelp = "Create a virtual repository group";
inline constexpr std::string_view refresh = "Refresh";
inline constexpr std::string_view refreshHelp = "Refresh visible repositories";
inline constexpr std::string_view activity = "Activity & Recovery";
inline constexpr std::string_view activityHelp = "Show Activity & Recovery for all repositories";
} // namespace LibraryBarText

// Heights and insets of the library window's bars and inspector for one density.
struct LibraryBarMetrics {
    int primaryBarHeight = 44;
    int organizationBarHeight = 32;
    int inspectorHeight = 56;
    int horizontalInset = 14;

    static LibraryBarMetrics of(VandrelDensity density);

    friend bool operator==(const LibraryBarMetrics&, const LibraryBarMetrics&) = default;
};

// The bar that names the window and holds the search field and the two ways in: cloning and opening.
class LibraryPrimaryBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int searchMinimumWidth = 220;
    static constexpr int searchMaximumWidth = 600;

    // Takes the search field as a child.
    LibraryPrimaryBar(QWidget* searchField, bool canCloneRepository, QWidget* parent = nullptr);

    void setDensity(VandrelDensity density);
    QPushButton* cloneButton() const noexcept { return clone_; }
    QPushButton* openButton() const noexcept { return open_; }

signals:
    void cloneRequested();
    void openRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* layout_ = nullptr;
    QPushButton* clone_ = nullptr;
    QPushButton* open_ = nullptr;
};

// The bar of actions on the whole library: a new group, refreshing what is on screen, the quiet sign of
// a running batch and the way to Activity & Recovery.
class LibraryOrganizationBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int batchIndicatorSize = 18;

    explicit LibraryOrganizationBar(QWidget* parent = nullptr);

    void setDensity(VandrelDensity density);
    // The small indicator replaces a clear placeholder of the same size, so nothing beside it moves.
    void setBatchWorking(bool working);
    bool isBatchWorking() const noexcept;
    // Whether the Activity & Recovery control shows its text or only its icon.
    bool showsActivityText() const noexcept;

signals:
    void newGroupRequested();
    void refreshRequested();
    void activityRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitActivityControl();

    QHBoxLayout* layout_ = nullptr;
    QToolButton* newGroup_ = nullptr;
    QProgressBar* batchIndicator_ = nullptr;
    QWidget* batchPlaceholder_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QToolButton* activity_ = nullptr;
};

// The strip along the bottom edge that shows the text of a running batch. Present only while the
// store has a progress text (an empty one included).
class LibraryBatchProgressBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int barHeight = 30;

    explicit LibraryBatchProgressBar(QWidget* parent = nullptr);

    void setProgressText(const std::optional<std::string>& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_ = nullptr;
};

// A hairline between the bars, in the divider colour at the given opacity.
class LibraryDivider final : public QWidget {
    Q_OBJECT
public:
    LibraryDivider(double opacity, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double opacity_;
};

} // namespace vandrel
