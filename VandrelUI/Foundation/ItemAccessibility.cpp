#include "VandrelUI/Foundation/ItemAccessibility.hpp"

#include "VandrelUI/Foundation/PaneKeys.hpp"
#include "VandrelUI/Foundation/SettledStatusAnnouncer.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QStackedWidget>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <map>
#include <memory>
#include <utility>

namespace vandrel {

namespace {

constexpr auto registryName = "vandrel.accessibility.registry";

void deleteInterface(QAccessibleInterface* interface) {
    if (interface != nullptr) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(interface));
    }
}

QAccessibleInterface* interfaceOf(QAccessible::Id id) {
    return id == 0 ? nullptr : QAccessible::accessibleInterface(id);
}

// A text an element shows, read-only and asked for each time: on the bus the element's Text, which is
// what a screen reader reads as what a cell or a picker shows.
class ShownText final : public QAccessibleTextInterface {
public:
    explicit ShownText(std::function<QString()> text) : text_(std::move(text)) {}

    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        const QString all = text_();
        const qsizetype end = endOffset < 0 ? all.size() : std::min<qsizetype>(endOffset, all.size());
        const qsizetype start = std::clamp<qsizetype>(startOffset, 0, end);
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(text_().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

private:
    std::function<QString()> text_;
};

// A fixed element under a widget or a cell. It holds its parent by id, so that it outlives the parent
// safely; its place is asked of its owner's coordinate widget each time.
class ElementInterface final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ElementInterface(AccessibleElement element, QWidget* coordinates, QAccessible::Id parent)
        : element_(std::move(element)), coordinates_(coordinates), parent_(parent) {}

    bool isValid() const override { return !coordinates_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return coordinates_ ? coordinates_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return interfaceOf(parent_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text type) const override {
        switch (type) {
        case QAccessible::Name:
            return element_.name;
        case QAccessible::Value:
            return element_.value;
        case QAccessible::Description:
        case QAccessible::Help:
            return element_.description;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!coordinates_) {
            return {};
        }
        const QRect local = element_.rect ? element_.rect() : QRect();
        const QRect area = local.isEmpty() ? coordinates_->rect() : local;
        return QRect(coordinates_->mapToGlobal(area.topLeft()), area.size());
    }
    QAccessible::Role role() const override { return element_.role; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.disabled = !element_.enabled;
        if (!coordinates_ || !coordinates_->isVisible()) {
            state.invisible = true;
        } else if (element_.rect && !coordinates_->rect().intersects(element_.rect())) {
            state.offscreen = true;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        QStringList names;
        for (const AccessibleAction& action : element_.actions) {
            names << action.name;
        }
        return names;
    }
    void doAction(const QString& name) override {
        for (const AccessibleAction& action : element_.actions) {
            if (action.name == name) {
                if (action.enabled && action.trigger) {
                    action.trigger();
                }
                return;
            }
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    AccessibleElement element_;
    QPointer<QWidget> coordinates_;
    QAccessible::Id parent_;
};

// The elements of one owner: those of the current generation by index, and those of earlier generations,
// kept until the owner goes.
class ElementSet {
public:
    ElementSet() = default;
    ElementSet(const ElementSet&) = delete;
    ElementSet& operator=(const ElementSet&) = delete;
    ~ElementSet() { clear(); }

    ElementInterface* element(int index, std::uint64_t generation, QWidget* coordinates,
                              QAccessible::Id parent, const std::function<AccessibleElement(int)>& make) {
        retireUnless(generation);
        if (const auto found = current_.find(index); found != current_.end()) {
            return found->second;
        }
        auto* made = new ElementInterface(make(index), coordinates, parent);
        QAccessible::registerAccessibleInterface(made);
        current_.emplace(index, made);
        return made;
    }
    int indexOf(const QAccessibleInterface* interface) const {
        for (const auto& [index, element] : current_) {
            if (element == interface) {
                return index;
            }
        }
        return -1;
    }
    void retireUnless(std::uint64_t generation) {
        if (generation == generation_) {
            return;
        }
        generation_ = generation;
        for (const auto& [index, element] : current_) {
            retired_.push_back(element);
            unannounced_.push_back(element);
        }
        current_.clear();
    }
    // The elements retired since the last call.
    std::vector<ElementInterface*> takeUnannounced() { return std::exchange(unannounced_, {}); }
    void clear() {
        for (const auto& [index, element] : current_) {
            deleteInterface(element);
        }
        for (ElementInterface* element : retired_) {
            deleteInterface(element);
        }
        current_.clear();
        retired_.clear();
        unannounced_.clear();
    }

private:
    std::uint64_t generation_ = 0;
    std::map<int, ElementInterface*> current_;
    std::vector<ElementInterface*> retired_;
    std::vector<ElementInterface*> unannounced_;
};

// What a widget or view opted in with, kept as a child object of it.
class Registry final : public QObject {
public:
    explicit Registry(QWidget* widget) : QObject(widget) { setObjectName(QLatin1String(registryName)); }

    std::vector<std::function<AccessibleActionList()>> actions;
    std::optional<AccessibleChildren> children;
    ElementSet elements;
    std::vector<std::function<AccessibleItem(const QModelIndex&)>> items;
    std::optional<QAccessible::Role> role;
    bool combinesChildren = false;
    // Set for a widget that can be hidden from the bus: whether it is now.
    std::optional<bool> hidden;
    bool namesComboBox = false;
    // The widget's label, or the widget it labels, where no buddy pairs them.
    QPointer<QWidget> labelledBy;
    QPointer<QWidget> labels;
    std::vector<int> readingOrder;
    bool childrenAnnouncementQueued = false;
};

Registry* registryOf(const QObject* object) {
    return object == nullptr
               ? nullptr
               : object->findChild<Registry*>(QLatin1String(registryName), Qt::FindDirectChildrenOnly);
}

QAccessibleInterface* makeInterface(const QString&, QObject* object);

// The layer's one factory, installed by the first widget that opts in, or by installItemAccessibility.
void installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(&makeInterface);
        return true;
    }();
    static_cast<void>(installed);
}

Registry* ensureRegistry(QWidget* widget) {
    installFactory();
    Registry* registry = registryOf(widget);
    return registry != nullptr ? registry : new Registry(widget);
}

AccessibleActionList providedActions(const QWidget* widget) {
    AccessibleActionList all;
    if (const Registry* registry = registryOf(widget)) {
        for (const auto& provider : registry->actions) {
            AccessibleActionList some = provider();
            std::move(some.begin(), some.end(), std::back_inserter(all));
        }
    }
    return all;
}

// Qt leaves popup windows out of the application's children on the bus; a popup that opted in is listed
// under the widget it belongs to while it is shown.
QList<QWidget*> shownPopups(const QWidget* widget) {
    QList<QWidget*> popups;
    for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->windowType() == Qt::Popup && child->isVisible() && registryOf(child) != nullptr) {
            popups << child;
        }
    }
    return popups;
}

bool runAction(const AccessibleActionList& actions, const QString& name) {
    for (const AccessibleAction& action : actions) {
        if (action.name == name) {
            if (action.enabled && action.trigger) {
                action.trigger();
            }
            return true;
        }
    }
    return false;
}

QString labelPlainText(const QString& text, Qt::TextFormat format) {
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text))) {
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    }
    return text;
}

