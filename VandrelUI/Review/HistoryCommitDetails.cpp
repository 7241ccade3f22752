#include "VandrelUI/Review/HistoryCommitDetails.hpp"

#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Review/CommitCopyActions.hpp"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace vandrel {
namespace {

QLabel* plainLabel(const QString& text, QWidget* parent, bool selectable = true) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    return label;
}

void secondary(QLabel* label) {
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colours.color(QPalette::PlaceholderText));
    label->setPalette(colours);
}

QString fullDate(const Date& date) {
    const QDateTime time =
        QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(date.unixSeconds()))).toLocalTime();
    const QLocale locale;
    return locale.toString(time.date(), QLocale::LongFormat) + QStringLiteral(" ") +
           locale.toString(time.time(), QLocale::ShortFormat);
}

} // namespace

std::vector<CommitDetailsReference> commitDetailsReferences(const std::vector<std::string>& decorations) {
    constexpr std::string_view headArrow = "HEAD -> ";
    constexpr std::string_view tagPrefix = "tag: ";
    constexpr std::string_view localPrefix = "refs/heads/";
    constexpr std::string_view remotePrefix = "refs/remotes/";
    constexpr std::string_view tagsPrefix = "refs/tags/";
    std::vector<CommitDetailsReference> references;
    for (const std::string& decoration : decorations) {
        std::string_view item = decoration;
        if (item == "HEAD") {
            references.push_back({.id = "HEAD", .name = "HEAD", .description = "HEAD"});
            continue;
        }
        if (item.starts_with(headArrow)) {
            item.remove_prefix(headArrow.size());
            if (item.starts_with(localPrefix)) {
                item.remove_prefix(localPrefix.size());
            }
            references.push_back({.id = "HEAD:" + std::string(item),
                                  .name = std::string(item),
                                  .description = "HEAD: " + isolatedNameText(item)});
            continue;
        }
        if (item.starts_with(tagPrefix)) {
            item.remove_prefix(tagPrefix.size());
            if (item.starts_with(tagsPrefix)) {
                item.remove_prefix(tagsPrefix.size());
            }
            references.push_back({.id = decoration,
                                  .name = std::string(item),
                                  .description = "Tag: " + isolatedNameText(item)});
        } else if (item.starts_with(localPrefix)) {
            item.remove_prefix(localPrefix.size());
            references.push_back({.id = decoration,
                                  .name = std::string(item),
                                  .description = "Local branch: " + isolatedNameText(item)});
        } else if (item.starts_with(remotePrefix)) {
            item.remove_prefix(remotePrefix.size());
            references.push_back({.id = decoration,
                                  .name = std::string(item),
                                  .description = "Remote branch: " + isolatedNameText(item)});
        } else {
            references.push_back(
                {.id = decoration, .name = std::string(item), .description = visibleNameText(item)});
        }
    }
    return references;
}

QToolButton* makeCommitCopyButton(const CommitSummary& commit, QWidget* parent) {
    auto* copy = new QToolButton(parent);
    copy->setObjectName("vandrel.commit.details.copy");
    copy->setText(qtText(HistoryCommitDetailsText::copyMenu));
    copy->setAccessibleName(qtText(HistoryCommitDetailsText::copyMenuLabel));
    copy->setPopupMode(QToolButton::InstantPopup);
    auto* copyMenu = new QMenu(copy);
    copyMenu->addActions(CommitCopyActions::menuItems(CommitCopyTarget{commit}, copyMenu));
    copy->setMenu(copyMenu);
    // On the accessibility bus the button's press opens the menu, and its copies are actions of its own.
    addAccessibleActions(copy, [target = CommitCopyTarget{commit}] {
        return CommitCopyActions::accessibilityActions(target);
    });
    return copy;
}

