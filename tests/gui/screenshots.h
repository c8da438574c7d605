// Renders a widget to build/<type>/screenshots/<name>.png so views can be looked at; pixels are never
// asserted.
#pragma once

#include <string>

class QWidget;

namespace tolvex::test {

void saveScreenshot(QWidget& widget, const std::string& name);

} // namespace tolvex::test
