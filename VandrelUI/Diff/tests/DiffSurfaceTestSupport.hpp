#pragma once

#include "RepositoryEngine/Session/RepositoryReadInvalidated.hpp"
#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/RepositoryDiffReviewInterface.hpp"
#include "VandrelUI/Foundation/tests/UITestSupport.hpp"
#include "VandrelUI/Repository/tests/RepositoryStoreTestSupport.hpp"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSize>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A diff review that reads its document through the real session, and a host that feeds a diff surface
// from it and hands the surface's actions to a real window store.
namespace vandrel::diff_testing {

class ReadingDiffReview final : public RepositoryDiffReviewInterface {
public:
    explicit ReadingDiffReview(std::shared_ptr<RepositorySession> session) : session_(std::move(session)) {}

    void review(const RepositoryPath& path, bool staged) {
        path_ = path;
        staged_ = staged;
        selectedLineIDs_.clear();
        selectedHunkID_.reset();
        reload();
    }
    void reload() override {
        // A refresh that lands during the read (the watcher's, after a stage) makes it stale, and the
        // window's review reads again then: so does this, a few times at most.
        for (int attempt = 1;; ++attempt) {
            try {
                document_ = std::make_shared<const DiffDocument>(
                    session_->readDiff(DiffRequest::make(path_, staged_, std::nullopt, std::nullopt, 3)));
                break;
            } catch (const RepositoryReadInvalidated&) {
                if (attempt == 20) {
                    throw;
                }
            }
        }
        changed();
    }
    bool staged() const noexcept { return staged_; }

    std::optional<DiffPartialApplyTarget>
    makePartialApplyTarget(const FileDiff& file, const DiffHunk& hunk,
                           const std::unordered_set<std::int64_t>& lineIDs) override {
        return DiffPartialApplyTarget{.path = file.path(), .hunkID = hunk.id, .lineIDs = lineIDs};
    }
    void setPartialApplyState(DiffPartialApplyState state) override {
        RepositoryDiffReviewInterface::setPartialApplyState(std::move(state));
        changed();
    }
    void finishPartialApply() override {
        ++finishedApplies;
        selectedLineIDs_.clear();
        selectedHunkID_.reset();
        RepositoryDiffReviewInterface::setPartialApplyState(DiffPartialApplyState{});
        reload();
    }
    void selectLines(const std::unordered_set<std::int64_t>& ids, std::optional<std::int64_t> hunk) override {
        selectedLineIDs_ = ids;
        selectedHunkID_ = hunk;
        changed();
    }
    std::shared_ptr<const DiffDocument> document() const override { return document_; }
    std::unordered_set<std::int64_t> selectedLineIDs() const override { return selectedLineIDs_; }
    std::optional<std::int64_t> selectionHunkID() const override { return selectedHunkID_; }

    int finishedApplies = 0;
    std::function<void()> onChange{};

private:
    void changed() {
        if (onChange) {
            onChange();
        }
    }

    std::shared_ptr<RepositorySession> session_{};
    std::shared_ptr<const DiffDocument> document_{};
    std::unordered_set<std::int64_t> selectedLineIDs_{};
    std::optional<std::int64_t> selectedHunkID_{};
    RepositoryPath path_;
    bool staged_ = false;
};

// Feeds `surface` from the review and the store and routes its actions back, counting line applies.
struct SurfaceHost {
    DiffSurfaceView* surface = nullptr;
    std::shared_ptr<ReadingDiffReview> review{};
    std::shared_ptr<RepositoryStore> store{};
    DiffPresentationMode mode = DiffPresentationMode::unified;
    bool wrapsLines = false;
    std::optional<DiffAnchor> anchor{};
    std::int64_t anchorRevision = 0;
    int lineApplies = 0;

    void connect() {
        review->onChange = [this] { push(); };
        surface->setActions(DiffSurfaceActions{
            .applyHunk = [this](const FileDiff& file,
                                const DiffHunk& hunk) { store->applyHunkSelection(file, hunk); },
            .applyLine =
                [this](const FileDiff& file, const DiffHunk& hunk, std::int64_t id) {
                    ++lineApplies;
                    store->applyDiffLine(file, hunk, id);
                },
            .applyLines =
                [this](const FileDiff& file, const DiffHunk& hunk,
                       const std::unordered_set<std::int64_t>& ids) {
                    store->applyLineSelection(file, hunk, ids);
                },
            .selectLines = [this](const std::unordered_set<std::int64_t>& ids,
                                  std::optional<std::int64_t> hunk) { review->selectLines(ids, hunk); },
        });
        push();
    }

