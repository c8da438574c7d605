tolvex_test(single_instance SOURCES single_instance_test.cpp
  LIBS tolvex_gui tolvex_gui_test_support LABELS gui)
add_dependencies(single_instance_test tolvex-mail)
target_compile_definitions(single_instance_test PRIVATE TOLVEX_MAIL_PROGRAM="$<TARGET_FILE:tolvex-mail>")
