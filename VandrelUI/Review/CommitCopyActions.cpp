/*
 * Copies a commit's full hash, short hash or subject to the clipboard, and offers those copies as
 * menu actions and as accessibility actions. Both lists walk the same fields and take their
 * wording from title(), so they agree in order and text. Each entry keeps its own copy of the
 * target and ends in copy().
 */
#include "VandrelUI/Review/CommitCopyActions.hpp"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

namespace vandrel {

// The views point at string literals, so they stay valid however long a caller keeps them.
std::string_view CommitCopyTarget::title(Field field) {
    switch (field) {
    case Field::hash:
        return "Copy Commit Hash";
    case Field::shortHash:
        return "Copy Short Hash";
    case Field::subject:
        return "Copy Subject";
    }
    return {};
}

std::string_view CommitCopyTarget::identifier(Field field) {
    switch (field) {
    case Field::hash:
        return "vandrel.commit.copyHash";
    case Field::shortHash:
        return "vandrel.commit.copyShortHash";
    case Field::subject:
        return "vandrel.commit.copySubject";
    }
    return {};
}

std::string CommitCopyTarget::text(Field field) const {
    switch (field) {
    case Field::hash:
        return commit.objectID.text().str();
    case Field::shortHash:
        return commit.objectID.abbreviated();
    case Field::subject:
        return commit.subject;
    }
    return {};
}

void CommitCopyTarget::copy(Field field, QClipboard* clipboard) const {
    if (clipboard == nullptr) {
        // This fallback needs a running QGuiApplication.
        clipboard = QGuiApplication::clipboard();
    }
    const std::string value = text(field);
    // Only plain text: whatever other types the clipboard held go with the clear.
    clipboard->clear();
    auto* data = new QMimeData();
    // The size is passed explicitly, so a null character inside a subject would not cut the text
    // short.
    data->setText(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    // The clipboard takes ownership of the data, so it must not be deleted here.
    clipboard->setMimeData(data);
}

namespace CommitCopyActions {

QList<QAction*> menuItems(const CommitCopyTarget& target, QObject* parent, QClipboard* clipboard) {
    QList<QAction*> actions;
    for (const CommitCopyTarget::Field field : CommitCopyTarget::allFields) {
        const std::string_view title = CommitCopyTarget::title(field);
        auto* action =
            new QAction(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), parent);
        const std::string_view name = CommitCopyTarget::identifier(field);
        action->setObjectName(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
        // The action is its own context, so the connection ends with it. The guarded pointer turns
        // null if the given clipboard is destroyed, and copy() then uses the application's
        // clipboard.
        QObject::connect(action, &QAction::triggered, action,
                         [target, field, clipboard = QPointer<QClipboard>(clipboard)] {
                             target.copy(field, clipboard.data());
                         });
        actions.push_back(action);
    }
    return actions;
}

// The target is captured by value, so the entries do not depend on the caller's object staying
// alive.
AccessibleActionList accessibilityActions(const std::optional<CommitCopyTarget>& target) {
    AccessibleActionList actions;
    for (const CommitCopyTarget::Field field : CommitCopyTarget::allFields) {
        const std::string_view title = CommitCopyTarget::title(field);
        actions.push_back({.name = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                           .enabled = target.has_value(),
                           .trigger = [target, field] {
                               // Checked again because a trigger can be called directly, whatever
                               // the enabled flag says.
                               if (target) {
                                   target->copy(field);
                               }
                           }});
    }
    return actions;
}

} // namespace CommitCopyActions

} // namespace vandrel
