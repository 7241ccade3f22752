/*
 * Three sheets (fetch a remote, choose an upstream, force push) and the presenter that opens and
 * closes them from what the stores report. Store signals make an open sheet run its render(),
 * which reads the state again and refills the widgets; user input goes into the sync store or a
 * draft and then through the same render(). Confirming hands the work to the repository store. The
 * presenter gathers store signals into one queued update(), which compares the stores' presented
 * flags and pending draft with the sheets now open. An edited upstream draft must be in the sync
 * store before the repository store is told to confirm it.
 */
#include "VandrelUI/Sync/SyncSheets.hpp"

#include "VandrelDomain/Remotes/RemoteAddressDisplay.hpp"
#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/ItemViewChoice.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Sync/RepositoryReviewFetchGuard.hpp"
#include "VandrelUI/Sync/RepositorySyncStore.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace vandrel {

// A value kept to one line: where it does not fit it is shortened with an ellipsis, while a screen
// reader, the tool tip and the layout's wish for width still have the whole text.
class SingleLineValueLabel final : public QLabel {
public:
    // Plain text keeps QLabel from guessing at rich text, so a name with angle brackets in it is
    // shown as written.
    SingleLineValueLabel(Qt::TextElideMode elide, QWidget* parent) : QLabel(parent), elide_(elide) {
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
    }

    // An unchanged text returns early, which spares the layout pass when render() sets the same
    // value again. An empty text goes through even when nothing changed, because fullText_ starts
    // out empty and the first call must still set the tool tip and the accessible name.
    void setFullText(const QString& text) {
        if (text == fullText_ && !text.isEmpty()) {
            return;
        }
        fullText_ = text;
        setToolTip(plainToolTip(text));
        setAccessibleName(text);
        // sizeHint() depends on fullText_, which QLabel knows nothing of, so the layout has to be
        // told that the wish for width has changed.
        updateGeometry();
        // The row is laid out again at once, so that the text is shortened for the width it now gets
        // and not for the width of the text before.
        if (QWidget* row = parentWidget(); row != nullptr && row->layout() != nullptr) {
            row->layout()->activate();
        }
        // Laying out the row leads to a resize event only if the label's size changes. With a new
        // text at the same width no event comes, so the shortening is also done here.
        shorten();
    }
    const QString& fullText() const noexcept { return fullText_; }

    // The width is measured from the whole text, not from what is shown. If it came from the
    // shortened text, a label once cut would ask for no more than its cut width and would not grow
    // back when room appears. A text 320 pixels wide with zero margins asks for 320, even while it
    // is shown in 100.
    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        return {fontMetrics().horizontalAdvance(fullText_) + margins.left() + margins.right() + 2 * margin(),
                QLabel::sizeHint().height()};
    }
    // A minimum width of 0 lets the layout squeeze the label below its text. QLabel's own minimum
    // would hold the row as wide as the text and leave nothing to shorten.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        shorten();
    }

private:
    // Room is the contents width less the margin on both sides: 200 pixels with a margin of 2
    // leaves 196, so a text of 196 is shown whole and one of 197 is elided. A label narrower than
    // its margins would give a negative number, which is raised to 0.
    void shorten() {
        const int room = std::max(0, contentsRect().width() - 2 * margin());
        const QString shown = fontMetrics().horizontalAdvance(fullText_) <= room
                                  ? fullText_
                                  : fontMetrics().elidedText(fullText_, elide_, room);
        // setText() makes QLabel ask for a new layout, and this method also runs from a resize
        // event. Setting only a text that differs keeps the two from driving each other.
        if (shown != text()) {
            setText(shown);
        }
    }

    Qt::TextElideMode elide_;
    // The unshortened text. text() may hold the elided form, so comparing and measuring must use
    // this field.
    QString fullText_;
};