// A button's title as spoken: "&&" is an ampersand, a lone "&" marks the shortcut and is left out.
QString withoutMnemonic(const QString& title) {
    QString text;
    text.reserve(title.size());
    for (qsizetype at = 0; at < title.size(); ++at) {
        if (title[at] == QLatin1Char('&')) {
            if (at + 1 < title.size() && title[at + 1] == QLatin1Char('&')) {
                text += QLatin1Char('&');
                ++at;
            }
            continue;
        }
        text += title[at];
    }
    return text;
}

QAccessible::Role widgetRole(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->isCheckable() ? QAccessible::CheckBox : QAccessible::Button;
    }
    if (qobject_cast<const QLabel*>(widget) != nullptr) {
        return QAccessible::StaticText;
    }
    return QAccessible::Client;
}

// A widget that opted in: Qt's generic widget interface, with a button's or a label's name and role, a
// button's press, a named picker's value, list and menu, the provided actions, and the provided elements
// after the child widgets; all of it gone while the widget is hidden from the bus.
class WidgetInterface final : public QAccessibleWidget {
public:
    explicit WidgetInterface(QWidget* widget)
        : QAccessibleWidget(widget, widgetRole(widget)),
          shownText_([this] { return text(QAccessible::Value); }) {}

    QAccessible::Role role() const override {
        const Registry* registry = registryOf(widget());
        if (registry != nullptr && registry->role) {
            return *registry->role;
        }
        if (comboBox() != nullptr) {
            return QAccessible::ComboBox;
        }
        return combines() ? QAccessible::StaticText : QAccessibleWidget::role();
    }
    QAccessibleInterface* parent() const override {
        if (widget()->windowType() == Qt::Popup && widget()->parentWidget() != nullptr) {
            return QAccessible::queryAccessibleInterface(widget()->parentWidget());
        }
        return QAccessibleWidget::parent();
    }

    QString text(QAccessible::Text type) const override {
        if (hidden()) {
            return {};
        }
        if (const QComboBox* picker = comboBox(); picker != nullptr && type == QAccessible::Value) {
            return picker->currentText();
        }
        QString text = QAccessibleWidget::text(type);
        if (type == QAccessible::Name && text.isEmpty()) {
            if (const auto* label = qobject_cast<const QLabel*>(widget())) {
                // A label that can be hidden reads its text as static text only: an indicator is nameless.
                if (!hideable() || role() == QAccessible::StaticText) {
                    text = labelPlainText(label->text(), label->textFormat());
                }
            } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget())) {
                text = withoutMnemonic(button->text());
            } else if (combines()) {
                text = combinedName();
            }
        }
        return text;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (hidden()) {
            state.invisible = true;
            state.focusable = false;
            return state;
        }
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget());
            button != nullptr && button->isCheckable()) {
            state.checkable = true;
            state.checked = button->isChecked();
        }
        if (role() == QAccessible::ProgressBar) {
            state.busy = true;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // A picker's choice reaches the bus as its text: Qt's bridge carries a Value as a number only.
        if (type == QAccessible::TextInterface && comboBox() != nullptr && !hidden()) {
            return static_cast<QAccessibleTextInterface*>(&shownText_);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return absent() ? 0 : widgetCount() + elementCount(); }
    QAccessibleInterface* child(int index) const override {
        if (absent() || index < 0) {
            return nullptr;
        }
        const int own = ownCount();
        if (index < own) {
            return ownChild(index);
        }
        const int widgets = widgetCount();
        if (index < widgets) {
            return QAccessible::queryAccessibleInterface(shownPopups(widget())[index - own]);
        }
        if (index - widgets >= elementCount()) {
            return nullptr;
        }
        Registry* registry = registryOf(widget());
        const AccessibleChildren& children = *registry->children;
        return registry->elements.element(index - widgets, children.generation(), widget(),
                                          QAccessible::uniqueId(const_cast<WidgetInterface*>(this)),
                                          children.make);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (absent()) {
            return -1;
        }
        if (Registry* registry = registryOf(widget()); registry != nullptr && registry->children) {
            registry->elements.retireUnless(registry->children->generation());
            if (const int index = registry->elements.indexOf(child); index >= 0) {
                return widgetCount() + index;
            }
        }
        if (child != nullptr && child->object() != nullptr) {
            if (const qsizetype at = shownPopups(widget()).indexOf(child->object()); at >= 0) {
                return ownCount() + static_cast<int>(at);
            }
        }
        if (const QComboBox* picker = comboBox()) {
            return child != nullptr && child->object() == picker->view() ? 0 : -1;
        }
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (absent()) {
            return nullptr;
        }
        const int widgets = widgetCount();
        for (int index = widgets; index < childCount(); ++index) {
            QAccessibleInterface* element = child(index);
            if (element != nullptr && element->rect().contains(x, y)) {
                return element;
            }
        }
        return QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface* focusChild() const override {
        return hidden() ? nullptr : QAccessibleWidget::focusChild();
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override {
        QList<QPair<QAccessibleInterface*, QAccessible::Relation>> related =
            QAccessibleWidget::relations(match);
        const Registry* registry = registryOf(widget());
        if (registry == nullptr || hidden()) {
            return related;
        }
        const auto add = [&](QWidget* other, QAccessible::RelationFlag relation) {
            if (other != nullptr && match.testFlag(relation)) {
                if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(other)) {
                    related.append({element, relation});
                }
            }
        };
        add(registry->labelledBy, QAccessible::Label);
        add(registry->labels, QAccessible::Labelled);
        return related;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (hidden()) {
            return names;
        }
        if (comboBox() != nullptr) {
            names << showMenuAction() << pressAction();
        } else if (qobject_cast<const QAbstractButton*>(widget()) != nullptr) {
            names << pressAction();
        }
        for (const AccessibleAction& action : actions()) {
            names << action.name;
        }
        return comboBox() != nullptr ? names : names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (hidden()) {
            return;
        }
        if (QComboBox* picker = comboBox();
            picker != nullptr && (name == showMenuAction() || name == pressAction())) {
            if (picker->view()->isVisible()) {
                picker->hidePopup();
            } else {
                picker->showPopup();
            }
            return;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget());
            button != nullptr && name == pressAction()) {
            if (button->isEnabled()) {
                button->click();
            }
            return;
        }
        if (!runAction(actions(), name) && comboBox() == nullptr) {
            QAccessibleWidget::doAction(name);
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        return comboBox() != nullptr ? QStringList() : QAccessibleWidget::keyBindingsForAction(name);
    }

private:
    bool hideable() const {
        const Registry* registry = registryOf(widget());
        return registry != nullptr && registry->hidden.has_value();
    }
    bool hidden() const { return isHiddenFromAccessibility(*widget()); }
    // Without children: hidden, or standing for what it holds.
    bool absent() const { return hidden() || combines(); }
    bool combines() const {
        const Registry* registry = registryOf(widget());
        return registry != nullptr && registry->combinesChildren;
    }
    // The picker, for a picker named by its accessible name.
    QComboBox* comboBox() const {
        const Registry* registry = registryOf(widget());
        return registry != nullptr && registry->namesComboBox ? qobject_cast<QComboBox*>(widget()) : nullptr;
    }
    // What the shown child widgets are named, in the order they were added.
    QString combinedName() const {
        QStringList names;
        for (QWidget* child : widget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isWindow() || child->isHidden()) {
                continue;
            }
            if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(child)) {
                if (const QString name = element->text(QAccessible::Name); !name.isEmpty()) {
                    names << name;
                }
            }
        }
        return names.join(QStringLiteral(", "));
    }
    // The widget's own children: its child widgets, or a picker's list as its one child.
    int ownCount() const { return comboBox() != nullptr ? 1 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* ownChild(int index) const {
        if (const QComboBox* picker = comboBox()) {
            return index == 0 ? QAccessible::queryAccessibleInterface(picker->view()) : nullptr;
        }
        return QAccessibleWidget::child(index);
    }
    int widgetCount() const { return ownCount() + static_cast<int>(shownPopups(widget()).size()); }
    int elementCount() const {
        const Registry* registry = registryOf(widget());
        return registry != nullptr && registry->children ? std::max(0, registry->children->count()) : 0;
    }
    AccessibleActionList actions() const { return providedActions(widget()); }

    mutable ShownText shownText_;
};

