/*
 * Builds the library's dialogs for naming, for removing repositories or a group, and for restoring
 * a removed repository. The constructors stack their content in a column made by sheetColumn and
 * connect the buttons; the sheets do not change the library or the disk themselves but run a
 * callback from the caller and then accept(), while Cancel rejects without running one. Titles,
 * path lists and counts come from static functions that need no open sheet. In the group sheet the
 * chosen outcome is the central state: setOutcome stores it and refresh() derives the texts,
 * visibility and button style from it. One shared style draws the destructive buttons.
 */
#include "VandrelUI/Library/Window/LibrarySheets.hpp"

#include "VandrelUI/Foundation/ItemAccessibility.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"
#include "VandrelUI/Foundation/QtText.hpp"
#include "VandrelUI/Foundation/VandrelDesign.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace vandrel {

namespace {

namespace SheetText = LibrarySheetText;

// The path labels of the removal sheets take their fixed width from the sheet width less this
// padding on both sides, so a change here reaches them as well.
constexpr int sheetPadding = 24;
constexpr int sheetSpacing = 16;
// The sheets' title is a size up from the body, semibold.
constexpr double titleScale = 1.3;
// The scales multiply the point size a label already has: 13 points at 0.85 become 11.05, so the
// sheets follow the application's font size.
constexpr double calloutScale = 0.95;
constexpr double captionScale = 0.85;

// The fixed width lets only the height follow the content, for instance when rows are shown or
// hidden. The layout belongs to the sheet, and callers add to the returned column in the order in
// which the rows appear.
QVBoxLayout* sheetColumn(QDialog& sheet, const char* name, int width) {
    sheet.setObjectName(QString::fromLatin1(name));
    // Blocks the parent window and leaves the application's other windows usable.
    sheet.setWindowModality(Qt::WindowModal);
    sheet.setFixedWidth(width);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    column->setSpacing(sheetSpacing);
    return column;
}

QLabel* scaledLabel(const QString& text, QWidget* parent, double scale, QFont::Weight weight,
                    bool selectable = false) {
    QLabel* label = plainTextLabel(text, parent, selectable);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

// Wraps because the heading can hold a repository or group name of any length, while the sheet's
// width is fixed.
QLabel* titleLabel(const std::string& text, QWidget* parent) {
    QLabel* label = scaledLabel(qtText(text), parent, titleScale, QFont::DemiBold);
    label->setObjectName(QStringLiteral("vandrel.library.sheet.title"));
    label->setWordWrap(true);
    return label;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent, double scale) {
    QLabel* label = scaledLabel(text, parent, scale, QFont::Normal);
    // A palette role rather than a colour, so the label follows the palette when it changes.
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

// The system's fixed font comes with a size of its own; taking the size from `like` keeps paths in
// proportion to the text around them.
QFont monospaced(const QFont& like, double scale) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(like.pointSizeF() * scale);
    return font;
}

// A label with the warning sign in the theme's warning colour.
QLabel* warningLabel(const QString& text, QWidget* parent) {
    QLabel* label = scaledLabel(QStringLiteral("\u26A0 ") + text, parent, calloutScale, QFont::Normal);
    label->setObjectName(QStringLiteral("vandrel.library.sheet.warning"));
    label->setWordWrap(true);
    // Without a theme the label keeps the ordinary text colour, and the sign alone marks it as a
    // warning.
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme->color(VandrelDesign::ColorRole::warning));
        label->setPalette(palette);
    }
    return label;
}

QPushButton* button(std::string_view title, const char* name, QWidget* parent) {
    auto* pushButton = new QPushButton(literalTitle(title), parent);
    pushButton->setObjectName(QString::fromLatin1(name));
    // Return presses a button only where the sheet makes it the default one.
    pushButton->setAutoDefault(false);
    return pushButton;
}

// The column takes ownership of the row. The row has no margins of its own since the sheet's
// padding already surrounds it.
QHBoxLayout* buttonRow(QVBoxLayout* column) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    return row;
}

// Can be called again and again: a button that already has the shared style is left alone.
// setStyle does not take ownership, so one style object can serve many buttons.
void makeDestructive(QPushButton* pushButton) {
    if (pushButton->style() == VandrelDestructiveButtonStyle::shared()) {
        return;
    }
    pushButton->setStyle(VandrelDestructiveButtonStyle::shared());
    pushButton->setFont([&] {
        QFont font = pushButton->font();
        font.setWeight(QFont::Medium);
        return font;
    }());
}

