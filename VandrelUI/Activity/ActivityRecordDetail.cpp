/*
 * Shows one activity record as a pane of header, context strip, status row, scrolling sections and
 * action bar. The widgets are made once, at construction; after that `setRecord` keeps a copy of
 * the record and `refresh` writes it, together with the recovery store's state, into them. The
 * store's `changed` signal ends in the same `refresh`, so a button handler only has to call the
 * store or a callback and need not touch the widgets. What can be restored, exported or located is
 * worked out anew from record and store on each pass. The free text functions at the top depend on
 * no widget.
 */
#include "VandrelUI/Activity/ActivityRecordDetail.hpp"

#include "VandrelPlatform/Clock.hpp"
#include "VandrelUI/Activity/ActivityRecoveryStore.hpp"
#include "VandrelUI/Activity/ActivityTable.hpp"
#include "VandrelUI/Activity/RecoveryConfirmationSheet.hpp"
#include "VandrelUI/Diff/DiffSurfaceView.hpp"
#include "VandrelUI/Diff/FileCopyTarget.hpp"
#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/ScaledFonts.hpp"
#include "VandrelUI/Foundation/ElidingLabel.hpp"

#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace vandrel {

namespace ActivityDetailTexts {

namespace {

// A missing ID becomes a dash, so the Before and After lines of the copied text are there for
// every record.
std::string objectOrDash(const std::optional<GitObjectID>& id) {
    return id ? id->rawValue.str() : std::string("\u2014");
}

} // namespace

// The switch has no default case, so a compiler that checks enum switches can point at an outcome
// without a sentence. A value outside the list falls through to an empty string.
std::string outcomeSentence(RepositoryActivityOutcome outcome) {
    using enum RepositoryActivityOutcome;
    switch (outcome) {
    case running:
        return "The operation is still running.";
    case completed:
        return "The operation completed. Its recorded result is shown below.";
    case paused:
        return "Git paused this operation. Open its repository operation workspace to continue.";
    case failed:
        return "The operation failed without being replayed automatically.";
    case aborted:
        return "The operation was aborted.";
    case interrupted:
        return "Vandrel found this unfinished record after relaunch and marked it interrupted.";
    }
    return {};
}

// One wording serves three places in `refreshPreview`: the label of a lone component, the buttons
// of the picker and, in capitals, the scope title of the diff.
std::string previewComponentTitle(RecoveryArtifactComponentKind kind) {
    using enum RecoveryArtifactComponentKind;
    switch (kind) {
    case worktreeFile:
        return "Original working file";
    case trackedPatch:
        return "Tracked changes";
    case indexPatch:
        return "Index \u00B7 staged";
    case worktreePatch:
        return "Worktree \u00B7 unstaged";
    case trashItem:
        return "Trash item";
    case retainedReference:
        return "Original Git object";
    case manifest:
        return "Manifest";
    case legacyPatch:
        return "Legacy patch \u00B7 inspect only";
    }
    return {};
}

// Text for the clipboard, used by both copy buttons. It takes the full object IDs and the raw
// names, where the context strip shows abbreviated IDs. Reference, Before and After keep their
// line with a dash when empty; the Diagnostics line is left out altogether.
std::string exactContextText(const RepositoryActivityRecord& record) {
    std::string text = "Repository: " + record.repository.canonicalPath;
    text +=
        "\nReference: " + (record.referenceName ? record.referenceName->rawValue() : std::string("\u2014"));
    text += "\nBefore: " + objectOrDash(record.beforeObjectID);
    text += "\nAfter: " + objectOrDash(record.afterObjectID);
    text += "\nOutcome: " + std::string(outcomePresentation(record.outcome).word);
    if (record.diagnostics) {
        text += "\nDiagnostics: " + *record.diagnostics;
    }
    return text;
}

// The first state that applies wins, in this order: error, receipt, running preflight, no
// artifact, artifact summary. An error therefore hides a receipt, and either of them hides the
// running text. With one component the summary reads "1 component", with three "3 components".
std::string preflightSummaryText(const RepositoryActivityRecord& record, const ActivityRecoveryStore& store) {
    if (store.recoveryError()) {
        return *store.recoveryError();
    }
    if (store.recoveryReceipt()) {
        return store.recoveryReceipt()->summary;
    }
    if (store.isRecovering()) {
        return "Running exact recovery preflight\u2026";
    }
    if (!record.recovery) {
        return "No recovery artifact needed";
    }
    // The raw value is lower-level text, so its first letter is raised for display. The cast to
    // `unsigned char` is needed because `toupper` is undefined for a negative `char` other than
    // EOF.
    std::string availability(rawValue(record.recovery->availability));
    availability[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(availability[0])));
    const std::size_t count = record.recovery->components.size();
    return "Recovery artifact \u00B7 " + std::to_string(count) + (count == 1 ? " component" : " components") +
           " \u00B7 " + availability;
}

// An empty result means that no restore is offered: `refreshActionBar` hides the button and
// `presentRecoverySheet` declines to open. A record the store already counts as restored gets no
// title, whatever its artifact would allow.
std::optional<std::string> restoreActionTitle(const RepositoryActivityRecord& record,
                                              const ActivityRecoveryStore& store) {
    if (store.isRestored(record)) {
        return std::nullopt;
    }
    return RecoveryTexts::restoreActionTitle(record);
}

// Shares the order error, receipt, running with `preflightSummaryText`, then tells whether a
// restore is on offer. The last line is reached by a record that has an artifact but no restore
// title, which includes one that was restored and whose receipt is no longer held by the store.
std::string recoveryStateText(const RepositoryActivityRecord& record, const ActivityRecoveryStore& store) {
    if (store.recoveryError()) {
        return *store.recoveryError();
    }
    if (store.recoveryReceipt()) {
        return store.recoveryReceipt()->summary;
    }
    if (store.isRecovering()) {
        return "Running exact preflight\u2026";
    }
    if (restoreActionTitle(record, store)) {
        return "Exact preflight required";
    }
    if (!record.recovery) {
        return "No recovery needed";
    }
    return "Inspect only";
}

// Only a proposal for the save dialog; the user may change it. With a component selected the name
// ends in the raw value of its kind, otherwise in "recovery", so it has no empty part.
std::string exportFileName(const RepositoryActivityRecord& record, const ActivityRecoveryStore& store) {
    const std::optional<RecoveryArtifactComponent> component = store.selectedArtifactComponent();
    return "Vandrel-" + record.id.text() + "-" +
           (component ? std::string(rawValue(component->kind)) : std::string("recovery")) + ".patch";
}

} // namespace ActivityDetailTexts

namespace {

// The values are page indexes of `preview_`, so they must follow the order in which `build` adds
// the pages: blank is 0, loading 1, error 2, plain text 3, diff 4, unavailable 5. A page inserted
// in one place only would make `refreshPreview` show the wrong one.
enum PreviewPage { emptyPage, loadingPage, errorPage, textPage, structuredPage, unavailablePage };

// A plain `QFrame` line is drawn in the WindowText colour, so the palette's Mid colour is put in
// that role with the wanted alpha. `opacity` runs from 0 to 1, as `setAlphaF` requires.
QFrame* detailDivider(QWidget* parent, double opacity) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    QColor colour = palette.color(QPalette::Mid);
    colour.setAlphaF(static_cast<float>(opacity));
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
    return line;
}

// Scales the point size, for example 10 to 8.5, so the label's font must be set in points:
// `pointSizeF` gives -1 for a font sized in pixels. The muted look comes from a palette role
// rather than a fixed colour, and so follows the palette.
QLabel* detailCaption(const QString& text, QWidget* parent) {
    QLabel* label = plainTextLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A caption line cut in its middle when it does not fit, so a long path keeps its last folders and
// never widens the pane; `text()` stays whole for the tooltip and screen readers.
QLabel* middleCutCaption(QWidget* parent) {
    auto* label = new ElidingLabel(parent);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Used for the error messages, which can be long: wrapping lets them grow downwards in the
// scrolling sections.
QLabel* monospacedValue(QWidget* parent) {
    QLabel* label = plainTextLabel({}, parent, true);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setWordWrap(true);
    return label;
}

// Fractional seconds are rounded to the nearest millisecond, not cut: 1.9996 s becomes 2000 ms,
// where a plain cast would give 1999. The result is in local time and in the long format of the
// default locale.
QString dateTimeText(Date date) {
    return QLocale().toString(
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(date.unixSeconds() * 1000.0))),
        QLocale::LongFormat);
}

} // namespace