HistoryCommitDetails::HistoryCommitDetails(const CommitSummary& commit,
                                           std::vector<CommitDetailsReference> references, QWidget* parent)
    : QFrame(parent, Qt::Popup), references_(std::move(references)) {
    namespace T = HistoryCommitDetailsText;
    setObjectName("vandrel.commit.details");
    // A dialog on the accessibility bus, listed under the view that showed it while it is shown.
    setAccessibleName(qtText(T::title));
    setAccessibleRole(this, QAccessible::Dialog);
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedSize(width, height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* title = plainLabel(qtText(T::title), this, false);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(makeCommitCopyButton(commit, this));
    layout->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("vandrel.commit.details.scroll");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);

    QLabel* subject = plainLabel(QString::fromStdString(commit.subject), content);
    subject->setObjectName("vandrel.commit.details.subject");
    rows->addWidget(subject);
    QLabel* objectID = plainLabel(qtText(commit.objectID.text().view()), content);
    objectID->setObjectName("vandrel.commit.details.objectID");
    QFont mono = QFont(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(objectID->font().pointSizeF() * 0.9);
    objectID->setFont(mono);
    rows->addWidget(objectID);
    QLabel* author = plainLabel(QString::fromStdString(commit.authorName) + QStringLiteral(" <") +
                                    QString::fromStdString(commit.authorEmail) + QStringLiteral(">"),
                                content);
    author->setObjectName("vandrel.commit.details.author");
    rows->addWidget(author);
    const Date committed = commit.committedAt.value_or(commit.authoredAt);
    QLabel* committedLine = plainLabel(QStringLiteral("Committed ") + fullDate(committed), content, false);
    committedLine->setObjectName("vandrel.commit.details.committed");
    secondary(committedLine);
    rows->addWidget(committedLine);
    if (commit.authoredAt != committed) {
        QLabel* authored =
            plainLabel(QStringLiteral("Authored ") + fullDate(commit.authoredAt), content, false);
        authored->setObjectName("vandrel.commit.details.authored");
        secondary(authored);
        rows->addWidget(authored);
    }
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    rows->addWidget(divider);
    QLabel* count = plainLabel(QStringLiteral("Branches & Tags (") + QString::number(references_.size()) +
                                   QStringLiteral(")"),
                               content, false);
    count->setObjectName("vandrel.commit.details.referenceCount");
    count->setFont(headline);
    rows->addWidget(count);
    if (references_.empty()) {
        QLabel* none = plainLabel(qtText(T::noReferences), content, false);
        none->setObjectName("vandrel.commit.details.noReferences");
        secondary(none);
        rows->addWidget(none);
    }
    for (const CommitDetailsReference& reference : references_) {
        QLabel* row = plainLabel(QString::fromStdString(reference.description), content);
        row->setObjectName("vandrel.commit.details.reference");
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QLabel::customContextMenuRequested, row,
                [row, name = reference.name](const QPoint& at) {
                    QMenu menu(row);
                    QAction* copyReference = menu.addAction(qtText(HistoryCommitDetailsText::copyReference));
                    copyReference->setObjectName("vandrel.commit.details.copyReference");
                    QObject::connect(copyReference, &QAction::triggered, &menu, [&name] {
                        QClipboard* clipboard = QGuiApplication::clipboard();
                        clipboard->clear();
                        auto* data = new QMimeData();
                        data->setText(QString::fromStdString(name));
                        clipboard->setMimeData(data);
                    });
                    menu.exec(row->mapToGlobal(at));
                });
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
}

void HistoryCommitDetails::popUp(QWidget* anchor) {
    QPoint at = anchor != nullptr ? anchor->mapToGlobal(QPoint(anchor->width(), 0)) : QPoint();
    if (anchor != nullptr) {
        // Keep the popup on the anchor's screen: to its left when the right side has no room.
        if (const QScreen* screen = anchor->screen()) {
            const QRect available = screen->availableGeometry();
            if (at.x() + width > available.right()) {
                at.setX(std::max(available.left(), at.x() - anchor->width() - width));
            }
            at.setY(
                std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() - height)));
        }
    }
    move(at);
    show();
}

} // namespace vandrel

#include "moc_HistoryCommitDetails.cpp"