// Gives a button made destructive its own style and weight again.
void makeOrdinary(QPushButton* pushButton) {
    // Without this test, a button that was never made destructive would lose a style and font of
    // its own. refresh() calls this function for each outcome other than trash, so that case is
    // common.
    if (pushButton->style() != VandrelDestructiveButtonStyle::shared()) {
        return;
    }
    // A null style hands the button back to the application's style.
    pushButton->setStyle(nullptr);
    // An empty font sets nothing of its own: the button takes its parent's font again.
    pushButton->setFont(QFont());
}

QString pathText(const FileURL& url) {
    return visibleName(url.fileSystemPath());
}

// Asks the disk at the moment of the call. The error_code form does not throw on a file system
// error; it answers false, so a place that cannot be examined counts as absent, and so does a
// symbolic link whose target is gone.
bool pathExists(const FileURL& url) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(url.path()), error);
}

// A repository whose summary is absent counts as having no operation.
bool hasOperation(const RepositoryLibrarySnapshot::Repository& repository) {
    return repository.summary && repository.summary->operation;
}

// A path shown whole when it fits, else with its middle cut out; selectable, and whole in its tool tip.
class MiddleElidedPathLabel final : public QLabel {
public:
    MiddleElidedPathLabel(QString path, QWidget* parent) : QLabel(parent), path_(std::move(path)) {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setToolTip(plainToolTip(path_));
        setMinimumWidth(1);
        // Ignored keeps the width of a long path out of the layout's reckoning. It also means that
        // setting a new text in resizeEvent does not ask for another width, which would start the
        // next resize.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(path_);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Shortens path_, never the text on show, so the full path comes back when the label
        // becomes wide enough.
        setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, width()));
    }

private:
    QString path_;
};

QWidget* labelledPath(std::string_view label, const FileURL& url, const char* name, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(scaledLabel(qtText(label), box, 1.0, QFont::Medium));
    auto* value = new MiddleElidedPathLabel(pathText(url), box);
    value->setObjectName(QString::fromLatin1(name));
    // The stretch gives the path the width that the caption leaves, and the path label shortens
    // itself to it.
    row->addWidget(value, 1);
    return box;
}

} // namespace

// The alias, where there is one, stands in for the repository's own name. The headings and notices
// here go through this function, so they name a repository alike.
std::string libraryDisplayName(const RepositoryLibrarySnapshot::Repository& repository) {
    return repository.alias.value_or(repository.displayName);
}

// MARK: - Destructive button style

VandrelDestructiveButtonStyle::VandrelDestructiveButtonStyle() : QProxyStyle(nullptr) {}

// Made on first use and kept for later calls. The QPointer becomes null when the application
// deletes the style, so a later application in the same process gets a new one instead of a
// dangling pointer. The application object must exist before the first call, as it becomes the
// parent.
VandrelDestructiveButtonStyle* VandrelDestructiveButtonStyle::shared() {
    // Parented to the application, so it goes before the application's own style does.
    static QPointer<VandrelDestructiveButtonStyle> style;
    if (!style) {
        style = new VandrelDestructiveButtonStyle();
        style->setParent(qApp);
    }
    return style;
}

// The theme's error colour, or a fixed red for a button that has no theme.
QColor VandrelDestructiveButtonStyle::fillColor(const VandrelTheme* theme) {
    if (theme != nullptr) {
        return theme->color(VandrelDesign::ColorRole::error);
    }
    return QColor(0xff, 0x3b, 0x30);
}

