tolvex_test(modes SOURCES modes_test.cpp LIBS tolvex_test_support)
add_dependencies(modes_test tolvex-mail)
target_compile_definitions(modes_test PRIVATE TOLVEX_MAIL_PROGRAM="$<TARGET_FILE:tolvex-mail>")
