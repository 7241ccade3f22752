#pragma once

#include "VandrelDomain/Records/RepositoryRefresh.hpp"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace vandrel {

class RepositoryStore;

namespace RepositoryStatusText {
inline constexpr std::string_view gitOperationInProgress = "Git operation in progress";
inline constexpr std::string_view refreshNeedsAttention = "Local refresh needs attention";
inline constexpr std::string_view refreshNeedsAttentionHelp =
    "Local refresh needs attention. Showing last-known data.";
inline constexpr std::string_view showingLastKnownData =
    "Showing last-known data. Your selections and drafts are kept.";
inline constexpr std::string_view retryLocalRefresh = "Retry Local Refresh";
inline constexpr std::string_view backendWarningPrefix = "Git backend warning: ";
// After the folder's path, under the library's "Repository moved or deleted".
inline constexpr std::string_view repositoryMissingDetail =
    " is no longer there. Showing last-known data; nothing can be changed until the folder is back.";
inline constexpr std::string_view checkAgain = "Check Again";
inline constexpr std::string_view dismissReceipt = "Dismiss";
} // namespace RepositoryStatusText

// The failed parts in the order the details list them: by raw name, as text.
std::vector<RepositoryRefreshComponent>
orderedRefreshFailures(const std::map<RepositoryRefreshComponent, std::string>& failures);
// The raw name with its first letter in upper case ("Lfs").
std::string refreshComponentTitle(RepositoryRefreshComponent component);

// A small busy spinner drawn in the text colour; turns only while shown.
class RepositoryBusySpinner final : public QWidget {
    Q_OBJECT
public:
    explicit RepositoryBusySpinner(int extent, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int extent_;
    int angle_ = 0;
    QTimer timer_;
};

// The details of a failed automatic refresh: one row per part and the manual retry. A popup: it closes
// when the user clicks elsewhere, not when Retry is pressed.
class RepositoryRefreshDetails final : public QFrame {
    Q_OBJECT
public:
    static constexpr int width = 320;

    RepositoryRefreshDetails(std::weak_ptr<RepositoryStore> store, QWidget* parent);
    // Shows the store's failures as they are now; false when there are none left to show.
    bool follow();

private:
    void addRows();

    std::weak_ptr<RepositoryStore> store_;
    std::map<RepositoryRefreshComponent, std::string> shownFailures_;
    QVBoxLayout* rows_ = nullptr;
};

// The 16-point slot of the window's toolbar: a spinner while Git works, a warning button after an
// automatic refresh left some parts unread, nothing otherwise. It never changes size, so the toolbar
// does not shift.
class RepositoryRefreshIndicator final : public QWidget {
    Q_OBJECT
public:
    static constexpr int extent = 16;

    explicit RepositoryRefreshIndicator(QWidget* parent = nullptr);

    // Without a store only the busy flag counts.
    void update(const std::shared_ptr<RepositoryStore>& store, bool isBusy);
    bool showsSpinner() const;
    bool showsWarning() const;
    RepositoryRefreshDetails* details() const { return details_; }
    void showDetails();

private:
    std::weak_ptr<RepositoryStore> store_;
    QStackedLayout* stack_ = nullptr;
    QWidget* empty_ = nullptr;
    RepositoryBusySpinner* spinner_ = nullptr;
    QToolButton* warning_ = nullptr;
    QPointer<RepositoryRefreshDetails> details_;
};

// The full-width bar under the toolbar while the Git in use reports a warning.
class BackendWarningBar final : public QFrame {
    Q_OBJECT
public:
    explicit BackendWarningBar(QWidget* parent = nullptr);
    void setMessage(const std::string& message);
    QString message() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    QLabel* text_ = nullptr;
};

// The bar of the window's last command outside the merge and rebase workflows (a pull, a push, a
// publish, a stopped cherry-pick): what it did, and Dismiss.
class SyncReceiptBar final : public QFrame {
    Q_OBJECT
public:
    SyncReceiptBar(const QString& headline, std::function<void()> dismiss, QWidget* parent = nullptr);
};

// The full-width bar under the toolbar while the repository's folder is gone: it says so in the
// library's words, names the folder, and refreshes on request (which finds the folder once it is back).
class RepositoryMissingBar final : public QFrame {
    Q_OBJECT
public:
    explicit RepositoryMissingBar(QWidget* parent = nullptr);
    void setFolder(const std::string& path);
    QString title() const;
    QString detail() const;

signals:
    void checkAgainRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
};

// A drop shadow that fades the widget it is drawn with as well: a widget carries one graphics effect, so
// an overlay with a shadow fades through it.
class FadingDropShadowEffect final : public QGraphicsDropShadowEffect {
public:
    using QGraphicsDropShadowEffect::QGraphicsDropShadowEffect;
    qreal opacity() const noexcept { return opacity_; }
    void setOpacity(qreal opacity);

protected:
    void draw(QPainter* painter) override;

private:
    qreal opacity_ = 1;
};

// Brings an overlay in over one edge of its parent, fading in as it comes, and takes it out the same
// way; while motion is reduced it only fades, where it rests.
class EdgeOverlayMotion final : public QObject {
public:
    EdgeOverlayMotion(QWidget& overlay, FadingDropShadowEffect& shadow, Qt::Edge edge);

    // Where the overlay rests once it is in; a motion under way ends there.
    void place(const QRect& resting);
    // Shows the overlay and brings it in from where it is now.
    void enter(bool reducesMotion);
    // Takes it out and hides it; `gone` runs then, unless it is brought in again first.
    void leave(bool reducesMotion, std::function<void()> gone = {});
    // 0 while out of sight, 1 once in.
    double presence() const noexcept { return presence_; }

private:
    void moveTo(double presence, bool reducesMotion);
    void apply();
    void settle();

    QWidget& overlay_;
    FadingDropShadowEffect& shadow_;
    Qt::Edge edge_;
    QRect resting_;
    double presence_ = 0;
    bool slides_ = true;
    QVariantAnimation* animation_ = nullptr;
    std::function<void()> gone_;
};

// The capsule floated over the bottom of the window while an operation reports progress.
class ProgressBanner final : public QFrame {
    Q_OBJECT
public:
    explicit ProgressBanner(QWidget* parent = nullptr);
    void setMessage(const std::string& message);
    QString message() const;
    FadingDropShadowEffect& shadow() const noexcept { return *shadow_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* text_ = nullptr;
    FadingDropShadowEffect* shadow_ = nullptr;
};

} // namespace vandrel