void VandrelDestructiveButtonStyle::drawControl(ControlElement element, const QStyleOption* option,
                                                QPainter* painter, const QWidget* widget) const {
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
    // Only a whole push button is painted here; the other elements go to the base style. Replacing
    // this element replaces frame, label and focus mark together, so the code below must draw what
    // it wants of each, and it draws the text but no icon.
    if (element != CE_PushButton || buttonOption == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool pressed = (option->state & State_Sunken) != 0;
    const bool enabled = (option->state & State_Enabled) != 0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Disabled is tested first, so a button that is both disabled and pressed looks disabled. The
    // opacity holds for the fill, the outline and the text alike.
    painter->setOpacity(!enabled ? disabledOpacity : pressed ? pressedOpacity : restingOpacity);
    // Moved in by half a pixel so that the thin outline lies within the button's rectangle: a
    // rectangle of 100 by 24 gives a shape of 99 by 23.
    const QRectF shape = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    painter->fillPath(path, fillColor(widget != nullptr ? VandrelTheme::of(widget) : nullptr));
    QColor outline(Qt::white);
    outline.setAlphaF(0.16F);
    painter->setPen(QPen(outline, 0.5));
    painter->drawPath(path);
    painter->setPen(Qt::white);
    // makeDestructive sets the weight on the button's font, so the text is painted with that font
    // rather than the painter's.
    painter->setFont(widget != nullptr ? widget->font() : painter->font());
    painter->drawText(option->rect.adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter,
                      buttonOption->text);
    if ((option->state & State_HasFocus) != 0) {
        QColor ring = option->palette.color(QPalette::Highlight);
        ring.setAlphaF(0.6F);
        // Back to full opacity, so that the focus ring does not fade along with a pressed or
        // disabled button.
        painter->setOpacity(1.0);
        painter->setPen(QPen(ring, 2.0));
        painter->drawRoundedRect(shape.adjusted(-1, -1, 1, 1), cornerRadius + 1, cornerRadius + 1);
    }
    // Pairs with save() above: the caller gets its pen, font, opacity and render hints back
    // unchanged.
    painter->restore();
}

// Adds the same horizontal padding that drawControl takes off again, so the text fits between the
// edges. A text 50 wide and 16 high asks for 50 plus twice the padding by 24, or by minimumHeight
// when that is larger.
QSize VandrelDestructiveButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                                      const QSize& size, const QWidget* widget) const {
    if (type != CT_PushButton || option == nullptr) {
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    const QSize content = size;
    return {content.width() + 2 * horizontalPadding, std::max(minimumHeight, content.height() + 8)};
}

// MARK: - Name editor

LibraryNameEditor::LibraryNameEditor(std::string title, const std::string& initialValue, std::string label,
                                     bool allowsEmpty, std::function<void(std::optional<std::string>)> save,
                                     QWidget* parent)
    : QDialog(parent), allowsEmpty_(allowsEmpty), saveAction_(std::move(save)) {
    QVBoxLayout* column = sheetColumn(*this, "vandrel.library.nameEditor", sheetWidth);
    setWindowTitle(qtText(title));
    column->addWidget(titleLabel(title, this));
    field_ = new QLineEdit(qtText(initialValue), this);
    field_->setObjectName(QStringLiteral("vandrel.library.nameEditor.field"));
    field_->setPlaceholderText(qtText(label));
    field_->setAccessibleName(qtText(label));
    column->addWidget(field_);
    QHBoxLayout* row = buttonRow(column);
    row->addStretch(1);
    QPushButton* cancel = button(SheetText::cancel, "vandrel.library.nameEditor.cancel", this);
    row->addWidget(cancel);
    save_ = button(SheetText::save, "vandrel.library.nameEditor.save", this);
    // Return in the field presses this button, and does nothing while the button is disabled.
    save_->setDefault(true);
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        primaryActionButtonStyle(save_, theme);
    }
    row->addWidget(save_);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &LibraryNameEditor::saveAndClose);
    connect(field_, &QLineEdit::textChanged, this, &LibraryNameEditor::updateSaveEnabled);
    // The first text went in before the signal was connected, so the button's state is worked out
    // once by hand.
    updateSaveEnabled();
    field_->setFocus();
    // With the old name selected, typing replaces it at once.
    field_->selectAll();
}

// The two levels say different things. An absent outer value means that the text cannot be saved;
// a present outer value with an absent inner one means that the name is to be cleared. "  api "
// gives "api". Three spaces give an absent outer value when an empty name is not allowed, and a
// present value holding no name when it is.
std::optional<std::optional<std::string>> LibraryNameEditor::result(const QString& value, bool allowsEmpty) {
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) {
        if (!allowsEmpty) {
            return std::nullopt;
        }
        // The explicit inner type matters: nullopt here would empty the outer optional and so mean
        // "cannot be saved".
        return std::optional<std::string>();
    }
    return std::optional<std::string>(trimmed.toStdString());
}

void LibraryNameEditor::updateSaveEnabled() {
    save_->setEnabled(result(field_->text(), allowsEmpty_).has_value());
}

// Puts the text through result() again instead of relying on the button's state, and hands on the
// trimmed name. The action runs before accept(), so it must leave this sheet alive until it
// returns.
void LibraryNameEditor::saveAndClose() {
    const std::optional<std::optional<std::string>> name = result(field_->text(), allowsEmpty_);
    if (!name) {
        return;
    }
    if (saveAction_) {
        saveAction_(*name);
    }
    accept();
}

