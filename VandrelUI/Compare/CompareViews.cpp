/*
 * Draws a comparison of two Git endpoints and turns clicks and keys into calls on
 * RepositoryCompareStore. A choice made in the popup picker goes through the endpoint editor's
 * callback to the store. When the store signals a change, the content and detail columns read it
 * afresh and rewrite their labels, rows and enabled states, passing the update on to the lists
 * they own. Updates therefore run often, so several steps first compare with what is already shown
 * and leave it alone when nothing differs. Flags such as applying_ and signal blockers keep a
 * program-made selection from being taken for the user's choice.
 */
#include "VandrelUI/Compare/CompareViews.hpp"

#include "VandrelUI/Compare/RepositoryCompareStore.hpp"
#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/FileReviewFilter.hpp"
#include "VandrelUI/Diff/ReadOnlyDiffControls.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/ItemViewChoice.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/ReferenceRowDelegate.hpp"
#include "VandrelUI/Foundation/StatusMarks.hpp"
#include "VandrelUI/Foundation/WindowPlacement.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Review/CommitReviewSplit.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <span>

namespace vandrel {

namespace {

// The system's own strings, kept as UTF-8 in the source.
QString compareText(std::string_view text) {
    // The length is passed along because a string_view need not end in a zero byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Without a theme above the object the comfortable density is used, so a widget made on its own
// still gets a layout.
VandrelDensity compareDensityOf(const QObject* object) {
    const VandrelTheme* theme = VandrelTheme::of(object);
    return theme != nullptr ? theme->density() : VandrelDensity::comfortable;
}

// A null name leaves the label without an object name. Labels that are looked up or told apart
// later get theirs here.
QLabel* compareLabel(const QString& text, QWidget* parent, const char* name = nullptr) {
    QLabel* result = plainTextLabel(text, parent);
    if (name != nullptr) {
        result->setObjectName(QString::fromLatin1(name));
    }
    return result;
}

void compareFont(QWidget* widget, double scale, bool bold = false, bool fixedPitch = false) {
    QFont font = fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : widget->font();
    font.setPointSizeF(QApplication::font().pointSizeF() * scale);
    font.setBold(bold);
    widget->setFont(font);
}

// Gives the text the placeholder colour by overwriting WindowText in the widget's own palette.
// Called without a colour group, setColor writes the role for the active, inactive and disabled
// groups alike, so the muted text looks the same in all three.
void compareSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

QFrame* compareDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    return line;
}

// The new bar's layout goes back through the reference, so the caller adds its own widgets to it.
// The fixed height gives the headers of the content and the detail column the same size.
QWidget* compareHeaderBar(QWidget* parent, QHBoxLayout*& layout) {
    auto* bar = new QWidget(parent);
    bar->setFixedHeight(44);
    layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    return bar;
}

// A query of blanks alone becomes empty, which the candidate search treats as no filter at all.
QString compareTrimmedQuery(const QString& text) {
    return text.trimmed();
}

// Returns a string of its own, so the text does not depend on how long the endpoint lives.
std::string compareEndpointText(const CompareEndpoint& endpoint) {
    return std::string(endpoint.text());
}

// A placeholder of a title and a description, centred.
QWidget* comparePlaceholder(QWidget* parent, QLabel*& title, QLabel*& description, const char* name) {
    auto* page = new QWidget(parent);
    page->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(page);
    // This stretch and the equal one added last share the spare height, which keeps the two labels
    // in the middle of the page.
    layout->addStretch(1);
    // Both labels start empty and go back through the caller's pointers: the content column fills
    // them once, while the detail column rewrites them for each state without a file list.
    title = compareLabel({}, page);
    compareFont(title, 1.3, true);
    title->setAlignment(Qt::AlignCenter);
    description = compareLabel({}, page);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    compareSecondary(description);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addStretch(1);
    return page;
}

} // namespace

// ---- texts ----

QString compareEndpointDisplayName(const std::optional<CompareEndpoint>& endpoint) {
    // An endpoint not yet chosen gets a text of its own, so the editor's button is never blank.
    if (!endpoint) {
        return compareText(CompareText::emptyEndpoint);
    }
    // A commit has no reference name to shorten, so it is shown by its abbreviated ID.
    if (const auto* commit = std::get_if<CompareEndpoint::Commit>(&endpoint->value)) {
        return QString::fromStdString(commit->objectID.abbreviated());
    }
    const std::string_view name = endpoint->text();
    // One leading prefix is cut: refs/heads/feature/x reads feature/x, and
    // refs/remotes/origin/main reads origin/main, which keeps the remote's name in view. A
    // reference outside these three namespaces is shown with its full name.
    for (const std::string_view prefix : {"refs/heads/", "refs/remotes/", "refs/tags/"}) {
        if (name.starts_with(prefix)) {
            return compareText(name.substr(prefix.size()));
        }
    }
    return compareText(name);
}

// Accepts a full object ID, which has 40 hexadecimal digits with SHA-1 and 64 with SHA-256, with
// blanks around it ignored. An abbreviated ID such as abc1234 is refused. The form alone is tested
// here, not whether a commit of that ID exists.
bool isUsableCommitHash(const QString& text) {
    const QString hash = text.trimmed();
    if (hash.size() != 40 && hash.size() != 64) {
        return false;
    }
    // The ranges are spelled out because QChar::isDigit also accepts the digits of other scripts,
    // which are not valid in an object ID.
    return std::all_of(hash.begin(), hash.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
    });
}

// Builds the picker's choices in the order of the sources: the matching references first, then the
// matching commits, without sorting either. References are searched by full name and object ID, so
// the query "heads" finds the local branches and a pasted hash finds what points at it. The result
// is not cut to any length; the picker applies its own limit, and needs the full count for its
// overflow note.
std::vector<CompareEndpointCandidate> compareEndpointCandidates(const std::vector<GitReference>& references,
                                                                const CommitHistoryList& commits,
                                                                const QString& rawQuery,
                                                                CompareEndpointCategory category) {
    const QString query = compareTrimmedQuery(rawQuery);
    // The match is a case-insensitive search anywhere in the text, and an empty query matches
    // everything. The query was trimmed first, so a stray blank at its end does not hide results.
    const auto matches = [&](const std::string& text) {
        return query.isEmpty() || QString::fromStdString(text).contains(query, Qt::CaseInsensitive);
    };
    std::vector<CompareEndpointCandidate> result;
    if (category != CompareEndpointCategory::commits) {
        for (const GitReference& reference : references) {
            const bool isTag = reference.kind == GitReferenceKind::tag;
            // At this point a category other than all is either tags or branches. With tags
            // chosen, a branch gives true != false and is skipped; with branches chosen, a tag
            // gives false != true and is skipped. Local and remote branches both stay under
            // branches.
            if (category != CompareEndpointCategory::all &&
                (category == CompareEndpointCategory::tags) != isTag) {
                continue;
            }
            if (!matches(reference.fullName) && !matches(reference.objectID.text())) {
                continue;
            }
            // A name that GitReferenceName does not accept is left out, since no endpoint can be
            // made from it.
            const std::optional<GitReferenceName> name = GitReferenceName::make(reference.fullName);
            if (!name) {
                continue;
            }
            result.push_back({.endpoint = CompareEndpoint::reference(*name),
                              .name = visibleName(reference.shortName),
                              .subtitle = visibleName(reference.fullName),
                              .isTag = isTag,
                              .isRemoteBranch = reference.kind == GitReferenceKind::remoteBranch});
        }
    }
    // The flag isCommit, like isTag and isRemoteBranch above, later decides the row's symbol; a
    // candidate with none of them set is drawn as a local branch.
    if (category == CompareEndpointCategory::all || category == CompareEndpointCategory::commits) {
        for (const CommitSummary& commit : commits) {
            if (!matches(commit.subject) && !matches(commit.objectID.text())) {
                continue;
            }
            result.push_back({.endpoint = CompareEndpoint::commit(commit.objectID),
                              .name = QString::fromStdString(commit.subject),
                              .subtitle = QString::fromStdString(commit.objectID.text()),
                              .isCommit = true});
        }
    }
    return result;
}

// ---- the picker ----

