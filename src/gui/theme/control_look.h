// The app's own look for stock controls set among its custom ones: a text field or a picker on the field
// fill in a rounded box with a hairline (the add-account sheet's field box), a push button as a capsule
// on the field fill, a menu on the surface colour with its rows in the app's font and a tinted row under
// the pointer. Each control keeps its look through a change of theme or accent. Main thread.
#pragma once

class QMenu;
class QWidget;

namespace tolvex {

// For a QLineEdit, a QComboBox (its popup list included) or a QPushButton.
void applyControlLook(QWidget& control);
void applyMenuLook(QMenu& menu);

} // namespace tolvex