// MARK: - Repository removal

RepositoryRemovalSheet::RepositoryRemovalSheet(
    std::vector<RepositoryLibrarySnapshot::Repository> repositories, std::function<void()> removeFromVandrel,
    std::function<void()> moveToTrash, QWidget* parent)
    : QDialog(parent), repositories_(std::move(repositories)) {
    QVBoxLayout* column = sheetColumn(*this, "vandrel.library.repositoryRemoval", sheetWidth);
    // Reads the member, because the parameter of nearly the same name has been moved from by now.
    const std::string heading = title(repositories_);
    setWindowTitle(qtText(heading));
    column->addWidget(titleLabel(heading, this));

    QLabel* paths = plainTextLabel({}, this, true);
    paths->setObjectName(QStringLiteral("vandrel.library.repositoryRemoval.paths"));
    paths->setFont(monospaced(paths->font(), calloutScale));
    paths->setForegroundRole(QPalette::PlaceholderText);
    constexpr int pathsWidth = sheetWidth - 2 * sheetPadding;
    paths->setFixedWidth(pathsWidth);
    // Wrapped here rather than by the label, which breaks lines only between words: a path has none.
    paths->setText(pathList(repositories_, paths->font(), pathsWidth));
    // A screen reader reads each path whole, not as the lines it is drawn in.
    nameSheetSubject(*paths,
                     repositories_.size() == 1 ? QStringLiteral("Repository path")
                                               : QStringLiteral("Repository paths"),
                     {pathList(repositories_)}, nullptr);
    column->addWidget(paths);

    column->addWidget(scaledLabel(qtText(SheetText::neverCleans), this, calloutScale, QFont::Medium));
    column->addWidget(secondaryLabel(qtText(SheetText::removalExplanation), this, calloutScale));
    // Decided once from the snapshot handed in; the warning does not follow operations that begin
    // or end while the sheet is open.
    if (anyOperation(repositories_)) {
        column->addWidget(warningLabel(qtText(SheetText::removalOperationWarning), this));
    }

    QHBoxLayout* row = buttonRow(column);
    QPushButton* cancel = button(SheetText::cancel, "vandrel.library.repositoryRemoval.cancel", this);
    row->addWidget(cancel);
    row->addStretch(1);
    QPushButton* remove =
        button(SheetText::removeFromVandrel, "vandrel.library.repositoryRemoval.remove", this);
    // The choice that keeps every file is the sheet's default one.
    remove->setDefault(true);
    row->addWidget(remove);
    QPushButton* trash =
        button(SheetText::moveRepositoryToTrash, "vandrel.library.repositoryRemoval.trash", this);
    makeDestructive(trash);
    // A single missing repository disables the button for the whole selection: with three selected
    // and one missing, none can go to the Trash from here. The snapshot's availability decides
    // this, not a new look at the disk.
    trash->setEnabled(std::none_of(repositories_.begin(), repositories_.end(), [](const auto& repository) {
        return repository.availability == RepositoryAvailability::missing;
    }));
    row->addWidget(trash);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The lambda owns the callback, which may be empty; the sheet then just closes. The callback
    // runs before accept() and must not delete the sheet.
    connect(remove, &QPushButton::clicked, this, [this, action = std::move(removeFromVandrel)] {
        if (action) {
            action();
        }
        accept();
    });
    connect(trash, &QPushButton::clicked, this, [this, action = std::move(moveToTrash)] {
        if (action) {
            action();
        }
        accept();
    });
    // Cancel has the focus at first, so pressing the space bar straight away removes nothing.
    cancel->setFocus();
}