CompareEndpointPicker::CompareEndpointPicker(const QString& title, std::vector<GitReference> references,
                                             CommitHistoryList commits,
                                             std::function<void(const CompareEndpoint&)> choose,
                                             QWidget* parent)
    : QFrame(parent, Qt::Popup), references_(std::move(references)), commits_(std::move(commits)),
      choose_(std::move(choose)) {
    // The title ends the object names of the picker and its main controls, so those of endpoint A
    // and endpoint B can be told apart, as in vandrel.compare.pickerA.
    setObjectName(QStringLiteral("vandrel.compare.picker") + title);
    setFixedSize(380, 460);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QLabel* heading = compareLabel(compareText(CompareText::chooseEndpoint) + title, this);
    compareFont(heading, 1.1, true);
    // A dialog on the accessibility bus, named by its heading and listed under its editor while shown.
    setAccessibleName(heading->text());
    setAccessibleRole(this, QAccessible::Dialog);
    if (parent != nullptr) {
        listPopupsOnTheBus(parent);
    }
    heading->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(heading);

    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("vandrel.compare.search") + title);
    search_->setPlaceholderText(compareText(CompareText::searchPlaceholder));
    // A placeholder is not a name on the bus: the fields and the list are named by what they hold.
    search_->setAccessibleName(compareText(CompareText::searchPlaceholder));
    search_->setToolTip(compareText(CompareText::searchHelp));
    // The filter sees the keys before the field does, which lets Down and Return lead from the
    // search into the results.
    search_->installEventFilter(this);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->addWidget(search_);
    layout->addLayout(searchRow);

    auto* kinds = new QWidget(this);
    kinds->setObjectName(QStringLiteral("vandrel.compare.kind") + title);
    kinds->setAccessibleName(QStringLiteral("Endpoint kind"));
    auto* kindRow = new QHBoxLayout(kinds);
    kindRow->setContentsMargins(12, 12, 12, 12);
    kindRow->setSpacing(0);
    kinds_ = new QButtonGroup(this);
    kinds_->setExclusive(true);
    int index = 0;
    // The order of these names is a contract: each button's ID is its position here, and
    // setCategory's caller casts that ID to CompareEndpointCategory. A name added or moved must be
    // matched in the enumeration, or a button would filter by another kind.
    for (const char* name : {"All", "Branches", "Tags", "Commits"}) {
        auto* button = new QToolButton(kinds);
        button->setText(QString::fromLatin1(name));
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setChecked(index == 0);
        kinds_->addButton(button, index++);
        kindRow->addWidget(button);
    }
    // The signal idClicked follows a click, not setChecked, so the check that setCategory makes on
    // the button does not come back here as a second request.
    connect(kinds_, &QButtonGroup::idClicked, this,
            [this](int id) { setCategory(static_cast<CompareEndpointCategory>(id)); });
    layout->addWidget(kinds);
    layout->addWidget(compareDivider(this));

    results_ = new QListWidget(this);
    results_->setObjectName(QStringLiteral("vandrel.compare.results") + title);
    results_->setAccessibleName(compareText(CompareText::matchingEndpoints));
    results_->setUniformItemSizes(true);
    results_->setTextElideMode(Qt::ElideMiddle);
    // Drawn as the sidebar draws its rows: symbol, name, and the full name or hash under it.
    results_->setItemDelegate(new ReferenceRowDelegate(results_));
    results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tellCurrentRowOnFocus(results_);
    results_->installEventFilter(this);
    connect(results_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // The endpoints in shown_ run parallel to the list's rows, so the row number is the index
        // of the endpoint. The bounds are tested before it is used.
        const int row = results_->row(item);
        if (row >= 0 && static_cast<std::size_t>(row) < shown_.size()) {
            chooseIfVisible(shown_[static_cast<std::size_t>(row)]);
        }
    });
    // A row selected from outside the picker's own keys (a screen reader's Toggle or row selection) is
    // chosen as a click chooses it; a press leaves the choice to its click.
    chooseThroughSelection(results_, [this](const QModelIndex& chosen) {
        // While refresh or select changes the list, applying_ is set, and the selection that
        // results is only shown. Without this test, opening the picker or moving with the arrow
        // keys would choose an endpoint at once.
        if (applying_ || QGuiApplication::mouseButtons() != Qt::NoButton) {
            return;
        }
        if (const auto row = static_cast<std::size_t>(chosen.row()); row < shown_.size()) {
            chooseIfVisible(shown_[row]);
        }
    });
    layout->addWidget(results_, 1);
    // The note lies over the list as its child and belongs to no layout, so refresh and the event
    // filter set its geometry by hand.
    empty_ = compareLabel(compareText(CompareText::noMatchingEndpoints), results_,
                          "vandrel.compare.noMatchingEndpoints");
    compareSecondary(empty_);
    empty_->setAlignment(Qt::AlignCenter);

    overflow_ = compareLabel({}, this, "vandrel.compare.overflow");
    compareFont(overflow_, 0.85);
    compareSecondary(overflow_);
    overflow_->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(overflow_);
    layout->addWidget(compareDivider(this));

    auto* hashSection = new QVBoxLayout;
    hashSection->setContentsMargins(12, 12, 12, 12);
    hashSection->setSpacing(6);
    QLabel* caption = compareLabel(compareText(CompareText::hashCaption), this);
    compareFont(caption, 0.85);
    compareSecondary(caption);
    hashSection->addWidget(caption);
    auto* hashRow = new QHBoxLayout;
    hash_ = new QLineEdit(this);
    hash_->setObjectName(QStringLiteral("vandrel.compare.hash") + title);
    hash_->setPlaceholderText(compareText(CompareText::hashPlaceholder));
    hash_->setAccessibleName(compareText(CompareText::hashPlaceholder));
    compareFont(hash_, 0.85, false, true);
    connect(hash_, &QLineEdit::returnPressed, this, &CompareEndpointPicker::useHash);
    // The handler reads use_, which is created just below. That order holds because the text
    // cannot change before the constructor has gone on, and the button starts disabled to match
    // the empty field.
    connect(hash_, &QLineEdit::textChanged, this,
            [this](const QString& text) { use_->setEnabled(isUsableCommitHash(text)); });
    use_ = new QPushButton(compareText(CompareText::use), this);
    use_->setObjectName(QStringLiteral("vandrel.compare.use") + title);
    use_->setAutoDefault(false);
    use_->setEnabled(false);
    connect(use_, &QPushButton::clicked, this, &CompareEndpointPicker::useHash);
    hashRow->addWidget(hash_, 1);
    hashRow->addWidget(use_);
    hashSection->addLayout(hashRow);
    layout->addLayout(hashSection);

    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(true); });
    // The first fill comes last, since refresh writes to the list, the empty note and the overflow
    // label, which must all exist by then. Nothing is selected yet, so there is no selection to
    // check.
    refresh(false);
}

// Computes the offered candidates anew from the present sources, search text and category rather
// than reading shown_, and keeps the first visibleLimit of them. The method chooseIfVisible tests
// a choice against this list.
std::vector<CompareEndpointCandidate> CompareEndpointPicker::visibleCandidates() const {
    std::vector<CompareEndpointCandidate> all =
        compareEndpointCandidates(references_, commits_, search_->text(), category_);
    if (all.size() > static_cast<std::size_t>(visibleLimit)) {
        all.erase(all.begin() + visibleLimit, all.end());
    }
    return all;
}

// Serves a click on a kind button as well as a call from code, so it also checks the matching
// button. The exclusive group then unchecks the previous one.
void CompareEndpointPicker::setCategory(CompareEndpointCategory category) {
    category_ = category;
    if (QAbstractButton* button = kinds_->button(static_cast<int>(category))) {
        button->setChecked(true);
    }
    refresh(true);
}

void CompareEndpointPicker::setSources(std::vector<GitReference> references, CommitHistoryList commits) {
    // The content column hands the sources over at each of its updates while the picker is open.
    // Returning early for equal ones keeps the rows, and with them the scroll position, from being
    // rebuilt under the user.
    if (references == references_ && commits == commits_) {
        return;
    }
    references_ = std::move(references);
    commits_ = std::move(commits);
    refresh(true);
}

// Rebuilds the rows and shown_ together, then puts the selection back. With keepSelectionCheck a
// selection that is no longer offered is forgotten; without it selected_ stays as it was, even if
// no row shows it.
void CompareEndpointPicker::refresh(bool keepSelectionCheck) {
    const std::vector<CompareEndpointCandidate> all =
        compareEndpointCandidates(references_, commits_, search_->text(), category_);
    const std::size_t shown = std::min(all.size(), static_cast<std::size_t>(visibleLimit));
    // Clearing and filling the list can move its current row, which must not count as a choice.
    applying_ = true;
    results_->clear();
    shown_.clear();
    for (std::size_t index = 0; index < shown; ++index) {
        const CompareEndpointCandidate& candidate = all[index];
        // The tests run in this order: tag, commit, remote branch. What is none of these gets the
        // plain branch symbol.
        const ReferenceSymbol symbol = candidate.isTag            ? ReferenceSymbol::tag
                                       : candidate.isCommit       ? ReferenceSymbol::commit
                                       : candidate.isRemoteBranch ? ReferenceSymbol::remoteBranch
                                                                  : ReferenceSymbol::branch;
        auto* item = new QListWidgetItem(candidate.name + QStringLiteral("\n") + candidate.subtitle);
        item->setData(ReferenceRowDelegate::nameRole, candidate.name);
        item->setData(ReferenceRowDelegate::detailRole, candidate.subtitle);
        item->setData(ReferenceRowDelegate::symbolRole, static_cast<int>(symbol));
        item->setToolTip(plainToolTip(candidate.subtitle));
        results_->addItem(item);
        // Appended in step with the item above, so that row n of the list and shown_[n] stay the
        // same endpoint.
        shown_.push_back(candidate.endpoint);
    }
    // The flag is dropped before select is called below, because select sets and clears it for
    // itself and does not restore an earlier value.
    applying_ = false;
    // If feature is selected and the search becomes main, feature leaves the list and the
    // selection is dropped with it, so Return cannot choose an endpoint the user no longer sees.
    // Clearing the search afterwards does not bring the selection back.
    if (keepSelectionCheck && selected_ &&
        std::find(shown_.begin(), shown_.end(), *selected_) == shown_.end()) {
        selected_.reset();
    }
    select(selected_);
    empty_->setVisible(shown == 0);
    empty_->setGeometry(results_->rect());
    // The comparison is strict: exactly visibleLimit matches all fit and show no note, while one
    // more makes it appear. The second number in the text is the count before the cut.
    overflow_->setVisible(all.size() > static_cast<std::size_t>(visibleLimit));
    overflow_->setText(
        QStringLiteral("Showing %1 of %2. Narrow your search.").arg(visibleLimit).arg(all.size()));
}

// Records the endpoint and highlights its row without choosing it. An endpoint that has no row is
// still recorded, and the list then shows no selection. For this reason the callers that act on
// selected_ look it up in shown_ again.
void CompareEndpointPicker::select(const std::optional<CompareEndpoint>& endpoint) {
    selected_ = endpoint;
    applying_ = true;
    const auto found = endpoint ? std::find(shown_.begin(), shown_.end(), *endpoint) : shown_.end();
    if (found == shown_.end()) {
        results_->clearSelection();
        results_->setCurrentRow(-1);
    } else {
        const int row = static_cast<int>(found - shown_.begin());
        results_->setCurrentRow(row);
        results_->scrollToItem(results_->item(row));
    }
    applying_ = false;
}

// Moves the keyboard from the search into the results. A selection that is still shown is kept,
// otherwise the first row is taken, so Return in the list has something to choose. Returns false
// for an empty list and leaves the focus where it is.
bool CompareEndpointPicker::focusResults() {
    if (shown_.empty()) {
        return false;
    }
    if (!selected_ || std::find(shown_.begin(), shown_.end(), *selected_) == shown_.end()) {
        select(shown_.front());
    }
    results_->setFocus(Qt::OtherFocusReason);
    return true;
}

// Steps through shown_ rather than leaving the move to the list view, so that selected_ follows
// and nothing is chosen on the way. Without a shown selection any step goes to the first row.
bool CompareEndpointPicker::moveSelection(int step) {
    if (!results_->hasFocus() || shown_.empty()) {
        return false;
    }
    const auto found = selected_ ? std::find(shown_.begin(), shown_.end(), *selected_) : shown_.end();
    if (found == shown_.end()) {
        select(shown_.front());
        return true;
    }
    // The position is held within the list: with five rows, a step down from index 4 gives 5,
    // which is clamped back to 4. The method still returns true there, so the list view does not
    // handle the key a second time.
    const int position =
        std::clamp(static_cast<int>(found - shown_.begin()) + step, 0, static_cast<int>(shown_.size()) - 1);
    select(shown_[static_cast<std::size_t>(position)]);
    return true;
}

// Answers Return in the results. A false result tells the event filter that nothing is selected
// among the shown rows, and the key goes on to the list.
bool CompareEndpointPicker::chooseSelection() {
    if (!selected_ || std::find(shown_.begin(), shown_.end(), *selected_) == shown_.end()) {
        return false;
    }
    chooseIfVisible(*selected_);
    return true;
}

// Clicks, Return and selections from assistive tools all come through here. The endpoint must
// still be among the candidates of the present search and category, so a late request for a row
// that has been filtered away does nothing.
void CompareEndpointPicker::chooseIfVisible(const CompareEndpoint& endpoint) {
    const std::vector<CompareEndpointCandidate> visible = visibleCandidates();
    if (std::none_of(visible.begin(), visible.end(), [&](const CompareEndpointCandidate& candidate) {
            return candidate.endpoint == endpoint;
        })) {
        return;
    }
    // A delivery or the hiding of the popup has already ended this picker, so a second request is
    // dropped.
    if (finished_) {
        return;
    }
    selected_ = endpoint;
    deliver(endpoint);
}

void CompareEndpointPicker::useHash() {
    // The check is repeated because Return in the field gets here without passing through the Use
    // button, whose enabled state guards clicks alone. The text is trimmed again below, as the
    // check trims only a copy of its own.
    if (!isUsableCommitHash(hash_->text()) || finished_) {
        return;
    }
    deliver(CompareEndpoint::commit(GitObjectID{hash_->text().trimmed().toStdString()}));
}

void CompareEndpointPicker::deliver(const CompareEndpoint& endpoint) {
    // Set before the callback runs, since the callback hides the popup: whatever that sets off
    // already finds the choice made. Both callers test the flag first, so the callback runs at
    // most once for each picker.
    finished_ = true;
    if (choose_) {
        // The editor closes the popup from here; the picker may be gone once this returns.
        const auto choose = choose_;
        choose(endpoint);
    }
}