    void push() {
        surface->setInputs(DiffSurfaceInputs{
            .document = review->document(),
            .mode = mode,
            .wrapsLines = wrapsLines,
            .scopeTitle = review->staged() ? "STAGED \u00B7 HEAD \u2192 INDEX"
                                           : "UNSTAGED \u00B7 INDEX \u2192 WORKTREE",
            .staged = review->staged(),
            .partialApplyState = review->partialApplyState(),
            .selectedLineIDs = review->selectedLineIDs(),
            .selectedHunkID = review->selectionHunkID(),
            .anchor = anchor,
            .anchorRevision = anchorRevision,
        });
    }
};

// The table's visual row whose text (after the marker) is `text`; -1 when no line row has it.
inline int rowOf(const DiffTableView& table, const QString& text) {
    const DiffRowModel& model = *table.rowModel();
    for (int index = 0; index < model.rowCount(); ++index) {
        if (!model.visualRow(index).isHeader && model.plainText(index) == text) {
            return index;
        }
    }
    return -1;
}

// A diff surface alone in a window, fed by `host_` from a real session's diff review and a real window
// store over `repository_`. A test writes the repository's content before it opens the window.
class DiffSurfaceFixture : public ::testing::Test {
protected:
    explicit DiffSurfaceFixture(QSize windowSize)
        : repository_(testing::TemporaryRepository::create()), windowSize_(windowSize) {}

    ~DiffSurfaceFixture() override {
        window_.reset();
        store_.reset();
        if (session_) {
            session_->close();
        }
    }

