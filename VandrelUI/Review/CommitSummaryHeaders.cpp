/*
 * Builds the three headers that tell which commit is under review: a full summary, a one-line
 * strip and the navigation bar of the focused review. Data comes in through setCommit or
 * setReview, which overwrite what was shown before; nothing here listens for changes, so the owner
 * has to call them again for new data. The strip keeps its full texts and shortens them afresh
 * whenever its width changes. The navigation bar remembers the commit's ID and a weak pointer to
 * the repository store, and its buttons work out their target from these at the moment of the
 * click.
 */
#include "VandrelUI/Review/CommitSummaryHeaders.hpp"

#include "VandrelUI/Diff/DiffSurfaceValues.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"
#include "VandrelUI/Repository/RepositoryStore.hpp"
#include "VandrelUI/Review/CommitActionMenu.hpp"
#include "VandrelUI/Review/CommitReviewStore.hpp"

#include <QApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace vandrel {
namespace {

// Reads the application palette at each call, so a colour fetched while painting follows a change
// of palette, while one kept from an earlier call does not.
QColor roleColor(VandrelDesign::ColorRole colourRole) {
    return VandrelDesign::color(colourRole, VandrelAppearance::fromPalette(QApplication::palette()));
}

// Opens its own painter on the widget, so it may be called only from that widget's paintEvent and
// with no other painter active on it.
void fillSurface(QWidget* widget) {
    QPainter painter(widget);
    painter.fillRect(widget->rect(), roleColor(VandrelDesign::ColorRole::surface));
}

// Multiplies the point size, so a base of 10 points at 0.9 gives 9. The base font has to be sized
// in points, since Qt reports -1 as the point size of a font set in pixels.
QFont scaled(const QFont& base, double factor, QFont::Weight weight = QFont::Normal) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

// Takes the family from the system's fixed-width font but the size from the base, so an ID scales
// with the text beside it.
QFont monospaced(const QFont& base, double factor) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF() * factor);
    return font;
}

// Turns the label's own placeholder colour into its text colour and leaves the rest of its palette
// as it was.
void makeSecondary(QLabel* label) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colours.color(QPalette::PlaceholderText));
    label->setPalette(colours);
}

// A decoration's chip: its text on a capsule of the accent colour at low opacity.
class DecorationChip final : public QLabel {
public:
    DecorationChip(const QString& text, QWidget* parent) : QLabel(parent) {
        // A decoration's name comes from repository data; with QLabel's default format, a name
        // that looks like markup would be rendered instead of shown as written.
        setTextFormat(Qt::PlainText);
        setText(text);
        setObjectName("vandrel.commit.decoration");
        setFont(scaled(font(), 0.85, QFont::DemiBold));
        setContentsMargins(6, 2, 6, 2);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before QLabel::paintEvent opens its own, because a
            // widget can have only one active painter. The capsule also has to come first, so that
            // the text lies on top of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor fill = roleColor(VandrelDesign::ColorRole::accent);
            fill.setAlphaF(0.12F);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            // Half the height makes the ends full half circles: a chip 20 high gets a radius of
            // 10.
            const qreal radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        QLabel::paintEvent(event);
    }
};

// The author's mark before the author line: a head and shoulders drawn in the line's colour, the
// height of its text, so that it needs no symbol font.
class AuthorMark final : public QWidget {
public:
    explicit AuthorMark(QLabel* line) : QWidget(line->parentWidget()), line_(line) {
        setObjectName("vandrel.commit.authorMark");
        // Measured once, so the line's font must be final by now; CommitSummaryHeader scales the
        // author label before it creates the mark.
        const int side = line->fontMetrics().ascent();
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Looked up at each paint, so the mark has the colour that makeSecondary gave the label.
        // The label is not owned and must live as long as the mark is painted; both have the same
        // parent.
        painter.setBrush(line_->palette().color(QPalette::WindowText));
        const qreal side = width();
        // All shapes are fractions of the side. With a side of 10 the head is a circle 4 across,
        // from 3 to 7 in x and from 0.5 to 4.5 in y.
        painter.drawEllipse(QRectF(side * 0.3, side * 0.05, side * 0.4, side * 0.4));
        QPainterPath shoulders;
        // The curve runs from the lower left corner to the lower right and peaks at 0.625 of the
        // side, because the control points only pull it towards 0.5. With a side of 10 its top is
        // at 6.25, which leaves a gap of 1.75 below the head.
        shoulders.moveTo(side * 0.08, side);
        shoulders.cubicTo(side * 0.08, side * 0.5, side * 0.92, side * 0.5, side * 0.92, side);
        shoulders.closeSubpath();
        painter.drawPath(shoulders);
    }

private:
    QLabel* line_;
};

} // namespace