// Watches the search field and the results list. In the search, Down and Return lead into the
// list; in the list, the arrows move the selection and Return chooses it. Returning true stops the
// key from reaching the widget itself.
bool CompareEndpointPicker::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == search_ &&
            (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            const bool handled = focusResults();
            // Return and Enter are consumed even when no row matches, and they do not choose: a
            // first Return moves into the list, a second one there chooses. Down goes on to the
            // field when there is no row to move to.
            return key->key() == Qt::Key_Down ? handled : true;
        }
        if (watched == results_) {
            if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
                return moveSelection(key->key() == Qt::Key_Down ? 1 : -1);
            }
            // Holding Return in the search moves the focus here, and the repeats of the same press
            // follow it. Ignoring them keeps one long press from both entering the list and
            // choosing its first row.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
                return chooseSelection();
            }
        }
    }
    // No layout manages the empty note, so it is fitted to the list again at each new size. The
    // event is passed on for the list's own handling.
    if (watched == results_ && event->type() == QEvent::Resize) {
        empty_->setGeometry(results_->rect());
    }
    return QFrame::eventFilter(watched, event);
}

void CompareEndpointPicker::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    // The focus is set one turn of the event loop later, when the popup is up. By then it may
    // already have been closed or used, hence the two tests; and as this is the timer's context, a
    // picker destroyed meanwhile is not called at all.
    QTimer::singleShot(0, this, [this] {
        if (!finished_ && isVisible()) {
            search_->setFocus(Qt::PopupFocusReason);
        }
    });
}

void CompareEndpointPicker::hideEvent(QHideEvent* event) {
    // Once the popup is gone nothing more is delivered from it.
    finished_ = true;
    QFrame::hideEvent(event);
}

// ---- the endpoint editor ----

CompareEndpointEditor::CompareEndpointEditor(const QString& title, QWidget* parent)
    : QWidget(parent), title_(title) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    QLabel* caption = compareLabel(QStringLiteral("Endpoint ") + title, this);
    compareFont(caption, 0.85, true);
    compareSecondary(caption);
    layout->addWidget(caption);
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("vandrel.compare.endpoint") + title);
    button_->setAutoDefault(false);
    button_->setStyleSheet(QStringLiteral("text-align: left; padding: 4px 8px;"));
    // The column's width, never the name's: a long name is elided rather than widening the fields.
    button_->setSizePolicy(QSizePolicy::Ignored, button_->sizePolicy().verticalPolicy());
    connect(button_, &QPushButton::clicked, this, &CompareEndpointEditor::openPicker);
    layout->addWidget(button_);
    // Gives the button its empty-endpoint text and tooltip from the start. The text is cut to the
    // real width later, when the first resize arrives.
    setEndpoint(std::nullopt);
}

// The full display name is kept in name_, and the button gets a version cut to its width. The
// tooltip holds the endpoint's whole text, which also tells a branch from a tag of the same short
// name.
void CompareEndpointEditor::setEndpoint(const std::optional<CompareEndpoint>& endpoint) {
    name_ = compareEndpointDisplayName(endpoint);
    refreshButtonText();
    button_->setToolTip(endpoint ? plainToolTip(endpoint->text())
                                 : compareText(CompareText::emptyEndpointHelp));
}

// Fits the name between the padding and the arrows at the end. With a button 200 pixels wide and
// 14 pixels for the arrows, 200 - 16 - 14 leaves 170 for the name. A button that has no real width
// yet falls back to one average character, so the room is never negative.
void CompareEndpointEditor::refreshButtonText() {
    const QString chevron = QStringLiteral("  \u2195");
    const QFontMetrics metrics = button_->fontMetrics();
    // The button's style sheet pads its text by 8 pixels on either side.
    const int room =
        std::max(button_->width() - 16 - metrics.horizontalAdvance(chevron), metrics.averageCharWidth());
    // The name is shown as it is: a "&" in a branch name is no shortcut.
    const QString text = literalTitle(metrics.elidedText(name_, Qt::ElideMiddle, room)) + chevron;
    // Setting a button's text makes it ask its layout for a new measure. As this also runs from
    // resizeEvent, an unchanged text is not set again.
    if (button_->text() != text) {
        button_->setText(text);
    }
}

void CompareEndpointEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The name is cut to the width, so it is cut anew from name_ when the width changes; a wider
    // column brings hidden letters back.
    refreshButtonText();
}

// Keeps the sources for the next picker. One that is already open holds copies of its own and gets
// the new ones through refreshOpenPicker.
void CompareEndpointEditor::setSources(std::vector<GitReference> references, CommitHistoryList commits) {
    references_ = std::move(references);
    commits_ = std::move(commits);
}

// Replaces any earlier picker with a new one, so the search text and category of the last visit do
// not carry over.
void CompareEndpointEditor::openPicker() {
    if (picker_) {
        picker_->deleteLater();
    }
    // The sources are fetched only when a picker is wanted, and before it is made, because its
    // constructor takes them as arguments.
    if (refreshSources) {
        refreshSources(*this);
    }
    picker_ = new CompareEndpointPicker(
        title_, references_, commits_,
        [this](const CompareEndpoint& endpoint) {
            // The popup is hidden before onChoose runs, so it is out of the way when the choice
            // takes effect. This callback is called from within the picker itself, so the picker
            // is given to deleteLater; deleting it directly would destroy an object whose method
            // is still running.
            if (picker_) {
                picker_->hide();
                picker_->deleteLater();
            }
            if (onChoose) {
                onChoose(endpoint);
            }
        },
        this);
    // Under the button, but wholly on the button's screen: near the screen's foot it moves up.
    QRect frame(button_->mapToGlobal(QPoint(0, button_->height())), picker_->size());
    if (const QScreen* screen = button_->screen()) {
        frame = placedWithin(frame, screen->availableGeometry());
    }
    picker_->move(frame.topLeft());
    picker_->show();
}

// Called at each update of the content column, so the usual case without an open picker must cost
// little: it returns before the references are copied. A picker that has already delivered its
// choice is left alone too.
void CompareEndpointEditor::refreshOpenPicker() {
    if (!picker_ || !picker_->isVisible() || picker_->isFinished() || !refreshSources) {
        return;
    }
    refreshSources(*this);
    picker_->setSources(references_, commits_);
}

// ---- unique commits ----

namespace {

// A row is the same row, perhaps with other text, when it stands for the same thing of the same side.
bool sameUniqueCommitRow(const CompareUniqueCommitsModel::Row& left,
                         const CompareUniqueCommitsModel::Row& right) {
    // Headers, empty notes and Load More rows are built without an object ID, so their kind and
    // side identify them. Text and enabled state are left out on purpose: a header whose count
    // changed is still the same row.
    return left.kind == right.kind && left.side == right.side && left.objectID == right.objectID;
}

} // namespace

// Suppose header A, c1, c2, Load More, header B, b1 are shown and the new rows have c3 and c4
// after c2. Three rows match at the front and three at the back, so nothing is removed and rows 3
// and 4 are inserted. The selection and the rows around them stay in place. Afterwards the kept
// rows are compared in full to catch changed texts.
void CompareUniqueCommitsModel::setRows(std::vector<Row> rows) {
    // The rows kept at either end stay where they are; only those between them are removed or inserted,
    // so that a page appended inserts its rows rather than laying out and selecting the list anew.
    const std::size_t shorter = std::min(rows.size(), rows_.size());
    std::size_t prefix = 0;
    while (prefix < shorter && sameUniqueCommitRow(rows_[prefix], rows[prefix])) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // The limit shorter - prefix keeps the two ends from claiming the same row twice. For two
    // identical lists the prefix takes all the rows, the suffix stays zero, and neither a removal
    // nor an insertion follows.
    while (suffix < shorter - prefix &&
           sameUniqueCommitRow(rows_[rows_.size() - 1 - suffix], rows[rows.size() - 1 - suffix])) {
        ++suffix;
    }
    // With nothing in common there are no rows to keep in place, so the model is reset as a whole.
    // Going from empty to empty tells the view nothing.
    if (prefix == 0 && suffix == 0) {
        if (!rows.empty() || !rows_.empty()) {
            beginResetModel();
            rows_ = std::move(rows);
            endResetModel();
        }
        return;
    }
    const auto offset = [](std::size_t index) { return static_cast<std::ptrdiff_t>(index); };
    const std::size_t oldMiddleEnd = rows_.size() - suffix;
    const std::size_t newMiddleEnd = rows.size() - suffix;
    // The last row given to beginRemoveRows, as to beginInsertRows below, is inclusive, hence the
    // - 1. An empty middle is skipped, since it would give a last row before the first. Each
    // change of rows_ lies between its begin and end call, as Qt's models require.
    if (oldMiddleEnd > prefix) {
        beginRemoveRows({}, static_cast<int>(prefix), static_cast<int>(oldMiddleEnd) - 1);
        rows_.erase(rows_.begin() + offset(prefix), rows_.begin() + offset(oldMiddleEnd));
        endRemoveRows();
    }
    if (newMiddleEnd > prefix) {
        beginInsertRows({}, static_cast<int>(prefix), static_cast<int>(newMiddleEnd) - 1);
        rows_.insert(rows_.begin() + offset(prefix), std::make_move_iterator(rows.begin() + offset(prefix)),
                     std::make_move_iterator(rows.begin() + offset(newMiddleEnd)));
        endInsertRows();
    }
    // The rows kept may read otherwise (a header's count, a Load More's progress).
    const auto refresh = [&](std::size_t begin, std::size_t end) {
        std::optional<std::size_t> first;
        std::size_t last = 0;
        for (std::size_t index = begin; index < end; ++index) {
            // After the removal and insertion both lists have the same length, so equal indices
            // mean the same row. This test compares the whole row, unlike the search for the kept
            // ends, and so finds a new count or enabled state.
            if (!(rows_[index] == rows[index])) {
                rows_[index] = std::move(rows[index]);
                first = first.value_or(index);
                last = index;
            }
        }
        if (first) {
            // One signal spans the first to the last changed row. Rows between them may be
            // unchanged, and if none changed no signal is sent.
            emit dataChanged(index(static_cast<int>(*first)), index(static_cast<int>(last)));
        }
    };
    // Only the kept rows at the two ends are compared. The rows between them were just moved out
    // of the argument into rows_, so there is nothing left there to compare with.
    refresh(0, prefix);
    refresh(newMiddleEnd, rows_.size());
}

// Finds where a side's commits begin, or -1 when it shows none. CompareUniqueCommits::update
// starts there when it takes over rows that are already built.
int CompareUniqueCommitsModel::firstCommitRow(CompareSide side) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [side](const Row& row) {
        return row.kind == Kind::commit && row.side == side;
    });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

int CompareUniqueCommitsModel::rowCount(const QModelIndex& parent) const {
    // This is a flat list: a row has no children, and Qt expects zero for any valid parent.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CompareUniqueCommitsModel::data(const QModelIndex& index, int role) const {
    // An index may outlive the rows it was made for, so the row is tested against the present
    // count before rows_ is read.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& entry = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return entry.text;
    case Qt::AccessibleTextRole:
        // One element reads both lines a header or a commit row shows: with the side's endpoint, or
        // with the short ID.
        return entry.detail.isEmpty() ? entry.text : entry.text + QStringLiteral(", ") + entry.detail;
    case Qt::ToolTipRole:
        return entry.help.isEmpty() ? QVariant() : QVariant(plainToolTip(entry.help));
    case kindRole:
        return static_cast<int>(entry.kind);
    case sideRole:
        return static_cast<int>(entry.side);
    case detailRole:
        return entry.detail;
    case objectIDRole:
        return entry.objectID;
    default:
        return {};
    }
}