// The value of a row, exact and selectable. It wraps at a word break where there is one and anywhere
// else it must: an object ID or a reference name has no break of its own, and a label would run it
// past the pane. It is as tall as its lines at the width it is given, so it never scrolls itself.
class ActivityValueText final : public QTextEdit {
public:
    explicit ActivityValueText(QWidget* parent) : QTextEdit(parent) {
        setReadOnly(true);
        setAcceptRichText(false);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // As a selectable label takes the keyboard: on a click, never on Tab.
        setFocusPolicy(Qt::ClickFocus);
        // Tab must leave the value instead of being taken as input by the text edit.
        setTabChangesFocus(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // Margin and wrap mode are set alike on the shown document and on `probe_`. The row takes
        // its height from `probe_` and the scroll bars are off, so any difference between the two
        // would cut off the last line or leave a gap.
        document()->setDocumentMargin(0);
        // Without this the viewport would paint its own base colour over the detail's background.
        viewport()->setAutoFillBackground(false);
        probe_.setDocumentMargin(0);
        // `defaultTextOption` returns a copy, so the changed option has to be set back.
        QTextOption option = probe_.defaultTextOption();
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        probe_.setDefaultTextOption(option);
        // `changeEvent` only hears of later palette changes; the first colour has to be set here.
        followWindowText();
    }

    // Setting the text anew would drop the user's selection and cursor, and `refresh` runs at
    // every store change, so an unchanged value is left alone. Both documents start empty and are
    // always written together, which keeps the comparison with the shown one valid for `probe_`
    // too.
    void setValue(const QString& value) {
        if (value != toPlainText()) {
            setPlainText(value);
            probe_.setPlainText(value);
        }
    }

    // The value's width on one line.
    int naturalWidth() const {
        // The font is handed over at each measurement, since `probe_` is not told when the
        // widget's font changes.
        probe_.setDefaultFont(font());
        // A text width of -1 means no limit, so only line breaks in the value itself end a line.
        probe_.setTextWidth(-1);
        // Rounded up: a width short by a fraction of a pixel would push the last character to a
        // second line.
        return static_cast<int>(std::ceil(probe_.size().width()));
    }

    bool hasHeightForWidth() const override { return true; }
    // Lays the value out in `probe_` at the asked width and reports the height. The width is kept
    // at 1 or more because a negative text width means "no limit" to the document and would report
    // the height without any wrapping.
    int heightForWidth(int width) const override {
        probe_.setDefaultFont(font());
        probe_.setTextWidth(std::max(width, 1));
        return static_cast<int>(std::ceil(probe_.size().height()));
    }

protected:
    // The rows scroll with the sections around them.
    void wheelEvent(QWheelEvent* event) override { event->ignore(); }
    // The base class handles the event first, then the text colour is brought back in line with
    // the new palette.
    void changeEvent(QEvent* event) override {
        QTextEdit::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) {
            followWindowText();
        }
    }

private:
    // Drawn as the labels around it are: in their colour, on the detail's background.
    void followWindowText() {
        QPalette shown = palette();
        // The comparison also ends a loop: `setPalette` raises another PaletteChange, which comes
        // back here through `changeEvent`, and by then the two colours are equal.
        if (shown.color(QPalette::Text) != shown.color(QPalette::WindowText)) {
            shown.setColor(QPalette::Text, shown.color(QPalette::WindowText));
            setPalette(shown);
        }
    }

    // The same text, laid out at the widths the row asks about without touching what is shown.
    mutable QTextDocument probe_;
};

// A label and a value of the record, side by side on the first line's baseline with the label in a
// 96-point column while the value fits beside it on one line; otherwise the label, in the caption size,
// above the value, 3 points apart. Each row chooses for itself.
class ActivityValueRow final : public QWidget {
public:
    // The row has no layout; `arrange` places the two children by hand. Everything a layout would
    // report to the parent, such as the size hints and the height for a width, is therefore given
    // by the overrides below.
    ActivityValueRow(const QString& label, const char* name, QWidget* parent)
        : QWidget(parent), title_(plainTextLabel(label, this)), value_(new ActivityValueText(this)) {
        title_->setForegroundRole(QPalette::PlaceholderText);
        value_->setObjectName(QString::fromLatin1(name));
        // The value is read with its label.
        title_->setBuddy(value_);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag the surrounding layout would go by `sizeHint` alone and a wrapped
        // value would not get the height of its extra lines.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // `updateGeometry` makes the parent layout ask for the hints again. `arrange` is still called
    // directly, because a value that leaves the row's size as it was brings no resize event, yet
    // may need another placing inside it.
    void setValue(const QString& value) {
        value_->setValue(value);
        updateGeometry();
        arrange();
    }

    bool hasHeightForWidth() const override { return true; }
    // Must mirror `arrange`: the same test picks the form and the same numbers make up the height.
    // If the two drift apart, the row is given a height its children do not fill or do not fit in.
    int heightForWidth(int width) const override {
        if (fitsBeside(width)) {
            const Beside beside = this->beside();
            // Whichever reaches lower decides, since the two fonts may differ in height and are
            // shifted to share a baseline.
            return std::max(beside.titleTop + beside.titleHeight,
                            beside.valueTop + value_->heightForWidth(width - labelWidth - spacing()));
        }
        return QFontMetrics(captionFont()).height() + stackedSpacing + value_->heightForWidth(width);
    }
    // Asks for exactly the width at which the value fits beside its label on one line, so the
    // preferred height is that of the side-by-side form.
    QSize sizeHint() const override {
        const int width = labelWidth + spacing() + value_->naturalWidth();
        return {width, heightForWidth(width)};
    }
    // As narrow as the label's column and, as a wrapped label, as low as one line: the height at a
    // width comes from heightForWidth, and a minimum as tall as the narrowest wrap would hold the
    // sections taller than their viewport.
    QSize minimumSizeHint() const override { return {labelWidth, heightForWidth(QWIDGETSIZE_MAX)}; }

protected:
    // A new width may switch the row between its two forms, not just stretch it.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        arrange();
    }
    // Fonts change the measured widths and heights, and a style may bring another spacing.
    // `arrange` sets a font on the label only, not on the row, so it does not raise this event
    // here again.
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            updateGeometry();
            arrange();
        }
    }

private:
    // A fixed column, so the values of rows in the side-by-side form start at the same x whatever
    // the length of their labels.
    static constexpr int labelWidth = 96;
    static constexpr int stackedSpacing = 3;

    // Where the label and the value stand side by side, so that their first lines share a baseline.
    struct Beside {
        int titleTop;
        int titleHeight;
        int valueTop;
    };
    // The larger ascent gives the common baseline and the other text is moved down to it. With a
    // label ascent of 12 and a value ascent of 10 the baseline is 12, the label's top 0 and the
    // value's top 2.
    Beside beside() const {
        // Measured with the row's font, not the label's: the label may still carry the smaller
        // caption font from the stacked form.
        const QFontMetrics title(font());
        const QFontMetrics value(value_->font());
        const int baseline = std::max(title.ascent(), value.ascent());
        return {baseline - title.ascent(), title.height(), baseline - value.ascent()};
    }
    // A style may answer with a negative number when it has no single value for this spacing; 6 is
    // used then. Zero is a valid answer and is kept.
    int spacing() const {
        const int platform = style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
        return platform >= 0 ? platform : 6;
    }
    // Starts from the row's own font each time. Starting from the label's current font would
    // shrink it by 0.85 again at every arranging.
    QFont captionFont() const {
        QFont caption = font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        return caption;
    }
    // The one place that decides between the two forms. With a spacing of 6 and a value 200 wide
    // the limit is 96 + 6 + 200 = 302: a row 302 wide puts them side by side, one 301 wide stacks
    // them.
    bool fitsBeside(int width) const { return labelWidth + spacing() + value_->naturalWidth() <= width; }

    // Places label and value for the current width. It can be called at any time, as it works only
    // from the row's size, its font and the value.
    void arrange() {
        const int width = this->width();
        // Frames are worked out from left to right and mirrored here for right-to-left layouts: in
        // a row 400 wide the label's column at x 0 moves to x 304.
        const auto place = [this](QWidget& widget, const QRect& frame) {
            widget.setGeometry(QStyle::visualRect(layoutDirection(), rect(), frame));
        };
        if (fitsBeside(width)) {
            const Beside beside = this->beside();
            // The label may come from the stacked form, so its full-size font is put back before
            // it is placed.
            title_->setFont(font());
            place(*title_, QRect(0, beside.titleTop, labelWidth, beside.titleHeight));
            const int valueWidth = width - labelWidth - spacing();
            place(*value_, QRect(labelWidth + spacing(), beside.valueTop, valueWidth,
                                 value_->heightForWidth(valueWidth)));
        } else {
            const QFont caption = captionFont();
            title_->setFont(caption);
            const int titleHeight = QFontMetrics(caption).height();
            place(*title_, QRect(0, 0, width, titleHeight));
            place(*value_, QRect(0, titleHeight + stackedSpacing, width, value_->heightForWidth(width)));
        }
    }

    // Both are children of the row, which deletes them; the pointers are valid as long as the row
    // is.
    QLabel* title_;
    ActivityValueText* value_;
};

