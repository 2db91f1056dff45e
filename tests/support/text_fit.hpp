#pragma once
// Whether every text of a window can be read whole: each shown label, button, combo box and
// placeholder is as wide as its text needs, lies inside the parents that show it, and covers
// no other; no scrolled content is wider than its viewport (it would be cut at the right).
#include <QStringList>

class QMenu;
class QWidget;

namespace kanvio::test {

// One line per problem, naming the widget and its text; empty when everything fits.
QStringList text_fit_problems(QWidget* window);
// The same for a menu: every item's text within the menu's width.
QStringList menu_fit_problems(QMenu* menu);

} // namespace kanvio::test
