#pragma once

// The code generator for Qt objects cannot read some of these headers; it needs none of them.
#ifndef Q_MOC_RUN
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#endif

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string_view>

class QLabel;
class QPushButton;

namespace vandrel {

class VandrelTheme;

namespace SyncSheetText {
inline constexpr std::string_view cancel = "Cancel";
} // namespace SyncSheetText

// The header row of every sync sheet: the action's symbol in the accent colour and its title, 44 points
// high with a divider along its bottom edge.
class SyncSheetHeader final : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 44;

    SyncSheetHeader(const QString& title, std::string_view symbol, QWidget* parent);
    void setTitle(const QString& title);

private:
    QLabel* title_;
};

// The bar at the bottom of every sync sheet: Cancel (Escape) and one primary button (Return, only while
// enabled), with a divider along its top edge.
class SyncSheetActionBar final : public QWidget {
    Q_OBJECT

public:
    enum class Role { normal, destructive };

    SyncSheetActionBar(const QString& primaryTitle, Role role, VandrelDesign::ColorRole tint,
                       QWidget* parent);

    QPushButton* primaryButton() const noexcept { return primary_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }
    void setPrimaryTitle(const QString& title);
    void setPrimaryDisabled(bool disabled);

signals:
    void cancelled();
    void confirmed();

private:
    void applyTint();

    QPushButton* cancel_;
    QPushButton* primary_;
    VandrelDesign::ColorRole tint_;
};

// A window-modal sheet: Escape and every other close run the sheet's cancel action, which asks the
// owning store; the store's state then closes the sheet.
class SyncSheetDialog : public QDialog {
    Q_OBJECT

public:
    SyncSheetDialog(QWidget* parent, const char* objectName);

    // What closing the sheet by any means but its primary button asks of the store.
    void setCancelAction(std::function<void()> action) { cancelAction_ = std::move(action); }
    void reject() override;
    // Closes without asking the store (its state already says closed).
    void closeQuietly();

    VandrelTheme& theme() const noexcept { return *theme_; }

private:
    std::function<void()> cancelAction_;
    QPointer<VandrelTheme> theme_;
    bool closing_ = false;
};

// The icon for one of the symbols the sync sheets name: drawn, or the style's standard one.
QIcon syncSymbolIcon(std::string_view symbol, const QWidget* widget);
// A horizontal divider line.
QWidget* makeDivider(QWidget* parent);

} // namespace vandrel
