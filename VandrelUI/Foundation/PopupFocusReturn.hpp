#pragma once

class QMenu;
class QWidget;

namespace vandrel {

// Keeps the keyboard focus with the window a popup belongs to once the popup has closed. Qt gives the
// focus back to that window's focus widget as the popup closes; but a platform's activation of the popup
// may arrive after it closed (as on the offscreen platform, for a popup opened from a timer or through the
// accessibility bus), making the hidden popup the active window with the focus inside it. The window the
// popup belongs to is then made active again, which gives its focus widget the focus. Call it once, when
// the popup is made.
void returnFocusWhenClosed(QWidget& popup);

// Makes a menu the keyboard opened (the Menu key, Shift+F10) open on its first item that can be chosen, so
// that a screen reader speaks it as the menu opens and Return chooses it; a menu with nothing chosen is
// silent until an arrow. Call it as the menu is shown.
void chooseFirstItemWhenShown(QMenu& menu);

} // namespace vandrel