QString commitReviewDate(const Date& date) {
    // Rounds down before the cast, so times before 1970 behave like later ones: -0.5 becomes -1,
    // where a plain cast would give 0.
    const QDateTime time =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(date.unixSeconds()))).toLocalTime();
    const QLocale locale;
    // The locale's own short date and time, with the month spelt short and the year in full.
    return locale.toString(time.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ") +
           locale.toString(time.time(), QLocale::ShortFormat);
}

// ---- full summary ----

CommitSummaryHeader::CommitSummaryHeader(QWidget* parent)
    : QWidget(parent), subject_(plainTextLabel({}, this, true)), badge_(new SignatureBadge(this)),
      author_(plainTextLabel({}, this, true)), date_(plainTextLabel({}, this, false)),
      objectID_(plainTextLabel({}, this, true)), chips_(new QWidget(this)),
      chipsLayout_(new QHBoxLayout(chips_)) {
    setObjectName("vandrel.commit.summaryHeader");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(6);

    auto* titleRow = new QHBoxLayout();
    subject_->setObjectName("vandrel.commit.subject");
    subject_->setWordWrap(true);
    subject_->setFont(scaled(font(), 1.1, QFont::DemiBold));
    // The subject takes the spare width, and top alignment keeps the badge level with its first
    // line when the subject wraps.
    titleRow->addWidget(subject_, 1, Qt::AlignTop);
    titleRow->addWidget(badge_, 0, Qt::AlignTop);
    layout->addLayout(titleRow);

    auto* details = new QHBoxLayout();
    details->setSpacing(16);
    for (QLabel* label : {author_, date_}) {
        label->setFont(scaled(font(), 0.9));
        makeSecondary(label);
    }
    author_->setObjectName("vandrel.commit.author");
    date_->setObjectName("vandrel.commit.date");
    objectID_->setObjectName("vandrel.commit.objectID");
    objectID_->setFont(monospaced(font(), 0.9));
    makeSecondary(objectID_);
    auto* authorLine = new QHBoxLayout();
    authorLine->setSpacing(4);
    authorLine->addWidget(new AuthorMark(author_), 0, Qt::AlignVCenter);
    authorLine->addWidget(author_);
    details->addLayout(authorLine);
    details->addWidget(date_);
    details->addWidget(objectID_);
    details->addStretch(1);
    layout->addLayout(details);

    chips_->setObjectName("vandrel.commit.decorations");
    // This layout was attached to chips_ in the initialiser list, which works only while the class
    // declares chips_ before chipsLayout_.
    chipsLayout_->setContentsMargins(0, 0, 0, 0);
    chipsLayout_->setSpacing(6);
    layout->addWidget(chips_);
    // Maximum caps the height at the size hint, so spare height in a surrounding layout goes to
    // other widgets.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void CommitSummaryHeader::setCommit(const CommitSummary& commit) {
    subject_->setText(QString::fromStdString(commit.subject));
    badge_->setStatus(commit.signatureStatus);
    author_->setText(QString::fromStdString(commit.authorName) + QStringLiteral("  <") +
                     QString::fromStdString(commit.authorEmail) + QStringLiteral(">"));
    date_->setText(commitReviewDate(commit.authoredAt));
    objectID_->setText(qtText(commit.objectID.text().view()));
    // takeAt hands over only the layout item; the chip is still a child of chips_ and would stay
    // on screen, so it is deleted too, and before the item that leads to it. Position 0 is taken
    // until nothing is left, as the rest move up each time. The stretch at the end has no widget,
    // and deleting null does nothing.
    while (QLayoutItem* item = chipsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const std::string& decoration : commit.decorations) {
        chipsLayout_->addWidget(new DecorationChip(visibleName(decoration), chips_));
    }
    // The loop above removed the old stretch along with the chips, so it is added anew to keep the
    // chips at the left.
    chipsLayout_->addStretch(1);
    // No empty row for a commit without decorations.
    chips_->setVisible(!commit.decorations.empty());
}

void CommitSummaryHeader::paintEvent(QPaintEvent* /*event*/) {
    fillSurface(this);
}

// ---- compact strip ----

