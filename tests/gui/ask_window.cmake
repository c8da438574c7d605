tolvex_test(ask_window SOURCES ask_window_test.cpp
  LIBS tolvex_model_server tolvex_gui tolvex_gui_test_support nlohmann_json::nlohmann_json LABELS gui TIMEOUT 90)
# Bringing the main window forward needs a real window system: an X display of its own (xvfb-run).
set(CMAKE_CROSSCOMPILING_EMULATOR xvfb-run -a -s "-screen 0 1280x1024x24")
tolvex_test(ask_window_focus SOURCES ask_window_focus_test.cpp LIBS tolvex_gui tolvex_gui_test_support
  LABELS gui TIMEOUT 60)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
