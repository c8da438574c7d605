# The message view's web engine tests run on an X display of their own (xvfb-run); the engine's helper
# processes are part of every case.
set(CMAKE_CROSSCOMPILING_EMULATOR xvfb-run -a -s "-screen 0 1280x1024x24")
tolvex_test(web_view_sandbox SOURCES web_view_sandbox_test.cpp webengine_main.cpp request_recorder.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS webengine TIMEOUT 120)
# Its stand-in for the desktop's URL handlers is a QObject with a slot.
set_target_properties(web_view_sandbox_test PROPERTIES AUTOMOC ON)
tolvex_test(web_view_height SOURCES web_view_height_test.cpp webengine_main.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS webengine TIMEOUT 120)
tolvex_test(screenshot_conversation SOURCES conversation_html_test.cpp webengine_main.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS webengine TIMEOUT 120)
unset(CMAKE_CROSSCOMPILING_EMULATOR)

tolvex_test(web_view_rules SOURCES web_view_rules_test.cpp LIBS tolvex_gui)
