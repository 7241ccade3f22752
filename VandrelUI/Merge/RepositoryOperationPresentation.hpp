#pragma once

#include "VandrelDomain/Commands/MergeModel.hpp"
#include "VandrelDomain/Records/OperationReceipt.hpp"
#include "VandrelPlatform/UUID.hpp"
#include "VandrelUI/Foundation/TurnChangeNotice.hpp"

#include <QObject>
#include <optional>
#include <string>

namespace vandrel {

// What a finished command outside the merge and rebase workflows says in the window's receipt bar: a
// pull or push of the toolbar, a publish, a cherry-pick that stopped for conflicts.
struct SyncReceipt {
    UUID id;
    std::string headline;

    friend bool operator==(const SyncReceipt&, const SyncReceipt&) = default;
};

// What a repository window's merge and rebase workflows show together: whether one of their commands
// runs (the one lock against a second), the last line such a command reported, and the receipts of the
// last finished rebase and merge, or of the window's last other command. A new receipt of one kind
// replaces one of the other: the bar tells what the last finished command did. It decides nothing; the
// stores that write it do.
//
// Main thread only. An equal write stores the value and announces nothing; a different one announces
// `changed` once per event-loop turn, with whatever else changed in that turn.
class RepositoryOperationPresentation final : public QObject {
    Q_OBJECT

public:
    explicit RepositoryOperationPresentation(QObject* parent = nullptr) : QObject(parent) {}

    bool isPerforming() const noexcept { return isPerforming_; }
    const std::optional<std::string>& diagnostic() const noexcept { return diagnostic_; }
    // The diagnostic is the error of an attempt that failed, not a line Git printed on its way or what it
    // said when it stopped for conflicts.
    bool isFailureDiagnostic() const noexcept { return isFailureDiagnostic_; }
    const std::optional<OperationReceipt>& rebaseReceipt() const noexcept { return rebaseReceipt_; }
    const std::optional<MergeReceipt>& mergeReceipt() const noexcept { return mergeReceipt_; }
    // What the push that followed the merge of `mergeReceipt` said when it did not publish the merged
    // commit; absent while it has not been tried, runs, or was confirmed. It goes with that receipt.
    const std::optional<std::string>& mergePushFailure() const noexcept { return mergePushFailure_; }
    const std::optional<SyncReceipt>& syncReceipt() const noexcept { return syncReceipt_; }

    void setPerforming(bool value) { assign(isPerforming_, value); }
    // An absent text differs from the empty one.
    void setDiagnostic(std::optional<std::string> value) {
        assign(isFailureDiagnostic_, false);
        assign(diagnostic_, std::move(value));
    }
    void setFailureDiagnostic(std::string value) {
        assign(isFailureDiagnostic_, true);
        assign(diagnostic_, std::optional(std::move(value)));
    }
    void setRebaseReceipt(std::optional<OperationReceipt> value) {
        if (value) {
            assign(syncReceipt_, std::optional<SyncReceipt>());
        }
        assign(rebaseReceipt_, std::move(value));
    }
    void setMergeReceipt(std::optional<MergeReceipt> value) {
        if (value) {
            assign(syncReceipt_, std::optional<SyncReceipt>());
        }
        if (value != mergeReceipt_) {
            assign(mergePushFailure_, std::optional<std::string>());
        }
        assign(mergeReceipt_, std::move(value));
    }
    // Kept only beside the receipt of the merge whose push it tells of.
    void setMergePushFailure(const UUID& mergeReceiptID, std::optional<std::string> value) {
        if (mergeReceipt_ && mergeReceipt_->id == mergeReceiptID) {
            assign(mergePushFailure_, std::move(value));
        }
    }
    void setSyncReceipt(std::optional<SyncReceipt> value) {
        if (value) {
            assign(rebaseReceipt_, std::optional<OperationReceipt>());
            assign(mergeReceipt_, std::optional<MergeReceipt>());
        }
        assign(syncReceipt_, std::move(value));
    }
    // Every receipt goes: the rebase's first.
    void clearReceipts() {
        setRebaseReceipt(std::nullopt);
        setMergeReceipt(std::nullopt);
        setSyncReceipt(std::nullopt);
    }

    // Writes that changed a value, counted for tests.
    int changeCount() const noexcept { return changeCount_; }

signals:
    void changed();

private:
    template <class T>
    void assign(T& field, T value) {
        if (field == value) {
            return;
        }
        field = std::move(value);
        ++changeCount_;
        notice_.mark(this, [this] { emit changed(); });
    }

    bool isPerforming_ = false;
    std::optional<std::string> diagnostic_;
    bool isFailureDiagnostic_ = false;
    std::optional<OperationReceipt> rebaseReceipt_;
    std::optional<MergeReceipt> mergeReceipt_;
    std::optional<std::string> mergePushFailure_;
    std::optional<SyncReceipt> syncReceipt_;
    int changeCount_ = 0;
    TurnChangeNotice notice_;
};

} // namespace vandrel
