# The reader's HTML body is a web view: its test runs on an X display of its own (xvfb-run).
set(CMAKE_CROSSCOMPILING_EMULATOR xvfb-run -a -s "-screen 0 1280x1024x24")
tolvex_test(reader_html_body SOURCES reader_html_body_test.cpp webengine_main.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS webengine TIMEOUT 120)
unset(CMAKE_CROSSCOMPILING_EMULATOR)