CompactCommitSummaryStrip::CompactCommitSummaryStrip(QWidget* parent)
    : QWidget(parent), subject_(plainTextLabel({}, this, false)), shortID_(plainTextLabel({}, this, false)),
      author_(plainTextLabel({}, this, false)) {
    setObjectName("vandrel.commit.summaryStrip");
    setFixedHeight(height);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(8);
    subject_->setObjectName("vandrel.commit.subject");
    subject_->setFont(scaled(font(), 1.0, QFont::DemiBold));
    // Ignored keeps a long subject from forcing the strip wider. It also makes the label's width
    // independent of its text, which elide() needs because it cuts the text to that width.
    subject_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    shortID_->setObjectName("vandrel.commit.shortID");
    shortID_->setFont(monospaced(font(), 0.9));
    author_->setObjectName("vandrel.commit.author");
    author_->setFont(scaled(font(), 0.9));
    makeSecondary(shortID_);
    makeSecondary(author_);
    layout->addWidget(subject_, 1);
    layout->addSpacing(8);
    layout->addWidget(shortID_);
    layout->addWidget(author_);
}

void CompactCommitSummaryStrip::setCommit(const CommitSummary& commit) {
    // Kept in full because the labels hold shortened text, from which the lost letters could not
    // be restored when the strip grows wider.
    subjectText_ = QString::fromStdString(commit.subject);
    authorText_ = QString::fromStdString(commit.authorName);
    shortID_->setText(QString::fromStdString(commit.objectID.abbreviated()));
    // Carries what the strip may cut or leave out: the whole subject, the full ID, and the author
    // with the mail address.
    setToolTip(plainToolTip(subjectText_ + QLatin1Char('\n') + qtText(commit.objectID.text().view()) +
                            QLatin1Char('\n') + authorText_ + QStringLiteral(" <") +
                            QString::fromStdString(commit.authorEmail) + QLatin1Char('>')));
    elide();
}

void CompactCommitSummaryStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elide();
}

void CompactCommitSummaryStrip::elide() {
    // One line each: the subject takes what is left, the author name at most a third of the strip.
    subject_->setText(subject_->fontMetrics().elidedText(subjectText_, Qt::ElideRight, subject_->width()));
    // The floor of 40 takes over in a narrow strip: a width of 300 allows the author 100, while a
    // width of 90 allows 40 instead of 30.
    author_->setText(
        author_->fontMetrics().elidedText(authorText_, Qt::ElideRight, std::max(width() / 3, 40)));
}

void CompactCommitSummaryStrip::paintEvent(QPaintEvent* /*event*/) {
    fillSurface(this);
}

// ---- focused review ----

FocusReviewHeader::FocusReviewHeader(std::shared_ptr<RepositoryStore> store, QWidget* parent)
    : QWidget(parent), store_(store), back_(new QToolButton(this)), previous_(new QToolButton(this)),
      next_(new QToolButton(this)), subject_(plainTextLabel({}, this, false)),
      shortID_(plainTextLabel({}, this, false)), position_(plainTextLabel({}, this, false)) {
    setObjectName("vandrel.review.focusHeader");
    setFixedHeight(height);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(8);

    back_->setObjectName("vandrel.review.backToHistory");
    back_->setText(QStringLiteral("Back to History"));
    back_->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back_->setToolTip(QStringLiteral("Back to History (Ctrl+[)"));
    back_->setAutoRaise(true);
    // The header holds the store weakly and so does not keep it alive; once the store is gone, a
    // click does nothing.
    connect(back_, &QToolButton::clicked, this, [this] {
        if (const auto held = store_.lock()) {
            held->exitFocusReview();
        }
    });
    previous_->setObjectName("vandrel.review.previousCommit");
    previous_->setToolTip(QStringLiteral("Previous Commit"));
    previous_->setAccessibleName(QStringLiteral("Previous Commit"));
    previous_->setArrowType(Qt::UpArrow);
    previous_->setAutoRaise(true);
    // Previous means one row up in the history list and next one row down, which matches the
    // arrows on the buttons.
    connect(previous_, &QToolButton::clicked, this, [this] { selectAdjacent(-1); });
    next_->setObjectName("vandrel.review.nextCommit");
    next_->setToolTip(QStringLiteral("Next Commit"));
    next_->setAccessibleName(QStringLiteral("Next Commit"));
    next_->setArrowType(Qt::DownArrow);
    next_->setAutoRaise(true);
    connect(next_, &QToolButton::clicked, this, [this] { selectAdjacent(+1); });

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(18);
    subject_->setObjectName("vandrel.review.subject");
    subject_->setFont(scaled(font(), 1.0, QFont::DemiBold));
    subject_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    shortID_->setFont(monospaced(font(), 0.9));
    makeSecondary(shortID_);
    position_->setObjectName("vandrel.review.filePosition");
    position_->setFont(scaled(font(), 0.9));
    makeSecondary(position_);

    layout->addWidget(back_);
    layout->addWidget(divider);
    layout->addWidget(previous_);
    layout->addWidget(next_);
    layout->addWidget(subject_, 1);
    layout->addWidget(shortID_);
    layout->addSpacing(8);
    layout->addWidget(position_);
}

