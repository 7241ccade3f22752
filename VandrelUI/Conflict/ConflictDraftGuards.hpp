#pragma once

// Qt's headers come first: moc cannot read <concepts> as UUID.hpp's <compare> brings it in.
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "VandrelPlatform/UUID.hpp"

class QWidget;

namespace vandrel {

class RepositoryStore;

// Registers one repository window's checks while it is attached to that window: whether its store holds
// unsaved conflict drafts, and whether it holds work an update relaunch would interrupt (an open action
// or review, running work, a partial apply, a commit message, amend or a commit identity override). The
// store is read through `store`, so a window whose store is gone answers false.
class ConflictDraftCloseGuard final : public QObject {
    Q_OBJECT
public:
    explicit ConflictDraftCloseGuard(std::function<std::shared_ptr<RepositoryStore>()> store,
                                     QObject* parent = nullptr);
    ~ConflictDraftCloseGuard() override;

    // Attaching to another window first detaches from the current one.
    void attach(QWidget* window);
    void detach();
    QWidget* window() const { return window_.data(); }

    static bool hasConflictDrafts(const RepositoryStore& store);
    static bool hasUpdateWork(const RepositoryStore& store);

private:
    std::function<std::shared_ptr<RepositoryStore>()> store_;
    QPointer<QWidget> window_;
};

// Reports to the updater whether a draft held by `view` is presented: registered while the view is shown
// in a window, removed when it hides or goes. Clicks and painting are the view's own.
class ApplicationUpdateDraftAttachment final : public QObject {
    Q_OBJECT
public:
    ApplicationUpdateDraftAttachment(QWidget* view, std::function<bool()> isPresented);
    ~ApplicationUpdateDraftAttachment() override;

    void setIsPresented(std::function<bool()> isPresented);
    const UUID& owner() const noexcept { return owner_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void retire();

    UUID owner_ = UUID::random();
    QPointer<QWidget> view_;
    std::shared_ptr<std::function<bool()>> isPresented_;
    bool retired_ = false;
};

} // namespace vandrel