namespace {

// The dimmed colour is a palette role and not a fixed colour, so it follows the palette in use.
QLabel* secondaryLabel(const QString& value, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A monospaced value: selectable, at the trailing edge, in the caption size and the secondary colour when
// asked.
template <class Label>
Label* styledAsMonospacedValue(Label* label, bool secondary, bool caption) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (caption) {
        // The caption size is relative to the system's fixed font: 10 points become 9.
        font.setPointSizeF(font.pointSizeF() * 0.9);
    }
    label->setFont(font);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (secondary) {
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    // The label comes back with its own type, so singleLineValue() still returns something that
    // has setFullText().
    return label;
}

QLabel* monospacedLabel(QWidget* parent, bool secondary, bool caption) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return styledAsMonospacedValue(label, secondary, caption);
}

// A one-line monospaced value of the upstream editor: selectable, shortened where it does not fit.
SingleLineValueLabel* singleLineValue(QWidget* parent, Qt::TextElideMode elide, bool secondary,
                                      bool caption) {
    return styledAsMonospacedValue(new SingleLineValueLabel(elide, parent), secondary, caption);
}

// The smaller font is derived from the label's own font, so a base size of 10 points gives 9. The
// text wraps, so the height the label needs depends on the width it gets.
QLabel* captionLabel(const QString& value, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    return label;
}

// A labelled row: the label at the leading side, the value column at the trailing side.
QWidget* labelledRow(const QString& label, const std::vector<QWidget*>& values, QWidget* parent,
                     const char* objectName) {
    // Builds the row as a label, a stretch and a column of values. The stretch takes the spare
    // width and so pushes the values to the trailing edge.
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(secondaryLabel(label, row), 0, Qt::AlignTop);
    layout->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    for (QWidget* value : values) {
        // The values were created with another parent and move to the row here. They must be
        // direct children of it: setFullText() lays out the parent's layout, and
        // ForcePushPreview::render() reaches the row through a value's parentWidget() to name it.
        value->setParent(row);
        column->addWidget(value, 0, Qt::AlignRight);
    }
    layout->addLayout(column);
    return row;
}

// A symbol and a wrapping text side by side.
QWidget* symbolLabel(std::string_view symbol, const QString& value, QWidget* parent, bool caption,
                     const char* objectName) {
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(objectName));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(row);
    icon->setPixmap(syncSymbolIcon(symbol, row).pixmap(16, 16));
    auto* label = caption ? captionLabel(value, row) : new QLabel(value, row);
    // captionLabel() has set the wrapping and the plain format already; the QLabel made in the
    // other case still needs both.
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (caption) {
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

// The sheet is the context object of the three connections, so they end when it is destroyed and a
// render callback that captures the sheet is not run on a dead one. One user action may set off
// several of these signals, so render() has to give the same result when run again.
void connectStores(QWidget* sheet, const std::shared_ptr<RepositoryStore>& store,
                   const std::shared_ptr<RepositorySyncStore>& sync, const std::function<void()>& render) {
    QObject::connect(store.get(), &RepositoryStore::snapshotChanged, sheet, render);
    QObject::connect(store.get(), &RepositoryStore::activityChanged, sheet, render);
    QObject::connect(sync.get(), &RepositorySyncStore::changed, sheet, render);
}

// Holds views and owns no text, so the texts behind them must outlive it. The sheets turn them
// into their own strings as soon as they get them.
struct IntentTexts {
    std::string_view title;
    std::string_view primary;
};

// Picks the sheet's title and the primary button's text by the kind of intent. A pull intent with
// the rebase strategy, for example, gives chooseUpstream as the title and
// setUpstreamAndPullWithRebase for the button.
IntentTexts textsOf(const UpstreamDraftIntent& intent) {
    using namespace SyncSheetText;
    return std::visit(
        [](const auto& value) -> IntentTexts {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, UpstreamDraftIntent::Pull>) {
                return {chooseUpstream, value.strategy == PullStrategy::rebase ? setUpstreamAndPullWithRebase
                                                                               : setUpstreamAndPullWithMerge};
            } else if constexpr (std::is_same_v<T, UpstreamDraftIntent::Publish>) {
                return {publishBranch, publishBranch};
            } else if constexpr (std::is_same_v<T, UpstreamDraftIntent::Republish>) {
                return {republishBranch, republishBranch};
            } else if constexpr (std::is_same_v<T, UpstreamDraftIntent::PublishAfterCommit>) {
                return {commitAndPublish, commitAndPush};
            } else {
                // Takes whatever alternative the tests above do not name. A new kind of intent
                // would compile without complaint and get these texts, so it needs a branch of its
                // own if they do not fit.
                return {changeUpstream, setUpstream};
            }
        },
        intent.value);
}

} // namespace

// Turns a distance in seconds into words; a negative distance lies in the past. Units round down
// and each limit belongs to the larger unit: -90 gives 1.5 minutes and so "1 minute ago", 59 gives
// "in 59 seconds" and 60 gives "in 1 minute".
std::string relativeDateText(double secondsFromNow) {
    const bool past = secondsFromNow < 0;
    const double magnitude = std::abs(secondsFromNow);
    const auto phrase = [&](long count, std::string_view unit) {
        std::string words = std::to_string(count) + " " + std::string(unit) + (count == 1 ? "" : "s");
        return past ? words + " ago" : "in " + words;
    };
    // Less than a second either way has no direction worth telling. Returning here also keeps "0
    // seconds" from being formed below.
    if (magnitude < 1) {
        return "now";
    }
    if (magnitude < 60) {
        return phrase(std::lround(std::floor(magnitude)), "second");
    }
    if (magnitude < 3600) {
        return phrase(std::lround(std::floor(magnitude / 60)), "minute");
    }
    if (magnitude < 86400) {
        return phrase(std::lround(std::floor(magnitude / 3600)), "hour");
    }
    // Days are spans of 24 hours and not calendar days: 30 hours ago is 108000 seconds, 1.25 days,
    // and reads "yesterday" whatever the time of day. At least 86400 seconds remain at this point,
    // so the count is 1 or more. Days are the largest unit, so 45 days stay "45 days ago".
    const long days = std::lround(std::floor(magnitude / 86400));
    if (days == 1) {
        return past ? "yesterday" : "tomorrow";
    }
    return phrase(days, "day");
}

// ---- fetch remote chooser ----

