// One QApplication for a GUI test program, on Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise, with the web engine's schemes registered; made before the first test runs.
#pragma once

class QApplication;

namespace tolvex::test {

QApplication& qtApplication();

} // namespace tolvex::test
