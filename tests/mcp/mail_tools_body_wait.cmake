# A second process that stores a body, as the syncing process serves a body request.
add_executable(mcp_body_writer ${CMAKE_CURRENT_LIST_DIR}/body_writer.cpp)
target_link_libraries(mcp_body_writer PRIVATE tolvex_store)

tolvex_test(mail_tools_body_wait SOURCES mail_tools_body_wait_test.cpp LIBS tolvex_mcp tolvex_test_support)
target_compile_definitions(mail_tools_body_wait_test PRIVATE BODY_WRITER_PATH="$<TARGET_FILE:mcp_body_writer>")
add_dependencies(mail_tools_body_wait_test mcp_body_writer)
