#pragma once

#include "VandrelDomain/Commands/CommandPayloads.hpp"
#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelPlatform/UUID.hpp"

#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

class RepositoryStore;

namespace CommitActionText {
inline constexpr std::string_view menuTitle = "Commit Actions";
inline constexpr std::string_view compareWith = "Compare with\u2026";
inline constexpr std::string_view checkOutCommit = "Check Out Commit\u2026";
inline constexpr std::string_view cherryPick = "Cherry-pick";
inline constexpr std::string_view revert = "Revert";
inline constexpr std::string_view resetSubmenu = "Reset Current Branch Here";
inline constexpr std::string_view soft = "Soft\u2026";
inline constexpr std::string_view mixed = "Mixed\u2026";
inline constexpr std::string_view hard = "Hard\u2026";
inline constexpr std::string_view resetTitle = "Reset current branch?";
inline constexpr std::string_view resetButtonPrefix = "Reset --";
inline constexpr std::string_view cancel = "Cancel";
} // namespace CommitActionText

// The menu of actions on one history commit. No item is ever disabled: the store decides whether an
// action runs and reports failures as the window's error. A reset asks first, in a window-modal
// confirmation that holds the window's automatic fetch while it is open.
class CommitActionMenu final : public QMenu {
    Q_OBJECT
public:
    CommitActionMenu(std::shared_ptr<RepositoryStore> store, CommitSummary commit, QWidget* parent);
    ~CommitActionMenu() override;

    const CommitSummary& commit() const noexcept { return commit_; }
    const std::optional<ResetMode>& pendingReset() const noexcept { return pendingReset_; }
    // The confirmation's message for the pending mode.
    static std::string resetMessage(const std::optional<ResetMode>& mode, const CommitSummary& commit);
    // Opens the confirmation for the mode (what the three reset items do).
    void requestReset(ResetMode mode);
    // The open confirmation, if any.
    QMessageBox* resetConfirmation() const { return confirmation_.data(); }

private:
    void endReset();

    std::weak_ptr<RepositoryStore> store_;
    CommitSummary commit_;
    std::optional<ResetMode> pendingReset_;
    QPointer<QMessageBox> confirmation_;
    UUID fetchHoldOwner_ = UUID::random();
};

// The result of a commit's signature check as a short coloured label; hidden for an unsigned commit.
class SignatureBadge final : public QLabel {
    Q_OBJECT
public:
    explicit SignatureBadge(QWidget* parent = nullptr);

    // The badge's text; none for an unsigned commit.
    static std::optional<std::string_view> badgeText(SignatureStatus status);
    void setStatus(SignatureStatus status);

private:
    SignatureStatus status_ = SignatureStatus::unsigned_;
};

} // namespace vandrel