FetchRemoteChooser::FetchRemoteChooser(std::shared_ptr<RepositoryStore> store,
                                       std::shared_ptr<RepositorySyncStore> sync, QWidget* parent)
    : SyncSheetDialog(parent, "vandrel.sync.fetchChooser"), store_(std::move(store)), sync_(std::move(sync)),
      remotes_(new QComboBox(this)),
      actions_(new SyncSheetActionBar(qtText(SyncSheetText::fetch), SyncSheetActionBar::Role::normal,
                                      VandrelDesign::ColorRole::actionFill, this)) {
    setFixedSize(sheetSize);
    setWindowTitle(qtText(SyncSheetText::fetchRemoteTitle));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        new SyncSheetHeader(qtText(SyncSheetText::fetchRemoteTitle), "arrow.down.circle", this));
    auto* body = new QWidget(this);
    auto* form = new QFormLayout(body);
    form->setContentsMargins(VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium,
                             VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium);
    remotes_->setObjectName(QStringLiteral("vandrel.sync.fetchChooser.remote"));
    // Read as "Remote" with the chosen remote as its value, not as whatever it shows.
    remotes_->setAccessibleName(qtText(SyncSheetText::remote));
    nameComboBoxByItsAccessibleName(*remotes_);
    form->addRow(qtText(SyncSheetText::remote), remotes_);
    auto* explanation = captionLabel(qtText(SyncSheetText::fetchExplanation), body);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    form->addRow(explanation);
    column->addWidget(body, 1);
    column->addWidget(actions_);

    // Stands in until RepositorySyncSheets::update() sets the real action, which takes back the
    // store's presented flag. That happens before the sheet is opened.
    setCancelAction([] {});
    // QComboBox emits activated for a choice by the user and not when code moves the index, so
    // refilling the box in render() does not write a name back to the store. The first entry
    // carries an empty name; choosing it clears the choice and disables the fetch button.
    connect(remotes_, &QComboBox::activated, this, [this](int index) {
        sync_->setSelectedFetchRemoteName(remotes_->itemData(index).toString().toStdString());
        render();
    });
    connect(actions_, &SyncSheetActionBar::cancelled, this, &SyncSheetDialog::reject);
    // No remote is passed along, because the choice already went to the sync store when it was
    // made. The quiet close keeps the cancel action from running after a confirmation.
    connect(actions_, &SyncSheetActionBar::confirmed, this, [this] {
        store_->fetchSelectedRemote();
        closeQuietly();
    });
    connectStores(this, store_, sync_, [this] { render(); });
    render();
}

// Builds the list anew from the snapshot on each call, so remotes added or removed while the sheet
// is open show up. The choice itself lives in the sync store and survives the clearing.
void FetchRemoteChooser::render() {
    // Clearing and refilling move the current index several times. With signals blocked, none of
    // these passing positions is reported.
    const QSignalBlocker blocker(remotes_);
    remotes_->clear();
    remotes_->addItem(qtText(SyncSheetText::chooseRemote), QString());
    for (const GitRemote& remote : store_->snapshot().remotes) {
        // The entry shows a name prepared for display and carries the raw name as its data.
        // Lookups and the store use the raw one, since the displayed form need not equal it.
        remotes_->addItem(visibleName(remote.name), qtText(remote.name));
    }
    // A chosen name that no entry carries any more marks no entry.
    remotes_->setCurrentIndex(remotes_->findData(qtText(sync_->selectedFetchRemoteName())));
    actions_->setPrimaryDisabled(sync_->selectedFetchRemoteName().empty());
}

// ---- upstream editor ----

