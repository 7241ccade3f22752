#pragma once

// The code generator for Qt objects cannot read some of these headers; it needs none of them.
#ifndef Q_MOC_RUN
#include "VandrelPlatform/UUID.hpp"
#endif

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace vandrel {

// Holds a repository window's automatic fetch back while a review dialog is shown: it reports
// (owner, presented) to the window's gate when the dialog is shown or hidden and (owner, false) when it
// goes away. Reports of one owner are idempotent for the receiver. Main thread only.
class RepositoryReviewFetchGuard final : public QObject {
    Q_OBJECT

public:
    using Gate = std::function<void(const UUID& owner, bool presented)>;

    // Reports the dialog's state at once; owned by the dialog.
    RepositoryReviewFetchGuard(QWidget* dialog, Gate gate);
    ~RepositoryReviewFetchGuard() override;

    const UUID& owner() const noexcept { return owner_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(bool presented);

    QPointer<QWidget> dialog_;
    Gate gate_;
    UUID owner_ = UUID::random();
};

} // namespace vandrel
