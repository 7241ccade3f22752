#pragma once

#include "VandrelDomain/Diff/DiffRequest.hpp"
#include "VandrelDomain/History/CommitHistory.hpp"
#include "VandrelDomain/History/CommitHistoryList.hpp"

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace vandrel {

class CommitReviewStore;
class RepositoryStore;
class SignatureBadge;

// Dates of the commit review in the user's locale: year, short month, day, hour and minute.
QString commitReviewDate(const Date& date);

// The full summary above a commit's review in the rail layout: subject and signature, author, date
// and full ID, and one chip per decoration.
class CommitSummaryHeader final : public QWidget {
    Q_OBJECT
public:
    explicit CommitSummaryHeader(QWidget* parent = nullptr);
    void setCommit(const CommitSummary& commit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* subject_;
    SignatureBadge* badge_;
    QLabel* author_;
    QLabel* date_;
    QLabel* objectID_;
    QWidget* chips_;
    QHBoxLayout* chipsLayout_;
};

// The one 40-point line that stands for the summary in the shelf layout.
class CompactCommitSummaryStrip final : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 40;
    explicit CompactCommitSummaryStrip(QWidget* parent = nullptr);
    void setCommit(const CommitSummary& commit);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QLabel* subject_;
    QLabel* shortID_;
    QLabel* author_;
    QString subjectText_;
    QString authorText_;
};

// The navigation bar of the focused review: back to History, the adjacent commits, and where the shown
// file stands among the commit's files.
class FocusReviewHeader final : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 40;
    FocusReviewHeader(std::shared_ptr<RepositoryStore> store, QWidget* parent = nullptr);
    void setReview(const CommitSummary& commit, const CommitReviewStore& review);

    // Whether the loaded history has an entry `offset` away from the commit.
    static bool canSelectAdjacentCommit(const CommitHistoryList& history, const GitObjectID& commit,
                                        int offset);
    // "k of N files" for the shown file, "0 of N files" without one.
    static QString filePosition(const std::vector<DiffFileSummary>& files,
                                const std::optional<RepositoryPath>& selected);

private:
    void selectAdjacent(int offset);

    std::weak_ptr<RepositoryStore> store_;
    std::optional<GitObjectID> commit_;
    QToolButton* back_;
    QToolButton* previous_;
    QToolButton* next_;
    QLabel* subject_;
    QLabel* shortID_;
    QLabel* position_;
};

} // namespace vandrel