    // Starts the store and builds the window, its surface fed in `mode`, wrapping lines or not; the
    // window is left hidden.
    void openHidden(DiffPresentationMode mode = DiffPresentationMode::unified, bool wrapsLines = false) {
        session_ = store_testing::openSession(repository_,
                                              std::make_shared<store_testing::CountingExecutor>(repository_));
        review_ = std::make_shared<ReadingDiffReview>(session_);
        RepositoryStoreConfiguration configuration{.session = session_};
        configuration.scheduler = std::make_shared<store_testing::ManualScheduler>();
        configuration.subStores.diffReview = review_;
        store_ = RepositoryStore::make(std::move(configuration));
        store_->start();
        ASSERT_TRUE(
            testing::eventually([&] { return store_->didReceiveInitialSnapshot() && !store_->isLoading(); }));
        window_ = std::make_unique<QWidget>();
        window_->resize(windowSize_);
        auto* layout = new QVBoxLayout(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        surface_ = new DiffSurfaceView(window_.get());
        layout->addWidget(surface_);
        host_ = SurfaceHost{
            .surface = surface_, .review = review_, .store = store_, .mode = mode, .wrapsLines = wrapsLines};
        host_.connect();
    }

    // As openHidden, in unified mode without wrapping, and shows the window.
    void open() {
        ASSERT_NO_FATAL_FAILURE(openHidden());
        window_->show();
    }

    void refreshUntilRows(std::vector<ChangeSelection> rows) {
        store_->refresh();
        ASSERT_TRUE(testing::eventually(
            [&] { return !store_->isLoading() && store_->workingCopyFiles().occurrences == rows; }));
    }

    // Shows one side of a file as the window's selected change.
    void show(std::string_view path, bool staged) {
        store_->selectChange(ChangeSelection{.path = RepositoryPath::fromText(path), .staged = staged});
        review_->review(RepositoryPath::fromText(path), staged);
        ASSERT_NE(surface_->table(), nullptr);
    }

    DiffTableView& table() const { return *surface_->table(); }

    // The visual row whose text (after the marker) is `text`.
    int rowOf(const QString& text) const { return diff_testing::rowOf(table(), text); }

    std::string cached() const { return repository_.git({"diff", "--cached"}); }

    testing::TemporaryRepository repository_;
    std::shared_ptr<RepositorySession> session_;
    std::shared_ptr<ReadingDiffReview> review_;
    std::shared_ptr<RepositoryStore> store_;
    std::unique_ptr<QWidget> window_;
    DiffSurfaceView* surface_ = nullptr;
    SurfaceHost host_;

private:
    QSize windowSize_;
};

// A documentation file of some twelve hundred lines and a change of it in three hunks of prose, whose
// lines overflow a narrow pane or wrap in it and whose diff is about one screen high.
namespace documentation_change {

inline constexpr std::string_view path = "Documentation/guide.adoc";

// Words cut to exactly `length` characters, different for each `seed`.
inline std::string prose(std::size_t length, std::size_t seed) {
    static constexpr std::array<std::string_view, 12> words{
        "the", "index", "holds", "a", "tree", "of", "blobs", "commit", "objects", "refer", "to", "parents"};
    std::string line;
    for (std::size_t word = seed; line.size() < length; ++word) {
        line += words[word % words.size()];
        line += ' ';
    }
    line.resize(length);
    if (!line.empty() && line.back() == ' ') {
        line.back() = '.';
    }
    return line;
}

// The file before (`after` false) or after the change. Each hunk replaces a line or two with longer ones
// between three lines of context on each side.
inline std::string text(bool after) {
    std::vector<std::string> lines;
    for (std::size_t number = 1; number <= 1230; ++number) {
        lines.push_back("Paragraph " + std::to_string(number) + ".");
    }
    // 1-based line numbers and lengths of the context around each change.
    const std::pair<std::size_t, std::size_t> context[] = {
        {25, 52}, {26, 51}, {27, 67},  {29, 0},   {30, 65},   {31, 66},   {469, 0},   {470, 12}, {471, 11},
        {473, 0}, {474, 0}, {475, 22}, {1201, 8}, {1202, 50}, {1203, 53}, {1206, 24}, {1207, 0}, {1208, 3},
    };
    for (const auto& [number, length] : context) {
        lines[number - 1] = prose(length, number);
    }
    struct Change {
        std::size_t first;
        std::vector<std::size_t> oldLengths;
        std::vector<std::size_t> newLengths;
    };
    const Change changes[] = {
        {.first = 1204, .oldLengths = {53, 65}, .newLengths = {49, 48, 46}},
        {.first = 472, .oldLengths = {35}, .newLengths = {70, 72, 35}},
        {.first = 28, .oldLengths = {23}, .newLengths = {67, 54}},
    };
    // From the end, so that the earlier line numbers hold.
    for (const Change& change : changes) {
        const auto at = lines.begin() + static_cast<std::ptrdiff_t>(change.first - 1);
        const std::vector<std::size_t>& lengths = after ? change.newLengths : change.oldLengths;
        std::vector<std::string> replacement;
        for (std::size_t index = 0; index < lengths.size(); ++index) {
            replacement.push_back(prose(lengths[index], change.first * 7 + index + (after ? 3 : 0)));
        }
        lines.erase(at, at + static_cast<std::ptrdiff_t>(change.oldLengths.size()));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(change.first - 1), replacement.begin(),
                     replacement.end());
    }
    std::string joined;
    for (const std::string& line : lines) {
        joined += line + "\n";
    }
    return joined;
}

} // namespace documentation_change

// Counts the layout passes that resize a scroll area's viewport. A layout that never settles would spin
// inside one turn of the event loop, so past `limit` passes the guard pins the vertical bar on, which
// ends it, and the test fails instead of hanging.
class ViewportPassGuard final : public QObject {
public:
    explicit ViewportPassGuard(QAbstractScrollArea& area, int limit = 200) : area_(&area), limit_(limit) {
        area.viewport()->installEventFilter(this);
    }
    ~ViewportPassGuard() override { reset(); }
    ViewportPassGuard(const ViewportPassGuard&) = delete;
    ViewportPassGuard& operator=(const ViewportPassGuard&) = delete;

    // Forgets the passes counted and lets the vertical bar come and go again.
    void reset() {
        passes_ = 0;
        if (tripped_ && area_) {
            area_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        }
        tripped_ = false;
    }
    int passes() const noexcept { return passes_; }
    bool tripped() const noexcept { return tripped_; }

    // Runs what the event loop has queued, a few turns over: the queued scroll-bar layout and the
    // zero-time row timer each take a turn.
    static void settle() {
        for (int turn = 0; turn < 4; ++turn) {
            QApplication::processEvents();
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && area_ && watched == area_->viewport()) {
            ++passes_;
            if (passes_ > limit_ && !tripped_) {
                tripped_ = true;
                area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            }
        }
        return false;
    }

private:
    QPointer<QAbstractScrollArea> area_;
    int limit_;
    int passes_ = 0;
    bool tripped_ = false;
};

} // namespace vandrel::diff_testing