UpstreamEditorView::UpstreamEditorView(std::shared_ptr<RepositoryStore> store,
                                       std::shared_ptr<RepositorySyncStore> sync, UpstreamDraft draft,
                                       QWidget* parent)
    : SyncSheetDialog(parent, "vandrel.sync.upstreamEditor"), store_(std::move(store)),
      sync_(std::move(sync)), draft_(std::move(draft)),
      destinationLocal_(singleLineValue(this, Qt::ElideRight, false, true)),
      destinationRemote_(singleLineValue(this, Qt::ElideRight, true, true)),
      destinationMissing_(captionLabel(qtText(SyncSheetText::chooseValidDestination), this)),
      warning_(captionLabel(QString(), this)),
      actions_(new SyncSheetActionBar(qtText(textsOf(draft_.intent).primary),
                                      SyncSheetActionBar::Role::normal, VandrelDesign::ColorRole::actionFill,
                                      this)) {
    // The draft's intent, through isPublishing(), decides which inputs exist: remotes_ and branch_
    // when publishing, otherwise filter_, list_ and emptyList_. Code shared by both modes must
    // test these pointers before use. The initialiser of actions_ already reads draft_, so draft_
    // has to be declared ahead of it in the class.
    const QColor warningColour = theme().color(VandrelDesign::ColorRole::warning);
    setFixedSize(width, isPublishing() ? publishingHeight : trackingHeight);
    setWindowTitle(qtText(textsOf(draft_.intent).title));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        new SyncSheetHeader(qtText(textsOf(draft_.intent).title), "arrow.triangle.branch", this));

    auto* body = new QWidget(this);
    auto* items = new QVBoxLayout(body);
    items->setContentsMargins(VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium,
                              VandrelDesign::Spacing::medium, VandrelDesign::Spacing::medium);
    items->setSpacing(12);
    // A long branch name keeps both its ends in view.
    auto* localValue = singleLineValue(body, Qt::ElideMiddle, false, false);
    localValue->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.localBranch"));
    // A reference that yields no local branch name is shown by its whole text, so the row is not
    // left blank.
    localValue->setFullText(
        visibleName(draft_.localReference.localBranchName().value_or(draft_.localReference.text())));
    QWidget* localRow = labelledRow(qtText(SyncSheetText::localBranch), {localValue}, body,
                                    "vandrel.sync.upstreamEditor.localRow");
    combineAccessibleChildren(localRow);
    items->addWidget(localRow);
    if (isPublishing()) {
        auto* form = new QFormLayout;
        remotes_ = new QComboBox(body);
        remotes_->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.remote"));
        remotes_->setAccessibleName(qtText(SyncSheetText::remote));
        nameComboBoxByItsAccessibleName(*remotes_);
        branch_ = new QLineEdit(body);
        branch_->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.branch"));
        auto* upstream = new QCheckBox(qtText(SyncSheetText::setAsUpstream), body);
        upstream->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.setAsUpstream"));
        // Checked and locked: the box tells the user what will happen, and no handler here reads
        // it.
        upstream->setChecked(true);
        upstream->setEnabled(false);
        form->addRow(qtText(SyncSheetText::remote), remotes_);
        form->addRow(qtText(SyncSheetText::remoteBranch), branch_);
        form->addRow(upstream);
        items->addLayout(form);
        connect(remotes_, &QComboBox::activated, this, [this](int index) {
            draft_.remoteName = remotes_->itemData(index).toString().toStdString();
            render();
        });
        // textEdited comes from typing and not from setText(), so the text that render() writes
        // into the field does not come back here as an edit.
        connect(branch_, &QLineEdit::textEdited, this, [this](const QString& value) {
            draft_.branchName = value.toStdString();
            render();
        });
    } else {
        filter_ = new QLineEdit(body);
        filter_->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.filter"));
        filter_->setPlaceholderText(qtText(SyncSheetText::filterRemoteBranches));
        filter_->setAccessibleName(qtText(SyncSheetText::filterRemoteBranches));
        list_ = new QListWidget(body);
        list_->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.remoteBranches"));
        list_->setAccessibleName(qtText(SyncSheetText::remoteBranches));
        list_->setSelectionMode(QAbstractItemView::SingleSelection);
        list_->setMinimumHeight(190);
        list_->setUniformItemSizes(true);
        list_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        tellCurrentRowOnFocus(list_);
        // The notice is a child of the list's viewport and so lies over the empty list without
        // taking a place in the layout. No layout sizes it, which is why render() does.
        emptyList_ = new QLabel(qtText(SyncSheetText::noMatchingRemoteBranches), list_->viewport());
        emptyList_->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.noMatches"));
        emptyList_->setAlignment(Qt::AlignCenter);
        emptyList_->setForegroundRole(QPalette::PlaceholderText);
        items->addWidget(filter_);
        items->addWidget(list_, 1);
        connect(filter_, &QLineEdit::textEdited, this, [this](const QString& value) {
            draft_.searchQuery = value.toStdString();
            render();
        });
        // Refilling the list changes its selection. The blocker in render() silences the list but
        // not its selection model, which is a separate object, so rendering_ tells such changes
        // from a choice by the user. Without the test a refill could overwrite the draft and start
        // render() inside itself. The item test covers an index with no row.
        chooseThroughSelection(list_, [this](const QModelIndex& chosen) {
            if (rendering_ || list_->item(chosen.row()) == nullptr) {
                return;
            }
            // Remote and branch are stored as two strings because both may contain slashes and a
            // joined name could not be split with certainty. They are copied out before render(),
            // which clears the list and deletes the item they came from.
            const QStringList parts = list_->item(chosen.row())->data(Qt::UserRole).toStringList();
            draft_.remoteName = parts.value(0).toStdString();
            draft_.branchName = parts.value(1).toStdString();
            render();
        });
    }
    items->addWidget(makeDivider(body));
    auto* destinationRow = new QWidget(body);
    destinationRow->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.destination"));
    // Read as one element: its label, then the lines shown.
    combineAccessibleChildren(destinationRow);
    auto* destinationLayout = new QHBoxLayout(destinationRow);
    destinationLayout->setContentsMargins(0, 0, 0, 0);
    destinationLayout->setSpacing(12);
    destinationLayout->addWidget(secondaryLabel(qtText(SyncSheetText::destination), destinationRow), 0,
                                 Qt::AlignTop);
    destinationLayout->addStretch(1);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    // The three lines were created as children of the dialog. They move to the row because
    // setFullText() activates the layout of the label's parent, which has to be the one that gives
    // the line its width.
    destinationLocal_->setParent(destinationRow);
    destinationRemote_->setParent(destinationRow);
    destinationMissing_->setParent(destinationRow);
    destinationLocal_->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.destinationLocal"));
    destinationRemote_->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.destinationRemote"));
    destinationMissing_->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.destinationMissing"));
    destinationMissing_->setStyleSheet(QStringLiteral("color: %1;").arg(warningColour.name()));
    lines->addWidget(destinationLocal_, 0, Qt::AlignRight);
    lines->addWidget(destinationRemote_, 0, Qt::AlignRight);
    lines->addWidget(destinationMissing_, 0, Qt::AlignRight);
    destinationLayout->addLayout(lines);
    items->addWidget(destinationRow);
    warning_->setObjectName(QStringLiteral("vandrel.sync.upstreamEditor.warning"));
    warning_->setStyleSheet(QStringLiteral("color: %1;").arg(warningColour.name()));
    items->addWidget(warning_);
    // When publishing, nothing else in the column takes the spare height, so a stretch keeps the
    // form at the top. When tracking, the branch list takes it.
    if (isPublishing()) {
        items->addStretch(1);
    }
    column->addWidget(body, 1);
    column->addWidget(actions_);

    // The action holds the store weakly and does nothing if the store is gone. It asks for the
    // draft to be dropped; once no draft is pending, RepositorySyncSheets::update() closes the
    // editor.
    setCancelAction([store = std::weak_ptr(store_)] {
        if (const auto held = store.lock()) {
            held->dismissUpstreamDraft();
        }
    });
    connect(actions_, &SyncSheetActionBar::cancelled, this, &SyncSheetDialog::reject);
    connect(actions_, &SyncSheetActionBar::confirmed, this, [this] { confirm(); });
    connectStores(this, store_, sync_, [this] { render(); });
    // The signals report later changes only, so the first filling is done by hand, after all
    // widgets that render() touches exist.
    render();
}