// Commits and Load More can be selected, while headers and empty notes are enabled but not
// selectable. A Load More row whose page is still loading has enabled unset and gets no flags,
// which also makes the delegate draw its button as disabled.
Qt::ItemFlags CompareUniqueCommitsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    const Row& entry = rows_[static_cast<std::size_t>(index.row())];
    if (!entry.enabled) {
        return Qt::NoItemFlags;
    }
    return entry.kind == Kind::commit || entry.kind == Kind::loadMore
               ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
               : Qt::ItemIsEnabled;
}

namespace {

// Between a commit row's subject and its short ID under it.
constexpr int subjectToIDGap = 3;

// Breaks `subject` into at most two lines of `width`, giving each line's start and length to `line`
// (the second takes the rest of the subject); returns how many lines it took, at least one.
template <class LineUse>
int breakCommitSubject(const QString& subject, const QFont& font, int width, LineUse line) {
    // Both the measuring of a row's height and its painting break the subject here, so the two
    // agree on the number of lines. A break falls between words where it can and inside a word
    // that is wider than the line.
    QTextLayout text(subject, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setTextOption(option);
    text.beginLayout();
    int count = 0;
    // The loop ends after the second line even if text remains; the callback decides what becomes
    // of the rest.
    for (; count < 2; ++count) {
        QTextLine next = text.createLine();
        if (!next.isValid()) {
            break;
        }
        // The width must be set first: only then does the line know how many characters it holds.
        next.setLineWidth(width);
        line(count, next.textStart(), next.textLength());
    }
    text.endLayout();
    return std::max(1, count);
}

} // namespace

CompareCommitRowLayout compareCommitRowLayout(const QString& subject, const QFont& subjectFont,
                                              const QFont& hashFont, const QRect& area) {
    // Works out both the text and the rectangles of a commit row, with the subject over the short
    // ID as one block centred in the area. For two lines of 16 pixels and an ID 13 high, the block
    // is 32 + 3 + 13 = 48. In an area 60 high it starts 6 below the top, and the ID starts 41
    // below it.
    CompareCommitRowLayout layout;
    const QFontMetrics metrics(subjectFont);
    const int width = std::max(1, area.width());
    breakCommitSubject(subject, subjectFont, width, [&](int count, int start, int length) {
        // The callback's count is the line's index, so 1 means the second and last line. A subject
        // that fits on one line never gets there and keeps its text from the first.
        const bool last = count == 1;
        // The second line takes the rest of the subject, cut at its end when it runs longer.
        const QString part = last ? subject.mid(start) : subject.mid(start, length);
        layout.subjectLines.push_back(
            metrics.elidedText(last ? part.simplified() : part.trimmed(), Qt::ElideRight, width));
    });
    if (layout.subjectLines.isEmpty()) {
        layout.subjectLines.push_back(QString());
    }
    // The height follows the lines really taken, so a one-line subject has its ID directly below
    // it.
    const int subjectHeight = static_cast<int>(layout.subjectLines.size()) * metrics.lineSpacing();
    const int hashHeight = QFontMetrics(hashFont).height();
    const int block = subjectHeight + subjectToIDGap + hashHeight;
    // When the block is higher than the area, the difference would be negative; the block then
    // starts at the top instead of above it.
    const int top = area.top() + std::max(0, (area.height() - block) / 2);
    layout.subject = QRect(area.left(), top, area.width(), subjectHeight);
    layout.hash = QRect(area.left(), top + subjectHeight + subjectToIDGap, area.width(), hashHeight);
    return layout;
}

namespace {

// This is the whole height of headers, empty notes and Load More rows, and the least height of a
// commit row.
int minimumRowHeight(VandrelDensity density) {
    return density == VandrelDensity::compact ? 36 : 44;
}

// Used for measuring a row and for painting it. A change made in one place alone would let the ID
// run out of the height reserved for it.
QFont commitHashFont(const QFont& font) {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font.pointSizeF() * 0.85);
    return mono;
}

// Paints the unique-commit rows as plain text: headers, commits (subject on up to two lines over the
// short ID), the empty note and the Load More button.
class UniqueCommitDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Set by CompareUniqueCommits::setDensity, which must lay the list out again afterwards,
    // because the view keeps the sizes it was last given.
    VandrelDensity density = VandrelDensity::comfortable;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        using Kind = CompareUniqueCommitsModel::Kind;
        const auto kind = static_cast<Kind>(index.data(CompareUniqueCommitsModel::kindRole).toInt());
        const QString text = index.data(Qt::DisplayRole).toString();
        const QString detail = index.data(CompareUniqueCommitsModel::detailRole).toString();
        const QRect area = option.rect.adjusted(12, 3, -12, -3);
        const QColor primary = option.palette.color(QPalette::Text);
        const QColor muted = option.palette.color(QPalette::PlaceholderText);
        // The font and pen set for one row must not leak into the next, which the view paints with
        // the same painter; restore at the end puts them back.
        painter->save();
        // The selection colour is softened towards the background so that the normal text colours
        // stay readable on it. On a light base the factor 170 brightens it; on a dark one the
        // factor 60, being below 100, makes lighter() darken it.
        if (kind == Kind::commit && (option.state & QStyle::State_Selected)) {
            painter->fillRect(
                option.rect, option.palette.color(QPalette::Highlight)
                                 .lighter(option.palette.color(QPalette::Base).lightness() > 128 ? 170 : 60));
        }
        QFont font = option.font;
        switch (kind) {
        case Kind::header: {
            font.setBold(true);
            font.setPointSizeF(font.pointSizeF() * 0.9);
            painter->setFont(font);
            painter->setPen(primary);
            const QRect top(area.left(), area.top(), area.width(), area.height() / 2);
            painter->drawText(top, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, text);
            font.setBold(false);
            // The factor applies to the size already reduced for the title, so the endpoint line
            // ends at 0.81 of the list's font: 13 points become 11.7 for the title and 10.53 here.
            font.setPointSizeF(font.pointSizeF() * 0.9);
            painter->setFont(font);
            painter->setPen(muted);
            const QRect bottom(area.left(), area.top() + area.height() / 2 + 2, area.width(),
                               area.height() / 2);
            painter->drawText(bottom, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                              QFontMetrics(font).elidedText(detail, Qt::ElideMiddle, area.width()));
            break;
        }
        case Kind::empty:
            font.setPointSizeF(font.pointSizeF() * 0.9);
            painter->setFont(font);
            painter->setPen(muted);
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            break;
        case Kind::commit: {
            const QFont mono = commitHashFont(font);
            // The side margins are the same 12 pixels that sizeHint takes off the list's width. If
            // they differed, the subject could break into more lines here than the row's height
            // was measured for.
            const QRect block = option.rect.adjusted(12, 0, -12, 0);
            const CompareCommitRowLayout layout = compareCommitRowLayout(text, font, mono, block);
            painter->setFont(font);
            painter->setPen(primary);
            const int lineSpacing = QFontMetrics(font).lineSpacing();
            // Each line is drawn by itself, because the layout has already broken and shortened
            // the text; letting the painter wrap it could give other breaks.
            for (int line = 0; line < layout.subjectLines.size(); ++line) {
                painter->drawText(QRect(layout.subject.left(), layout.subject.top() + line * lineSpacing,
                                        layout.subject.width(), lineSpacing),
                                  Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                  layout.subjectLines[line]);
            }
            painter->setFont(mono);
            painter->setPen(muted);
            painter->drawText(layout.hash, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, detail);
            break;
        }
        case Kind::loadMore: {
            // The button is only painted, not a widget: it is as wide as its text plus 24 pixels
            // and centred in height. A click anywhere in its row counts, since the list reports
            // the row and activateRow looks no closer.
            QStyleOptionButton button;
            button.rect = QRect(area.left(), area.center().y() - 12,
                                option.fontMetrics.horizontalAdvance(text) + 24, 24);
            button.text = text;
            button.state =
                (option.state & QStyle::State_Enabled) ? QStyle::State_Enabled : QStyle::State_None;
            button.palette = option.palette;
            QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
            break;
        }
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        using Kind = CompareUniqueCommitsModel::Kind;
        const auto kind = static_cast<Kind>(index.data(CompareUniqueCommitsModel::kindRole).toInt());
        if (kind == Kind::commit) {
            // As high as the subject's lines at the list's width need, so that a one-line subject does
            // not leave its ID closer to the next row than to itself.
            const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
            // The viewport's width is preferred because it leaves out the scroll bar. The 24
            // pixels are the left and right margins of 12 that paint uses.
            const int width = (view != nullptr ? view->viewport()->width() : option.rect.width()) - 24;
            return {option.rect.width(),
                    heights_.height(index.data(Qt::DisplayRole).toString(), option.font, width, density)};
        }
        return {option.rect.width(), minimumRowHeight(density)};
    }

private:
    // Mutable because sizeHint is const in Qt's interface, yet the measured heights are to be
    // remembered between its calls.
    mutable CompareCommitRowHeights heights_;
};

} // namespace

// Remembers a height for each subject, because breaking a text into lines is costly and the view
// asks for the size of many rows at each layout. Equal subjects share an entry, which is right
// since the height depends on nothing else but the width, the density and the font.
int CompareCommitRowHeights::height(const QString& subject, const QFont& font, int width,
                                    VandrelDensity density) {
    // The stored heights hold for one width, density and font together, so a change in one of them
    // discards them all. Resizing the column thus measures its subjects anew.
    if (width != width_ || density != density_ || font != font_) {
        bySubject_.clear();
        width_ = width;
        density_ = density;
        font_ = font;
    }
    if (const auto found = bySubject_.constFind(subject); found != bySubject_.constEnd()) {
        return *found;
    }
    // Only the number of lines counts here, not their elided text.
    const int lines = breakCommitSubject(subject, font, std::max(1, width), [](int, int, int) {});
    const int block = lines * QFontMetrics(font).lineSpacing() + subjectToIDGap +
                      QFontMetrics(commitHashFont(font)).height();
    // The density's least height wins for short rows. In the comfortable density that is 44
    // pixels: two subject lines of 16 with the gap and an ID 13 high already take 48, so such a
    // row grows beyond it.
    const int measured = std::max(minimumRowHeight(density), block + 2 * compareCommitRowPadding);
    bySubject_.insert(subject, measured);
    return measured;
}

CompareUniqueCommits::CompareUniqueCommits(RepositoryCompareStore& store, QWidget* parent)
    : QListView(parent), store_(store), model_(new CompareUniqueCommitsModel(this)),
      delegate_(new UniqueCommitDelegate(this)) {
    setObjectName("vandrel.compare.uniqueCommits");
    setAccessibleName(compareText(CompareText::uniqueCommitsLabel));
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    // A row's height follows how many lines its subject takes at the list's width.
    setResizeMode(QListView::Adjust);
    // A click on any row gets here, but activateRow acts on Load More alone; for a commit the
    // click does no more than select it.
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) { activateRow(index.row()); });
    // The list does not listen to the store itself. After this first fill it relies on
    // CompareContentView to call update when something has changed.
    update();
}

