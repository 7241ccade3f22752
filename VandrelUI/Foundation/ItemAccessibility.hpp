#pragma once

#include <QAccessible>
#include <QModelIndex>
#include <QRect>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAbstractItemView;
class QComboBox;
class QWidget;

namespace vandrel {

// The program's own accessibility layer: named actions on widgets and on the cells of item views, and
// elements of its own under a widget, all through Qt's public accessibility interfaces, so that they reach
// the accessibility bus (AT-SPI) as actions a screen reader lists and performs.
//
// One factory, installed once after the QApplication is made (`installItemAccessibility`), makes the
// interfaces of the widgets and views that opted in with the calls below; every other widget keeps Qt's
// own interface. Whatever a widget opted in with adds up in the one interface the layer makes of it. An
// interface Qt made of the widget before it opted in (for an event sent while it was being built) is
// dropped when it opts in, so that the next question makes the layer's.
//
// Texts: `name` is what is spoken first (Qt's Name), `value` the current value (Value), `description`
// the longer help (Description; on AT-SPI the accessible description, which is where help is read).
// Qt's AT-SPI bridge carries a Value only as a number, so a cell also shows its name followed by its
// value as its text (the bus's Text, which a screen reader reads as what the cell shows).

// One named action. `name` is both what the bus lists and what `doAction` is called with; a disabled
// action stays listed and does nothing.
struct AccessibleAction {
    QString name;
    bool enabled = true;
    std::function<void()> trigger{};
};

using AccessibleActionList = std::vector<AccessibleAction>;

// An element of the program's own under a widget or a cell (a line of a gutter, a chip in a cell). Its
// content is fixed when it is made; its place is asked for each time (`rect`, in the coordinates of the
// owning widget, or of an item view's viewport for a cell's elements; none or empty: the owner's).
struct AccessibleElement {
    QAccessible::Role role = QAccessible::StaticText;
    QString name;
    QString value{};
    QString description{};
    bool enabled = true;
    std::function<QRect()> rect{};
    AccessibleActionList actions{};
};

// Makes the layer's interfaces from now on. Call once, after the QApplication exists.
void installItemAccessibility();

// Widgets.

// Adds named actions to the widget, asked for each time the bus asks (so `enabled` is always current).
// Several providers add up, in the order they were added, after the widget's own press (buttons) and
// before Qt's focus action. The widget's interface becomes the layer's: a button keeps its name, role and
// press, a label its text. On an item view that opted in below, these are the view's own actions (beside
// its cells').
void addAccessibleActions(QWidget* widget, std::function<AccessibleActionList()> provider);

// The role the widget is spoken with, where its kind does not say it. A popup window that opted in (with
// this or any call here) is listed under its parent widget while shown: Qt lists none among the
// application's windows.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);

// Tells the bus that a status the user waits for (a count of matches, the receipt of a change) now says
// something new: a widget given the Notification role (`setAccessibleRole`) is told of as shown again,
// which a screen reader speaks wherever its focus is. Nothing is told while the widget is hidden.
void announceAccessibleStatus(QWidget* widget);

// Tells a screen reader a receipt (what an action did) once the burst of changes the action set off has
// passed (an action changes much of the window at once: a refresh, the toolbar's actions, a sheet closing,
// and a screen reader that falls behind drops every status it is not focused on): the widget, named by what
// it says, reads as a notification and is told of as shown again once the program has come to rest, while
// it is still shown. The keyboard is then given to the receipt's first control when `takesKeyboard` (the
// receipt of what a sheet just did, whose opener may be gone) or when it is on nothing that names itself
// (the window's own root, or nowhere); never out of another window, and never from where the user put it
// (a click or a key in the window since the receipt came). `afterTelling`, when given, runs then.
void tellReceipt(QWidget* receipt, bool takesKeyboard, std::function<void()> afterTelling = {});

// Makes the widget one element that stands for what it holds: named by its accessible name, or else by
// the names of its shown child widgets joined with ", ", read as static text unless given a role, and
// without children, so that nothing inside it is read a second time.
void combineAccessibleChildren(QWidget* widget);

// Lists the opted-in popups of `owner` under it while they are shown, for an owner that has nothing else
// of this layer (a widget that opted in otherwise lists them already).
void listPopupsOnTheBus(QWidget* owner);

// Keeps a decoration (a symbol, a bar, an indicator at rest), or a layer kept in place behind another,
// out of what a screen reader reads. While hidden the widget's element is invisible, nameless and without
// actions or children; shown, it reads its accessible name (a label its text when it has none) with the
// role given, and what else it opted in with. Call it again whenever the answer changes.
void setHiddenFromAccessibility(QWidget& widget, bool hidden,
                                QAccessible::Role shownRole = QAccessible::StaticText);

bool isHiddenFromAccessibility(const QWidget& widget);

// Names a sheet's text of what the sheet will act on (its files, rule, branch or path) by `heading` and
// those names, and the sheet's scrolling body, a Tab stop, by the same; returns that name. A screen reader
// reads a sheet's texts of a few words with the sheet as it opens, but passes over a name of a word or two
// as a control's label: the heading keeps the names read. `body` may be null.
QString nameSheetSubject(QWidget& text, const QString& heading, const QStringList& names, QWidget* body);

// Makes a picker read its accessible name as its name and its current text as its value, a text a screen
// reader reads from the bus as the picker's text. Qt's own element of a picker reads, on Linux, its
// current text as its name, so a picker labelled for accessibility alone would never say what it chooses.
// Call it where the picker is made, after its accessible name is set.
void nameComboBoxByItsAccessibleName(QComboBox& comboBox);

// Makes `label` what labels the widget on the bus (and the widget what `label` labels), where the two are
// not siblings that a label's buddy would pair: a screen reader speaks the label with the widget.
void setAccessibleLabel(QWidget& widget, QWidget& label);

// Elements made on demand under a widget, after its child widgets. `count` and `make` are asked only for
// what the bus reads, so a widget of ten thousand lines makes only the elements read. Elements are kept
// while `generation` returns the value they were made at; when it changes they leave the widget's
// children but are not destroyed before the widget is, so an element a screen reader still holds stays
// safe to use: its actions must then do nothing, which is the owner's check (an action can hold the
// generation it was made at).
struct AccessibleChildren {
    std::function<int()> count;
    std::function<AccessibleElement(int)> make;
    std::function<std::uint64_t()> generation;
};
void setAccessibleChildren(QWidget* widget, AccessibleChildren children);

// Tells the bus, at the next turn of the event loop, that the widget's elements changed, when their
// generation moved on since they were read: each element read before leaves the widget's children (a
// client that keeps them drops it) and the first of the new ones joins them, which makes such a client
// read the children again. Call it whenever `generation` may have changed; a call that finds nothing
// read, or nothing changed, tells nothing.
void announceAccessibleChildrenChanged(QWidget* widget);

// Item views (QTableView, QTreeView, QListView).

// What a cell says beyond its model's roles. Unset fields keep the default: the name is the model's
// Qt::AccessibleTextRole, else its display text; the description its Qt::AccessibleDescriptionRole; the
// role a cell, tree item or list item. `actions` come before the layer's own Toggle (which selects the
// row); `children` are elements inside the cell (their rects in viewport coordinates); `state` may adjust
// the state the layer computed.
struct AccessibleItem {
    std::optional<QString> name{};
    std::optional<QString> value{};
    std::optional<QString> description{};
    std::optional<QAccessible::Role> role{};
    std::function<void(QAccessible::State&)> state{};
    AccessibleActionList actions{};
    std::vector<AccessibleElement> children{};
};

// Gives the view the layer's table interface and asks the provider about each cell (its index has the
// cell's row and column) whenever the bus reads the cell. Several providers add up: later ones override
// the fields they set, and their actions and children follow earlier ones.
void addItemAccessibility(QAbstractItemView* view,
                          std::function<AccessibleItem(const QModelIndex&)> provider);

// Gives the view the layer's table interface with nothing added to its cells, for a list that is read as
// Qt reads it but whose current row must be told when the view takes the focus (Qt tells only the view):
// a screen reader entering the list then speaks the row the keys go on from, and each move after it.
void tellCurrentRowOnFocus(QAbstractItemView* view);

// Tells a screen reader the view's current row as its focus, while the view has the keyboard, for a view
// that moved its current row with its selection model's signals blocked (Qt then tells nothing). The view
// has opted in with one of the calls here.
void tellCurrentRow(QAbstractItemView* view);

// The order a screen reader reads the cells of a row in, where the columns' own order would put first
// what says least: the table lists `firstColumns` first, in this order, and the other columns after
// them in theirs. The cells' numbering as the view's children, which its focus events use, stays.
void setAccessibleReadingOrder(QAbstractItemView* view, std::vector<int> firstColumns);

// Shorthand for a provider that only adds actions: `actionsFor(cellIndex)`.
void addItemAccessibleActions(QAbstractItemView* view,
                              std::function<AccessibleActionList(const QModelIndex&)> actionsFor);

} // namespace vandrel
