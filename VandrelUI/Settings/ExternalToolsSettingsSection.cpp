/*
 * Builds a settings group in which a list of external tool templates is edited, one row of widgets
 * per template. Rows hold no authority over the data: a user's edit goes to the section with the
 * template's id, the section changes a copy of its list, and that copy goes to the change callback
 * or, without one, straight to setTemplates. The way back is setTemplates, which refreshes the
 * existing rows when ids and order are unchanged and otherwise builds all rows anew. Rows
 * therefore have to tell their own refreshes from typing, and must survive being replaced while
 * one of their own signals is still running.
 */
#include "VandrelUI/Settings/ExternalToolsSettingsSection.hpp"

#include "VandrelShell/ExternalTools.hpp"
#include "VandrelUI/Foundation/PlainTextDisplay.hpp"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vandrel {
namespace {

using VandrelDesign::ColorRole;

// Pixel bounds that keep the arguments editor a few lines high in every row; longer text scrolls
// inside it.
constexpr int argumentsMinimumHeight = 56;
constexpr int argumentsMaximumHeight = 80;

} // namespace

// Named, not anonymous: ExternalToolRow has linkage, and so must the types of its members.
namespace external_tools_settings {

// One line of a path, shortened in the middle when it does not fit; the whole path is its tool tip.
class ElidedPathLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // The path lives in path_ and not in the QLabel text, so the accessible name has to be set by
    // hand for screen readers to have something to read. updateGeometry is needed because sizeHint
    // depends on the path.
    void setPath(const QString& path) {
        if (path != path_) {
            path_ = path;
            setToolTip(plainToolTip(path));
            setAccessibleName(path);
            updateGeometry();
            update();
        }
    }
    const QString& path() const { return path_; }
    // A small fixed minimum lets the layout squeeze the label far below the width of its path.
    // Without it a long path would set the minimum width of the whole row.
    QSize minimumSizeHint() const override { return {40, fontMetrics().height()}; }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(path_), fontMetrics().height()};
    }

protected:
    // Elides against the current width on each paint, so a resize needs no extra handling and
    // path_ always stays whole.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(path_, Qt::ElideMiddle, width()));
    }

private:
    QString path_;
};

} // namespace external_tools_settings

namespace {

using external_tools_settings::ElidedPathLabel;

// Prefers the file system path; when the template yields none, the stored URL text is shown as it
// is, so the user still sees what is set.
QString displayedPath(const ExternalToolTemplate& tool) {
    if (const auto path = tool.executablePath()) {
        return QString::fromStdString(*path);
    }
    return QString::fromStdString(tool.executableURL);
}

} // namespace

// The editor of one template, found again by its id on every change of the list.
class ExternalToolRow final : public QWidget {
public:
    // Being a child of the section, the row cannot outlive the section_ pointer it keeps. Signals
    // are connected before the first present call, which is harmless: setText on a line edit does
    // not emit textEdited, and updating_ mutes the arguments editor.
    ExternalToolRow(const ExternalToolTemplate& tool, ExternalToolsSettingsSection* section,
                    DesignColoring& coloring)
        : QWidget(section), id_(tool.id), section_(section) {
        setObjectName(QStringLiteral("vandrel.settings.tools.row"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, VandrelDesign::Spacing::xSmall, 0, VandrelDesign::Spacing::xSmall);
        layout->setSpacing(VandrelDesign::Spacing::small);

        auto* nameRow = new QHBoxLayout();
        name_ = new QLineEdit(this);
        name_->setObjectName(QStringLiteral("vandrel.settings.tools.name"));
        name_->setPlaceholderText(qtText(ExternalToolsSettingsSection::namePlaceholder));
        auto* remove = new QToolButton(this);
        remove->setObjectName(QStringLiteral("vandrel.settings.tools.remove"));
        remove->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
        remove->setToolTip(qtText(ExternalToolsSettingsSection::removeTitle));
        remove->setAccessibleName(qtText(ExternalToolsSettingsSection::removeTitle));
        remove->setAutoRaise(true);
        nameRow->addWidget(name_, 1);
        nameRow->addWidget(remove);
        layout->addLayout(nameRow);

        auto* executableRow = new QHBoxLayout();
        auto* executableLabel = new QLabel(qtText(ExternalToolsSettingsSection::executableLabel), this);
        executable_ = new ElidedPathLabel(this);
        executable_->setObjectName(QStringLiteral("vandrel.settings.tools.executable"));
        executable_->setFont(SetupFonts::monospaced(SetupFonts::caption(font())));
        auto* choose = new QPushButton(qtText(ExternalToolsSettingsSection::chooseTitle), this);
        choose->setObjectName(QStringLiteral("vandrel.settings.tools.choose"));
        // Push buttons in a dialog are auto-default, so Enter in the name field could otherwise
        // press this one and open the file panel.
        choose->setAutoDefault(false);
        executableRow->addWidget(executableLabel);
        executableRow->addWidget(executable_, 1);
        executableRow->addWidget(choose);
        layout->addLayout(executableRow);

        QLabel* argumentsCaption = makeWrappingLabel(qtText(ExternalToolsSettingsSection::argumentsCaption),
                                                     "vandrel.settings.tools.argumentsCaption", this);
        argumentsCaption->setFont(SetupFonts::caption(font()));
        coloring.foreground(argumentsCaption, ColorRole::textSecondary);
        layout->addWidget(argumentsCaption);

        arguments_ = new QPlainTextEdit(this);
        arguments_->setObjectName(QStringLiteral("vandrel.settings.tools.arguments"));
        arguments_->setFont(SetupFonts::monospaced(font()));
        arguments_->setMinimumHeight(argumentsMinimumHeight);
        arguments_->setMaximumHeight(argumentsMaximumHeight);
        // Tab moves on to the next widget instead of inserting a tab character, which also
        // triggers the focus-out handling in eventFilter.
        arguments_->setTabChangesFocus(true);
        arguments_->installEventFilter(this);
        layout->addWidget(arguments_);

        QLabel* placeholders = makeWrappingLabel(qtText(ExternalToolsSettingsSection::placeholdersCaption),
                                                 "vandrel.settings.tools.placeholders", this);
        placeholders->setFont(SetupFonts::caption2(font()));
        coloring.foreground(placeholders, ColorRole::textSecondary);
        layout->addWidget(placeholders);

        validation_ = new QWidget(this);
        validation_->setObjectName(QStringLiteral("vandrel.settings.tools.validation"));
        auto* validationLayout = new QHBoxLayout(validation_);
        validationLayout->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(validation_);
        const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize);
        icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(extent, extent));
        validationText_ = makeWrappingLabel({}, "vandrel.settings.tools.validation.text", validation_);
        validationText_->setFont(SetupFonts::caption(font()));
        coloring.foreground(validationText_, ColorRole::warning);
        validationLayout->addWidget(icon);
        validationLayout->addWidget(validationText_, 1);
        layout->addWidget(validation_);