// Called at each update of the content column, so an unchanged density returns before the costly
// new layout. Otherwise the delegate gets the value first, since doItemsLayout asks it for the new
// row sizes.
void CompareUniqueCommits::setDensity(VandrelDensity density) {
    if (density_ == density) {
        return;
    }
    density_ = density;
    static_cast<UniqueCommitDelegate*>(delegate_)->density = density;
    doItemsLayout();
}

void CompareUniqueCommits::update() {
    using Row = CompareUniqueCommitsModel::Row;
    using Kind = CompareUniqueCommitsModel::Kind;
    std::vector<Row> rows;
    // Builds the rows for side A and then side B: a header, the commits or an empty note, and a
    // Load More row while commits are still to come. Without a comparison the rows stay empty and
    // setRows clears the list.
    if (const std::optional<CompareSnapshot>& snapshot = store_.comparison()) {
        for (const CompareSide side : {CompareSide::a, CompareSide::b}) {
            const QString letter = side == CompareSide::a ? QStringLiteral("A") : QStringLiteral("B");
            // This is the full count of the side, which can be larger than the number of commits
            // loaded so far; the header shows it from the first page on.
            const std::int64_t total =
                side == CompareSide::a ? snapshot->uniqueToACount : snapshot->uniqueToBCount;
            const QString endpoint = QString::fromStdString(compareEndpointText(
                side == CompareSide::a ? snapshot->endpointA.selection : snapshot->endpointB.selection));
            rows.push_back({.kind = Kind::header,
                            .side = side,
                            .text = QStringLiteral("Unique to %1 \u00B7 %2").arg(letter).arg(total),
                            .detail = endpoint,
                            .help = endpoint});
            const std::vector<CompareCommit>& commits = store_.commitsUniqueTo(side);
            if (commits.empty()) {
                rows.push_back({.kind = Kind::empty,
                                .side = side,
                                .text = QStringLiteral("No commits unique to ") + letter});
            }
            // The commit rows already shown for the same commits are taken over rather than built again.
            std::size_t kept = 0;
            // Walks the shown commit rows and the store's commits side by side and stops at the
            // first difference. If 50 commits are shown and the store now holds 100 that begin
            // with the same ones, kept ends at 50 and only the other 50 are built. A side not
            // shown yet gives row -1, and the loop does not start.
            for (int row = model_->firstCommitRow(side);
                 row >= 0 && row < model_->rowCount() && kept < commits.size(); ++row, ++kept) {
                const Row& shown = model_->row(row);
                const std::string& id = commits[kept].objectID.text();
                // An object ID names one commit, subject and all.
                if (shown.kind != Kind::commit || shown.side != side ||
                    shown.objectID != QLatin1StringView(id.data(), static_cast<qsizetype>(id.size()))) {
                    break;
                }
                // The row is copied, not moved, because the model still shows it and setRows
                // compares the new rows with the old.
                rows.push_back(shown);
            }
            for (const CompareCommit& commit : std::span(commits).subspan(kept)) {
                const QString id = QString::fromStdString(commit.objectID.text());
                const QString subject = QString::fromStdString(commit.subject);
                rows.push_back({.kind = Kind::commit,
                                .side = side,
                                .text = subject,
                                .detail = QString::fromStdString(commit.objectID.abbreviated()),
                                .help = id + QStringLiteral(" \u00B7 ") + subject,
                                .objectID = id});
            }
            // With 50 of 120 commits loaded the row reads "Load More (50 of 120)"; once all are
            // loaded there is none. While a page is on its way the row is disabled, so a further
            // click does not ask for another.
            if (static_cast<std::int64_t>(commits.size()) < total) {
                rows.push_back({.kind = Kind::loadMore,
                                .side = side,
                                .text = QStringLiteral("Load More (%1 of %2)").arg(commits.size()).arg(total),
                                .enabled = !store_.isLoadingMore(side)});
            }
        }
    }
    // A page appended keeps the reader where they were.
    const int scrolled = verticalScrollBar()->value();
    model_->setRows(std::move(rows));
    verticalScrollBar()->setValue(scrolled);
}

void CompareUniqueCommits::activateRow(int row) {
    // The row may be -1, which an invalid index gives.
    if (row < 0 || row >= model_->rowCount()) {
        return;
    }
    const CompareUniqueCommitsModel::Row& entry = model_->row(row);
    if (entry.kind == CompareUniqueCommitsModel::Kind::loadMore && entry.enabled) {
        store_.loadMoreCommits(entry.side);
    }
}

// Returns null for anything but a commit row, which includes the -1 of a click on empty space. The
// menu belongs to the given parent; contextMenuEvent also has it deleted when it closes.
QMenu* CompareUniqueCommits::makeContextMenu(int row, QWidget* parent) {
    if (row < 0 || row >= model_->rowCount() ||
        model_->row(row).kind != CompareUniqueCommitsModel::Kind::commit) {
        return nullptr;
    }
    // The row is copied because an update may replace the model's rows while the menu is open. The
    // actions below hold copies as well, so they copy the commit the menu was opened on.
    const CompareUniqueCommitsModel::Row entry = model_->row(row);
    auto* menu = new QMenu(parent);
    menu->setObjectName("vandrel.compare.commitMenu");
    const auto copy = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    menu->addAction(compareText(CompareText::copyCommitHash), menu,
                    [copy, id = entry.objectID] { copy(id); });
    menu->addAction(compareText(CompareText::copySubject), menu,
                    [copy, subject = entry.text] { copy(subject); });
    return menu;
}

void CompareUniqueCommits::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    // The menu is shown with popup, which returns at once, so it cannot be deleted here;
    // WA_DeleteOnClose does that when the user has finished with it.
    if (QMenu* menu = makeContextMenu(index.row(), this)) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
    }
}

// ---- the content column ----

CompareContentView::CompareContentView(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)),
      compare_(dynamic_cast<RepositoryCompareStore&>(*store_->subStores().compare)) {
    // By now the store argument has been moved from, so the code below uses store_. As compare_
    // refers into that store and is initialised from it, store_ must be declared first, and
    // holding it shared keeps compare_ valid for the life of the view.
    setObjectName("vandrel.compare.content");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QHBoxLayout* headerLayout = nullptr;
    QWidget* header = compareHeaderBar(this, headerLayout);
    QLabel* heading = compareLabel(compareText(CompareText::title), header);
    compareFont(heading, 1.1, true);
    headerLayout->addWidget(heading);
    headerLayout->addStretch(1);
    swap_ = new QToolButton(header);
    swap_->setObjectName("vandrel.compare.swap");
    swap_->setText(QStringLiteral("\u21C5"));
    swap_->setAccessibleName(QStringLiteral("Swap"));
    swap_->setToolTip(compareText(CompareText::swapHelp));
    swap_->setAutoRaise(true);
    connect(swap_, &QToolButton::clicked, this, [this] { compare_.swapEndpoints(); });
    headerLayout->addWidget(swap_);
    layout->addWidget(header);
    layout->addWidget(compareDivider(this));

    panel_ = new QWidget(this);
    panel_->setObjectName("vandrel.compare.editorPanel");
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    auto* scroll = new QScrollArea(panel_);
    scroll->setObjectName("vandrel.compare.editorFields");
    scroll->setAccessibleName(compareText(CompareText::editorLabel));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The fields take the column's width; only their height scrolls.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* fields = new QWidget(scroll);
    auto* fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(12, 12, 12, 12);
    fieldsLayout->setSpacing(12);
    editorA_ = new CompareEndpointEditor(QStringLiteral("A"), fields);
    editorB_ = new CompareEndpointEditor(QStringLiteral("B"), fields);
    // The callbacks only write to the store. The buttons change when update reads the endpoint
    // back, so a swap and a choice in the picker reach the screen by the same way.
    editorA_->onChoose = [this](const CompareEndpoint& endpoint) { compare_.setEndpointA(endpoint); };
    editorB_->onChoose = [this](const CompareEndpoint& endpoint) { compare_.setEndpointB(endpoint); };
    for (CompareEndpointEditor* editor : {editorA_, editorB_}) {
        // Copies the references and takes the history from the window's store at the moment a
        // picker needs them, so the editors hold no stale list of their own in between.
        editor->refreshSources = [this](CompareEndpointEditor& shown) {
            shown.setSources(compare_.references().copied(), store_->snapshot().history);
        };
    }
    fieldsLayout->addWidget(editorA_);
    fieldsLayout->addWidget(editorB_);
    auto* modeRow = new QHBoxLayout;
    QLabel* modeLabel = compareLabel(compareText(CompareText::modeLabel), fields);
    modeRow->addWidget(modeLabel);
    mode_ = new QComboBox(fields);
    mode_->setObjectName("vandrel.compare.mode");
    modeLabel->setBuddy(mode_);
    mode_->setAccessibleName(compareText(CompareText::modeLabel));
    nameComboBoxByItsAccessibleName(*mode_);
    mode_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mode_->setMinimumContentsLength(8);
    mode_->addItem(compareText(CompareText::endpointsMode));
    mode_->addItem(compareText(CompareText::commonAncestorMode));
    // The signal activated comes from the user's choice alone, not from the setCurrentIndex in
    // update. Index 1 is the common ancestor mode because it is added second; update relies on the
    // same order.
    connect(mode_, &QComboBox::activated, this, [this](int index) {
        compare_.setMode(index == 1 ? CompareMode::commonAncestor : CompareMode::endpoints);
        update();
    });
    modeRow->addWidget(mode_, 1);
    fieldsLayout->addLayout(modeRow);
    modeDescription_ = compareLabel({}, fields, "vandrel.compare.modeDescription");
    modeDescription_->setWordWrap(true);
    compareFont(modeDescription_, 0.85);
    compareSecondary(modeDescription_);
    fieldsLayout->addWidget(modeDescription_);
    draftNote_ = compareLabel(compareText(CompareText::draftChanged), fields, "vandrel.compare.draftNote");
    draftNote_->setWordWrap(true);
    compareFont(draftNote_, 0.85);
    compareSecondary(draftNote_);
    fieldsLayout->addWidget(draftNote_);
    fieldsLayout->addStretch(1);
    scroll->setWidget(fields);
    panelLayout->addWidget(scroll, 1);
    auto* actions = new QWidget(panel_);
    actions->setFixedHeight(44);
    auto* actionsLayout = new QHBoxLayout(actions);
    actionsLayout->setContentsMargins(12, 0, 12, 0);
    run_ = new QPushButton(actions);
    run_->setObjectName("vandrel.compare.run");
    run_->setAutoDefault(false);
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        primaryActionButtonStyle(run_, theme);
    }
    connect(run_, &QPushButton::clicked, this, [this] {
        // Set before the call, so that an update which runs during compare already sees the
        // request. The flag is cleared by the first update that finds the store no longer loading.
        focusesResult_ = true;
        compare_.compare();
    });
    actionsLayout->addWidget(run_);
    actionsLayout->addStretch(1);
    activity_ = new QProgressBar(actions);
    activity_->setObjectName("vandrel.compare.activity");
    // An empty range makes the bar show activity without a percentage.
    activity_->setRange(0, 0);
    activity_->setTextVisible(false);
    activity_->setFixedSize(60, 8);
    auto* opacity = new QGraphicsOpacityEffect(activity_);
    activity_->setGraphicsEffect(opacity);
    actionsLayout->addWidget(activity_);
    panelLayout->addWidget(actions);
    layout->addWidget(panel_);
    layout->addWidget(compareDivider(this));

    result_ = new QStackedWidget(this);
    QLabel* placeholderTitle = nullptr;
    QLabel* placeholderDescription = nullptr;
    placeholder_ =
        comparePlaceholder(result_, placeholderTitle, placeholderDescription, "vandrel.compare.chooseTwo");
    placeholderTitle->setText(compareText(CompareText::chooseTwoTitle));
    placeholderDescription->setText(compareText(CompareText::chooseTwoDescription));
    commits_ = new CompareUniqueCommits(compare_, result_);
    result_->addWidget(placeholder_);
    result_->addWidget(commits_);
    layout->addWidget(result_, 1);

    // Connected once the widgets exist, because update writes to nearly all of them. The snapshot
    // signal matters as the pickers offer commits from the window's history, and the theme's as
    // the density changes the panel's height and the rows.
    connect(&compare_, &RepositoryCompareStore::changed, this, &CompareContentView::update);
    connect(store_.get(), &RepositoryStore::snapshotChanged, this, &CompareContentView::update);
    if (VandrelTheme* theme = VandrelTheme::of(this)) {
        connect(theme, &VandrelTheme::changed, this, &CompareContentView::update);
    }
    update();
}