bool FocusReviewHeader::canSelectAdjacentCommit(const CommitHistoryList& history, const GitObjectID& commit,
                                                int offset) {
    const std::optional<std::size_t> found = history.rowOf(commit);
    if (!found) {
        return false;
    }
    // Made signed before the offset is added: row 0 with -1 gives -1 and is refused, where an
    // unsigned index would wrap to a huge value. In a history of 3, row 2 with +1 gives 3, which
    // is refused as well.
    const auto index = static_cast<std::ptrdiff_t>(*found) + offset;
    return index >= 0 && index < static_cast<std::ptrdiff_t>(history.size());
}

QString FocusReviewHeader::filePosition(const std::vector<DiffFileSummary>& files,
                                        const std::optional<RepositoryPath>& selected) {
    const QString total = QString::number(files.size());
    // Positions count from 1, so the second of three files reads "2 of 3 files". A selected path
    // that is not in the list ends in the same "0 of" text as no selection.
    if (selected) {
        for (std::size_t index = 0; index < files.size(); ++index) {
            if (files[index].path() == *selected) {
                return QString::number(index + 1) + QStringLiteral(" of ") + total +
                       (files.size() == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
            }
        }
    }
    return QStringLiteral("0 of ") + total + QStringLiteral(" files");
}

void FocusReviewHeader::setReview(const CommitSummary& commit, const CommitReviewStore& review) {
    // Remembered for selectAdjacent, which does nothing until a first review has been set.
    commit_ = commit.objectID;
    const QString subject = QString::fromStdString(commit.subject);
    // A label narrower than 80 still gets text cut for a width of 80; the tool tip holds the whole
    // subject.
    subject_->setText(
        subject_->fontMetrics().elidedText(subject, Qt::ElideRight, std::max(subject_->width(), 80)));
    subject_->setToolTip(plainToolTip(subject));
    shortID_->setText(QString::fromStdString(commit.objectID.abbreviated()));
    position_->setText(filePosition(review.overview().files, review.selectedPath()));
    const std::size_t changedFiles = review.overview().files.size();
    setAccessibleName(
        QStringLiteral("Focused commit review, ") + subject + QStringLiteral(", ") +
        QString::number(changedFiles) +
        (changedFiles == 1 ? QStringLiteral(" changed file") : QStringLiteral(" changed files")));
    const auto held = store_.lock();
    // The reference below may point into the store's data or to this empty list, so both held and
    // empty are locals that last to the end of the function. Without a store the empty history
    // disables both buttons.
    const CommitHistoryList empty;
    const CommitHistoryList& history = held ? held->snapshot().history : empty;
    previous_->setEnabled(canSelectAdjacentCommit(history, commit.objectID, -1));
    next_->setEnabled(canSelectAdjacentCommit(history, commit.objectID, +1));
}

void FocusReviewHeader::selectAdjacent(int offset) {
    const auto held = store_.lock();
    if (!held || !commit_) {
        return;
    }
    const CommitHistoryList& history = held->snapshot().history;
    // Looked up again at the click, since the history may have changed after setReview enabled the
    // buttons; a commit no longer in it leaves the selection alone.
    const std::optional<std::size_t> found = history.rowOf(*commit_);
    if (!found) {
        return;
    }
    // At either end the clamp stays on the same commit: in 5 rows, row 4 with +1 gives 5 and comes
    // back to 4. The upper bound cannot fall below 0, because a row that was found means the
    // history is not empty.
    const auto index = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(*found) + offset, 0,
                                                  static_cast<std::ptrdiff_t>(history.size()) - 1);
    // Only the store is told; the texts and buttons here stay as they are until the next
    // setReview.
    held->selectCommit(history.objectIDAt(static_cast<std::size_t>(index)));
}

} // namespace vandrel

#include "moc_CommitSummaryHeaders.cpp"
