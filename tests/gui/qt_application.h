// One QApplication for a GUI test program, on Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise; made before the first test runs.
#pragma once

class QApplication;

namespace tolvex::test {

QApplication& qtApplication();

} // namespace tolvex::test
