#pragma once

#include "VandrelUI/Diff/FileCopyTarget.hpp"
#include "VandrelUI/Foundation/tests/AccessibilityTestSupport.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace vandrel::testing {

// The element offers "Copy Filename" exactly when `filename` is given and "Copy File Path" exactly when
// `filePath` is, and each, performed as the bus performs it, leaves its text alone on the clipboard as
// plain text.
inline void expectFileCopyActions(QAccessibleInterface* element, const std::optional<std::string>& filename,
                                  const std::optional<std::string>& filePath) {
    ASSERT_NE(element, nullptr);
    const QStringList names = accessibleActionNames(element);
    const QString filenameAction = QString::fromUtf8(FileCopyActions::copyFilenameTitle.data());
    const QString filePathAction = QString::fromUtf8(FileCopyActions::copyFilePathTitle.data());
    EXPECT_EQ(names.contains(filenameAction), filename.has_value()) << names.join(", ").toStdString();
    EXPECT_EQ(names.contains(filePathAction), filePath.has_value()) << names.join(", ").toStdString();
    for (const auto& [action, value] :
         {std::pair{filenameAction, filename}, std::pair{filePathAction, filePath}}) {
        if (!value) {
            continue;
        }
        QApplication::clipboard()->setText(QStringLiteral("before"));
        doAccessibleAction(element, action);
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), *value) << action.toStdString();
        EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(),
                  QStringList{QStringLiteral("text/plain")});
    }
}

} // namespace vandrel::testing
