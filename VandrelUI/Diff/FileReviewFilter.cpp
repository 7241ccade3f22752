/*
 * Narrows a diff's file list by a search text, steps through the visible paths, and provides the
 * search bar above the list. The bar does no filtering itself: it emits `textChanged` and shows
 * the counts that are handed to `setCounts`. Text changes, new counts and a change between compact
 * and full width all lead to `refresh`, which rebuilds what is shown from the field's text and the
 * stored values.
 */
#include "VandrelUI/Diff/FileReviewFilter.hpp"

#include "VandrelUI/Diff/DiffSurfaceValues.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/StatusMarks.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace vandrel {

std::vector<DiffFileSummary> FileReviewFilter::filterFiles(const std::vector<DiffFileSummary>& files) const {
    if (query.empty()) {
        return files;
    }
    const QString needle = QString::fromUtf8(query.data(), static_cast<qsizetype>(query.size()));
    // Matching runs on the decoded text, not the raw bytes, so the query is compared as
    // characters. A file with an old path is kept when either path matches, and the kept files
    // stay in their given order.
    const auto matches = [&](const RepositoryPath& path) {
        return decodedText(path.bytes).contains(needle, Qt::CaseInsensitive);
    };
    std::vector<DiffFileSummary> kept;
    for (const DiffFileSummary& file : files) {
        if (matches(file.path()) || (file.oldPath && matches(*file.oldPath))) {
            kept.push_back(file);
        }
    }
    return kept;
}

std::optional<RepositoryPath> adjacentFilePath(const std::vector<RepositoryPath>& paths,
                                               const std::optional<RepositoryPath>& current, int step) {
    // A step other than +1 or -1 is refused, as is an empty list, so `front` and `back` below have
    // an element to return.
    if (paths.empty() || (step != 1 && step != -1)) {
        return std::nullopt;
    }
    if (current) {
        const auto found = std::find(paths.begin(), paths.end(), *current);
        if (found != paths.end()) {
            // The index is signed because stepping back from the first path gives -1. With three
            // paths, +1 from the last gives 3, which equals the size and so yields none; the walk
            // does not wrap round.
            const auto index = (found - paths.begin()) + step;
            if (index < 0 || index >= static_cast<std::ptrdiff_t>(paths.size())) {
                return std::nullopt;
            }
            return paths[static_cast<std::size_t>(index)];
        }
    }
    // Reached when nothing is current or the current path is not among the visible ones, for
    // instance filtered out by the search: forward enters at the first path, backward at the last.
    return step == 1 ? paths.front() : paths.back();
}

double fileRowFeedbackOpacity(const FileRowFeedbackState& state, bool increasedContrast) {
    // One failing condition is enough to drop the highlight, so hovering a selected row adds
    // nothing on top of the selection.
    if (!state.isHovered || state.isSelected || !state.isEnabled || !state.isActive) {
        return 0;
    }
    return increasedContrast ? 0.1 : 0.045;
}

FileReviewSearchBar::FileReviewSearchBar(const QString& identifier, QWidget* parent)
    : QWidget(parent), icon_(new QLabel(StatusMarks::search(), this)), field_(new QLineEdit(this)),
      clear_(new QToolButton(this)), hiddenMark_(new QLabel(QStringLiteral("\u2298"), this)),
      count_(new QLabel(this)) {
    setObjectName(QStringLiteral("vandrel.fileSearchBar"));
    setFixedHeight(32);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(4);
    field_->setObjectName(identifier);
    field_->setAccessibleName(QString::fromUtf8(placeholder.data()));
    field_->setPlaceholderText(QString::fromUtf8(placeholder.data()));
    field_->setMinimumWidth(40);
    field_->setFrame(false);
    // The filter sees the field's key presses before the field does, which `eventFilter` needs in
    // order to act on Escape.
    field_->installEventFilter(this);
    clear_->setObjectName(QStringLiteral("vandrel.fileSearchBar.clear"));
    clear_->setText(QStringLiteral("\u2715"));
    clear_->setAutoRaise(true);
    clear_->setFixedWidth(14);
    clear_->setAccessibleName(QString::fromUtf8(clearLabel.data()));
    clear_->setToolTip(QStringLiteral("Clear file search without changing the selected file"));
    setHiddenFromAccessibility(*icon_, true);
    hiddenMark_->setObjectName(QStringLiteral("vandrel.fileSearchBar.hiddenSelection"));
    hiddenMark_->setAccessibleName(QString::fromUtf8(hiddenSelectionLabel.data()));
    setHiddenFromAccessibility(*hiddenMark_, true);
    hiddenMark_->setFixedWidth(14);
    hiddenMark_->setToolTip(QStringLiteral(
        "The selected file is hidden by search. Its review is kept; clear search to reveal it."));
    count_->setObjectName(QStringLiteral("vandrel.fileSearchBar.count"));
    layout->addWidget(icon_);
    layout->addWidget(field_, 1);
    layout->addWidget(clear_);
    layout->addWidget(hiddenMark_);
    layout->addWidget(count_);
    // `QLineEdit::textChanged` also fires for changes made by code, so `setText`, the clear button
    // and Escape take the same path as typing. The bar refreshes before it emits; the counts
    // remain the previous ones until `setCounts` is called.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        refresh();
        emit textChanged(text);
    });
    connect(clear_, &QToolButton::clicked, field_, &QLineEdit::clear);
    refresh();
}

QString FileReviewSearchBar::text() const {
    return field_->text();
}

void FileReviewSearchBar::setText(const QString& text) {
    field_->setText(text);
}

void FileReviewSearchBar::setCounts(int matching, int total, bool selectionHidden) {
    matching_ = matching;
    total_ = total;
    selectionHidden_ = selectionHidden;
    refresh();
}

void FileReviewSearchBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool compact = width() < compactWidth;
    // Refreshes only when the width crosses the limit, not on every resize: 179 is compact, 180 is
    // not.
    if (compact != compact_) {
        compact_ = compact;
        refresh();
    }
}

// Escape is consumed only while there is text to clear. In an empty field it goes on through
// normal handling, so a second press can still reach whatever else responds to it. The event type
// is tested before the cast, which is valid only for key events.
bool FileReviewSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !field_->text().isEmpty()) {
        field_->clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FileReviewSearchBar::refresh() {
    icon_->setVisible(!compact_);
    const bool hasText = !field_->text().isEmpty();
    clear_->setEnabled(hasText);
    clear_->setVisible(hasText);
    hiddenMark_->setVisible(selectionHidden_);
    // The mark's accessibility state has to follow its visibility, as the constructor starts it
    // hidden from accessibility.
    setHiddenFromAccessibility(*hiddenMark_, !selectionHidden_);
    QString countText;
    // With 3 matches among 12 files the label reads "3" when compact, "12" when the field is blank
    // and "3/12" otherwise. The tooltip and accessible name say "3 of 12 files" in all three
    // cases.
    if (compact_) {
        countText = QString::number(matching_);
    } else if (field_->text().trimmed().isEmpty()) {
        countText = QString::number(total_);
    } else {
        countText = QStringLiteral("%1/%2").arg(matching_).arg(total_);
    }
    count_->setText(countText);
    const QString description =
        (total_ == 1 ? QStringLiteral("%1 of %2 file") : QStringLiteral("%1 of %2 files"))
            .arg(matching_)
            .arg(total_);
    count_->setToolTip(description);
    count_->setAccessibleName(description);
}

} // namespace vandrel

#include "moc_FileReviewFilter.cpp"