// The three publishing intents let the user type a branch name; any other intent, a pull among
// them, picks from the remote branches that are listed. The answer depends on the intent alone,
// which the editor does not change, so the mode chosen in the constructor holds for the sheet's
// life.
bool UpstreamEditorView::isPublishing() const {
    const auto& intent = draft_.intent.value;
    return std::holds_alternative<UpstreamDraftIntent::Publish>(intent) ||
           std::holds_alternative<UpstreamDraftIntent::Republish>(intent) ||
           std::holds_alternative<UpstreamDraftIntent::PublishAfterCommit>(intent);
}

// Publishing needs no more than a destination that the sync store can form from the draft, since
// the branch may not exist on the remote yet. Tracking is stricter, as the checks further down
// show.
bool UpstreamEditorView::canConfirm() const {
    const std::optional<RemoteBranchTarget> destination = sync_->draftRemote(draft_);
    if (!destination) {
        return false;
    }
    if (isPublishing()) {
        return true;
    }
    // Tracking needs a remote-tracking reference that exists and a valid name for it.
    if (!destination->remoteReferenceName()) {
        return false;
    }
    // The user's search query is left out here: typing a filter that hides the chosen branch must
    // not take away the right to confirm it.
    const std::vector<RemoteBranchTarget> options = sync_->remoteBranchOptions("");
    return std::find(options.begin(), options.end(), *destination) != options.end();
}

// Carries the draft and the store state into the widgets, and runs after each edit as well as
// after store signals. The draft is the source: handlers write to it first and then call this, so
// a widget's own value is not relied on.
void UpstreamEditorView::render() {
    rendering_ = true;
    const std::optional<RemoteBranchTarget> destination = sync_->draftRemote(draft_);
    if (remotes_ != nullptr) {
        const QSignalBlocker blocker(remotes_);
        remotes_->clear();
        remotes_->addItem(qtText(SyncSheetText::chooseRemote), QString());
        for (const GitRemote& remote : store_->snapshot().remotes) {
            remotes_->addItem(visibleName(remote.name), qtText(remote.name));
        }
        remotes_->setCurrentIndex(remotes_->findData(qtText(draft_.remoteName)));
        // Setting the text of a QLineEdit moves the cursor to the end. While the user types, the
        // draft already equals the field, so the comparison leaves the cursor where it is, even in
        // the middle of a name.
        if (branch_->text() != qtText(draft_.branchName)) {
            branch_->setText(qtText(draft_.branchName));
        }
    }
    if (list_ != nullptr) {
        const QSignalBlocker blocker(list_);
        if (filter_->text() != qtText(draft_.searchQuery)) {
            filter_->setText(qtText(draft_.searchQuery));
        }
        list_->clear();
        // Stays -1 when no option equals the destination, and setCurrentRow() then leaves no row
        // current.
        int selected = -1;
        for (const RemoteBranchTarget& option : sync_->remoteBranchOptions(draft_.searchQuery)) {
            auto* item = new QListWidgetItem(syncSymbolIcon("cloud", this), visibleName(option.id()), list_);
            item->setData(Qt::UserRole,
                          QStringList{qtText(option.remote.text()), qtText(option.branch.text())});
            if (destination && option == *destination) {
                // The item's constructor has already appended it to the list, so its row is the
                // count less one: if the third option matches, the count is 3 and the row is 2.
                selected = list_->count() - 1;
            }
        }
        list_->setCurrentRow(selected);
        emptyList_->setVisible(list_->count() == 0);
        emptyList_->resize(list_->viewport()->size());
    }
    // A remote name Git accepts can still make the remote-tracking name invalid: no destination then.
    const bool hasDestination =
        destination && (isPublishing() || destination->remoteReferenceName().has_value());
    destinationLocal_->setVisible(hasDestination);
    destinationRemote_->setVisible(hasDestination);
    destinationMissing_->setVisible(!hasDestination);
    warning_->setVisible(!hasDestination);
    if (hasDestination) {
        destinationLocal_->setFullText(visibleName(draft_.localReference.text()));
        // Reading the remote-tracking name without a test is allowed in the tracking case, because
        // hasDestination already demands that it has a value there.
        destinationRemote_->setFullText(
            isPublishing() ? QStringLiteral("\u2192 ") + visibleName(destination->remote.text()) +
                                 QStringLiteral(":") + visibleName(destination->localReferenceName())
                           : qtText(SyncSheetText::tracksPrefix) +
                                 isolatedName(destination->remoteReferenceName()->text()));
    } else {
        // Names the first thing that is missing. With both remote and branch empty the user is
        // asked for the remote; the text about an invalid name appears only once both are filled
        // in.
        warning_->setText(draft_.remoteName.empty()   ? qtText(SyncSheetText::chooseARemote)
                          : draft_.branchName.empty() ? qtText(SyncSheetText::chooseOrEnterBranch)
                                                      : qtText(SyncSheetText::invalidRemoteOrBranch));
    }
    // Asks for more than hasDestination does: when tracking, a destination may be shown while the
    // button stays disabled, because the branch is not among the options.
    actions_->setPrimaryDisabled(!canConfirm());
    rendering_ = false;
}