// ---- item views ----

class ItemViewInterface;

AccessibleItem mergedItem(const QAbstractItemView* view, const QModelIndex& index) {
    AccessibleItem merged;
    const Registry* registry = registryOf(view);
    if (registry == nullptr) {
        return merged;
    }
    for (const auto& provider : registry->items) {
        AccessibleItem item = provider(index);
        if (item.name) {
            merged.name = std::move(item.name);
        }
        if (item.value) {
            merged.value = std::move(item.value);
        }
        if (item.description) {
            merged.description = std::move(item.description);
        }
        if (item.role) {
            merged.role = item.role;
        }
        if (item.state) {
            merged.state = [first = std::move(merged.state),
                            then = std::move(item.state)](QAccessible::State& s) {
                if (first) {
                    first(s);
                }
                then(s);
            };
        }
        std::move(item.actions.begin(), item.actions.end(), std::back_inserter(merged.actions));
        std::move(item.children.begin(), item.children.end(), std::back_inserter(merged.children));
    }
    return merged;
}

// A column header cell (or, in a table with both headers, a row header cell or the corner).
class HeaderCellInterface final : public QAccessibleInterface {
public:
    HeaderCellInterface(QAbstractItemView* view, Qt::Orientation orientation, int section,
                        QAccessible::Id table)
        : view_(view), orientation_(orientation), section_(section), table_(table) {}

