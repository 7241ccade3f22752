/*
 * Turns a repository path into the exact texts that can be copied, and offers them through a menu
 * or as accessibility actions. `make` refuses the path as a whole or fills the target. `menu` and
 * `accessibilityActions` then capture their own copy of that target in each callback, so the
 * caller's target may go away first. Both routes end in `copy`, which checks again that the value
 * is present before it touches the clipboard.
 */
#include "VandrelUI/Diff/FileCopyTarget.hpp"

#include "VandrelPlatform/Text.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

namespace vandrel {

FileCopyTarget FileCopyTarget::make(const RepositoryPath& path,
                                    const std::optional<std::string>& repositoryRoot) {
    const std::string& text = path.bytes;
    if (text.empty() || text.front() == '/' || text.find('\0') != std::string::npos || !isValidUTF8(text)) {
        return {};
    }
    std::string lastPiece;
    std::size_t start = 0;
    // `<=` lets the loop see the empty piece after a trailing slash: for "src/" the second round
    // starts at 4, the size of the text, finds an empty piece and refuses the path. "a//b" fails
    // in the same way on its middle piece.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view piece = std::string_view(text).substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") {
            return {};
        }
        lastPiece = std::string(piece);
        start = end + 1;
    }
    FileCopyTarget target{.filename = lastPiece};
    // Without an absolute root only the filename is filled. A root of "/" already ends in a slash,
    // so "a.txt" becomes "/a.txt", not "//a.txt".
    if (repositoryRoot && repositoryRoot->starts_with('/')) {
        target.filePath = *repositoryRoot + (repositoryRoot->ends_with('/') ? "" : "/") + text;
    }
    return target;
}

namespace FileCopyActions {

void copy(const FileCopyTarget& target, FileCopyTarget::Field field) {
    const std::optional<std::string>& value = target.value(field);
    if (!value) {
        return;
    }
    // The clipboard takes ownership of the mime data, so it must not be deleted here.
    auto* mime = new QMimeData;
    mime->setText(QString::fromStdString(*value));
    QApplication::clipboard()->setMimeData(mime);
}

AccessibleActionList accessibilityActions(const FileCopyTarget& target) {
    AccessibleActionList actions;
    for (const FileCopyTarget::Field field :
         {FileCopyTarget::Field::filename, FileCopyTarget::Field::filePath}) {
        if (target.value(field)) {
            const std::string_view title =
                field == FileCopyTarget::Field::filename ? copyFilenameTitle : copyFilePathTitle;
            actions.push_back({.name = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
                               .enabled = true,
                               .trigger = [target, field] { copy(target, field); }});
        }
    }
    return actions;
}

QMenu* menu(const FileCopyTarget& target, QWidget* parent) {
    auto* made = new QMenu(parent);
    for (const FileCopyTarget::Field field :
         {FileCopyTarget::Field::filename, FileCopyTarget::Field::filePath}) {
        const bool isName = field == FileCopyTarget::Field::filename;
        QAction* action =
            made->addAction(QString::fromUtf8(isName ? copyFilenameTitle.data() : copyFilePathTitle.data()));
        action->setObjectName(isName ? QStringLiteral("vandrel.file.copyFilename")
                                     : QStringLiteral("vandrel.file.copyPath"));
        const std::optional<std::string>& value = target.value(field);
        action->setEnabled(value.has_value());
        action->setToolTip(value ? plainToolTip(*value) : QString::fromUtf8(unavailableToolTip.data()));
        QObject::connect(action, &QAction::triggered, made, [target, field] { copy(target, field); });
    }
    return made;
}

} // namespace FileCopyActions

} // namespace vandrel