// The store is a `QObject`, used by reference throughout, and must outlive the pane. The two
// choosers begin as real file dialogs and can be exchanged through `setChoosers`. Until the first
// `setRecord` there is no record, which is why the handlers test `record_` before they use it.
ActivityRecordDetail::ActivityRecordDetail(ActivityRecoveryStore& store,
                                           std::function<void(const FileURL&)> openRepository,
                                           QWidget* parent)
    : QWidget(parent), store_(store), openRepository_(std::move(openRepository)) {
    setObjectName(QStringLiteral("vandrel.activity.detail"));
    chooseFolder_ = [](QWidget* owner) -> std::optional<std::string> {
        QFileDialog dialog(owner);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Use Repository"));
        // A cancelled dialog and an empty selection both give an empty result, which callers take
        // as "do nothing".
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return dialog.selectedFiles().front().toStdString();
    };
    chooseDestination_ = [](QWidget* owner, const QString& proposed) -> std::optional<std::string> {
        // `getSaveFileName` returns an empty string on cancel; it is turned into an empty optional
        // so it can't be taken for a path.
        const QString chosen = QFileDialog::getSaveFileName(owner, {}, proposed);
        return chosen.isEmpty() ? std::nullopt : std::optional(chosen.toStdString());
    };
    build();
    connect(&store_, &ActivityRecoveryStore::changed, this, [this] { storeChanged(); });
}

ActivityRecordDetail::~ActivityRecordDetail() = default;

// Replaces both choosers together. An empty function is allowed and switches its action off, since
// `locateRepository` and `exportSelectedPatch` test for it before asking.
void ActivityRecordDetail::setChoosers(FolderChooser folder, SaveChooser save) {
    chooseFolder_ = std::move(folder);
    chooseDestination_ = std::move(save);
}

// Wraps the content with a heading and a closing divider. The returned outer widget holds the
// divider as well, so hiding a section also hides its line and leaves no stray rule between its
// neighbours.
QWidget* ActivityRecordDetail::section(const QString& title, QWidget* content, const char* name) {
    auto* box = new QWidget(this);
    box->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    QLabel* heading = detailCaption(title, box);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    column->addWidget(heading);
    // The layout makes `content` a child of `box`, so the section owns it from here on.
    column->addWidget(content);
    auto* outer = new QWidget(this);
    outer->setObjectName(QString::fromLatin1(name));
    // The name stays on the outer widget alone, so a search by name finds the widget that is shown
    // and hidden.
    box->setObjectName({});
    auto* stack = new QVBoxLayout(outer);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(box);
    stack->addWidget(detailDivider(outer, 0.25));
    return outer;
}