        // textEdited reports only changes made by the user, unlike textChanged, so name_ needs no
        // guard against present.
        connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
            section_->editTemplate(id_,
                                   [&](ExternalToolTemplate& edited) { edited.name = text.toStdString(); });
        });
        connect(remove, &QToolButton::clicked, this, [this] { section_->removeTemplate(id_); });
        connect(choose, &QPushButton::clicked, this, [this] { section_->chooseExecutable(id_); });
        connect(arguments_, &QPlainTextEdit::textChanged, this, [this] {
            // QPlainTextEdit emits textChanged for setPlainText too. Without this check, showing
            // stored arguments would be sent back as an edit and start another round of change and
            // present.
            if (updating_) {
                return;
            }
            const std::string text = arguments_->toPlainText().toStdString();
            section_->editTemplate(
                id_, [&](ExternalToolTemplate& edited) { edited.arguments = externalToolArguments(text); });
        });
        present(tool);
    }

    const UUID& id() const { return id_; }

    // Shows the template; a field the user is typing in keeps what was typed.
    void present(const ExternalToolTemplate& tool) {
        // Stored before anything is shown, because showArguments reads tool_, both here and later
        // when the editor loses the focus.
        tool_ = tool;
        const QString name = QString::fromStdString(tool.name);
        // setText moves the cursor to the end, so it is skipped when nothing differs. Typing "i"
        // after "D" stores "Di"; when the list comes back with "Di", the field already matches and
        // the cursor stays put.
        if (name_->text() != name) {
            name_->setText(name);
        }
        executable_->setPath(displayedPath(tool));
        if (!arguments_->hasFocus()) {
            showArguments();
        }
        const auto message = tool.validationMessage();
        // The icon and text hide together when there is no message, so a valid template leaves no
        // gap in the row.
        validation_->setVisible(message.has_value());
        validationText_->setText(QString::fromStdString(message.value_or("")));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Typed lines stay as typed while the editor has the focus (an empty last line is where the
        // next argument goes); leaving it shows the arguments as stored.
        if (watched == arguments_ && event->type() == QEvent::FocusOut) {
            showArguments();
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    void showArguments() {
        const QString text = QString::fromStdString(externalToolArgumentsText(tool_.arguments));
        // Replacing the text resets the cursor and the undo history, so equal text is left alone.
        if (arguments_->toPlainText() != text) {
            updating_ = true;
            arguments_->setPlainText(text);
            updating_ = false;
        }
    }

    UUID id_;
    // Not owned; it is the parent widget of this row.
    ExternalToolsSettingsSection* section_;
    // The template as last presented, which may differ in form from the text being typed.
    ExternalToolTemplate tool_;
    QLineEdit* name_ = nullptr;
    ElidedPathLabel* executable_ = nullptr;
    QPlainTextEdit* arguments_ = nullptr;
    QWidget* validation_ = nullptr;
    QLabel* validationText_ = nullptr;
    // True only while showArguments replaces the text.
    bool updating_ = false;
};

ExternalToolsSettingsSection::ExecutableChooser ExternalToolsSettingsSection::standardChooser() {
    return [](QWidget* parent) -> std::optional<std::string> {
        QFileDialog panel(parent, qtText(choosePanelTitle));
        panel.setFileMode(QFileDialog::ExistingFile);
        panel.setAcceptMode(QFileDialog::AcceptOpen);
        panel.setLabelText(QFileDialog::Accept, qtText(choosePanelConfirm));
        panel.setWindowModality(Qt::ApplicationModal);
        // Cancelling and an empty selection both give nullopt, which chooseExecutable takes as
        // "leave the template as it is".
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return panel.selectedFiles().front().toStdString();
    };
}

ExternalToolsSettingsSection::ExternalToolsSettingsSection(
    std::function<void(std::vector<ExternalToolTemplate>)> onChange, QWidget* parent,
    ExecutableChooser chooser)
    : QGroupBox(qtText(headerTitle), parent), onChange_(std::move(onChange)),
      chooser_(chooser ? std::move(chooser) : standardChooser()) {
    setObjectName(QStringLiteral("vandrel.settings.tools"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(VandrelDesign::Spacing::small);
    rowsLayout_ = new QVBoxLayout();
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(VandrelDesign::Spacing::medium);
    layout->addLayout(rowsLayout_);
    auto* add = new QPushButton(qtText(addTitle), this);
    add->setObjectName(QStringLiteral("vandrel.settings.tools.add"));
    add->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, [this] {
        std::vector<ExternalToolTemplate> next = templates_;
        // The fresh id matches no existing row, so setTemplates sees a different list and builds a
        // row for it.
        next.push_back(ExternalToolTemplate::makeCLITool(UUID::random()));
        change(std::move(next));
    });
    layout->addWidget(add, 0, Qt::AlignLeft);
    coloring_.apply(palette(), true);
}

// Colours derived from the palette have to be applied again when it changes, for example on a
// switch between light and dark.
void ExternalToolsSettingsSection::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        coloring_.apply(palette());
    }
}

void ExternalToolsSettingsSection::setTemplates(std::vector<ExternalToolTemplate> templates) {
    templates_ = std::move(templates);
    // Sizes are compared first because std::equal with three iterators reads as many templates as
    // there are rows. Ids A, B against A, B refreshes in place, keeping focus and cursor; B, A or
    // A alone rebuilds.
    const bool sameRows = rows_.size() == templates_.size() &&
                          std::equal(rows_.begin(), rows_.end(), templates_.begin(),
                                     [](const ExternalToolRow* row, const ExternalToolTemplate& tool) {
                                         return row->id() == tool.id;
                                     });
    if (!sameRows) {
        rebuildRows();
        return;
    }
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        rows_[index]->present(templates_[index]);
    }
}