// Tests again rather than trusting the button's state, since the stores may have changed after the
// last render().
void UpstreamEditorView::confirm() {
    if (!canConfirm()) {
        return;
    }
    // confirmUpstreamDraft() takes no argument, so the edited draft has to be in the sync store
    // first; in the other order the edits would not be there yet. The draft keeps its id, so
    // update() does not take it for a new one and replace this editor.
    sync_->setPendingUpstreamDraft(draft_);
    store_->confirmUpstreamDraft();
    closeQuietly();
}

// ---- force push preview ----

ForcePushPreview::ForcePushPreview(std::shared_ptr<RepositoryStore> store,
                                   std::shared_ptr<RepositorySyncStore> sync, QWidget* parent)
    : SyncSheetDialog(parent, "vandrel.sync.forcePush"), store_(std::move(store)), sync_(std::move(sync)),
      states_(new QStackedWidget(this)), localReference_(monospacedLabel(this, false, true)),
      localObject_(monospacedLabel(this, true, true)), remoteReference_(monospacedLabel(this, false, true)),
      remoteObject_(monospacedLabel(this, true, true)), leaseObserved_(new QLabel(this)),
      destination_(monospacedLabel(this, false, true)), failure_(new QLabel(this)),
      actions_(new SyncSheetActionBar(qtText(SyncSheetText::forcePushWithLease),
                                      SyncSheetActionBar::Role::destructive, VandrelDesign::ColorRole::error,
                                      this)) {
    setFixedSize(sheetSize);
    setWindowTitle(qtText(SyncSheetText::forcePushWithLease));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        new SyncSheetHeader(qtText(SyncSheetText::forcePushWithLease), "exclamationmark.shield", this));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("vandrel.sync.forcePush.scroll"));
    // A Tab stop, read as the review it scrolls.
    scroll->setAccessibleName(qtText(SyncSheetText::forcePushReview));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(states_);
    column->addWidget(scroll, 1);
    column->addWidget(actions_);

    // Creates a page, adds it to the stack and returns its layout for filling. The order of the
    // calls fixes the page numbers that render() uses: empty is 0, checking 1, ready 2 and failed
    // 3. A page put in between would shift those after it.
    const auto page = [this](const char* name) {
        auto* widget = new QWidget(states_);
        widget->setObjectName(QString::fromLatin1(name));
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(VandrelDesign::Spacing::large, VandrelDesign::Spacing::large,
                                   VandrelDesign::Spacing::large, VandrelDesign::Spacing::large);
        layout->setSpacing(20);
        states_->addWidget(widget);
        return layout;
    };
    page("vandrel.sync.forcePush.empty")->addStretch(1);

    QVBoxLayout* checking = page("vandrel.sync.forcePush.checking");
    auto* progress = new QProgressBar(this);
    // A range from 0 to 0 makes QProgressBar show a busy indicator, as there is no measure of
    // progress here.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    // The indicator is read by what it waits for, not as a nameless bar beside a text.
    progress->setAccessibleName(qtText(SyncSheetText::checkingDestination));
    checking->addWidget(new QLabel(qtText(SyncSheetText::checkingDestination), this));
    checking->addWidget(progress);
    checking->addWidget(secondaryLabel(qtText(SyncSheetText::nothingSentUntilConfirm), this));
    checking->addStretch(1);

    QVBoxLayout* ready = page("vandrel.sync.forcePush.ready");
    localReference_->setObjectName(QStringLiteral("vandrel.sync.forcePush.localReference"));
    localObject_->setObjectName(QStringLiteral("vandrel.sync.forcePush.localObjectID"));
    remoteReference_->setObjectName(QStringLiteral("vandrel.sync.forcePush.remoteReference"));
    remoteObject_->setObjectName(QStringLiteral("vandrel.sync.forcePush.expectedObjectID"));
    leaseObserved_->setObjectName(QStringLiteral("vandrel.sync.forcePush.leaseObserved"));
    destination_->setObjectName(QStringLiteral("vandrel.sync.forcePush.destination"));
    // The two rows are read once each, by the names the preview gives them.
    for (QWidget* row : {labelledRow(qtText(SyncSheetText::local), {localReference_, localObject_}, this,
                                     "vandrel.sync.forcePush.localRow"),
                         labelledRow(qtText(SyncSheetText::remote), {remoteReference_, remoteObject_}, this,
                                     "vandrel.sync.forcePush.remoteRow")}) {
        combineAccessibleChildren(row);
        ready->addWidget(row);
    }
    // This row and the next are kept as members because render() hides them, label included, when
    // the draft has no value for them.
    leaseRow_ = labelledRow(qtText(SyncSheetText::leaseObserved), {leaseObserved_}, this,
                            "vandrel.sync.forcePush.leaseRow");
    destinationRow_ = labelledRow(qtText(SyncSheetText::pushDestination), {destination_}, this,
                                  "vandrel.sync.forcePush.destinationRow");
    ready->addWidget(leaseRow_);
    ready->addWidget(destinationRow_);
    ready->addWidget(symbolLabel("exclamationmark.triangle", qtText(SyncSheetText::replaceWarning), this,
                                 false, "vandrel.sync.forcePush.replaceWarning"));
    ready->addWidget(symbolLabel("checkmark.shield", qtText(SyncSheetText::leaseExplanation), this, true,
                                 "vandrel.sync.forcePush.leaseExplanation"));
    ready->addStretch(1);

    QVBoxLayout* failed = page("vandrel.sync.forcePush.failed");
    failed->addWidget(symbolLabel("exclamationmark.triangle", qtText(SyncSheetText::couldNotPrepare), this,
                                  false, "vandrel.sync.forcePush.failedTitle"));
    failure_->setObjectName(QStringLiteral("vandrel.sync.forcePush.error"));
    failure_->setTextFormat(Qt::PlainText);
    failure_->setWordWrap(true);
    failure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failed->addWidget(failure_);
    failed->addWidget(secondaryLabel(qtText(SyncSheetText::resolveAndReview), this));
    failed->addStretch(1);

    setCancelAction([store = std::weak_ptr(store_)] {
        if (const auto held = store.lock()) {
            held->cancelForcePushPreparation();
        }
    });
    connect(actions_, &SyncSheetActionBar::cancelled, this, &SyncSheetDialog::reject);
    // The sheet stays open after the request. It closes when the store no longer reports the force
    // push as presented, which RepositorySyncSheets::update() sees.
    connect(actions_, &SyncSheetActionBar::confirmed, this, [this] {
        if (canConfirm()) {
            store_->confirmForcePush();
        }
    });
    connectStores(this, store_, sync_, [this] { render(); });
    render();
}