// Runs once, from the constructor. `refresh` and its helpers use the members set here without null
// tests, so a new widget they touch has to be created here. Texts and visibility that depend on
// the record are left to `refresh`.
void ActivityRecordDetail::build() {
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    header_ = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(12, 0, 12, 0);
    headerRow->setSpacing(10);
    accentBar_ = new QWidget(header_);
    accentBar_->setFixedWidth(2);
    // The bar is mere decoration and has nothing to say to a screen reader.
    setHiddenFromAccessibility(*accentBar_, true);
    // A plain `QWidget` paints no background by itself; with this it fills itself with the Window
    // colour set below.
    accentBar_->setAutoFillBackground(true);
    {
        QPalette palette = accentBar_->palette();
        palette.setColor(QPalette::Window, VandrelDesign::color(VandrelDesign::ColorRole::accent,
                                                                VandrelAppearance::fromPalette(palette)));
        accentBar_->setPalette(palette);
    }
    headerRow->addWidget(accentBar_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    title_ = plainTextLabel({}, header_);
    title_->setObjectName(QStringLiteral("vandrel.activity.detail.title"));
    QFont headline = title_->font();
    headline.setWeight(QFont::DemiBold);
    title_->setFont(headline);
    titles->addWidget(title_);
    repositoryLine_ = middleCutCaption(header_);
    titles->addWidget(repositoryLine_);
    // The stretch gives the titles all spare width while the badges keep their natural width, so
    // it is the titles' side that yields when the pane narrows.
    headerRow->addLayout(titles, 1);
    auto* badges = new QVBoxLayout;
    badges->setSpacing(3);
    badge_ = plainTextLabel({}, header_);
    badge_->setObjectName(QStringLiteral("vandrel.activity.detail.badge"));
    badge_->setAlignment(Qt::AlignRight);
    badges->addWidget(badge_);
    startedRelative_ = detailCaption({}, header_);
    startedRelative_->setAlignment(Qt::AlignRight);
    badges->addWidget(startedRelative_);
    headerRow->addLayout(badges);
    column->addWidget(header_);

    // Context strip.
    column->addWidget(detailDivider(this, 0.35));
    contextStrip_ = new QWidget(this);
    auto* contextRow = new QHBoxLayout(contextStrip_);
    contextRow->setContentsMargins(12, 0, 12, 0);
    contextRow->setSpacing(8);
    context_ = detailCaption({}, contextStrip_);
    context_->setObjectName(QStringLiteral("vandrel.activity.detail.context"));
    context_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    context_->setForegroundRole(QPalette::WindowText);
    contextRow->addWidget(context_);
    contextReference_ = middleCutCaption(contextStrip_);
    // The reference takes the width left between the IDs and the copy button and is cut in the
    // middle when that is too little.
    contextRow->addWidget(contextReference_, 1);
    auto* copyContext = new QToolButton(contextStrip_);
    copyContext->setObjectName(QStringLiteral("vandrel.activity.copyContext"));
    copyContext->setText(QStringLiteral("Copy Exact Context"));
    copyContext->setAccessibleName(QStringLiteral("Copy Exact Context"));
    copyContext->setAutoRaise(true);
    // The button exists before any record is set, so a click may find none.
    connect(copyContext, &QToolButton::clicked, this, [this] {
        if (record_) {
            copyToPasteboard(ActivityDetailTexts::exactContextText(*record_));
        }
    });
    contextRow->addWidget(copyContext);
    column->addWidget(contextStrip_);

    // Status row.
    column->addWidget(detailDivider(this, 0.35));
    statusRow_ = new QWidget(this);
    auto* statusLine = new QHBoxLayout(statusRow_);
    statusLine->setContentsMargins(12, 0, 12, 0);
    statusLine->setSpacing(6);
    statusProgress_ = new QProgressBar(statusRow_);
    statusProgress_->setObjectName(QStringLiteral("vandrel.activity.detail.progress"));
    // An equal minimum and maximum of 0 turns the bar into a busy indicator without a percentage.
    statusProgress_->setRange(0, 0);
    statusProgress_->setTextVisible(false);
    statusProgress_->setFixedSize(14, 14);
    statusLine->addWidget(statusProgress_);
    preflight_ = detailCaption({}, statusRow_);
    preflight_->setObjectName(QStringLiteral("vandrel.activity.detail.preflight"));
    statusLine->addWidget(preflight_, 1);
    column->addWidget(statusRow_);
    column->addWidget(detailDivider(this, 0.35));

    // Sections.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("vandrel.activity.detail.sections"));
    // Lets the content follow the viewport's width. The wrapping labels and the value rows rely on
    // this to get a width to wrap at, instead of scrolling sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    auto* sections = new QWidget(scroll_);
    auto* sectionColumn = new QVBoxLayout(sections);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sectionColumn->setSpacing(0);

    auto* result = new QWidget(sections);
    auto* resultColumn = new QFormLayout(result);
    resultColumn->setContentsMargins(0, 0, 0, 0);
    // A long date goes under its label and wraps rather than widening the column past the pane.
    resultColumn->setRowWrapPolicy(QFormLayout::WrapLongRows);
    outcomeSentence_ = plainTextLabel({}, result);
    outcomeSentence_->setObjectName(QStringLiteral("vandrel.activity.detail.outcome"));
    outcomeSentence_->setWordWrap(true);
    resultColumn->addRow(outcomeSentence_);
    started_ = plainTextLabel({}, result);
    started_->setAlignment(Qt::AlignRight);
    started_->setWordWrap(true);
    resultColumn->addRow(QStringLiteral("Started"), started_);
    finished_ = plainTextLabel({}, result);
    finished_->setAlignment(Qt::AlignRight);
    finished_->setWordWrap(true);
    finished_->setObjectName(QStringLiteral("vandrel.activity.detail.finished"));
    resultColumn->addRow(QStringLiteral("Finished"), finished_);
    sectionColumn->addWidget(section(QStringLiteral("RESULT"), result, "vandrel.activity.section.result"));

    auto* objects = new QWidget(sections);
    auto* objectsColumn = new QVBoxLayout(objects);
    objectsColumn->setContentsMargins(0, 0, 0, 0);
    reference_ =
        new ActivityValueRow(QStringLiteral("Reference"), "vandrel.activity.detail.reference", objects);
    objectsColumn->addWidget(reference_);
    before_ = new ActivityValueRow(QStringLiteral("Before"), "vandrel.activity.detail.before", objects);
    objectsColumn->addWidget(before_);
    after_ = new ActivityValueRow(QStringLiteral("After"), "vandrel.activity.detail.after", objects);
    objectsColumn->addWidget(after_);
    sectionColumn->addWidget(
        section(QStringLiteral("BEFORE & AFTER"), objects, "vandrel.activity.section.objects"));

    // Recovery artifact: the component selector and the preview.
    auto* artifact = new QWidget(sections);
    auto* artifactColumn = new QVBoxLayout(artifact);
    artifactColumn->setContentsMargins(0, 0, 0, 0);
    artifactColumn->setSpacing(8);
    componentLabel_ = plainTextLabel({}, artifact);
    componentLabel_->setObjectName(QStringLiteral("vandrel.activity.component"));
    artifactColumn->addWidget(componentLabel_);
    componentPicker_ = new QWidget(artifact);
    componentPicker_->setObjectName(QStringLiteral("vandrel.activity.componentPicker"));
    componentPicker_->setAccessibleName(QStringLiteral("Recovery component"));
    componentButtons_ = new QHBoxLayout(componentPicker_);
    componentButtons_->setContentsMargins(0, 0, 0, 0);
    componentButtons_->setSpacing(0);
    componentGroup_ = new QButtonGroup(componentPicker_);
    // One button is checked at a time, and clicking the checked one does not clear it, so the
    // picker can't be left by a click without a choice.
    componentGroup_->setExclusive(true);
    artifactColumn->addWidget(componentPicker_);
    preview_ = new QStackedWidget(artifact);
    preview_->setObjectName(QStringLiteral("vandrel.activity.preview"));
    // The blank page, first because `emptyPage` is 0. The pages that follow must keep the order of
    // `PreviewPage`.
    preview_->addWidget(new QWidget(preview_));
    {
        auto* loading = new QWidget(preview_);
        loading->setMinimumHeight(160);
        auto* row = new QHBoxLayout(loading);
        auto* bar = new QProgressBar(loading);
        bar->setRange(0, 0);
        bar->setFixedSize(14, 14);
        bar->setTextVisible(false);
        row->addStretch();
        row->addWidget(bar);
        row->addWidget(new QLabel(QStringLiteral("Loading recovery patch\u2026"), loading));
        row->addStretch();
        preview_->addWidget(loading);
    }
    {
        auto* failed = new QWidget(preview_);
        failed->setMinimumHeight(160);
        auto* stack = new QVBoxLayout(failed);
        stack->addStretch();
        auto* title = new QLabel(QStringLiteral("Patch unavailable"), failed);
        title->setAlignment(Qt::AlignCenter);
        stack->addWidget(title);
        previewError_ = detailCaption({}, failed);
        previewError_->setObjectName(QStringLiteral("vandrel.activity.preview.error"));
        previewError_->setAlignment(Qt::AlignCenter);
        previewError_->setWordWrap(true);
        stack->addWidget(previewError_);
        stack->addStretch();
        preview_->addWidget(failed);
    }
    previewText_ = new QPlainTextEdit(preview_);
    previewText_->setObjectName(QStringLiteral("vandrel.activity.preview.text"));
    previewText_->setReadOnly(true);
    previewText_->setLineWrapMode(QPlainTextEdit::NoWrap);
    previewText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Between these bounds the height follows the layout; a longer text scrolls inside its own
    // view and does not push the sections below far down. The diff surface is bounded in the same
    // way.
    previewText_->setMinimumHeight(180);
    previewText_->setMaximumHeight(360);
    preview_->addWidget(previewText_);
    {
        auto* structured = new QWidget(preview_);
        auto* stack = new QVBoxLayout(structured);
        stack->setContentsMargins(0, 0, 0, 0);
        filePicker_ = new QComboBox(structured);
        filePicker_->setObjectName(QStringLiteral("vandrel.activity.preview.file"));
        filePicker_->setAccessibleName(QStringLiteral("Changed file"));
        filePicker_->setMaximumWidth(320);
        filePicker_->setContextMenuPolicy(Qt::CustomContextMenu);
        // `activated` is emitted for a choice by the user only. With `currentIndexChanged`, the
        // filling and `setCurrentIndex` in `refreshPreview` would select files in the store and
        // set off further refreshes.
        connect(filePicker_, &QComboBox::activated, this, [this](int index) {
            const auto& files = store_.artifactDocument().files;
            // The index comes from the box but is used in the store's present document, so it is
            // checked against that list.
            if (index >= 0 && index < static_cast<int>(files.size())) {
                store_.selectArtifactFile(files[static_cast<std::size_t>(index)].id());
            }
        });
        connect(filePicker_, &QComboBox::customContextMenuRequested, this, [this](const QPoint& point) {
            const auto& files = store_.artifactDocument().files;
            const int index = filePicker_->currentIndex();
            // Nothing selected, a list that no longer reaches the index, or no record: no menu is
            // shown.
            if (index < 0 || index >= static_cast<int>(files.size()) || !record_) {
                return;
            }
            // A repository the user has located replaces the recorded path, as it does for the
            // diff's root in `refreshPreview`.
            const std::optional<FileURL> located = store_.recoveryRepositoryOverrideURL();
            QMenu* menu = FileCopyActions::menu(
                FileCopyTarget::make(files[static_cast<std::size_t>(index)].id(),
                                     located ? located->path() : record_->repository.canonicalPath),
                this);
            // `popup` returns at once, while the menu is still open, so the menu must live on the
            // heap and delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(filePicker_->mapToGlobal(point));
        });
        stack->addWidget(filePicker_, 0, Qt::AlignLeft);
        surface_ = new DiffSurfaceView(structured);
        surface_->setObjectName(QStringLiteral("vandrel.activity.preview.diff"));
        surface_->setMinimumHeight(220);
        surface_->setMaximumHeight(420);
        stack->addWidget(surface_);
        preview_->addWidget(structured);
    }
    {
        auto* unavailable = new QWidget(preview_);
        unavailable->setMinimumHeight(180);
        auto* stack = new QVBoxLayout(unavailable);
        stack->addStretch();
        auto* title = new QLabel(QStringLiteral("Structured preview unavailable"), unavailable);
        title->setAlignment(Qt::AlignCenter);
        stack->addWidget(title);
        QLabel* description = detailCaption(
            QStringLiteral("Export this component to inspect it with another tool."), unavailable);
        description->setAlignment(Qt::AlignCenter);
        stack->addWidget(description);
        stack->addStretch();
        preview_->addWidget(unavailable);
    }
    artifactColumn->addWidget(preview_);
    // The components kept without a preview (a retained Git object, a Trash item, the manifest), each
    // with its size, as the restore sheet lists them.
    retainedComponents_ = new QWidget(artifact);
    retainedComponents_->setObjectName(QStringLiteral("vandrel.activity.retainedComponents"));
    retainedRows_ = new QFormLayout(retainedComponents_);
    retainedRows_->setContentsMargins(0, 0, 0, 0);
    retainedRows_->setLabelAlignment(Qt::AlignLeft);
    artifactColumn->addWidget(retainedComponents_);
    // The member is the whole section from `section`, so one `setVisible` covers heading, content
    // and divider.
    artifactSection_ =
        section(QStringLiteral("RECOVERY ARTIFACT"), artifact, "vandrel.activity.section.artifact");
    sectionColumn->addWidget(artifactSection_);

    // Restore failure.
    auto* recoveryError = new QWidget(sections);
    auto* recoveryErrorColumn = new QVBoxLayout(recoveryError);
    recoveryErrorColumn->setContentsMargins(0, 0, 0, 0);
    recoveryErrorMessage_ = monospacedValue(recoveryError);
    recoveryErrorMessage_->setObjectName(QStringLiteral("vandrel.activity.recoveryError"));
    recoveryErrorColumn->addWidget(recoveryErrorMessage_);
    auto* recoveryErrorButtons = new QHBoxLayout;
    auto* copyRecoveryError = new QPushButton(QStringLiteral("Copy Error"), recoveryError);
    copyRecoveryError->setFlat(true);
    // The message is read from the store at the click, since the error may have changed or gone
    // since the button was drawn.
    connect(copyRecoveryError, &QPushButton::clicked, this, [this] {
        if (store_.recoveryError()) {
            copyToPasteboard(*store_.recoveryError());
        }
    });
    recoveryErrorButtons->addWidget(copyRecoveryError);
    locateButton_ = new QPushButton(QStringLiteral("Locate Repository\u2026"), recoveryError);
    locateButton_->setObjectName(QStringLiteral("vandrel.activity.locate"));
    locateButton_->setFlat(true);
    connect(locateButton_, &QPushButton::clicked, this, &ActivityRecordDetail::locateRepository);
    recoveryErrorButtons->addWidget(locateButton_);
    recoveryErrorButtons->addStretch();
    recoveryErrorColumn->addLayout(recoveryErrorButtons);
    recoveryErrorSection_ =
        section(QStringLiteral("RECOVERY ERROR"), recoveryError, "vandrel.activity.section.recoveryError");
    sectionColumn->addWidget(recoveryErrorSection_);

    // Export failure.
    auto* exportError = new QWidget(sections);
    auto* exportErrorColumn = new QVBoxLayout(exportError);
    exportErrorColumn->setContentsMargins(0, 0, 0, 0);
    exportErrorMessage_ = monospacedValue(exportError);
    exportErrorMessage_->setObjectName(QStringLiteral("vandrel.activity.exportError"));
    exportErrorColumn->addWidget(exportErrorMessage_);
    auto* copyExportError = new QPushButton(QStringLiteral("Copy Error"), exportError);
    copyExportError->setFlat(true);
    connect(copyExportError, &QPushButton::clicked, this, [this] {
        if (store_.artifactExportError()) {
            copyToPasteboard(*store_.artifactExportError());
        }
    });
    exportErrorColumn->addWidget(copyExportError, 0, Qt::AlignLeft);
    exportErrorSection_ =
        section(QStringLiteral("EXPORT ERROR"), exportError, "vandrel.activity.section.exportError");
    sectionColumn->addWidget(exportErrorSection_);

    // Diagnostics, behind a disclosure.
    auto* diagnostics = new QWidget(sections);
    auto* diagnosticsColumn = new QVBoxLayout(diagnostics);
    diagnosticsColumn->setContentsMargins(0, 0, 0, 0);
    diagnosticsToggle_ = new QToolButton(diagnostics);
    diagnosticsToggle_->setObjectName(QStringLiteral("vandrel.activity.showDiagnostics"));
    diagnosticsToggle_->setText(QStringLiteral("Show Diagnostics"));
    diagnosticsToggle_->setCheckable(true);
    diagnosticsToggle_->setArrowType(Qt::RightArrow);
    diagnosticsToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    diagnosticsToggle_->setAutoRaise(true);
    diagnosticsColumn->addWidget(diagnosticsToggle_, 0, Qt::AlignLeft);
    diagnostics_ = new QPlainTextEdit(diagnostics);
    diagnostics_->setObjectName(QStringLiteral("vandrel.activity.diagnostics"));
    diagnostics_->setReadOnly(true);
    // Monospaced in the caption size.
    diagnostics_->setFont(monospacedWidgetFont(diagnostics_, 0.85));
    diagnostics_->setMaximumHeight(200);
    diagnostics_->setVisible(false);
    diagnosticsColumn->addWidget(diagnostics_);
    // Arrow and text both hang on `toggled`, not on a click, so that `setChecked(false)` in
    // `setRecord` closes the disclosure completely too.
    connect(diagnosticsToggle_, &QToolButton::toggled, this, [this](bool open) {
        diagnosticsToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        diagnostics_->setVisible(open);
    });
    diagnosticsSection_ =
        section(QStringLiteral("SANITIZED DIAGNOSTICS"), diagnostics, "vandrel.activity.section.diagnostics");
    sectionColumn->addWidget(diagnosticsSection_);
    // Collects the spare height below the last section; otherwise the sections would be spread
    // over the viewport.
    sectionColumn->addStretch();
    scroll_->setWidget(sections);
    column->addWidget(scroll_, 1);

    // Action bar.
    column->addWidget(detailDivider(this, 1.0));
    actionBar_ = new QWidget(this);
    actionBar_->setFixedHeight(56);
    auto* actions = new QHBoxLayout(actionBar_);
    actions->setContentsMargins(12, 0, 12, 0);
    actions->setSpacing(8);
    stateText_ = detailCaption({}, actionBar_);
    stateText_->setObjectName(QStringLiteral("vandrel.activity.state"));
    actions->addWidget(stateText_);
    actions->addStretch();
    copyDetails_ = new QToolButton(actionBar_);
    copyDetails_->setObjectName(QStringLiteral("vandrel.activity.copyDetails"));
    copyDetails_->setText(QStringLiteral("Copy Details"));
    copyDetails_->setToolTip(QStringLiteral("Copy exact activity details"));
    connect(copyDetails_, &QToolButton::clicked, this, [this] {
        if (record_) {
            copyToPasteboard(ActivityDetailTexts::exactContextText(*record_));
        }
    });
    actions->addWidget(copyDetails_);
    openRepositoryButton_ = new QToolButton(actionBar_);
    openRepositoryButton_->setObjectName(QStringLiteral("vandrel.activity.openRepository"));
    openRepositoryButton_->setText(QStringLiteral("Open Repository"));
    connect(openRepositoryButton_, &QToolButton::clicked, this, &ActivityRecordDetail::openRecordRepository);
    actions->addWidget(openRepositoryButton_);
    exportButton_ = new QPushButton(QStringLiteral("Export Selected Patch\u2026"), actionBar_);
    exportButton_->setObjectName(QStringLiteral("vandrel.activity.export"));
    connect(exportButton_, &QPushButton::clicked, this, &ActivityRecordDetail::exportSelectedPatch);
    actions->addWidget(exportButton_);
    moreButton_ = new QToolButton(actionBar_);
    moreButton_->setObjectName(QStringLiteral("vandrel.activity.more"));
    moreButton_->setText(QStringLiteral("More"));
    moreButton_->setPopupMode(QToolButton::InstantPopup);
    auto* more = new QMenu(moreButton_);
    // The menu is filled each time it opens, so its entries match the store at that moment.
    // `clear` deletes the earlier actions, which the menu owns, and their connections go with
    // them.
    connect(more, &QMenu::aboutToShow, this, [this, more] {
        more->clear();
        // Goes through the tool button's `click`, which also works while the button is hidden, as
        // it is whenever this menu is offered. Both ways thus share one handler.
        connect(more->addAction(QStringLiteral("Copy Details")), &QAction::triggered, copyDetails_,
                &QToolButton::click);
        connect(more->addAction(QStringLiteral("Open Repository")), &QAction::triggered, this,
                &ActivityRecordDetail::openRecordRepository);
        if (store_.artifactText()) {
            more->addSeparator();
            QAction* exportItem = more->addAction(QStringLiteral("Export Selected Patch\u2026"));
            // While an export runs the entry stays visible but disabled, as the button does in the
            // wide row.
            exportItem->setEnabled(!store_.isExporting());
            connect(exportItem, &QAction::triggered, this, &ActivityRecordDetail::exportSelectedPatch);
        }
    });
    moreButton_->setMenu(more);
    actions->addWidget(moreButton_);
    restoreButton_ = new QPushButton(actionBar_);
    restoreButton_->setObjectName(QStringLiteral("vandrel.activity.restore"));
    connect(restoreButton_, &QPushButton::clicked, this, &ActivityRecordDetail::presentRecoverySheet);
    actions->addWidget(restoreButton_);
    column->addWidget(actionBar_);
    // Comes last because it sets heights on the header, accent bar, context strip and status row,
    // which must exist by now.
    setDensity(density_);
}

// Sets the fixed heights of the three upper rows and the accent bar: 64, 36 and 28 with a bar of
// 36, or 56, 32 and 24 with a bar of 32 when compact. The diff surface takes `density_` with its
// inputs the next time `refreshPreview` shows a diff.
void ActivityRecordDetail::setDensity(VandrelDensity density) {
    density_ = density;
    const bool compact = density == VandrelDensity::compact;
    header_->setFixedHeight(compact ? 56 : 64);
    accentBar_->setFixedHeight(compact ? 32 : 36);
    contextStrip_->setFixedHeight(compact ? 32 : 36);
    statusRow_->setFixedHeight(compact ? 24 : 28);
}

// May be called again with a newer state of the same record. An equal ID counts as an update in
// place, so open diagnostics and an open restore sheet stay; another ID closes both, as they
// belong to the earlier record.
void ActivityRecordDetail::setRecord(const RepositoryActivityRecord& record) {
    // Has to be worked out before `record_` is overwritten, or the two IDs would always be equal.
    const bool another = !record_ || record_->id != record.id;
    record_ = record;
    if (another) {
        diagnosticsToggle_->setChecked(false);
        if (sheet_) {
            sheet_->close();
        }
    }
    refresh();
}

// Tells a new receipt from one already seen by comparing its summary with the one kept from the
// last change. From none to "A" is new, from "A" to "A" is not, and from "A" to none only updates
// the kept value, so that a second restore ending in "A" again counts as new.
void ActivityRecordDetail::storeChanged() {
    if (!record_) {
        return;
    }
    // A new receipt closes the sheet: the store clears the receipt when a restore starts.
    const std::optional<std::string> summary =
        store_.recoveryReceipt() ? std::optional(store_.recoveryReceipt()->summary) : std::nullopt;
    bool newReceipt = false;
    if (summary != watchedReceiptSummary_) {
        watchedReceiptSummary_ = summary;
        newReceipt = summary.has_value();
        // The sheet has done its work once a receipt arrives, and closes without the user's help.
        if (newReceipt && sheet_) {
            sheet_->close();
        }
    }
    refresh();
    // The receipt of a restore is told as the status line shows it.
    if (newReceipt) {
        tellReceipt(preflight_, false);
    }
}

// Brings every widget in line with record and store and can be repeated at will. Views in which
// the user may have scrolled or selected are written only when their content differs, because
// setting the text again would reset them.
void ActivityRecordDetail::refresh() {
    if (!record_) {
        return;
    }
    const RepositoryActivityRecord& record = *record_;
    const ActivityOutcomePresentation outcome = outcomePresentation(record.outcome);
    title_->setText(qtText(record.subject.title));
    // The details, a Tab stop, are read as the record's.
    scroll_->setAccessibleName(QStringLiteral("Details of ") + title_->text());
    repositoryLine_->setText(visibleName(record.repository.displayName) + QStringLiteral(" \u00B7 ") +
                             visibleName(record.repository.canonicalPath));
    repositoryLine_->setToolTip(plainToolTip(visibleName(record.repository.canonicalPath)));
    badge_->setText(qtText(outcome.badge));
    {
        // The palette is copied, changed and set back, which limits the outcome's colour to the
        // badge. The colour itself is picked for the pane's palette, so it suits the background on
        // which the badge stands.
        QPalette palette = badge_->palette();
        palette.setColor(QPalette::WindowText, outcomeColor(record.outcome, this->palette()));
        badge_->setPalette(palette);
    }
    // Worked out against the clock at this moment; the text stands still until the next refresh.
    startedRelative_->setText(relativeTimeText(record.startedAt, SystemClock::shared().now()));
    const auto shortID = [](const std::optional<GitObjectID>& id) {
        return id ? qtText(id->abbreviated()) : QStringLiteral("\u2014");
    };
    context_->setText(QStringLiteral("Before ") + shortID(record.beforeObjectID) +
                      QStringLiteral(" \u2192 After ") + shortID(record.afterObjectID));
    contextReference_->setVisible(record.referenceName.has_value());
    if (record.referenceName) {
        contextReference_->setText(QStringLiteral("\u00B7 ") + visibleName(record.referenceName->rawValue()));
    }
    // Any of the three kinds of work turns the indicator on; it goes off only when all have ended.
    statusProgress_->setVisible(store_.isLoadingArtifact() || store_.isRecovering() || store_.isExporting());
    const QString preflight = qtText(ActivityDetailTexts::preflightSummaryText(record, store_));
    preflight_->setText(preflight);
    preflight_->setToolTip(plainToolTip(preflight));

    outcomeSentence_->setText(qtText(ActivityDetailTexts::outcomeSentence(record.outcome)));
    started_->setText(dateTimeText(record.startedAt));
    finished_->setVisible(record.finishedAt.has_value());
    // Hiding the value alone would leave its "Finished" label behind; hiding the form's row takes
    // both away.
    if (auto* form = qobject_cast<QFormLayout*>(finished_->parentWidget()->layout())) {
        form->setRowVisible(finished_, record.finishedAt.has_value());
    }
    if (record.finishedAt) {
        finished_->setText(dateTimeText(*record.finishedAt));
    }
    // The rows show the full IDs, where the context strip above has the abbreviated ones.
    reference_->setValue(record.referenceName ? visibleName(record.referenceName->rawValue())
                                              : QStringLiteral("\u2014"));
    before_->setValue(record.beforeObjectID ? qtText(record.beforeObjectID->rawValue.view())
                                            : QStringLiteral("\u2014"));
    after_->setValue(record.afterObjectID ? qtText(record.afterObjectID->rawValue.view())
                                          : QStringLiteral("\u2014"));

    // Only the section's visibility depends on the artifact here. The two calls below run for a
    // record without one as well, which clears the rows and contents of the previous record.
    artifactSection_->setVisible(record.recovery.has_value());
    refreshRetainedComponents();
    refreshPreview();
    recoveryErrorSection_->setVisible(store_.recoveryError().has_value());
    if (store_.recoveryError()) {
        recoveryErrorMessage_->setText(qtText(*store_.recoveryError()));
        // Updated only along with an error, since the button sits in the error's section and is
        // hidden with it.
        locateButton_->setVisible(RecoveryTexts::offersLocateRepository(record, *store_.recoveryError()));
    }
    exportErrorSection_->setVisible(store_.artifactExportError().has_value());
    if (store_.artifactExportError()) {
        exportErrorMessage_->setText(qtText(*store_.artifactExportError()));
    }
    diagnosticsSection_->setVisible(record.diagnostics.has_value());
    // An equal text is not set again, so scroll position and selection survive a store change.
    if (record.diagnostics && diagnostics_->toPlainText() != qtText(*record.diagnostics)) {
        diagnostics_->setPlainText(qtText(*record.diagnostics));
    }
    refreshActionBar();
    // The open sheet is drawn from the same store, so it is brought up to date in the same pass.
    if (sheet_) {
        sheet_->refresh();
    }
}

// Lists the components of the artifact that the store does not offer for preview. Together with
// the label or picker above, each component of the record is accounted for without being shown
// twice.
void ActivityRecordDetail::refreshRetainedComponents() {
    std::vector<std::pair<QString, QString>> rows;
    if (record_ && record_->recovery) {
        for (const RecoveryArtifactComponent& component : record_->recovery->components) {
            if (std::ranges::none_of(
                    store_.selectedArtifactComponents(),
                    [&](const RecoveryArtifactComponent& shown) { return shown.id == component.id; })) {
                // Sizes are in decimal units with one decimal: 1500 bytes read "1.5 kB" in an
                // English locale. A component without a recorded size is listed as zero bytes.
                rows.emplace_back(qtText(RecoveryTexts::componentLabel(component.kind)),
                                  QLocale().formattedDataSize(component.byteCount.value_or(0), 1,
                                                              QLocale::DataSizeSIFormat));
            }
        }
    }
    // The rows are rebuilt only when a label or size differs, which spares the widgets on the many
    // refreshes that leave the artifact as it was.
    if (rows != shownRetainedRows_) {
        while (retainedRows_->rowCount() > 0) {
            // `removeRow` deletes the label and the value of the row as well; taking row 0 until
            // none is left empties the form.
            retainedRows_->removeRow(0);
        }
        for (const auto& [label, size] : rows) {
            QLabel* title = plainTextLabel(label, retainedComponents_);
            title->setObjectName(QStringLiteral("vandrel.activity.retainedComponent"));
            QLabel* value = plainTextLabel(size, retainedComponents_);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            value->setForegroundRole(QPalette::PlaceholderText);
            retainedRows_->addRow(title, value);
        }
        // `rows` is moved from here, so the visibility below is decided from the member.
        shownRetainedRows_ = std::move(rows);
    }
    retainedComponents_->setVisible(!shownRetainedRows_.empty());
}

// Chooses the component controls first and then exactly one page of the stack. Everything shown
// comes from the store: a click on a component or file changes the store's selection, and this
// method then draws the outcome.
void ActivityRecordDetail::refreshPreview() {
    const std::vector<RecoveryArtifactComponent> components = store_.selectedArtifactComponents();
    const std::optional<RecoveryArtifactComponent> selected = store_.selectedArtifactComponent();
    // A single component is named by a label; from two on the picker takes its place, so at most
    // one of them is visible.
    componentLabel_->setVisible(components.size() < 2 && selected.has_value());
    if (selected) {
        componentLabel_->setText(qtText(ActivityDetailTexts::previewComponentTitle(selected->kind)));
    }
    componentPicker_->setVisible(components.size() >= 2);
    if (components.size() >= 2) {
        // The buttons are compared with the components by ID and position, and kept if they match,
        // so a refresh does not take the keyboard focus away from the picker.
        const QList<QAbstractButton*> existing = componentGroup_->buttons();
        bool same = existing.size() == static_cast<qsizetype>(components.size());
        for (std::size_t index = 0; same && index < components.size(); ++index) {
            same = existing[static_cast<qsizetype>(index)]->property("componentID").toString() ==
                   qtText(components[index].id.text());
        }
        if (!same) {
            for (QAbstractButton* button : existing) {
                componentGroup_->removeButton(button);
                // Deleted later, not at once: this refresh may have been started by the `clicked`
                // signal of one of these very buttons, which is then still on the call stack.
                button->deleteLater();
            }
            for (const RecoveryArtifactComponent& component : components) {
                auto* button = new QToolButton(componentPicker_);
                button->setText(qtText(ActivityDetailTexts::previewComponentTitle(component.kind)));
                button->setCheckable(true);
                button->setProperty("componentID", qtText(component.id.text()));
                componentGroup_->addButton(button);
                componentButtons_->addWidget(button);
                // The handler gets its own copy of the ID, because `component` refers to a list
                // that is gone when this method returns.
                const UUID id = component.id;
                connect(button, &QToolButton::clicked, this,
                        [this, id] { store_.selectArtifactComponent(id); });
            }
        }
        // The store's selection decides which button is checked. `setChecked` does not emit
        // `clicked`, so this does not select the component a second time.
        for (QAbstractButton* button : componentGroup_->buttons()) {
            button->setChecked(selected &&
                               button->property("componentID").toString() == qtText(selected->id.text()));
        }
    }

    const DiffDocument& document = store_.artifactDocument();
    const RecoveryArtifactComponentKind* kind = selected ? &selected->kind : nullptr;
    // These two kinds are shown as they are, even if the store could split them into files; the
    // other kinds go to the diff surface.
    const bool asText = kind != nullptr && (*kind == RecoveryArtifactComponentKind::worktreeFile ||
                                            *kind == RecoveryArtifactComponentKind::legacyPatch);
    // The order of the tests matters: loading hides an old error or content, an error hides
    // content, plain text comes before the diff. A tracked patch with text but no files in its
    // document gets the page that points to the export, and with no text either the empty page.
    if (store_.isLoadingArtifact()) {
        preview_->setCurrentIndex(loadingPage);
    } else if (store_.artifactError()) {
        previewError_->setText(qtText(*store_.artifactError()));
        preview_->setCurrentIndex(errorPage);
    } else if (asText && store_.artifactText()) {
        const QString text = qtText(*store_.artifactText());
        // Written only when different, so the reading position stays through repeated refreshes.
        if (previewText_->toPlainText() != text) {
            previewText_->setPlainText(text);
        }
        preview_->setCurrentIndex(textPage);
    } else if (!document.files.empty()) {
        // With a single file there is nothing to choose, so the box is hidden; it is still filled.
        filePicker_->setVisible(document.files.size() >= 2);
        QStringList paths;
        for (const FileDiff& file : document.files) {
            paths.push_back(visibleName(file.id().text()));
        }
        QStringList shown;
        for (int index = 0; index < filePicker_->count(); ++index) {
            shown.push_back(filePicker_->itemText(index));
        }
        // Rebuilding the items only when the paths differ leaves the box alone during refreshes
        // that change something else.
        if (shown != paths) {
            filePicker_->clear();
            filePicker_->addItems(paths);
        }
        // The first file is shown as current when the store's selection matches none.
        int current = 0;
        for (std::size_t index = 0; index < document.files.size(); ++index) {
            if (store_.selectedArtifactFileID() == document.files[index].id()) {
                current = static_cast<int>(index);
            }
        }
        filePicker_->setCurrentIndex(current);
        DiffSurfaceInputs inputs;
        inputs.density = density_;
        // The surface gets an object of its own, made from the document for the selected file, and
        // so does not depend on the store's later changes.
        inputs.document = std::make_shared<const DiffDocument>(store_.selectedArtifactDocument());
        inputs.mode = DiffPresentationMode::unified;
        inputs.wrapsLines = false;
        inputs.scopeTitle =
            kind ? QLocale().toUpper(qtText(ActivityDetailTexts::previewComponentTitle(*kind))).toStdString()
                 : std::string();
        // Only the index patch holds staged changes; all other kinds are presented as not staged.
        inputs.staged = kind != nullptr && *kind == RecoveryArtifactComponentKind::indexPatch;
        // A recovery artifact is there to be looked at: the diff is read-only and the partial
        // actions are declared unavailable, with the reason.
        inputs.isReadOnly = true;
        inputs.partialCapability = DiffPartialCapability::unavailable(std::string(readOnlyReason));
        const std::optional<FileURL> located = store_.recoveryRepositoryOverrideURL();
        inputs.repositoryRoot = located ? located->path() : record_->repository.canonicalPath;
        surface_->setInputs(std::move(inputs));
        preview_->setCurrentIndex(structuredPage);
    } else if (store_.artifactText()) {
        preview_->setCurrentIndex(unavailablePage);
    } else {
        preview_->setCurrentIndex(emptyPage);
    }
    // The stack is hidden on the blank page, since it would otherwise claim the height of its
    // tallest page.
    preview_->setVisible(preview_->currentIndex() != emptyPage);
}

// Needs a record: it uses `record_` without a test, and both callers, `refresh` and `resizeEvent`,
// make sure of one. It also decides whether the buttons fit or the "More" menu takes over.
void ActivityRecordDetail::refreshActionBar() {
    const RepositoryActivityRecord& record = *record_;
    // Styled once only, and not before a theme can be found for the pane; until then each pass
    // tries again.
    if (!restoreStyled_) {
        if (VandrelTheme* theme = VandrelTheme::of(this)) {
            primaryActionButtonStyle(restoreButton_, theme);
            // The restore asks for confirmation first; Return in the window does not start it.
            restoreButton_->setDefault(false);
            restoreButton_->setAutoDefault(false);
            restoreStyled_ = true;
        }
    }
    const QString state = qtText(ActivityDetailTexts::recoveryStateText(record, store_));
    stateText_->setText(state);
    stateText_->setToolTip(plainToolTip(state));
    stateText_->setAccessibleName(state);
    {
        // The colour is set on each pass, in both directions, so the text returns to the muted
        // colour when the error is gone.
        QPalette palette = stateText_->palette();
        palette.setColor(QPalette::WindowText,
                         store_.recoveryError()
                             ? VandrelDesign::resolvedColor("VandrelError",
                                                            VandrelAppearance::fromPalette(this->palette()),
                                                            QColor(0xff, 0x3b, 0x30))
                             : this->palette().color(QPalette::PlaceholderText));
        stateText_->setPalette(palette);
    }
    const QString openTitle = QStringLiteral("Open ") + isolatedName(record.repository.displayName);
    openRepositoryButton_->setToolTip(plainToolTip(openTitle));
    openRepositoryButton_->setAccessibleName(openTitle);
    const std::optional<std::string> restoreTitle = ActivityDetailTexts::restoreActionTitle(record, store_);
    restoreButton_->setVisible(restoreTitle.has_value());
    if (restoreTitle) {
        restoreButton_->setText(literalTitle(qtText(*restoreTitle)));
    }
    // Visible but disabled while a recovery runs, so a second one can't be started from here.
    restoreButton_->setEnabled(!store_.isRecovering());
    const bool offersExport = store_.artifactText() != nullptr;
    // The wide row when its buttons fit beside the state text, else the "More" menu.
    const int wide = stateText_->sizeHint().width() + copyDetails_->sizeHint().width() +
                     openRepositoryButton_->sizeHint().width() +
                     (offersExport ? exportButton_->sizeHint().width() : 0) +
                     (restoreTitle ? restoreButton_->sizeHint().width() : 0) + 8 * 5 + 24;
    // The sum takes size hints, not present widths, so it does not depend on which buttons are
    // hidden now; 8 * 5 stands for the gaps and 24 for the two margins of 12. With hints of 150,
    // 90, 110, 160 and 120 it is 630 + 64 = 694: a bar of 694 keeps the wide row, one of 693 goes
    // narrow. A width of 0 means the bar has not been laid out and counts as wide.
    narrowActions_ = actionBar_->width() > 0 && wide > actionBar_->width();
    // Copy, open and export give way to the menu, which offers the same three. The restore button
    // stays in the bar in both forms, as the menu has no entry for it.
    copyDetails_->setVisible(!narrowActions_);
    openRepositoryButton_->setVisible(!narrowActions_);
    exportButton_->setVisible(!narrowActions_ && offersExport);
    exportButton_->setEnabled(!store_.isExporting());
    moreButton_->setVisible(narrowActions_);
}

// The choice between the wide row and the menu depends on the width, so it is made again here.
// Before the first record there is nothing to arrange.
void ActivityRecordDetail::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (record_) {
        refreshActionBar();
    }
}

