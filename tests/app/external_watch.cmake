# Another process that writes to the model's database.
add_executable(external_writer ${CMAKE_CURRENT_LIST_DIR}/external_writer.cpp)
target_link_libraries(external_writer PRIVATE tolvex_store)

tolvex_test(external_watch SOURCES external_watch_test.cpp LIBS tolvex_app_fakes tolvex_sync_fakes)
target_compile_definitions(external_watch_test PRIVATE EXTERNAL_WRITER_PATH="$<TARGET_FILE:external_writer>")
add_dependencies(external_watch_test external_writer)
