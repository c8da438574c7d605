#pragma once

namespace tolvex {

// The window app: hands the start's mail links to a running instance and ends, or becomes the one
// instance, launches and runs until quit. Ends the process itself (the model's worker threads still
// run then, so nothing is destroyed).
[[noreturn]] void runWindowApp(int argc, char** argv);

} // namespace tolvex
