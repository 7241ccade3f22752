#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QStringMatcher;
class QCheckBox;
class QHBoxLayout;
class QToolButton;

namespace vandrel {

namespace TextFindText {
inline constexpr std::string_view placeholder = "Find";
inline constexpr std::string_view fieldLabel = "Find text";
inline constexpr std::string_view findNext = "Find Next";
inline constexpr std::string_view findPrevious = "Find Previous";
inline constexpr std::string_view matchCase = "Match Case";
inline constexpr std::string_view close = "Close Find";
inline constexpr std::string_view noMatches = "No matches";
} // namespace TextFindText

// Behind every match of a find, and behind its current match with the text over it.
struct TextFindColours {
    QColor match{};
    QColor current{};
    QColor currentText{};

    static TextFindColours of(bool isDark);
};

struct TextFindQuery {
    QString text{};
    bool matchesCase = false;

    bool isEmpty() const noexcept { return text.isEmpty(); }
    friend bool operator==(const TextFindQuery&, const TextFindQuery&) = default;
};

// One occurrence of the query: `start` and `length` in UTF-16 units of the text of its `unit` (a row of
// a diff, or the whole text of an editor) on its `side` (the two panes of a split diff).
struct TextFindMatch {
    std::int64_t unit = 0;
    std::int32_t side = 0;
    std::int64_t start = 0;
    std::int64_t length = 0;

    friend bool operator==(const TextFindMatch&, const TextFindMatch&) = default;
    friend auto operator<=>(const TextFindMatch&, const TextFindMatch&) = default;
};

// Every occurrence of a query in a text, left to right and without overlaps. Reusable across texts, and
// safe to use off the main thread.
class TextFinder {
public:
    explicit TextFinder(const TextFindQuery& query);
    ~TextFinder();
    TextFinder(const TextFinder&) = delete;
    TextFinder& operator=(const TextFinder&) = delete;

    // Appends the occurrences in `text` to `matches`, as of `unit` and `side`.
    void find(QStringView text, std::int64_t unit, std::int32_t side,
              std::vector<TextFindMatch>& matches) const;

private:
    std::unique_ptr<QStringMatcher> matcher_;
    qsizetype length_ = 0;
};

// The matches of one search, in the order of the text, and which of them is the current one.
struct TextFindResult {
    TextFindQuery query{};
    std::shared_ptr<const std::vector<TextFindMatch>> matches{};
    std::optional<std::size_t> current{};

    std::size_t count() const noexcept { return matches ? matches->size() : 0; }
    const TextFindMatch* currentMatch() const;
    // The first match at or after `from`, or the first of all after the last; none without matches.
    static std::optional<std::size_t> firstFrom(const std::vector<TextFindMatch>& matches,
                                                const TextFindMatch& from);
    // Moves the current match by one (1 or -1), round from either end.
    void step(int direction);
    // "3 of 17", "No matches", or nothing for an empty query.
    QString countText() const;
};

// The find of a host whose search runs off the main thread: the result shown, whether a search runs, and
// the steps Find Next and Previous took while it ran, which its matches take once they come.
struct TextFindProgress {
    TextFindResult result{};
    bool searching = false;
    int pendingSteps = 0;

    // Find Next (1) or Previous (-1): true when the result moved and is to be shown again.
    bool step(int direction);
    // What a search found, once it ended: the current match the first from `origin`, moved by the steps
    // taken meanwhile.
    TextFindResult found(TextFindQuery query, std::vector<TextFindMatch> matches,
                         const TextFindMatch& origin);
};

// The find bar of a text: a field, Find Previous and Find Next, the count of matches, a Match Case
// toggle and a close button. Its host searches and shows the matches; the bar keeps the query and the
// keys. Ctrl+F opens it from a text its host names (see watch), Return, F3 and Ctrl+G find the next
// match and Shift with them the previous one, and Escape closes it and gives the focus back to the
// text. The bar takes Ctrl+F only while such a text has the focus, by overriding the shortcut there,
// so that the window's own item for the key keeps it everywhere else.
class TextFindBar final : public QWidget {
    Q_OBJECT
public:
    explicit TextFindBar(QWidget* parent = nullptr);

    // The texts inside `scope` that the bar searches: those `finds` says yes to. Ctrl+F from one of them
    // opens the bar for it, the find keys reach the bar from it while the bar is open, and the focus
    // moving into another makes that the one searched.
    void watch(QWidget* scope, std::function<bool(QWidget* focus)> finds);
    // The bar that searches from `focus`: the nearest one watching an ancestor of it that finds from it,
    // or whose own field has it. None when no text that can be searched has the focus.
    static TextFindBar* forFocus(QWidget* focus);

    // Shows the bar for `target` (kept when null or the bar's own field), with the focus in the field and
    // its text selected.
    void open(QWidget* target = nullptr);
    // Hides the bar and gives the focus back to the text it searched.
    void close();
    bool isOpen() const { return !isHidden(); }
    // The text searched: the last one the bar was opened for or that took the focus while it was open.
    QWidget* target() const { return target_.data(); }

    TextFindQuery query() const;
    void setQueryText(const QString& text);
    // Shows the host's matches: the count, and the field marked when nothing is found.
    void showResult(const TextFindResult& result);

    QLineEdit* field() const noexcept { return field_; }
    // Below this width the Match Case toggle takes a short title.
    static constexpr int narrowWidth = 440;

signals:
    // The query changed, or the bar opened for a text: the host searches again.
    void searchRequested();
    // Find Next (1) or Find Previous (-1).
    void stepRequested(int direction);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Watch;
    // The step a find key asks for (1 or -1), or none for another key.
    static std::optional<int> stepOf(const QKeyEvent& event);
    void focusMoved(QWidget* now);
    // The least width one row of the controls takes, with the toggle titled `matchCaseTitle`.
    int oneRowWidth(const QString& matchCaseTitle) const;
    // The controls on one row, or the count and the toggle on a second one.
    void arrange(bool twoRows);

    static constexpr int rowSpacing = 4;
    QHBoxLayout* firstRow_ = nullptr;
    QHBoxLayout* secondRow_ = nullptr;
    bool twoRows_ = false;

    QLineEdit* field_ = nullptr;
    QToolButton* previous_ = nullptr;
    QToolButton* next_ = nullptr;
    QLabel* count_ = nullptr;
    QCheckBox* matchCase_ = nullptr;
    QToolButton* close_ = nullptr;
    QPointer<QWidget> target_;
    std::vector<QPointer<Watch>> watches_;
};

} // namespace vandrel