void CompareContentView::update() {
    const VandrelDensity density = compareDensityOf(this);
    panel_->setFixedHeight(density == VandrelDensity::compact ? 236 : 252);
    commits_->setDensity(density);
    // One endpoint is enough: swapping then moves it to the other side.
    swap_->setEnabled(compare_.endpointA() || compare_.endpointB());
    editorA_->setEndpoint(compare_.endpointA());
    editorB_->setEndpoint(compare_.endpointB());
    // After the buttons, a picker that is open gets the present references and commits; without
    // one this does nothing.
    editorA_->refreshOpenPicker();
    editorB_->refreshOpenPicker();
    {
        const QSignalBlocker blocker(mode_);
        mode_->setCurrentIndex(compare_.mode() == CompareMode::commonAncestor ? 1 : 0);
    }
    modeDescription_->setText(compareText(compare_.mode() == CompareMode::commonAncestor
                                              ? CompareText::commonAncestorDescription
                                              : CompareText::endpointsDescription));
    // Tells the user that the endpoints or mode in the fields are no longer those of the result
    // shown below.
    draftNote_->setVisible(compare_.draftDiffersFromResult());
    run_->setText(compareText(compare_.comparison() ? CompareText::runDraft : CompareText::run));
    run_->setEnabled(compare_.canCompare());
    static_cast<QGraphicsOpacityEffect*>(activity_->graphicsEffect())
        ->setOpacity(compare_.isLoading() ? 1 : 0);
    activity_->setAccessibleName(compare_.isLoading() ? compareText(CompareText::comparing) : QString());
    // At rest the indicator only keeps its place in the row.
    setHiddenFromAccessibility(*activity_, !compare_.isLoading(), QAccessible::ProgressBar);
    // The page is switched before the focus step below, which asks whether the commit list is
    // visible; a page not yet current would answer no.
    result_->setCurrentWidget(compare_.comparison() ? static_cast<QWidget*>(commits_) : placeholder_);
    commits_->update();
    // While the comparison loads, updates pass by and leave the request standing. Once it has
    // ended the request is spent, even if there was no result to move to, so a later update cannot
    // take the keyboard by surprise.
    if (focusesResult_ && !compare_.isLoading()) {
        focusesResult_ = false;
        // Run disabled itself while the comparison loaded, and the keyboard moved on without the user:
        // it goes to the result, unless the user took it elsewhere meanwhile.
        QWidget* focused = QApplication::focusWidget();
        if (compare_.comparison() && commits_->isVisible() && (focused == nullptr || isAncestorOf(focused))) {
            commits_->setFocus(Qt::OtherFocusReason);
        }
    }
}

// ---- the file list ----

CompareFileList::CompareFileList(RepositoryCompareStore& store, VandrelDensity density, QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    search_ = new FileReviewSearchBar(QStringLiteral("vandrel.compare.searchFiles"), this);
    connect(search_, &FileReviewSearchBar::textChanged, this, [this](const QString& text) {
        // The method update writes the store's text into the field under applying_; that change
        // must not go back to the store as if it had been typed.
        if (!applying_) {
            store_.setFileSearchText(text.toStdString());
        }
    });
    layout->addWidget(search_);
    layout->addWidget(compareDivider(this));
    list_ = new QListView(this);
    list_->setObjectName("vandrel.compare.files");
    list_->setAccessibleName(compareText(DiffFileRowText::railLabel));
    model_ = new DiffFileListModel(list_);
    delegate_ = new DiffFileRowDelegate(list_);
    delegate_->setDensity(density);
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->installEventFilter(this);
    tellCurrentRowOnFocus(list_);
    connect(list_, &QListView::clicked, this, &CompareFileList::choose);
    // A row selected from outside the list's own keys (a screen reader's Toggle or row selection) is
    // chosen as a click chooses it; a press leaves the choice to its click.
    chooseThroughSelection(list_, [this](const QModelIndex& index) {
        if (!applying_ && QGuiApplication::mouseButtons() == Qt::NoButton) {
            choose(index);
        }
    });
    layout->addWidget(list_, 1);
    noMatches_ =
        compareLabel(compareText(DiffFileRowText::noMatchingFiles), list_, "vandrel.compare.noMatchingFiles");
    compareSecondary(noMatches_);
    noMatches_->setAlignment(Qt::AlignCenter);
    // The detail column calls update from then on; the list itself connects to no signal of the
    // store.
    update();
}

void CompareFileList::update() {
    const std::optional<RepositoryPath>& selected = store_.selectedFile();
    // The files are filtered and handed to the model again only when the result, the search, the
    // selection or the pending file changed: the store also changes for every page of commits.
    Shown inputs{.snapshotRevision = store_.snapshotRevision(),
                 .searchText = store_.fileSearchText(),
                 .selected = selected,
                 .pending = store_.diffReview().pendingPath()};
    // Covers the whole update, so that neither the search text nor the selection set below is
    // taken for the user's input.
    applying_ = true;
    // When the user types, the store already holds the same text, and the field is left alone. It
    // is written only when the text was changed elsewhere.
    if (search_->text().toStdString() != store_.fileSearchText()) {
        search_->setText(QString::fromStdString(store_.fileSearchText()));
    }
    if (inputs != shown_) {
        const std::vector<DiffFileSummary> visible = store_.visibleFiles();
        // True when a file is selected but the search filters it out. With 12 files, 3 matches and
        // the selected file not among them, the search bar gets 3, 12 and true, and can account
        // for a diff whose file is missing from the list.
        const bool hidden =
            selected && std::none_of(visible.begin(), visible.end(),
                                     [&](const DiffFileSummary& file) { return file.path() == *selected; });
        const int total =
            store_.comparison() ? static_cast<int>(store_.comparison()->overview.files.size()) : 0;
        search_->setCounts(static_cast<int>(visible.size()), total, hidden);
        model_->setFiles(visible, selected, inputs.pending);
        // The inputs are recorded after the model has been filled and are not used again, so they
        // can be moved. The next update compares with them.
        shown_ = std::move(inputs);
    }
    noMatches_->setVisible(model_->rowCount() == 0);
    noMatches_->setGeometry(list_->rect());
    // Runs even when the inputs are unchanged, because the list's own key or click handling may
    // have moved its selection away from the store's file.
    syncSelection();
    applying_ = false;
}

void CompareFileList::syncSelection() {
    // Blocking the selection model's signals keeps this move from being answered as a new choice
    // of a file.
    const QSignalBlocker blocker(list_->selectionModel());
    const std::optional<RepositoryPath>& selected = store_.selectedFile();
    const int row = selected ? model_->row(*selected) : -1;
    // No file is selected, or the search hides it. The highlight goes, while the store keeps its
    // selection, so clearing the search shows it again.
    if (row < 0) {
        list_->selectionModel()->clearSelection();
        return;
    }
    const QModelIndex index = model_->index(row);
    // Must be asked before the current index is set, or it would compare the new index with
    // itself.
    const bool moved = list_->currentIndex() != index;
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    // The selection follows into view only while the list holds the keyboard.
    if (focus_) {
        list_->scrollTo(index);
    }
    // The blocked signals leave the move untold: a screen reader names the file whose diff it reads next.
    if (moved) {
        tellCurrentRow(list_);
    }
}

void CompareFileList::choose(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    // The path is a copy, because selecting it can lead back into update, which gives the model
    // new files. The keyboard focus is recorded before the store is told, so syncSelection already
    // scrolls the chosen row into view.
    const RepositoryPath path = model_->files().at(static_cast<std::size_t>(index.row())).path();
    focus_ = FileReviewKeyboardFocus{FileReviewKeyboardFocus::File{path}};
    store_.selectFile(path);
}

// Returns true for keys dealt with here, which the event filter then withholds from the list. A
// false result leaves the key to the list view.
bool CompareFileList::handleKey(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        if (!focus_) {
            return false;
        }
        // A file still being loaded counts as the current one, so quick presses are not lost. With
        // files a, b and c, a shown and b pending, Down asks for c, where starting from the shown
        // file would ask for b again.
        const std::optional<RepositoryPath> current =
            store_.diffReview().pendingPath() ? store_.diffReview().pendingPath() : store_.selectedFile();
        const std::optional<RepositoryPath> target =
            adjacentFilePath(model_->paths(), current, key == Qt::Key_Down ? 1 : -1);
        if (target) {
            focus_ = FileReviewKeyboardFocus{FileReviewKeyboardFocus::File{*target}};
            store_.selectFile(*target);
        }
        // At either end the key stays here, so focus never leaves the list by an arrow.
        return true;
    }
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        const Qt::KeyboardModifiers others = event->modifiers() & ~Qt::KeypadModifier;
        // A key from the keypad is accepted only when it is Enter, which carries the keypad
        // modifier by nature. The modifier was taken out of others above, so that it does not
        // count as a held key there.
        const bool keypad = (event->modifiers() & Qt::KeypadModifier) && key != Qt::Key_Enter;
        const auto* file = focus_ ? std::get_if<FileReviewKeyboardFocus::File>(&focus_->value) : nullptr;
        // The focus may be on the list as a whole, with no file chosen yet, or on a file the
        // search has since hidden. In both cases there is nothing to open, and the key is passed
        // on.
        if (file == nullptr || others != Qt::NoModifier || keypad || model_->row(file->path) < 0) {
            return false;
        }
        // A held key is consumed all the same, but the file is requested once for the press and
        // not at each repeat.
        if (!event->isAutoRepeat()) {
            store_.selectFile(file->path);
        }
        return true;
    }
    return false;
}