// A draft alone can be shown but not confirmed: it also needs its confirmed target, and the store
// must be open, not loading and not busy. render() uses this for the button and the confirm
// handler asks it again at the press.
bool ForcePushPreview::canConfirm() const {
    const std::optional<ForcePushDraft> draft = sync_->pendingForcePushDraft();
    return draft && draft->confirmedTarget && !store_->isUIOwnerClosed() && !store_->isLoading() &&
           !store_->isBusy();
}

// The order of the tests is the order of precedence: a pending draft wins over a running
// preparation, and that over an error. An error is therefore shown only when there is neither a
// draft nor a preparation, and the empty page when there is nothing at all.
void ForcePushPreview::render() {
    const std::optional<ForcePushDraft> draft = sync_->pendingForcePushDraft();
    if (draft) {
        states_->setCurrentIndex(2);
        const std::string& local = draft->target.localReference.text();
        localReference_->setText(visibleName(local));
        localObject_->setText(qtText(draft->localObjectID.text().view()));
        const RemoteBranchTarget& remote = draft->target.remoteBranch;
        remoteReference_->setText(visibleName(remote.remote.text()) + QStringLiteral(" \u00B7 ") +
                                  visibleName(remote.localReferenceName()));
        remoteObject_->setText(qtText(SyncSheetText::expectedPrefix) +
                               qtText(draft->expectedRemoteObjectID.text().view()));
        // The parent is the row that labelledRow() made, which gets one spoken sentence for both
        // of its values. Both arguments go into one arg() call, which replaces the markers in a
        // single pass: a branch named "fix%2" keeps its "%2", whereas chained calls would put the
        // commit there.
        localReference_->parentWidget()->setAccessibleName(
            QStringLiteral("Local branch %1, commit %2")
                .arg(isolatedName(local), qtText(draft->localObjectID.text().view())));
        remoteReference_->parentWidget()->setAccessibleName(
            QStringLiteral("Remote %1, branch %2, expected commit %3")
                .arg(isolatedName(remote.remote.text()), isolatedName(remote.localReferenceName()),
                     qtText(draft->expectedRemoteObjectID.text().view())));
        leaseRow_->setVisible(draft->fetchedAt.has_value());
        if (draft->fetchedAt) {
            // Fetch time less current time, so a past fetch is negative: fetched at 1000 and read
            // at 1300 gives -300, shown as "5 minutes ago". The text is worked out at each
            // render() and does not count on by itself in between.
            leaseObserved_->setText(qtText(relativeDateText(draft->fetchedAt->secondsSince2001 -
                                                            SystemClock::shared().now().secondsSince2001)));
        }
        // Without a confirmed target there is no address to show and canConfirm() is false, so
        // this row and an enabled button need the same value.
        destinationRow_->setVisible(draft->confirmedTarget.has_value());
        if (draft->confirmedTarget) {
            destination_->setText(
                visibleName(RemoteAddressDisplay::displayText(draft->confirmedTarget->destination.url)));
        }
    } else if (store_->isPreparingForcePush()) {
        states_->setCurrentIndex(1);
    } else if (store_->forcePushError()) {
        states_->setCurrentIndex(3);
        failure_->setText(qtText(*store_->forcePushError()));
    } else {
        states_->setCurrentIndex(0);
    }
    // Runs after all branches, so the button is also disabled on the pages without a draft.
    actions_->setPrimaryDisabled(!canConfirm());
}