    bool isValid() const override { return !view_.isNull(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return interfaceOf(table_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text type) const override {
        if (type != QAccessible::Name || !view_ || view_->model() == nullptr || section_ < 0) {
            return {};
        }
        const QAbstractItemModel* model = view_->model();
        const QString accessible =
            model->headerData(section_, orientation_, Qt::AccessibleTextRole).toString();
        return accessible.isEmpty() ? model->headerData(section_, orientation_, Qt::DisplayRole).toString()
                                    : accessible;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const QHeaderView* header = this->header();
        if (header == nullptr || section_ < 0) {
            return {};
        }
        const int position = header->sectionViewportPosition(section_);
        const int size = header->sectionSize(section_);
        const QRect local = orientation_ == Qt::Horizontal ? QRect(position, 0, size, header->height())
                                                           : QRect(0, position, header->width(), size);
        return QRect(header->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return orientation_ == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        const QHeaderView* header = this->header();
        if (header == nullptr || header->isHidden() || (section_ >= 0 && header->isSectionHidden(section_))) {
            state.invisible = true;
        }
        return state;
    }

private:
    QHeaderView* header() const {
        if (auto* table = qobject_cast<QTableView*>(view_.data())) {
            return orientation_ == Qt::Horizontal ? table->horizontalHeader() : table->verticalHeader();
        }
        if (auto* tree = qobject_cast<QTreeView*>(view_.data())) {
            return orientation_ == Qt::Horizontal ? tree->header() : nullptr;
        }
        return nullptr;
    }

    QPointer<QAbstractItemView> view_;
    Qt::Orientation orientation_;
    int section_;
    QAccessible::Id table_;
};

// One cell of a view that opted in: the model's texts and the providers' overrides, read each time; the
// providers' actions and the layer's Toggle; the providers' elements inside it.
class ItemCellInterface final : public QAccessibleInterface,
                                public QAccessibleTableCellInterface,
                                public QAccessibleActionInterface {
public:
    ItemCellInterface(QAbstractItemView* view, const QModelIndex& index, int row, int column,
                      QAccessible::Id table)
        : view_(view), index_(index), row_(row), column_(column), table_(table),
          shownText_([this] { return spokenText(); }) {}
    ~ItemCellInterface() override { elements_.clear(); }

    bool isValid() const override { return !view_.isNull() && index_.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return interfaceOf(table_); }
    int childCount() const override { return isValid() ? static_cast<int>(elements().size()) : 0; }
    QAccessibleInterface* child(int index) const override {
        if (!isValid()) {
            return nullptr;
        }
        const std::vector<AccessibleElement> elements = this->elements();
        if (index < 0 || index >= static_cast<int>(elements.size())) {
            return nullptr;
        }
        // The cell's elements are remade whenever what they say changed.
        std::uint64_t fingerprint = elements.size();
        for (const AccessibleElement& element : elements) {
            fingerprint = fingerprint * 1'000'003 + qHash(element.name) + qHash(element.value) +
                          qHash(element.description) + static_cast<std::uint64_t>(element.enabled);
        }
        return elements_.element(index, fingerprint, view_->viewport(),
                                 QAccessible::uniqueId(const_cast<ItemCellInterface*>(this)),
                                 [&elements](int at) { return elements[static_cast<std::size_t>(at)]; });
    }
    int indexOfChild(const QAccessibleInterface* child) const override { return elements_.indexOf(child); }
    QAccessibleInterface* childAt(int x, int y) const override {
        // Last first: the leading text spans the whole cell, the elements after it lie inside it.
        for (int index = childCount() - 1; index >= 0; --index) {
            QAccessibleInterface* element = child(index);
            if (element != nullptr && element->rect().contains(x, y)) {
                return element;
            }
        }
        return nullptr;
    }
    QString text(QAccessible::Text type) const override {
        if (!isValid()) {
            return {};
        }
        const AccessibleItem item = this->item();
        switch (type) {
        case QAccessible::Name: {
            if (item.name) {
                return *item.name;
            }
            const QString accessible = index_.data(Qt::AccessibleTextRole).toString();
            return accessible.isEmpty() ? index_.data(Qt::DisplayRole).toString() : accessible;
        }
        case QAccessible::Value:
            return item.value.value_or(QString());
        case QAccessible::Description:
        case QAccessible::Help:
            return item.description ? *item.description
                                    : index_.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        const QRect local = view_->visualRect(index_);
        return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        if (isValid()) {
            if (const std::optional<QAccessible::Role> role = item().role) {
                return *role;
            }
        }
        if (qobject_cast<const QTreeView*>(view_.data()) != nullptr) {
            return QAccessible::TreeItem;
        }
        if (qobject_cast<const QListView*>(view_.data()) != nullptr) {
            return QAccessible::ListItem;
        }
        return QAccessible::Cell;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QRect visual = view_->visualRect(index_);
        if (!view_->isVisible()) {
            state.invisible = true;
        } else if (!view_->viewport()->rect().intersects(visual)) {
            state.offscreen = true;
        }
        const Qt::ItemFlags flags = index_.flags();
        state.disabled = !flags.testFlag(Qt::ItemIsEnabled);
        if (view_->selectionMode() != QAbstractItemView::NoSelection &&
            flags.testFlag(Qt::ItemIsSelectable)) {
            state.selectable = true;
            state.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection ||
                                    view_->selectionMode() == QAbstractItemView::ExtendedSelection;
            state.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
            state.selected = isSelected();
        }
        state.focusable = true;
        state.focused = view_->hasFocus() && view_->currentIndex() == QModelIndex(index_);
        if (flags.testFlag(Qt::ItemIsUserCheckable)) {
            state.checkable = true;
            const QVariant check = index_.data(Qt::CheckStateRole);
            state.checked = check.toInt() == Qt::Checked;
            state.checkStateMixed = check.toInt() == Qt::PartiallyChecked;
        }
        if (const auto* tree = qobject_cast<const QTreeView*>(view_.data());
            tree != nullptr && index_.column() == 0 && index_.model()->hasChildren(index_)) {
            state.expandable = true;
            state.expanded = tree->isExpanded(index_);
            state.collapsed = !state.expanded;
        }
        if (const AccessibleItem item = this->item(); item.state) {
            item.state(state);
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface) {
            return static_cast<QAccessibleTableCellInterface*>(this);
        }
        if (type == QAccessible::ActionInterface) {
            return static_cast<QAccessibleActionInterface*>(this);
        }
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(&shownText_);
        }
        return nullptr;
    }

    // Table cell.
    bool isSelected() const override {
        return isValid() && view_->selectionModel() != nullptr &&
               view_->selectionModel()->isSelected(QModelIndex(index_));
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override;
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return interfaceOf(table_); }

    // Actions.
    QStringList actionNames() const override {
        QStringList names;
        if (!isValid()) {
            return names;
        }
        for (const AccessibleAction& action : item().actions) {
            names << action.name;
        }
        if (view_->selectionMode() != QAbstractItemView::NoSelection) {
            names << toggleAction();
        }
        return names;
    }
    void doAction(const QString& name) override {
        if (!isValid()) {
            return;
        }
        if (runAction(item().actions, name)) {
            return;
        }
        if (name == toggleAction() && view_->selectionModel() != nullptr &&
            view_->selectionMode() != QAbstractItemView::NoSelection) {
            // As a click does: select the item (its row where rows are selected), or take it out again.
            const QModelIndex index(index_);
            QItemSelectionModel* selection = view_->selectionModel();
            QItemSelectionModel::SelectionFlags how =
                view_->selectionBehavior() == QAbstractItemView::SelectRows ? QItemSelectionModel::Rows
                                                                            : QItemSelectionModel::NoUpdate;
            if (isSelected()) {
                selection->select(index, how | QItemSelectionModel::Deselect);
            } else {
                how |= view_->selectionMode() == QAbstractItemView::SingleSelection
                           ? QItemSelectionModel::ClearAndSelect
                           : QItemSelectionModel::Select;
                selection->setCurrentIndex(index, how);
            }
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    AccessibleItem item() const { return mergedItem(view_.data(), QModelIndex(index_)); }
    // The elements inside the cell. A screen reader reads a cell that holds elements by its elements
    // alone (Orca reads a History row's chips, not its subject), so such a cell's name leads them, unless
    // the first of them already reads it.
    std::vector<AccessibleElement> elements() const {
        AccessibleItem item = this->item();
        const QString name = text(QAccessible::Name).isEmpty() ? spokenText() : text(QAccessible::Name);
        if (item.children.empty() || name.isEmpty() || item.children.front().name == name) {
            return std::move(item.children);
        }
        std::vector<AccessibleElement> elements;
        elements.reserve(item.children.size() + 1);
        elements.push_back(AccessibleElement{
            .role = QAccessible::StaticText, .name = name, .rect = [view = view_, index = index_] {
                return view && index.isValid() ? view->visualRect(QModelIndex(index)) : QRect();
            }});
        std::move(item.children.begin(), item.children.end(), std::back_inserter(elements));
        return elements;
    }
    // What a screen reader reads as the cell's text: Qt's bridge carries a Value as a number only, so the
    // cell's value follows its name there.
    QString spokenText() const {
        const QString name = text(QAccessible::Name);
        const QString value = text(QAccessible::Value);
        if (value.isEmpty()) {
            return name;
        }
        return name.isEmpty() ? value : name + QStringLiteral(", ") + value;
    }

    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
    int row_;
    int column_;
    QAccessible::Id table_;
    mutable ElementSet elements_;
    mutable ShownText shownText_;
};

// Watches what changes a view's cells, on behalf of its interface, which is not an object.
class ItemViewWatcher final : public QObject {
public:
    explicit ItemViewWatcher(std::function<void()> changed) : changed_(std::move(changed)) {}

    void watch(QAbstractItemView* view, QAbstractItemModel* model) {
        disconnect();
        connections_.clear();
        const auto on = [this](auto* sender, auto signal) {
            connections_.push_back(connect(sender, signal, this, [this] { changed_(); }));
        };
        if (model != nullptr) {
            on(model, &QAbstractItemModel::modelReset);
            on(model, &QAbstractItemModel::layoutChanged);
            on(model, &QAbstractItemModel::rowsInserted);
            on(model, &QAbstractItemModel::rowsRemoved);
            on(model, &QAbstractItemModel::rowsMoved);
            on(model, &QAbstractItemModel::columnsInserted);
            on(model, &QAbstractItemModel::columnsRemoved);
            on(model, &QAbstractItemModel::columnsMoved);
        }
        if (auto* tree = qobject_cast<QTreeView*>(view)) {
            on(tree, &QTreeView::expanded);
            on(tree, &QTreeView::collapsed);
        }
    }

private:
    std::function<void()> changed_;
    std::vector<QMetaObject::Connection> connections_;
};

// The interface of a view that opted in: a table whose children are its header cells, then its cells row
// by row, numbered as the view numbers them in the focus events it sends (a table counts its visible
// headers, shown or not; a tree always counts its header row; a list has neither).
class ItemViewInterface final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ItemViewInterface(QAbstractItemView* view)
        : QAccessibleWidget(view, qobject_cast<QTreeView*>(view) != nullptr   ? QAccessible::Tree
                                  : qobject_cast<QListView*>(view) != nullptr ? QAccessible::List
                                                                              : QAccessible::Table),
          watcher_(std::make_unique<ItemViewWatcher>([this] { invalidate(); })) {}
    ~ItemViewInterface() override { invalidate(); }

    QAbstractItemView* view() const { return static_cast<QAbstractItemView*>(widget()); }

    // Children: the cells, then the view's own child widgets that opted in to the layer.
    int childCount() const override { return cellCount() + static_cast<int>(ownWidgets().size()); }
    QAccessibleInterface* child(int index) const override {
        const int cells = cellCount();
        if (index >= cells) {
            const QList<QWidget*> own = ownWidgets();
            return index - cells < own.size() ? QAccessible::queryAccessibleInterface(own[index - cells])
                                              : nullptr;
        }
        const auto [headerRows, headerColumns] = headers();
        const int width = columns() + headerColumns;
        if (index < 0 || width == 0) {
            return nullptr;
        }
        return cell(index / width - headerRows, index % width - headerColumns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child != nullptr && child->object() != nullptr) {
            const qsizetype at = ownWidgets().indexOf(child->object());
            return at < 0 ? -1 : cellCount() + static_cast<int>(at);
        }
        for (const auto& [key, id] : cells_) {
            if (interfaceOf(id) == child) {
                const auto [headerRows, headerColumns] = headers();
                return (key.first + headerRows) * (columns() + headerColumns) + key.second + headerColumns;
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QWidget* own : ownWidgets()) {
            if (QRect(own->mapToGlobal(QPoint(0, 0)), own->size()).contains(x, y)) {
                return QAccessible::queryAccessibleInterface(own);
            }
        }
        sync();
        const QPoint point = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(point);
        if (!index.isValid()) {
            return nullptr;
        }
        const int row = rowOf(index);
        return row < 0 ? nullptr : cell(row, columnOf(index));
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = view()->currentIndex();
        if (!view()->hasFocus() || !current.isValid()) {
            return nullptr;
        }
        const int row = rowOf(current);
        return row < 0 ? nullptr : cell(row, columnOf(current));
    }
    QStringList actionNames() const override {
        QStringList names;
        for (const AccessibleAction& action : providedActions(view())) {
            names << action.name;
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (!runAction(providedActions(view()), name)) {
            QAccessibleWidget::doAction(name);
        }
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) {
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // Table.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        sync();
        if (row < 0 || column < 0 || row >= rows() || column >= columns()) {
            return nullptr;
        }
        return cell(row, readColumn(column));
    }
    int selectedCellCount() const override { return static_cast<int>(selectedIndexes().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        for (const QModelIndex& index : selectedIndexes()) {
            if (const int row = rowOf(index); row >= 0) {
                cells << cell(row, columnOf(index));
            }
        }
        return cells;
    }
    QString columnDescription(int column) const override {
        const QAbstractItemModel* model = view()->model();
        return model == nullptr
                   ? QString()
                   : model->headerData(readColumn(column), Qt::Horizontal, Qt::DisplayRole).toString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    int columnCount() const override {
        sync();
        return columns();
    }
    int rowCount() const override {
        sync();
        return rows();
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> rows;
        for (const QModelIndex& index : selectedIndexes()) {
            if (const int row = rowOf(index); row >= 0 && !rows.contains(row)) {
                rows << row;
            }
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    bool selectRow(int row) override { return select(row, QItemSelectionModel::Select); }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override { return select(row, QItemSelectionModel::Deselect); }
    bool unselectColumn(int) override { return false; }
    // A cell reads its model index each time, so changed data leaves it in place: a list whose rows are
    // restyled as the selection moves (the one loading, the one shown) keeps the cell it just told as
    // the focus alive for the screen reader that asks it what it is.
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged) {
            invalidate();
        }
    }

    // The table's columns as they are read (the cells' coordinates on the bus) and the view's columns:
    // those of the reading order first, then the others in order.
    std::vector<int> readingColumns() const {
        std::vector<int> order;
        const int count = columns();
        if (const Registry* registry = registryOf(view())) {
            for (const int column : registry->readingOrder) {
                if (column >= 0 && column < count &&
                    std::find(order.begin(), order.end(), column) == order.end()) {
                    order.push_back(column);
                }
            }
        }
        for (int column = 0; column < count; ++column) {
            if (std::find(order.begin(), order.end(), column) == order.end()) {
                order.push_back(column);
            }
        }
        return order;
    }
    int readColumn(int read) const {
        const std::vector<int> order = readingColumns();
        return read >= 0 && read < static_cast<int>(order.size()) ? order[static_cast<std::size_t>(read)]
                                                                  : read;
    }
    int readIndexOf(int column) const {
        const std::vector<int> order = readingColumns();
        const auto found = std::find(order.begin(), order.end(), column);
        return found == order.end() ? column : static_cast<int>(found - order.begin());
    }

    QList<QAccessibleInterface*> headerCells(int column) const {
        const auto [headerRows, headerColumns] = headers();
        QList<QAccessibleInterface*> cells;
        if (headerRows > 0) {
            cells << cell(-1, column);
        }
        static_cast<void>(headerColumns);
        return cells;
    }

private:
    int cellCount() const {
        sync();
        const auto [headerRows, headerColumns] = headers();
        return (rows() + headerRows) * (columns() + headerColumns);
    }
    QList<QWidget*> ownWidgets() const {
        QList<QWidget*> own;
        for (QWidget* child : view()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow() && child->isVisible() && registryOf(child) != nullptr) {
                own << child;
            }
        }
        return own + shownPopups(view());
    }
    // Rows and columns of headers counted before the cells.
    std::pair<int, int> headers() const {
        // A table's focus events count both its headers whether they are shown or not (a hidden one's
        // cells are invisible here), so a screen reader told of child n finds the cell that has the focus.
        if (const auto* table = qobject_cast<const QTableView*>(view())) {
            return {table->horizontalHeader() != nullptr ? 1 : 0, table->verticalHeader() != nullptr ? 1 : 0};
        }
        if (qobject_cast<const QTreeView*>(view()) != nullptr) {
            return {1, 0};
        }
        return {0, 0};
    }
    int columns() const {
        const QAbstractItemModel* model = view()->model();
        if (model == nullptr) {
            return 0;
        }
        return qobject_cast<const QListView*>(view()) != nullptr ? 1
                                                                 : model->columnCount(view()->rootIndex());
    }
    int rows() const {
        const QAbstractItemModel* model = view()->model();
        if (model == nullptr) {
            return 0;
        }
        if (qobject_cast<const QTreeView*>(view()) != nullptr) {
            return static_cast<int>(treeRows().size());
        }
        return model->rowCount(view()->rootIndex());
    }
    // A tree's rows as shown: expanded branches in order, hidden rows left out. Made once for a burst of
    // questions and made again at the next turn of the event loop or at any change.
    const std::vector<QModelIndex>& treeRows() const {
        if (!treeRowsMade_) {
            treeRowsMade_ = true;
            treeRows_.clear();
            const auto* tree = static_cast<const QTreeView*>(view());
            const QAbstractItemModel* model = tree->model();
            const auto add = [&](const auto& self, const QModelIndex& parent) -> void {
                const int count = model->rowCount(parent);
                for (int row = 0; row < count; ++row) {
                    if (tree->isRowHidden(row, parent)) {
                        continue;
                    }
                    const QModelIndex index = model->index(row, 0, parent);
                    treeRows_.push_back(index);
                    if (tree->isExpanded(index)) {
                        self(self, index);
                    }
                }
            };
            add(add, tree->rootIndex());
            QTimer::singleShot(0, watcher_.get(), [this] { treeRowsMade_ = false; });
        }
        return treeRows_;
    }
    QModelIndex indexAt(int row, int column) const {
        const QAbstractItemModel* model = view()->model();
        if (qobject_cast<const QTreeView*>(view()) != nullptr) {
            const QModelIndex first = treeRows()[static_cast<std::size_t>(row)];
            return first.siblingAtColumn(column);
        }
        if (const auto* list = qobject_cast<const QListView*>(view())) {
            return model->index(row, list->modelColumn(), view()->rootIndex());
        }
        return model->index(row, column, view()->rootIndex());
    }
    int rowOf(const QModelIndex& index) const {
        if (qobject_cast<const QTreeView*>(view()) != nullptr) {
            const std::vector<QModelIndex>& shown = treeRows();
            const auto found = std::find(shown.begin(), shown.end(), index.siblingAtColumn(0));
            return found == shown.end() ? -1 : static_cast<int>(found - shown.begin());
        }
        return index.parent() == view()->rootIndex() ? index.row() : -1;
    }
    int columnOf(const QModelIndex& index) const {
        return qobject_cast<const QListView*>(view()) != nullptr ? 0 : index.column();
    }
    QModelIndexList selectedIndexes() const {
        const QItemSelectionModel* selection = view()->selectionModel();
        return selection == nullptr ? QModelIndexList() : selection->selectedIndexes();
    }
    bool select(int row, QItemSelectionModel::SelectionFlag how) {
        sync();
        if (view()->selectionModel() == nullptr || row < 0 || row >= rows()) {
            return false;
        }
        // A view of one row at a time selects the row instead of the one it had, as Qt's own table does.
        const bool single = view()->selectionMode() == QAbstractItemView::SingleSelection;
        view()->selectionModel()->select(
            indexAt(row, 0),
            (how == QItemSelectionModel::Select && single ? QItemSelectionModel::ClearAndSelect : how) |
                QItemSelectionModel::Rows);
        return true;
    }

    // Header cells have row -1 (and, as row headers, column -1).
    QAccessibleInterface* cell(int row, int column) const {
        const std::pair<int, int> key(row, column);
        if (const auto found = cells_.find(key); found != cells_.end()) {
            if (QAccessibleInterface* existing = interfaceOf(found->second)) {
                return existing;
            }
        }
        auto* self = const_cast<ItemViewInterface*>(this);
        const QAccessible::Id table = QAccessible::uniqueId(self);
        QAccessibleInterface* made = nullptr;
        if (row < 0) {
            made = new HeaderCellInterface(view(), Qt::Horizontal, column, table);
        } else if (column < 0) {
            made = new HeaderCellInterface(view(), Qt::Vertical, row, table);
        } else {
            made = new ItemCellInterface(view(), indexAt(row, column), row, column, table);
        }
        cells_[key] = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    void sync() const {
        if (watchedModel_ != view()->model()) {
            invalidate();
            watchedModel_ = view()->model();
            watcher_->watch(view(), view()->model());
        }
    }
    void invalidate() const {
        treeRowsMade_ = false;
        std::map<std::pair<int, int>, QAccessible::Id> cells;
        cells.swap(cells_);
        for (const auto& [key, id] : cells) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    std::unique_ptr<ItemViewWatcher> watcher_;
    mutable QPointer<QAbstractItemModel> watchedModel_;
    mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
    mutable std::vector<QModelIndex> treeRows_;
    mutable bool treeRowsMade_ = false;
};

int ItemCellInterface::columnIndex() const {
    if (auto* table = dynamic_cast<ItemViewInterface*>(interfaceOf(table_))) {
        return table->readIndexOf(column_);
    }
    return column_;
}

QList<QAccessibleInterface*> ItemCellInterface::columnHeaderCells() const {
    if (auto* table = dynamic_cast<ItemViewInterface*>(interfaceOf(table_))) {
        return table->headerCells(column_);
    }
    return {};
}

// The child of the widget's element that has the focus inside it (a view's current cell), or -1.
int focusedChildOf(QWidget* widget) {
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    QAccessibleInterface* inside = element != nullptr ? element->focusChild() : nullptr;
    return inside != nullptr ? element->indexOfChild(inside) : -1;
}

// The view's current cell told as the focus, while the view has the keyboard.
void tellFocusedCell(QAbstractItemView* view) {
    if (!QAccessible::isActive() || !view->hasFocus()) {
        return;
    }
    if (const int child = focusedChildOf(view); child >= 0) {
        QAccessibleEvent focus(view, QAccessible::Focus);
        focus.setChild(child);
        QAccessible::updateAccessibility(&focus);
    }
}

// A view that takes the focus tells the bus of itself only; its current cell is told of when the current
// index moves. Told of a turn later, after the view's own focus event, the cell that has the focus on
// arrival becomes a screen reader's focus too, and is spoken as a move to it would be.
class CurrentCellOnFocus final : public QObject {
public:
    explicit CurrentCellOnFocus(QAbstractItemView* view) : QObject(view), view_(view) {
        view->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_ && event->type() == QEvent::FocusIn && !queued_) {
            queued_ = true;
            QTimer::singleShot(0, this, [this] {
                queued_ = false;
                tell();
            });
        }
        return false;
    }

private:
    void tell() const { tellFocusedCell(view_); }

    QAbstractItemView* view_;
    bool queued_ = false;
};

// A line edit as Qt reads it, with its text as one run of attributes. Qt's own reads every offset as an
// empty run; a screen reader that gathers the runs to split a line by language then ends the line at the
// start of its last character, and a field shown filled in ("HEAD") is read one character short.
class LineEditInterface final : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface {
public:
    explicit LineEditInterface(QLineEdit* field) : QAccessibleWidget(field, QAccessible::EditableText) {}

    QString text(QAccessible::Text type) const override {
        QString text;
        if (type == QAccessible::Value) {
            text = shown();
        }
        if (text.isEmpty()) {
            text = QAccessibleWidget::text(type);
        }
        if (text.isEmpty() && type == QAccessible::Description) {
            text = field()->placeholderText();
        }
        return text;
    }
    void setText(QAccessible::Text type, const QString& text) override {
        if (type == QAccessible::Value) {
            field()->setText(text);
        } else {
            QAccessibleWidget::setText(type, text);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !field()->isReadOnly();
        state.readOnly = field()->isReadOnly();
        state.selectableText = true;
        state.passwordEdit = field()->echoMode() != QLineEdit::Normal;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The text.
    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (index == 0 && field()->hasSelectedText()) {
            *startOffset = field()->selectionStart();
            *endOffset = field()->selectionEnd();
        }
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int index) override {
        if (index == 0) {
            field()->deselect();
        }
    }
    void setSelection(int index, int startOffset, int endOffset) override {
        if (index == 0) {
            field()->setSelection(startOffset, endOffset - startOffset);
        }
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override {
        if (field()->echoMode() != QLineEdit::Normal || startOffset > endOffset) {
            return {};
        }
        return field()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(field()->text().size()); }
    QRect characterRect(int offset) const override {
        // Where the text starts unscrolled: near enough for a reader's review by mouse.
        const QFontMetrics metrics = field()->fontMetrics();
        const QString all = shown();
        const int left = field()->contentsRect().left() + field()->textMargins().left() + 2;
        const int x = left + metrics.horizontalAdvance(all.left(offset));
        const int width = offset < all.size() ? metrics.horizontalAdvance(all.at(offset)) : 1;
        const int y = (field()->height() - metrics.height()) / 2;
        return {field()->mapToGlobal(QPoint(x, y)), QSize(width, metrics.height())};
    }
    int offsetAtPoint(const QPoint& point) const override {
        return field()->cursorPositionAt(field()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int) override { field()->setCursorPosition(startIndex); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        const int count = characterCount();
        *startOffset = offset < 0 || offset > count ? -1 : 0;
        *endOffset = offset < 0 || offset > count ? -1 : count;
        return {};
    }

    // Editing.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override {
        if (field()->isReadOnly()) {
            return;
        }
        field()->setText(field()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    QLineEdit* field() const { return static_cast<QLineEdit*>(widget()); }
    // What the field shows: a password field's text as the characters standing for it.
    QString shown() const {
        switch (field()->echoMode()) {
        case QLineEdit::Normal:
            return field()->text();
        case QLineEdit::NoEcho:
            return {};
        default:
            return QString(field()->text().size(), QLatin1Char('*'));
        }
    }
};

QAccessibleInterface* makeInterface(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    const Registry* registry = registryOf(widget);
    if (registry == nullptr) {
        // A page stack is layout: read as a filler, not as a "layered pane" a screen reader names on every
        // arrival inside it.
        if (auto* stack = qobject_cast<QStackedWidget*>(widget)) {
            ensureRegistry(stack)->role = QAccessible::Client;
            return new WidgetInterface(stack);
        }
        if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            return new LineEditInterface(field);
        }
        return nullptr;
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(widget); view != nullptr && !registry->items.empty()) {
        return new ItemViewInterface(view);
    }
    return new WidgetInterface(widget);
}

// The elements read before the generation moved on leave the widget's children on the bus ("remove"),
// and the first new one joins them ("add", with the new count): a client that keeps the widget's children
// drops the old ones, and reads the list again when the count it is given does not fit the list it kept.
void announceChildren(Registry& registry) {
    if (!registry.children) {
        return;
    }
    auto* owner = static_cast<QWidget*>(registry.parent());
    const std::uint64_t generation = registry.children->generation();
    registry.elements.retireUnless(generation);
    const std::vector<ElementInterface*> gone = registry.elements.takeUnannounced();
    if (gone.empty()) {
        return;
    }
    for (ElementInterface* element : gone) {
        QAccessibleEvent removed(element, QAccessible::ObjectDestroyed);
        QAccessible::updateAccessibility(&removed);
    }
    QAccessibleInterface* ownerInterface = QAccessible::queryAccessibleInterface(owner);
    if (ownerInterface == nullptr || registry.children->count() <= 0) {
        return;
    }
    ElementInterface* first = registry.elements.element(
        0, generation, owner, QAccessible::uniqueId(ownerInterface), registry.children->make);
    QAccessibleEvent added(first, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&added);
}

// An interface Qt made before the widget opted in is dropped, so that the next question makes the
// layer's.
void replaceMadeInterface(QWidget* widget) {
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    const bool view =
        qobject_cast<QAbstractItemView*>(widget) != nullptr && !registryOf(widget)->items.empty();
    const bool ours = view ? dynamic_cast<ItemViewInterface*>(made) != nullptr
                           : dynamic_cast<WidgetInterface*>(made) != nullptr;
    if (made != nullptr && !ours) {
        deleteInterface(made);
    }
}

// A line edit that takes the focus moves its cursor (or selects its text) before Qt tells the bus of
// the focus. A screen reader that hears of the cursor of a focused field it does not yet have as its
// focus takes the field as its focus without a word, and the focus event after it then tells it nothing
// new: the field went unspoken on its first arrival (on later ones the reader knows the cursor already).
// Told of the cursor again a turn later, after the focus, the reader drops the earlier cursor event as
// superseded and speaks the field when the focus event reaches it.
class TextFieldCursorAfterFocus final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && QAccessible::isActive() && watched->isWidgetType()) {
            if (auto* field = qobject_cast<QLineEdit*>(watched)) {
                QTimer::singleShot(0, field, [field] {
                    if (field->hasFocus() && QAccessible::isActive()) {
                        QAccessibleTextCursorEvent cursor(field, field->cursorPosition());
                        QAccessible::updateAccessibility(&cursor);
                    }
                });
            }
        }
        return false;
    }
};

// A popup takes the keyboard focus while the window it belongs to stays the active one. When the
// popup's platform window then takes the platform focus (under X, after the popup has shown and taken
// the focus widget), the window's platform window loses it, and Qt tells the bus of that window's active
// state as it reads it then: still active, so the bus hears the window activated, after the popup's
// focus. A screen reader that follows window activations leaves the popup for the window, though the
// keyboard stays in the popup. No WindowActivate or WindowDeactivate reaches the window's widgets (it is
// active all along), only its platform window's FocusOut (or FocusIn), so the focus inside the popup is
// told again a turn after that, which puts it after the activation on the bus.
class PopupFocusAfterOwnerActivation final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool platformFocus = event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut;
        if (platformFocus && QAccessible::isActive() && watched->isWindowType()) {
            QWidget* popup = popupHolding(QApplication::focusWidget());
            if (popup != nullptr && popup->windowHandle() != watched) {
                QTimer::singleShot(0, popup, [popup] {
                    QWidget* focused = QApplication::focusWidget();
                    if (QAccessible::isActive() && popup->isVisible() && popupHolding(focused) == popup) {
                        tellFocus(focused);
                    }
                });
            }
        }
        return false;
    }

private:
    // The focus as Qt tells it: a view's with its current cell.
    static void tellFocus(QWidget* focused) {
        QAccessibleEvent focus(focused, QAccessible::Focus);
        if (const int child = focusedChildOf(focused); child >= 0) {
            focus.setChild(child);
        }
        QAccessible::updateAccessibility(&focus);
    }
    // The popup that opted in to the layer and holds `focused`, if any.
    static QWidget* popupHolding(QWidget* focused) {
        QWidget* window = focused != nullptr ? focused->window() : nullptr;
        return window != nullptr && window->windowType() == Qt::Popup && window->isVisible() &&
                       registryOf(window) != nullptr
                   ? window
                   : nullptr;
    }
};

} // namespace

void installItemAccessibility() {
    static bool installed = false;
    if (!installed) {
        installed = true;
        installFactory();
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->installEventFilter(new TextFieldCursorAfterFocus(application));
            application->installEventFilter(new PopupFocusAfterOwnerActivation(application));
        }
    }
}

void addAccessibleActions(QWidget* widget, std::function<AccessibleActionList()> provider) {
    ensureRegistry(widget)->actions.push_back(std::move(provider));
    replaceMadeInterface(widget);
}

void setAccessibleChildren(QWidget* widget, AccessibleChildren children) {
    Registry* registry = ensureRegistry(widget);
    registry->elements.clear();
    registry->children = std::move(children);
    replaceMadeInterface(widget);
}

void announceAccessibleChildrenChanged(QWidget* widget) {
    Registry* registry = registryOf(widget);
    if (registry == nullptr || !registry->children || registry->childrenAnnouncementQueued) {
        return;
    }
    registry->childrenAnnouncementQueued = true;
    QTimer::singleShot(0, registry, [registry] {
        registry->childrenAnnouncementQueued = false;
        announceChildren(*registry);
    });
}

void combineAccessibleChildren(QWidget* widget) {
    ensureRegistry(widget)->combinesChildren = true;
    replaceMadeInterface(widget);
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    ensureRegistry(widget)->role = role;
    replaceMadeInterface(widget);
}

void announceAccessibleStatus(QWidget* widget) {
    if (widget != nullptr && widget->isVisible() && QAccessible::isActive()) {
        QAccessibleEvent shown(widget, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shown);
    }
}

namespace {

// Notices the user taking the keyboard in a window: a click, or a key other than a modifier alone (a
// screen reader's user presses Control to silence speech), in it or in a popup or sheet it opened. Armed
// a turn after it is made, so that the press that set the watched change off, still being delivered,
// does not count.
class UserInputWatch final : public QObject {
public:
    UserInputWatch(QWidget* window, QObject* parent) : QObject(parent), window_(window) {
        QTimer::singleShot(0, this, [this] {
            if (QCoreApplication* application = QCoreApplication::instance()) {
                application->installEventFilter(this);
            }
        });
    }
    ~UserInputWatch() override {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeEventFilter(this);
        }
    }
    UserInputWatch(const UserInputWatch&) = delete;
    UserInputWatch& operator=(const UserInputWatch&) = delete;

    bool hasSeenInput() const noexcept { return seen_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && watched->isWidgetType() && isUserInput(*event) &&
            belongsToWindow(static_cast<QWidget*>(watched))) {
            seen_ = true;
        }
        return false;
    }

private:
    static bool isUserInput(const QEvent& event) {
        switch (event.type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return true;
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            return !isModifierKey(static_cast<const QKeyEvent&>(event).key());
        default:
            return false;
        }
    }
    bool belongsToWindow(const QWidget* widget) const {
        for (const QWidget* window = widget->window(); window != nullptr;
             window = window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr) {
            if (window == window_) {
                return true;
            }
        }
        return false;
    }

    QPointer<QWidget> window_;
    bool seen_ = false;
};

} // namespace

void tellReceipt(QWidget* receipt, bool takesKeyboard, std::function<void()> afterTelling) {
    if (receipt == nullptr) {
        return;
    }
    // A notification is heard as it shows: the receipt becomes one only as it is told, so that its showing
    // (Qt's own event, before the window has settled) and its telling are not heard as two receipts.
    if (Registry* registry = ensureRegistry(receipt); registry->role == QAccessible::Notification) {
        registry->role.reset();
    }
    replaceMadeInterface(receipt);
    // The announcer lives with the receipt until it has told it once.
    auto announcer = std::make_shared<QPointer<SettledStatusAnnouncer>>();
    // Where the closing sheet or the finished command left the keyboard stands until the receipt is told,
    // though the window may move it on meanwhile (a control that went away): what the user chose since
    // then is theirs to keep.
    auto* userInput = new UserInputWatch(receipt->window(), receipt);
    *announcer = new SettledStatusAnnouncer(
        {},
        [receipt, takesKeyboard, afterTelling = std::move(afterTelling), announcer,
         userInput = QPointer<UserInputWatch>(userInput)] {
            if (*announcer) {
                (*announcer)->deleteLater();
            }
            const bool userMoved = userInput && userInput->hasSeenInput();
            if (userInput) {
                userInput->deleteLater();
            }
            if (!receipt->isVisible()) {
                return;
            }
            setAccessibleRole(receipt, QAccessible::Notification);
            // A reader keeps the role it first read of an element: the receipt is told as a new element.
            deleteInterface(QAccessible::queryAccessibleInterface(receipt));
            announceAccessibleStatus(receipt);
            if (afterTelling) {
                afterTelling();
            }
            QWidget* focused = QApplication::focusWidget();
            if (focused != nullptr && userMoved) {
                return;
            }
            QAccessibleInterface* element =
                focused != nullptr ? QAccessible::queryAccessibleInterface(focused) : nullptr;
            const bool here = focused == nullptr || focused->window() == receipt->window();
            const bool lost = focused == nullptr ||
                              (here && (element == nullptr || element->text(QAccessible::Name).isEmpty()));
            if (!(lost || (here && takesKeyboard)) || !receipt->window()->isActiveWindow()) {
                return;
            }
            for (QWidget* next = receipt->nextInFocusChain(); next != receipt && receipt->isAncestorOf(next);
                 next = next->nextInFocusChain()) {
                if (next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) != 0) {
                    next->setFocus(Qt::OtherFocusReason);
                    return;
                }
            }
        },
        receipt);
    (*announcer)->request();
}

void listPopupsOnTheBus(QWidget* owner) {
    ensureRegistry(owner);
    replaceMadeInterface(owner);
}

void setHiddenFromAccessibility(QWidget& widget, bool hidden, QAccessible::Role shownRole) {
    Registry* registry = ensureRegistry(&widget);
    const std::optional<bool> before = registry->hidden;
    registry->role = shownRole;
    registry->hidden = hidden;
    if (!before) {
        replaceMadeInterface(&widget);
    } else if (*before != hidden && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.invisible = true;
        QAccessibleStateChangeEvent stateEvent(&widget, changed);
        QAccessible::updateAccessibility(&stateEvent);
        QAccessibleEvent nameEvent(&widget, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameEvent);
    }
}

bool isHiddenFromAccessibility(const QWidget& widget) {
    const Registry* registry = registryOf(&widget);
    return registry != nullptr && registry->hidden.value_or(false);
}

QString nameSheetSubject(QWidget& text, const QString& heading, const QStringList& names, QWidget* body) {
    const QString name =
        names.isEmpty() ? heading : heading + QStringLiteral(": ") + names.join(QStringLiteral(", "));
    text.setAccessibleName(name);
    if (body != nullptr) {
        body->setAccessibleName(name);
    }
    return name;
}

void nameComboBoxByItsAccessibleName(QComboBox& comboBox) {
    Registry* registry = ensureRegistry(&comboBox);
    if (registry->namesComboBox) {
        return;
    }
    registry->namesComboBox = true;
    replaceMadeInterface(&comboBox);
    // A screen reader hears a closed picker's new choice from no event of the picker's own (its name stays
    // the label, and its selection is not on the bus): a choice made while the picker holds the keyboard
    // (its arrows) is told as a status. With its list open, the list's rows are told as they are reached.
    auto* told = new QWidget(&comboBox);
    told->setObjectName(QStringLiteral("vandrel.accessibility.pickerChoice"));
    told->setAttribute(Qt::WA_TransparentForMouseEvents);
    told->setGeometry(0, 0, 0, 0);
    setAccessibleRole(told, QAccessible::Notification);
    // Hidden until it has a choice to tell: shown with its sheet, a nameless notification is heard as one.
    told->hide();
    QObject::connect(&comboBox, &QComboBox::currentIndexChanged, told, [picker = &comboBox, told] {
        if (!picker->hasFocus() || picker->view()->isVisible() || picker->currentIndex() < 0) {
            return;
        }
        told->setAccessibleName(picker->currentText());
        // Showing it tells it (Qt's own event); once shown it is told again.
        if (told->isVisible()) {
            announceAccessibleStatus(told);
        } else {
            told->show();
        }
    });
}

void setAccessibleLabel(QWidget& widget, QWidget& label) {
    ensureRegistry(&widget)->labelledBy = &label;
    ensureRegistry(&label)->labels = &widget;
    replaceMadeInterface(&widget);
    replaceMadeInterface(&label);
}

void addItemAccessibility(QAbstractItemView* view,
                          std::function<AccessibleItem(const QModelIndex&)> provider) {
    Registry* registry = ensureRegistry(view);
    if (registry->items.empty()) {
        new CurrentCellOnFocus(view);
    }
    registry->items.push_back(std::move(provider));
    replaceMadeInterface(view);
}

void tellCurrentRowOnFocus(QAbstractItemView* view) {
    addItemAccessibility(view, [](const QModelIndex&) { return AccessibleItem{}; });
}

void tellCurrentRow(QAbstractItemView* view) {
    if (view != nullptr) {
        tellFocusedCell(view);
    }
}

void setAccessibleReadingOrder(QAbstractItemView* view, std::vector<int> firstColumns) {
    ensureRegistry(view)->readingOrder = std::move(firstColumns);
}

void addItemAccessibleActions(QAbstractItemView* view,
                              std::function<AccessibleActionList(const QModelIndex&)> actionsFor) {
    addItemAccessibility(view, [actionsFor = std::move(actionsFor)](const QModelIndex& index) {
        return AccessibleItem{.actions = actionsFor(index)};
    });
}

} // namespace vandrel
