#pragma once

#include "VandrelDomain/History/CommitHistory.hpp"

#include <QFrame>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QScreen;
class QToolButton;

namespace vandrel {

// One reference that points at a commit, as the details list it: `name` is what "Copy Reference"
// copies (the short name without kind prefix), `description` what the row reads, `symbolName` the
// drawn symbol of its kind beside it.
struct CommitDetailsReference {
    std::string id;
    std::string name;
    std::string description;
    std::string symbolName;

    friend bool operator==(const CommitDetailsReference&, const CommitDetailsReference&) = default;
};

// The references of Git's decorations of a commit, in their order: the attached branch of HEAD reads
// "HEAD: main" and copies "main", a detached HEAD "HEAD", a local branch "Local branch: …", a
// remote-tracking branch "Remote branch: …", a tag "Tag: …".
std::vector<CommitDetailsReference> commitDetailsReferences(const std::vector<std::string>& decorations);

namespace HistoryCommitDetailsText {
inline constexpr std::string_view title = "Commit Details";
inline constexpr std::string_view copyMenu = "Copy";
inline constexpr std::string_view copyMenuLabel = "Copy commit information";
inline constexpr std::string_view noReferences = "No branches or tags point to this commit.";
inline constexpr std::string_view copyReference = "Copy Reference";
} // namespace HistoryCommitDetailsText

// The "Copy" menu button of a commit's details, read as "Copy commit information": its menu copies the
// commit's hash, short hash or subject.
QToolButton* makeCommitCopyButton(const CommitSummary& commit, QWidget* parent);

// Clears the clipboard and puts the reference's name on it as plain text.
void copyReferenceName(const std::string& name);

// One commit in full in a 480 × 380 popup: subject, ID, author, dates and the references that point
// at it, with copy actions. Every text is shown as it is, never as markup. Being a popup, it closes at
// a click outside it and at Escape.
class HistoryCommitDetails final : public QFrame {
    Q_OBJECT
public:
    static constexpr int width = 480;
    static constexpr int height = 380;

    HistoryCommitDetails(const CommitSummary& commit, std::vector<CommitDetailsReference> references,
                         QWidget* parent = nullptr);

    // Shows the popup beside the anchor's right edge, or beside its left edge when the screen has no
    // room on the right.
    void popUp(QWidget* anchor);
    // The same beside a rectangle in global coordinates on `screen`.
    void popUp(const QRect& anchor, const QScreen* screen);

private:
    std::vector<CommitDetailsReference> references_;
};

} // namespace vandrel