bool CompareFileList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_) {
        if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) {
            return true;
        }
        // An earlier focus on a file is kept when the keyboard returns, so the arrows and Return
        // go on from there. Hiding the list forgets it.
        if (event->type() == QEvent::FocusIn && !focus_) {
            focus_ = FileReviewKeyboardFocus{FileReviewKeyboardFocus::List{}};
        }
        if (event->type() == QEvent::Resize) {
            noMatches_->setGeometry(list_->rect());
        }
        if (event->type() == QEvent::Hide) {
            focus_.reset();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the detail column ----

CompareDetailView::CompareDetailView(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(std::move(store)),
      compare_(dynamic_cast<RepositoryCompareStore&>(*store_->subStores().compare)) {
    // As in the content column, store_ is set first, compare_ refers into it, and the moved
    // argument must not be used from here on.
    setObjectName("vandrel.compare.detail");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QHBoxLayout* headerLayout = nullptr;
    QWidget* header = compareHeaderBar(this, headerLayout);
    title_ = compareLabel({}, header, "vandrel.compare.title");
    compareFont(title_, 1.1, true);
    headerLayout->addWidget(title_);
    headerLayout->addStretch(1);
    details_ = new QToolButton(header);
    details_->setObjectName("vandrel.compare.details");
    details_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    details_->setAccessibleName(compareText(CompareText::details));
    details_->setToolTip(compareText(CompareText::detailsHelp));
    details_->setAutoRaise(true);
    connect(details_, &QToolButton::clicked, this, &CompareDetailView::showDetails);
    headerLayout->addWidget(details_);
    recompare_ = new QPushButton(compareText(CompareText::recompare), header);
    recompare_->setObjectName("vandrel.compare.recompare");
    recompare_->setAutoDefault(false);
    connect(recompare_, &QPushButton::clicked, this, [this] { compare_.recompare(); });
    headerLayout->addWidget(recompare_);
    layout->addWidget(header);
    layout->addWidget(compareDivider(this));

    direction_ = new QWidget(this);
    direction_->setObjectName("vandrel.compare.direction");
    auto* directionLayout = new QVBoxLayout(direction_);
    directionLayout->setContentsMargins(12, 12, 12, 12);
    directionLayout->setSpacing(5);
    scope_ = compareLabel({}, direction_, "vandrel.compare.scope");
    QFont scopeFont = scope_->font();
    scopeFont.setPointSizeF(QApplication::font().pointSizeF() * 0.8);
    scopeFont.setWeight(QFont::DemiBold);
    scope_->setFont(scopeFont);
    compareSecondary(scope_);
    lineA_ = compareLabel({}, direction_, "vandrel.compare.directionA");
    lineB_ = compareLabel({}, direction_, "vandrel.compare.directionB");
    auto* baseRow = new QHBoxLayout;
    baseRow->setSpacing(4);
    baseLine_ = compareLabel({}, direction_, "vandrel.compare.base");
    compareFont(baseLine_, 0.85, false, true);
    compareSecondary(baseLine_);
    fileCount_ = compareLabel({}, direction_, "vandrel.compare.fileCount");
    compareFont(fileCount_, 0.85, false, true);
    compareSecondary(fileCount_);
    baseRow->addWidget(baseLine_);
    baseRow->addStretch(1);
    baseRow->addWidget(fileCount_);
    directionLayout->addWidget(scope_);
    directionLayout->addWidget(lineA_);
    directionLayout->addWidget(lineB_);
    directionLayout->addLayout(baseRow);
    layout->addWidget(direction_);
    directionDivider_ = compareDivider(this);
    layout->addWidget(directionDivider_);

    status_ = new QWidget(this);
    status_->setObjectName("vandrel.compare.status");
    status_->setMinimumHeight(32);
    auto* statusLayout = new QVBoxLayout(status_);
    statusLayout->setContentsMargins(12, 6, 12, 6);
    statusLayout->setSpacing(4);
    statusText_ = compareLabel({}, status_, "vandrel.compare.statusText");
    statusText_->setWordWrap(true);
    compareFont(statusText_, 0.85);
    statusLayout->addWidget(statusText_);
    retry_ = new QPushButton(compareText(CompareText::retry), status_);
    retry_->setObjectName("vandrel.compare.retry");
    retry_->setAutoDefault(false);
    // Starts the comparison from the chosen endpoints; refreshStatus shows the button only while
    // there is an error and no result.
    connect(retry_, &QPushButton::clicked, this, [this] { compare_.compare(); });
    statusLayout->addWidget(retry_, 0, Qt::AlignLeft);
    layout->addWidget(status_);
    layout->addWidget(compareDivider(this));

    area_ = new QStackedWidget(this);
    progress_ = new QWidget(area_);
    auto* progressLayout = new QVBoxLayout(progress_);
    progressLayout->addStretch(1);
    auto* bar = new QProgressBar(progress_);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    progressLayout->addWidget(bar, 0, Qt::AlignHCenter);
    QLabel* progressText =
        compareLabel(compareText(CompareText::comparing), progress_, "vandrel.compare.comparing");
    progressText->setAlignment(Qt::AlignCenter);
    progressLayout->addWidget(progressText);
    progressLayout->addStretch(1);
    placeholder_ =
        comparePlaceholder(area_, placeholderTitle_, placeholderDescription_, "vandrel.compare.placeholder");
    placeholderTitle_->setObjectName("vandrel.compare.placeholderTitle");
    placeholderDescription_->setObjectName("vandrel.compare.placeholderDescription");
    area_->addWidget(progress_);
    area_->addWidget(placeholder_);

    const std::optional<std::string> root = store_->snapshot().repositoryURL.path();
    split_ = new CommitReviewSplit(
        compare_.reviewLayout(),
        [this](VandrelDensity density, QWidget* parent) {
            // The split calls this function and the next one when it needs its parts. Each keeps a
            // pointer to what it last made, which refreshSurface fills from the store; until a
            // part exists its pointer is empty, and it is skipped.
            auto* files = new CompareFileList(compare_, density, parent);
            files_ = files;
            return static_cast<QWidget*>(files);
        },
        [this](VandrelDensity /*density*/, QWidget* parent) {
            auto* pane = new QWidget(parent);
            auto* paneLayout = new QVBoxLayout(pane);
            paneLayout->setContentsMargins(0, 0, 0, 0);
            paneLayout->setSpacing(0);
            auto* controls = new ReadOnlyDiffControls(compare_.diffReview(), pane);
            controls_ = controls;
            paneLayout->addWidget(controls);
            paneLayout->addWidget(compareDivider(pane));
            auto* surface = new DiffSurfaceView(pane);
            surface->setObjectName("vandrel.compare.diff");
            surface->setActions(DiffSurfaceActions{
                .selectLines =
                    [this](const std::unordered_set<std::int64_t>& lines, std::optional<std::int64_t> hunk) {
                        compare_.diffReview().selectLines(lines, hunk);
                    },
                .retry = [this] { compare_.diffReview().reload(); },
            });
            surface->setImagePreviewStore(&compare_.diffReview().imagePreview());
            surface_ = surface;
            paneLayout->addWidget(surface, 1);
            return pane;
        },
        compare_.reviewLayout().mode(), compareDensityOf(this), area_);
    // The width of the diff goes to the store, and refreshSurface reads it back to decide whether
    // two columns fit.
    split_->diffWidthChanged = [this](double width) { compare_.diffReview().setViewportWidth(width); };
    area_->addWidget(split_);
    layout->addWidget(area_, 1);

    // A change in the comparison or the layout refreshes the whole column. The diff store's own
    // changes, such as another selected file or line, do not touch the header or status, so they
    // refresh the files, controls and surface alone.
    connect(&compare_, &RepositoryCompareStore::changed, this, &CompareDetailView::update);
    connect(&compare_.diffReview(), &RepositoryDiffStore::changed, this, &CompareDetailView::refreshSurface);
    connect(store_.get(), &RepositoryStore::layoutChanged, this, &CompareDetailView::update);
    update();
}

void CompareDetailView::update() {
    // An open exact-details popup follows the result the store holds, never an earlier one.
    if (exactDetails_ && exactDetails_->isVisible() && exactDetailsRevision_ != compare_.snapshotRevision()) {
        fillExactDetails();
    }
    const bool outdated = compare_.hasOutdatedReferences();
    title_->setText(compareText(outdated ? CompareText::outdatedTitle : CompareText::resultTitle));
    title_->setToolTip(compareText(outdated ? CompareText::outdatedHelp : CompareText::resultHelp));
    // Details and Recompare need a result to act on and are hidden without one. While a new
    // comparison loads, the old result stays and Recompare is disabled.
    const bool hasResult = compare_.comparison().has_value();
    details_->setVisible(hasResult);
    recompare_->setVisible(hasResult);
    recompare_->setEnabled(!compare_.isLoading());
    // Comes after the title has been set, because refreshDirection builds its accessible name from
    // the title's text.
    refreshDirection();
    refreshStatus();
    refreshResultArea();
    refreshSurface();
}

void CompareDetailView::refreshDirection() {
    const std::optional<CompareSnapshot>& snapshot = compare_.comparison();
    direction_->setVisible(snapshot.has_value());
    directionDivider_->setVisible(snapshot.has_value());
    if (!snapshot) {
        return;
    }
    scope_->setText(compareText(snapshot->request.mode == CompareMode::commonAncestor
                                    ? CompareText::commonAncestorScope
                                    : CompareText::endpointsScope));
    // The endpoint is cut in its middle at 600 pixels, which keeps both the start and the end of a
    // long name. The tooltip has the whole name and the commit it was resolved to.
    const auto line = [](QLabel* target, const QString& letter, const CompareResolvedEndpoint& endpoint) {
        const QString text = QString::fromStdString(compareEndpointText(endpoint.selection));
        target->setText(letter + QStringLiteral(" \u00B7 ") +
                        target->fontMetrics().elidedText(text, Qt::ElideMiddle, 600));
        target->setToolTip(plainToolTip(text + QStringLiteral(" \u00B7 ") +
                                        QString::fromStdString(endpoint.commitObjectID.text())));
    };
    line(lineA_, QStringLiteral("A"), snapshot->endpointA);
    line(lineB_, QStringLiteral("B"), snapshot->endpointB);
    QString base;
    // The line reads from base to target. When there is no base commit, the reason takes its
    // place: several common ancestors, none, or merely that it is unavailable.
    if (snapshot->diffBaseObjectID) {
        base = QString::fromStdString(snapshot->diffBaseObjectID->abbreviated());
    } else if (snapshot->unsupportedReason == CompareUnsupportedReason::multipleCommonAncestors) {
        base = compareText(CompareText::multipleAncestorsLabel);
    } else if (snapshot->unsupportedReason == CompareUnsupportedReason::noCommonAncestor) {
        base = compareText(CompareText::noCommonAncestorLabel);
    } else {
        base = compareText(CompareText::baseUnavailable);
    }
    baseLine_->setText(base + QStringLiteral(" \u2192 ") +
                       QString::fromStdString(snapshot->diffTargetObjectID.abbreviated()));
    const std::size_t files = snapshot->overview.files.size();
    fileCount_->setText((files == 1 ? QStringLiteral("%1 file") : QStringLiteral("%1 files")).arg(files));
    // The result of a Compare or Recompare is told once, as the header reads it.
    direction_->setAccessibleName(title_->text() + QStringLiteral(", ") + scope_->text() +
                                  QStringLiteral(", ") + fileCount_->text());
    // This method runs at each change of the store, also for a new page of commits. The revision
    // is compared and recorded here so that one result is announced a single time.
    if (compare_.snapshotRevision() != toldRevision_) {
        toldRevision_ = compare_.snapshotRevision();
        // The run button that asked for the result is disabled by it, and the keyboard it held went on
        // out of Compare: it goes to the result's files instead.
        tellReceipt(direction_, false, [this] {
            QWidget* focused = window()->focusWidget();
            // Climbs from the focused widget through its parents. Reaching this view or the
            // content column means the user is still inside Compare, and the focus is left alone.
            // With no focused widget the loop does not run, and the file list may take the focus.
            for (QWidget* inside = focused; inside != nullptr; inside = inside->parentWidget()) {
                if (inside == this || qobject_cast<CompareContentView*>(inside) != nullptr) {
                    return;
                }
            }
            if (files_ && files_->isVisible() && window()->isActiveWindow()) {
                files_->list()->setFocus(Qt::OtherFocusReason);
            }
        });
    }
}

// One state is shown at a time, in this order: an error, then loading, then outdated references,
// then the idle text. A comparison that is outdated and loading again thus reads as loading.
void CompareDetailView::refreshStatus() {
    QPalette palette = statusText_->palette();
    const VandrelTheme* theme = VandrelTheme::of(this);
    const QColor normal = QApplication::palette().color(QPalette::WindowText);
    // These three are reset first, since single branches below change them and the label would
    // otherwise keep the tooltip or selectable text of an earlier state.
    retry_->setVisible(false);
    statusText_->setToolTip({});
    statusText_->setTextInteractionFlags(Qt::NoTextInteraction);
    if (const std::optional<std::string>& message = compare_.errorMessage()) {
        statusText_->setText(QStringLiteral("\u26A0 ") + QString::fromStdString(*message));
        statusText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        palette.setColor(QPalette::WindowText,
                         theme != nullptr ? theme->color(VandrelDesign::ColorRole::error) : QColor(Qt::red));
        // Offered only when no result is on screen; with one, the header's Recompare is there for
        // another attempt.
        retry_->setVisible(!compare_.comparison());
        retry_->setEnabled(compare_.canCompare());
        status_->setObjectName("vandrel.compare.status");
    } else if (compare_.isLoading()) {
        statusText_->setText(StatusMarks::busy() + QLatin1Char(' ') +
                             compareText(CompareText::comparingRetained));
        palette.setColor(QPalette::WindowText, normal);
        status_->setObjectName("vandrel.compare.status");
    } else if (compare_.hasOutdatedReferences()) {
        statusText_->setText(StatusMarks::clock() + QLatin1Char(' ') + compareText(CompareText::refsChanged));
        QStringList names;
        for (const std::string& name : compare_.outdatedReferences()) {
            names << QString::fromStdString(name);
        }
        statusText_->setToolTip(plainToolTip(names.join(QLatin1Char('\n'))));
        palette.setColor(QPalette::WindowText, normal);
        // The object name tells the outdated state apart, which is why the other branches set the
        // usual name again.
        status_->setObjectName("vandrel.compare.outdated");
    } else {
        statusText_->setText(compareText(CompareText::idle));
        palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::PlaceholderText));
        status_->setObjectName("vandrel.compare.status");
    }
    // The branches change a copy of the palette, which takes effect only here.
    statusText_->setPalette(palette);
}