void RepositoryRemovalSheet::keyPressEvent(QKeyEvent* event) {
    // The default button is only drawn as such: neither removal runs from the keyboard's Return.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        // The Enter key of the number pad arrives with KeypadModifier, so both states lead here.
        // Accepting the event ends it, where QDialog would press the default button. Other keys,
        // such as Escape, go on to QDialog.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

std::string
RepositoryRemovalSheet::title(const std::vector<RepositoryLibrarySnapshot::Repository>& repositories) {
    // Exactly one repository is named in the heading; otherwise it gives the count, as in "Remove
    // 3 Repositories?".
    if (repositories.size() == 1) {
        return "Remove \u201c" + isolatedNameText(libraryDisplayName(repositories.front())) + "\u201d?";
    }
    return "Remove " + std::to_string(repositories.size()) + " Repositories?";
}

bool RepositoryRemovalSheet::anyOperation(
    const std::vector<RepositoryLibrarySnapshot::Repository>& repositories) {
    return std::any_of(repositories.begin(), repositories.end(), hasOperation);
}

// Gives the paths as lines of text, at most pathLineLimit of them. With a font and a positive,
// finite width, each path is broken into lines that fit that width; without them, each path is
// taken as it is. The limit counts drawn lines, not repositories, so one very long path can use up
// several.
QString
RepositoryRemovalSheet::pathList(const std::vector<RepositoryLibrarySnapshot::Repository>& repositories,
                                 const std::optional<QFont>& font, qreal width) {
    const bool wraps = font.has_value() && width > 0 && std::isfinite(width);
    QStringList lines;
    bool cut = false;
    // `cut` is set only when a further line is refused. A list that fills the limit exactly
    // therefore counts as complete and gets no ellipsis. Once the limit is reached, later calls
    // add nothing.
    const auto take = [&](const QString& line) {
        if (lines.size() == pathLineLimit) {
            cut = true;
            return false;
        }
        lines.append(line);
        return true;
    };
    for (const auto& repository : repositories) {
        // A line feed inside a path would take a line of its own.
        for (const QString& text : pathText(repository.url).split(QLatin1Char('\n'))) {
            // An empty piece, as between two line feeds in a row, is kept as an empty line without
            // being laid out.
            if (!wraps || text.isEmpty()) {
                take(text);
                continue;
            }
            QTextLayout layout(text, *font);
            QTextOption option;
            // Breaks at a word boundary where one fits and anywhere else if need be, so a long
            // folder name cannot run past the width.
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            // Testing `cut` ends the layout as soon as a line is refused, so the rest of a long
            // path is not measured for nothing.
            for (QTextLine line = layout.createLine(); line.isValid() && !cut; line = layout.createLine()) {
                // The line has no extent until its width is set; textStart and textLength below
                // depend on this call.
                line.setLineWidth(width);
                take(text.mid(line.textStart(), line.textLength()));
            }
            layout.endLayout();
        }
    }
    if (cut) {
        // The last line shown ends in an ellipsis, and still fits.
        QString& last = lines.last();
        const QString ellipsis(QChar(0x2026));
        if (wraps) {
            const QFontMetricsF metrics(*font);
            // Drops one character at a time until the text and the ellipsis fit together. In a
            // font with equal cells, a full line loses about as much as the ellipsis takes up. The
            // test for an empty text ends the loop when even the ellipsis alone is too wide.
            while (!last.isEmpty() && metrics.horizontalAdvance(last + ellipsis) > width) {
                last.chop(1);
            }
        }
        last.append(ellipsis);
    }
    return lines.join(QLatin1Char('\n'));
}

// MARK: - Group removal

std::string_view GroupRemovalSheet::rawValue(Outcome outcome) {
    // These strings are also the ends of the radio buttons' object names, which setOutcome looks
    // up, and what outcomeFromRawValue reads back. A new outcome needs a case here and a place in
    // the lists that name the three outcomes.
    switch (outcome) {
    case Outcome::keep:
        return "keep";
    case Outcome::remove:
        return "remove";
    case Outcome::trash:
        return "trash";
    }
    return "keep";
}

// The reverse of rawValue, made by trying each outcome, so the spelling stands in one place. The
// match is exact: "trash" gives Outcome::trash, while "Trash" gives nothing.
std::optional<GroupRemovalSheet::Outcome> GroupRemovalSheet::outcomeFromRawValue(std::string_view value) {
    for (const Outcome outcome : {Outcome::keep, Outcome::remove, Outcome::trash}) {
        if (rawValue(outcome) == value) {
            return outcome;
        }
    }
    return std::nullopt;
}

// The four strings are, in order, the radio button's title, the small line under it, the sentence
// below the picker and the title of the confirm button. They are filled by position, so their
// order must stay that of OutcomeTexts.
GroupRemovalSheet::OutcomeTexts GroupRemovalSheet::texts(Outcome outcome) {
    switch (outcome) {
    case Outcome::keep:
        return {"Delete Group, Keep Repositories",
                "Move the library entries to Ungrouped; keep every file in place.",
                "The group is removed and its repositories move to Ungrouped. Files stay where they are.",
                "Delete Group"};
    case Outcome::remove:
        return {"Remove Repositories from Vandrel",
                "Forget the group and its library entries; keep every file in place.",
                "Vandrel forgets these repositories. Their files stay where they are.",
                "Remove Repositories from Vandrel"};
    case Outcome::trash:
        return {"Move Repository Directories to Trash",
                "Move each existing directory to the system Trash as a separate operation.",
                "Each existing repository directory is moved to the system Trash as a separate operation.",
                "Move Directories to Trash"};
    }
    return texts(Outcome::keep);
}

GroupRemovalSheet::GroupRemovalSheet(RepositoryGroupSnapshot group,
                                     std::vector<RepositoryLibrarySnapshot::Repository> repositories,
                                     Actions actions, QWidget* parent)
    : QDialog(parent), group_(std::move(group)), repositories_(std::move(repositories)),
      actions_(std::move(actions)) {
    QVBoxLayout* column = sheetColumn(*this, "vandrel.library.groupRemoval", sheetWidth);
    const std::string heading = "Remove \u201c" + isolatedNameText(group_.name) + "\u201d?";
    setWindowTitle(qtText(heading));
    column->addWidget(titleLabel(heading, this));

    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("vandrel.library.groupRemoval.outcome"));
    picker->setAccessibleName(qtText(SheetText::outcomeLabel));
    auto* pickerColumn = new QVBoxLayout(picker);
    pickerColumn->setContentsMargins(0, 0, 0, 0);
    pickerColumn->setSpacing(4);
    // A button group is exclusive by default, so checking one choice unchecks the one before.
    auto* choices = new QButtonGroup(this);
    for (const Outcome outcome : {Outcome::keep, Outcome::remove, Outcome::trash}) {
        const OutcomeTexts outcomeTexts = texts(outcome);
        auto* choice = new QRadioButton(literalTitle(outcomeTexts.title), picker);
        choice->setObjectName(QStringLiteral("vandrel.library.groupRemoval.") + qtText(rawValue(outcome)));
        // Checked before the signal is connected: the widgets that refresh() works on do not exist
        // yet at this point.
        choice->setChecked(outcome == outcome_);
        choices->addButton(choice);
        pickerColumn->addWidget(choice);
        QLabel* detail = secondaryLabel(qtText(outcomeTexts.detail), picker, captionScale);
        // Sets the small line in by the indicator's width and its gap, so it starts under the
        // title's text. An indicator of 16 with a gap of 6 gives a margin of 22, whatever the
        // style's own figures are.
        const int indent = choice->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, choice) +
                           choice->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, choice);
        detail->setContentsMargins(indent, 0, 0, 2);
        pickerColumn->addWidget(detail);
        connect(choice, &QRadioButton::toggled, this, [this, outcome](bool checked) {
            // Changing the choice sends this signal twice, once from the button that is unchecked
            // and once from the one that is checked; only the second one sets the outcome.
            if (checked) {
                setOutcome(outcome);
            }
        });
    }
    column->addWidget(picker);

    description_ = secondaryLabel(QString(), this, calloutScale);
    description_->setObjectName(QStringLiteral("vandrel.library.groupRemoval.description"));
    column->addWidget(description_);

    pathsDisclosure_ = new QToolButton(this);
    pathsDisclosure_->setObjectName(QStringLiteral("vandrel.library.groupRemoval.pathsDisclosure"));
    pathsDisclosure_->setCheckable(true);
    pathsDisclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    pathsDisclosure_->setArrowType(Qt::RightArrow);
    pathsDisclosure_->setAutoRaise(true);
    column->addWidget(pathsDisclosure_);
    QStringList pathLines;
    for (const auto& repository : repositories_) {
        pathLines.append(pathText(repository.url));
    }
    paths_ = plainTextLabel(pathLines.join(QLatin1Char('\n')), this, true);
    paths_->setObjectName(QStringLiteral("vandrel.library.groupRemoval.paths"));
    paths_->setFont(monospaced(paths_->font(), captionScale));
    paths_->setWordWrap(true);
    paths_->setFixedWidth(sheetWidth - 2 * sheetPadding);
    column->addWidget(paths_);
    connect(pathsDisclosure_, &QToolButton::toggled, this, [this](bool expanded) {
        pathsDisclosure_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
        // The arrow's checked state is what refresh() reads to show or hide the paths, so opening
        // the list goes through the same place as a change of outcome.
        refresh();
    });

    const std::optional<std::string> notice = operationNotice(repositories_);
    notice_ = warningLabel(qtText(notice.value_or(std::string())), this);
    notice_->setObjectName(QStringLiteral("vandrel.library.groupRemoval.notice"));
    column->addWidget(notice_);

    QHBoxLayout* row = buttonRow(column);
    QPushButton* cancel = button(SheetText::cancel, "vandrel.library.groupRemoval.cancel", this);
    row->addWidget(cancel);
    row->addStretch(1);
    // The title is only a start; refresh() replaces it with that of the current outcome.
    confirm_ = button(texts(Outcome::keep).confirm, "vandrel.library.groupRemoval.confirm", this);
    confirm_->setDefault(true);
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        primaryActionButtonStyle(confirm_, theme);
    }
    row->addWidget(confirm_);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &GroupRemovalSheet::confirm);
    // Must come last: refresh() uses the description, the disclosure, the paths, the notice and
    // the confirm button without testing them for null.
    refresh();
}