void ActivityRecordDetail::copyToPasteboard(const std::string& text) {
    // The text replaces everything the clipboard held.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(qtText(text));
}

// Reached from the error section's button and, as a callback, from the restore sheet. It does
// nothing for a record whose kind of recovery can't be tied to another folder.
void ActivityRecordDetail::locateRepository() {
    if (!record_ || !record_->recovery || !isLocatableRecoveryKind(record_->recovery->kind) ||
        !chooseFolder_) {
        return;
    }
    // With the sheet open the dialog must belong to it; the sheet is modal, and a dialog of the
    // pane behind it would have the wrong parent.
    QWidget* owner = sheet_ ? static_cast<QWidget*>(sheet_.data()) : this;
    const std::optional<std::string> folder = chooseFolder_(owner);
    if (!folder) {
        return;
    }
    // A path that does not make a valid URL is dropped and the store keeps the repository it had.
    if (const std::optional<FileURL> url = FileURL::fromPath(*folder)) {
        store_.useRecoveryRepository(*url);
    }
}

// A repository the user has located is preferred to the recorded path, which may no longer be
// where the record says.
void ActivityRecordDetail::openRecordRepository() {
    if (!record_ || !openRepository_) {
        return;
    }
    if (const std::optional<FileURL> located = store_.recoveryRepositoryOverrideURL()) {
        openRepository_(*located);
        return;
    }
    const std::string& path = record_->repository.canonicalPath;
    // The trailing slash marks the URL as a directory: "/work/repo" becomes "/work/repo/", and a
    // path that already ends in one is not given a second.
    if (const std::optional<FileURL> url = FileURL::fromPath(path.ends_with('/') ? path : path + "/")) {
        openRepository_(*url);
    }
}