void ExternalToolsSettingsSection::rebuildRows() {
    for (ExternalToolRow* row : rows_) {
        row->hide();
        // A row is often replaced from within its own button's clicked signal, as when it is
        // removed. Deleting it at once would destroy the sender and the id_ still referred to up
        // the call stack, so deletion waits for the event loop and hide takes the row out of sight
        // until then.
        row->deleteLater();
    }
    rows_.clear();
    for (const ExternalToolTemplate& tool : templates_) {
        auto* row = new ExternalToolRow(tool, this, coloring_);
        rowsLayout_->addWidget(row);
        // A child created after its parent became visible starts hidden.
        row->show();
        rows_.push_back(row);
    }
}

void ExternalToolsSettingsSection::change(std::vector<ExternalToolTemplate> templates) {
    // With a callback, templates_ is left untouched here. The owner has to hand the accepted list
    // back through setTemplates before the next edit, since each edit starts from a copy of
    // templates_.
    if (onChange_) {
        onChange_(std::move(templates));
    } else {
        setTemplates(std::move(templates));
    }
}

void ExternalToolsSettingsSection::editTemplate(const UUID& id,
                                                const std::function<void(ExternalToolTemplate&)>& edit) {
    std::vector<ExternalToolTemplate> next = templates_;
    const auto found = std::find_if(next.begin(), next.end(),
                                    [&](const ExternalToolTemplate& tool) { return tool.id == id; });
    // An id no longer in the list ends the edit without calling the callback.
    if (found == next.end()) {
        return;
    }
    edit(*found);
    change(std::move(next));
}

void ExternalToolsSettingsSection::removeTemplate(const UUID& id) {
    std::vector<ExternalToolTemplate> next = templates_;
    std::erase_if(next, [&](const ExternalToolTemplate& tool) { return tool.id == id; });
    change(std::move(next));
}

void ExternalToolsSettingsSection::chooseExecutable(const UUID& id) {
    const std::optional<std::string> chosen = chooser_(this);
    if (!chosen) {
        return;
    }
    // The chosen path is stored as URL text; a path that gives no URL leaves the template
    // unchanged.
    const auto url = FileURL::fromPath(*chosen);
    if (!url) {
        return;
    }
    // The row may have been removed while the panel was up; then nothing is recreated.
    editTemplate(id, [&](ExternalToolTemplate& edited) { edited.executableURL = url->text(); });
}

} // namespace vandrel

#include "moc_ExternalToolsSettingsSection.cpp"