// ---- presentation ----

RepositorySyncSheets::RepositorySyncSheets(std::shared_ptr<RepositoryStore> store, QWidget* window)
    : QObject(window), store_(std::move(store)),
      sync_(std::dynamic_pointer_cast<RepositorySyncStore>(store_->subStores().sync)), window_(window) {
    // One change in the stores may send several signals. The first queues an update and the others
    // find updateQueued_ set and return, so three signals in a row lead to one update(). Queuing
    // also means that sheets are opened and closed from the event loop and not in the middle of a
    // store's signal.
    const auto queue = [this] {
        if (updateQueued_) {
            return;
        }
        updateQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before update() runs, so that a signal sent during the update queues
                // another one. Cleared afterwards, that change would be missed.
                updateQueued_ = false;
                update();
            },
            Qt::QueuedConnection);
    };
    connect(store_.get(), &RepositoryStore::activityChanged, this, queue);
    connect(store_.get(), &RepositoryStore::settingsChanged, this, queue);
    // The cast in the initialiser list gives null when the sub-store is of another type. Then
    // nothing is connected here and update() returns at once, so no sheet appears.
    if (sync_) {
        connect(sync_.get(), &RepositorySyncStore::changed, this, queue);
    }
    // Catches a sheet that the stores already ask for when this object is created, for which no
    // signal would come.
    update();
}

// Reports to the store whether the sheet is presented, under the owner id that the guard passes
// along. The callback holds the store weakly, so it does not keep it alive and does nothing once
// it is gone.
void RepositorySyncSheets::guard(QWidget* sheet) {
    new RepositoryReviewFetchGuard(sheet, [store = std::weak_ptr(store_)](const UUID& owner, bool presented) {
        if (const auto held = store.lock()) {
            held->setReviewGate(owner, presented);
        }
    });
}

// Brings the open sheets in line with the stores. It acts only where the two differ, opening a
// wanted sheet that is not there and closing an open one no longer wanted, so an extra call does
// no harm.
void RepositorySyncSheets::update() {
    if (!sync_ || !window_) {
        return;
    }
    // The guard is attached before the sheet opens, so it is in place when the sheet is first
    // shown. open() shows a window-modal dialog and returns at once, so the rest of update() runs
    // while the sheet is up. A closed sheet deletes itself.
    const auto open = [this](QDialog* sheet) {
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        guard(sheet);
        sheet->open();
    };
    // Fetch chooser.
    if (sync_->isFetchChooserPresented() && !chooser_) {
        chooser_ = new FetchRemoteChooser(store_, sync_, window_);
        // Cancelling only clears the flag in the sync store. The sheet itself is closed by the
        // branch below, on the update that follows the change.
        chooser_->setCancelAction([sync = std::weak_ptr(sync_)] {
            if (const auto held = sync.lock()) {
                held->setFetchChooserPresented(false);
            }
        });
        open(chooser_);
    } else if (!sync_->isFetchChooserPresented() && chooser_) {
        chooser_->closeQuietly();
    }
    // Upstream editor, one per draft.
    const std::optional<UpstreamDraft> draft = sync_->pendingUpstreamDraft();
    // An editor belongs to one draft id. A pending draft with the same id, such as the edited one
    // that confirm() stores, leaves the editor alone; another id, or no draft, closes it.
    if (editor_ && (!draft || draft->id != editor_->draft().id)) {
        editor_->closeQuietly();
        // A closed sheet is deleted later, from the event loop, so the pointer is cleared by hand.
        // Otherwise the next test would still see an editor: going from draft A to draft B would
        // close A and not open B in the same call.
        editor_ = nullptr;
    }
    if (draft && !editor_) {
        // The editor gets the draft's value and edits its own copy, so the pending draft in the
        // store stays as it was until confirm() writes it back.
        editor_ = new UpstreamEditorView(store_, sync_, *draft, window_);
        open(editor_);
    }
    // Force push preview.
    if (store_->isForcePushPresented() && !forcePush_) {
        forcePush_ = new ForcePushPreview(store_, sync_, window_);
        open(forcePush_);
    } else if (!store_->isForcePushPresented() && forcePush_) {
        // The store has already ended the presentation, whether by cancelling or by confirming, so
        // the close must not ask it to cancel the preparation again.
        forcePush_->closeQuietly();
    }
    // The window's review state, which holds automatic fetch, follows the sheets.
    store_->setReviewGate(UUID{}, false);
}

} // namespace vandrel

#include "moc_SyncSheets.cpp"