// Serves both a click and a call from code. From code, setChecked makes the radio button send
// toggled, which calls this function again with the same outcome; since outcome_ was stored first,
// that second call returns at the test above it. After a click the button is already checked, and
// setChecked changes nothing.
void GroupRemovalSheet::setOutcome(Outcome outcome) {
    if (outcome == outcome_) {
        return;
    }
    outcome_ = outcome;
    if (auto* choice = findChild<QRadioButton*>(QStringLiteral("vandrel.library.groupRemoval.") +
                                                qtText(rawValue(outcome)))) {
        choice->setChecked(true);
    }
    refresh();
}

void GroupRemovalSheet::refresh() {
    const OutcomeTexts outcomeTexts = texts(outcome_);
    description_->setText(qtText(outcomeTexts.description));
    const bool trash = outcome_ == Outcome::trash;
    // Counting looks up every path on the disk, so it is done for the Trash outcome alone. It is
    // repeated at each refresh, so opening or closing the list also brings the figures up to date.
    if (trash) {
        pathsDisclosure_->setText(qtText(trashSummaryTitle(trashSummary(repositories_))));
    }
    pathsDisclosure_->setVisible(trash);
    // Both conditions are needed. The disclosure keeps its checked state while another outcome is
    // chosen, so an opened list is open again on the way back to Trash.
    paths_->setVisible(trash && pathsDisclosure_->isChecked());
    notice_->setVisible(trash && !notice_->text().isEmpty());
    confirm_->setText(literalTitle(outcomeTexts.confirm));
    // The same button serves the three outcomes, so its style has to be taken back as well as set.
    if (trash) {
        makeDestructive(confirm_);
    } else {
        makeOrdinary(confirm_);
    }
}

