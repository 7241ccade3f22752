#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/History/GitReference.hpp"
#include "VandrelDomain/WorkingTree/RepositoryStatus.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class QToolButton;

namespace vandrel {

class HistoryTableView;
class NativePresentationObserverView;
struct UUID;
class RepositoryStore;

namespace HistoryViewText {
inline constexpr std::string_view allHistory = "All History";
inline constexpr std::string_view currentBranch = "Current Branch";
inline constexpr std::string_view detachedHEAD = "Detached HEAD";
inline constexpr std::string_view branchPrefix = "Branch \u00B7 ";
inline constexpr std::string_view loadingHistory = "Loading history\u2026";
inline constexpr std::string_view findingHEAD = "Finding HEAD\u2026";
// What a screen reader hears of the loading pill.
inline constexpr std::string_view loadingHistoryLabel = "Loading history";
inline constexpr std::string_view findingHEADLabel = "Finding HEAD";
inline constexpr std::string_view noCommits = "No commits";
inline constexpr std::string_view loadingMore = "Loading more commits\u2026";
inline constexpr std::string_view retry = "Retry";
inline constexpr std::string_view dismiss = "Dismiss";
inline constexpr std::string_view goToHEADHelp = "Go to HEAD in All History (Ctrl+0)";
inline constexpr std::string_view noHEADHelp = "HEAD has no commit yet";
inline constexpr std::string_view goToHEAD = "Go to HEAD in All History";
inline constexpr std::string_view allHistoryHelp =
    "All local branches, cached remote branches, tags, and HEAD. Newest "
    "first, with children before parents. No fetch is performed.";
inline constexpr std::string_view headHelp =
    "Commits reachable from the current HEAD. Follows checkout. Choose All History to see other branches.";
inline constexpr std::string_view referenceHelpSuffix =
    ". Only commits reachable from this branch. Choose All History to see other branches.";
} // namespace HistoryViewText

// The texts of the scope bar, from the snapshot's HEAD and the current branch's upstream.
namespace HistoryScopeTexts {
// "HEAD · main", "Detached HEAD · 1a2b3c4d", "No commits yet · main".
std::string headDescription(const BranchState& head);
// " · ↑2 ↓3", " · Synced", " · Gone", " · No upstream", or empty without a current branch.
std::string upstreamDescription(const std::optional<GitReference>& currentBranch);
std::string scopeHelp(const HistoryScope& scope);
std::string headScopeTitle(const BranchState& head);
} // namespace HistoryScopeTexts

// The History section: a scope bar over the history table, with a loading pill or the empty state
// over the table and at most one banner (a failed read, a notice, a page loading). It keeps nothing of
// its own: everything is read from the window's store, and every action goes to it.
class HistoryView final : public QWidget {
    Q_OBJECT
public:
    HistoryView(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);

    HistoryTableView* table() const { return table_; }
    // As wide as the table would show its graph, subjects, chips and text columns whole.
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void follow();
    // Finishes the history's first-draw measurement when what was drawn is what it waits for: the rows,
    // or the empty state.
    void historyDrawn(const UUID& revision, bool empty);
    // The scope bar's height and label size, and the table's rows, for the window's density.
    void applyDensity(VandrelDensity density);
    void updateHeadLabel();
    void placeOverlays();
    void chooseScope(int index);

    std::weak_ptr<RepositoryStore> store_;
    VandrelDensity density_ = VandrelDensity::comfortable;
    QFrame* bar_ = nullptr;
    QComboBox* scope_ = nullptr;
    QLabel* head_ = nullptr;
    QToolButton* goToHEAD_ = nullptr;
    // Holds the table, so that the rows can leave the accessibility tree while a scope loads.
    QWidget* tableLayer_ = nullptr;
    HistoryTableView* table_ = nullptr;
    QLabel* loading_ = nullptr;
    QLabel* empty_ = nullptr;
    QPointer<NativePresentationObserverView> emptyObserver_;
    QFrame* banner_ = nullptr;
    QLabel* bannerText_ = nullptr;
    QPushButton* bannerButton_ = nullptr;
    // The "Loading more" banner waits this long into a load: pages usually come within milliseconds
    // while the user scrolls, and a banner for each would only flash (and redraw the rows under it).
    static constexpr int loadingMoreBannerDelayMilliseconds = 300;
    QTimer* loadingMoreDelay_ = nullptr;
    bool isLoadingMoreBannerDue_ = false;
    QString headText_;
    QString upstreamText_;
    bool updatingScope_ = false;
};

} // namespace vandrel