// Tests everything again although the button is hidden or disabled in these states, because the
// menu entry leads here too and the store may have changed since the menu was opened. The user is
// asked for a destination only when there are bytes to write.
void ActivityRecordDetail::exportSelectedPatch() {
    if (!record_ || !store_.artifactBytes() || !chooseDestination_ || store_.isExporting()) {
        return;
    }
    const std::optional<std::string> destination =
        chooseDestination_(this, qtText(ActivityDetailTexts::exportFileName(*record_, store_)));
    // No destination means the dialog was cancelled; the store is not called.
    if (destination) {
        store_.exportArtifact(*destination);
    }
}

// Opens the confirmation for the current record; the restore itself is not started here. The title
// is tested again, as the record may have been restored since the button was drawn.
void ActivityRecordDetail::presentRecoverySheet() {
    if (!record_ || !ActivityDetailTexts::restoreActionTitle(*record_, store_)) {
        return;
    }
    // Each sheet starts from the record's default branch name, so a name left from an earlier
    // sheet is not carried over.
    recoveryBranchName_ = RecoveryTexts::defaultRecoveryBranchName(*record_);
    // At most one sheet at a time: an earlier one is closed and scheduled for deletion before
    // `sheet_` is pointed at the new one.
    if (sheet_) {
        sheet_->close();
        sheet_->deleteLater();
    }
    const bool locatable = record_->recovery && isLocatableRecoveryKind(record_->recovery->kind);
    // The locate callback is left empty for kinds that can't be located, which lets the sheet see
    // that there is nothing to offer. It captures `this`, and the sheet is a child of the pane, so
    // it can't outlive it.
    sheet_ = new RecoveryConfirmationSheet(
        store_, *record_, recoveryBranchName_,
        locatable ? std::function<void()>([this] { locateRepository(); }) : std::function<void()>(), this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // A receipt already present when the sheet opens is marked as seen. Otherwise the next store
    // change could take it for a new one and close the sheet before anything was restored.
    watchedReceiptSummary_ =
        store_.recoveryReceipt() ? std::optional(store_.recoveryReceipt()->summary) : std::nullopt;
    // `open` returns at once and leaves the sheet window-modal. The outcome therefore does not
    // come back here but through the store's signal, in `storeChanged`.
    sheet_->open();
}

} // namespace vandrel

#include "moc_ActivityRecordDetail.cpp"