void CompareDetailView::refreshResultArea() {
    const std::optional<CompareSnapshot>& snapshot = compare_.comparison();
    if (!snapshot) {
        // The progress page is for a first comparison. When an earlier result exists it stays on
        // screen while the next one loads, and the status line alone reports it.
        if (compare_.isLoading()) {
            area_->setCurrentWidget(progress_);
            return;
        }
        placeholderTitle_->setText(compareText(CompareText::emptyTitle));
        placeholderDescription_->setText(compareText(CompareText::emptyDescription));
        area_->setCurrentWidget(placeholder_);
        return;
    }
    // Tested before the file count: a comparison that could not be made may have no files either,
    // and must not be reported as two identical trees.
    if (snapshot->unsupportedReason) {
        placeholderTitle_->setText(compareText(CompareText::unavailableTitle));
        placeholderDescription_->setText(
            compareText(*snapshot->unsupportedReason == CompareUnsupportedReason::noCommonAncestor
                            ? CompareText::noCommonAncestorDescription
                            : CompareText::multipleAncestorsDescription));
        area_->setCurrentWidget(placeholder_);
        return;
    }
    if (snapshot->overview.files.empty()) {
        placeholderTitle_->setText(compareText(CompareText::noFileChanges));
        placeholderDescription_->setText(compareText(CompareText::identicalTrees));
        area_->setCurrentWidget(placeholder_);
        return;
    }
    area_->setCurrentWidget(split_);
    // The focus layout wins when it is on. Otherwise the automatic choice counts, and the shelf is
    // used while there is none.
    const RepositoryReviewLayoutStore& layout = compare_.reviewLayout();
    split_->update(layout.isFocused() ? HistoryReviewLayoutMode::focus
                                      : layout.automaticMode().value_or(HistoryReviewLayoutMode::shelf),
                   compareDensityOf(this));
}

void CompareDetailView::refreshSurface() {
    if (files_) {
        files_->update();
    }
    if (controls_) {
        controls_->update();
    }
    if (!surface_) {
        return;
    }
    // Everything the surface shows is gathered into one value from the diff store, the comparison
    // and the window's store, so a single comparison tells whether anything changed.
    const RepositoryDiffStore& review = compare_.diffReview();
    const std::optional<CompareSnapshot>& snapshot = compare_.comparison();
    // The two-column mode needs enough width: below splitPresentationMinimumWidth the unified one
    // is shown, while the user's preference stays in the store and returns when the view widens.
    // The image preview needs both a file that has one and the preview being chosen. The diff is
    // read-only, so partial selections get the reason why they cannot be applied.
    DiffSurfaceInputs inputs{
        .density = compareDensityOf(this),
        .document = review.document(),
        .mode = review.viewportWidth() >= splitPresentationMinimumWidth ? review.presentationMode()
                                                                        : DiffPresentationMode::unified,
        .wrapsLines = review.lineWrappingEnabled(),
        .scopeTitle = std::string(snapshot && snapshot->request.mode == CompareMode::commonAncestor
                                      ? CompareText::commonAncestorScope
                                      : CompareText::endpointsScope),
        .staged = false,
        .isReadOnly = true,
        .partialCapability = DiffPartialCapability::unavailable(std::string(CompareText::readOnlyReason)),
        .isLoading = review.isLoading(),
        .errorMessage = review.errorMessage(),
        .displayPath = review.selectedPath(),
        .repositoryRoot = store_->snapshot().repositoryURL.path(),
        .pendingPath = review.pendingPath(),
        .selectedLineIDs = review.selectedLineIDs(),
        .selectedHunkID = review.selectionHunkID(),
        .anchor = review.anchor(),
        .anchorRevision = review.anchorRevision(),
        .showsImagePreview = review.previewFamily().has_value() &&
                             review.filePresentation() == FileReviewPresentation::preview,
    };
    // The store changes for every page of commits too, and the surface lays out and repaints its status
    // and table for each input it is given; a new surface holds the empty inputs it was made with.
    if (surface_->inputs() == inputs) {
        return;
    }
    surface_->setInputs(std::move(inputs));
}

void CompareDetailView::showDetails() {
    if (!compare_.comparison()) {
        return;
    }
    // An earlier popup is dropped rather than reused; its contents belong to the earlier opening.
    if (exactDetails_) {
        exactDetails_->deleteLater();
    }
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName("vandrel.compare.exactDetails");
    // A dialog on the accessibility bus, listed under this view while it is shown.
    popup->setAccessibleName(compareText(CompareText::frozenComparison));
    setAccessibleRole(popup, QAccessible::Dialog);
    listPopupsOnTheBus(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* outer = new QVBoxLayout(popup);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(popup);
    scroll->setFixedSize(420, 360);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    // Both pointers are set before the filling, because fillExactDetails returns at once without a
    // scroll area. The size is adjusted after it, and the popup is placed by that size.
    exactDetails_ = popup;
    exactDetailsScroll_ = scroll;
    fillExactDetails();
    // Under the Details button, which ends the header at the window's right: moved in from the screen's
    // edge, and over the button where the screen has no room below it.
    popup->adjustSize();
    placePopover(*popup, *details_, PopoverSide::below);
    popup->show();
    // It opens on its heading, the first line the keyboard reaches, so that it is read as it opens.
    if (auto* heading = scroll->widget()->findChild<QLabel*>()) {
        heading->setFocus(Qt::PopupFocusReason);
    }
}

void CompareDetailView::fillExactDetails() {
    if (!exactDetailsScroll_) {
        return;
    }
    // The method update compares this revision with the store's and fills the popup again when
    // they differ, so an unchanged result does not rebuild the text under a reader.
    exactDetailsRevision_ = compare_.snapshotRevision();
    // A new widget is built for each filling, and replaces the old one as a whole further down. No
    // label needs to be matched to the new result.
    auto* content = new QWidget(exactDetailsScroll_);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    // Without a result the popup stays up, empty, until it is closed.
    if (const std::optional<CompareSnapshot>& snapshot = compare_.comparison()) {
        // The first label made here becomes the popup's heading: the focus is later given to the
        // first QLabel found in the content, so nothing should be put before it.
        const auto selectable = [content](const QString& text, double scale, bool bold, bool mono,
                                          bool muted) {
            QLabel* item = plainTextLabel(text, content, true);
            item->setWordWrap(true);
            compareFont(item, scale, bold, mono);
            if (muted) {
                compareSecondary(item);
            }
            return item;
        };
        layout->addWidget(selectable(compareText(CompareText::frozenComparison), 1.1, true, false, false));
        // The pairs hold pointers into the snapshot, so the endpoints are not copied for the loop.
        for (const auto& [letter, endpoint] : {std::pair{QStringLiteral("A"), &snapshot->endpointA},
                                               std::pair{QStringLiteral("B"), &snapshot->endpointB}}) {
            auto* block = new QVBoxLayout;
            block->setSpacing(5);
            block->addWidget(selectable(QStringLiteral("Endpoint ") + letter, 0.85, true, false, false));
            block->addWidget(selectable(QString::fromStdString(compareEndpointText(endpoint->selection)), 1,
                                        false, false, false));
            // The referenced object and the commit are listed apart because they can differ: an
            // annotated tag is an object of its own that points to a commit.
            block->addWidget(selectable(QStringLiteral("Ref object"), 0.85, false, false, true));
            block->addWidget(
                selectable(QString::fromStdString(endpoint->rawObjectID.text()), 0.85, false, true, false));
            block->addWidget(selectable(QStringLiteral("Commit"), 0.85, false, false, true));
            block->addWidget(selectable(QString::fromStdString(endpoint->commitObjectID.text()), 0.85, false,
                                        true, false));
            layout->addLayout(block);
        }
        layout->addWidget(selectable(compareText(CompareText::commonAncestors), 0.85, true, false, false));
        if (snapshot->mergeBaseObjectIDs.empty()) {
            layout->addWidget(selectable(compareText(CompareText::none), 1, false, false, false));
        }
        // Two histories that were merged into each other can have several best common ancestors,
        // so each is listed.
        for (const GitObjectID& base : snapshot->mergeBaseObjectIDs) {
            layout->addWidget(selectable(QString::fromStdString(base.text()), 0.85, false, true, false));
        }
        layout->addWidget(selectable(compareText(CompareText::resolveAgain), 0.85, false, false, true));
    }
    layout->addStretch(1);
    const QWidget* old = exactDetailsScroll_->widget();
    // The keyboard stays in the popup: on the new heading when it was on a line of the old result.
    const bool heldFocus = old != nullptr && old->isAncestorOf(QApplication::focusWidget());
    exactDetailsScroll_->setWidget(content);
    if (heldFocus) {
        // Without a result the new content has no label, and the popup itself takes the keyboard
        // instead.
        if (auto* heading = content->findChild<QLabel*>()) {
            heading->setFocus(Qt::OtherFocusReason);
        } else {
            exactDetails_->setFocus(Qt::OtherFocusReason);
        }
    }
}

} // namespace vandrel

#include "moc_CompareViews.cpp"