void GroupRemovalSheet::confirm() {
    const Outcome chosen = outcome_;
    // Keep and remove are matched by name and the remaining outcome is trash, so a new outcome
    // would run moveToTrash unless it gets a branch here.
    const std::function<void()>& action = chosen == Outcome::keep     ? actions_.keepRepositories
                                          : chosen == Outcome::remove ? actions_.removeBookmarks
                                                                      : actions_.moveToTrash;
    if (action) {
        action();
    }
    accept();
}

GroupRemovalSheet::TrashSummary
GroupRemovalSheet::trashSummary(const std::vector<RepositoryLibrarySnapshot::Repository>& repositories) {
    TrashSummary summary;
    for (const auto& repository : repositories) {
        if (pathExists(repository.url)) {
            ++summary.existing;
        }
    }
    summary.missing = static_cast<int>(repositories.size()) - summary.existing;
    return summary;
}

std::string GroupRemovalSheet::trashSummaryTitle(const TrashSummary& summary) {
    return std::to_string(summary.existing) + " existing \u00b7 " + std::to_string(summary.missing) +
           " missing";
}

// Names just the repositories with an operation in progress, in the order given, and returns
// nothing when there are none. `count` decides both the comma and the plural: with operations in
// api and web but not in docs, the text begins "2 active Git operations in api, web".
std::optional<std::string>
GroupRemovalSheet::operationNotice(const std::vector<RepositoryLibrarySnapshot::Repository>& repositories) {
    std::string names;
    std::size_t count = 0;
    for (const auto& repository : repositories) {
        if (!hasOperation(repository)) {
            continue;
        }
        names += (count == 0 ? "" : ", ") + isolatedNameText(libraryDisplayName(repository));
        ++count;
    }
    if (count == 0) {
        return std::nullopt;
    }
    return std::to_string(count) + (count == 1 ? " active Git operation" : " active Git operations") +
           " in " + names + " will move unchanged; Vandrel never continues or aborts them.";
}

// MARK: - Restore

RestoreRepositorySheet::RestoreRepositorySheet(RemovedRepositoryReceipt receipt, Actions actions,
                                               QWidget* parent)
    : QDialog(parent), receipt_(std::move(receipt)), actions_(std::move(actions)) {
    QVBoxLayout* column = sheetColumn(*this, "vandrel.library.restore", sheetWidth);
    const std::string heading = title(receipt_);
    setWindowTitle(qtText(heading));
    column->addWidget(titleLabel(heading, this));
    column->addWidget(labelledPath(SheetText::originalLocation, receipt_.repositoryURL,
                                   "vandrel.library.restore.originalLocation", this));
    // With a place in the Trash on the receipt, both locations are shown; without one, a line says
    // that the files remain, and the original location above is the one that counts.
    if (receipt_.resultingTrashURL) {
        column->addWidget(labelledPath(SheetText::trashItem, *receipt_.resultingTrashURL,
                                       "vandrel.library.restore.trashItem", this));
    } else {
        QLabel* remains =
            secondaryLabel(QStringLiteral("\u25A4 ") + qtText(SheetText::filesRemain), this, 1.0);
        remains->setObjectName(QStringLiteral("vandrel.library.restore.filesRemain"));
        column->addWidget(remains);
    }
    column->addWidget(secondaryLabel(qtText(SheetText::restoreNote), this, calloutScale));

    QHBoxLayout* row = buttonRow(column);
    QPushButton* cancel = button(SheetText::cancel, "vandrel.library.restore.cancel", this);
    row->addWidget(cancel);
    QPushButton* forget = button(SheetText::forgetRecord, "vandrel.library.restore.forget", this);
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        // Works on a copy of the button's palette, so only the text colour differs and the rest is
        // kept.
        QPalette palette = forget->palette();
        palette.setColor(QPalette::ButtonText, theme->color(VandrelDesign::ColorRole::error));
        forget->setPalette(palette);
    }
    row->addWidget(forget);
    // Keeps Cancel and Forget at the left, apart from the two buttons at the right that bring the
    // repository back.
    row->addStretch(1);
    QPushButton* choose =
        button(SheetText::chooseDestination, "vandrel.library.restore.chooseDestination", this);
    row->addWidget(choose);
    QPushButton* restore = button(SheetText::restore, "vandrel.library.restore.restore", this);
    if (VandrelTheme* theme = VandrelTheme::of(parent)) {
        primaryActionButtonStyle(restore, theme);
    }
    // Not the default button: Return restores nothing here.
    restore->setDefault(false);
    // Worked out once, when the sheet is built; files that appear or vanish while it is open do
    // not change the button.
    restore->setEnabled(canRestore(receipt_));
    row->addWidget(restore);

    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The action is read from actions_ at the time of the click, and runAndClose deals with an
    // empty one.
    connect(forget, &QPushButton::clicked, this, [this] { runAndClose(actions_.forget); });
    connect(choose, &QPushButton::clicked, this, [this] { runAndClose(actions_.chooseDestination); });
    connect(restore, &QPushButton::clicked, this, [this] { runAndClose(actions_.restore); });
    // As the sheet opens, the space bar presses Cancel and not one of the actions.
    cancel->setFocus();
}

std::string RestoreRepositorySheet::title(const RemovedRepositoryReceipt& receipt) {
    return "Restore \u201c" + isolatedNameText(receipt.alias.value_or(receipt.displayName)) + "\u201d?";
}

// A Trash location on the receipt is enough, and it is not looked up on the disk. Without one, the
// original folder must still exist. So a receipt with neither a Trash location nor a folder leaves
// Restore disabled, while Choose Destination and Forget stay available.
bool RestoreRepositorySheet::canRestore(const RemovedRepositoryReceipt& receipt) {
    return receipt.resultingTrashURL.has_value() || pathExists(receipt.repositoryURL);
}

// Closes the sheet as accepted even when the action is empty. accept() still uses the sheet after
// the action has returned, so the action must not delete it.
void RestoreRepositorySheet::runAndClose(const std::function<void()>& action) {
    if (action) {
        action();
    }
    accept();
}

} // namespace vandrel

#include "moc_LibrarySheets.cpp"
