# A second process that writes to the store, for the data-version test.
add_executable(store_data_version_writer ${CMAKE_CURRENT_LIST_DIR}/store_data_version_writer.cpp)
target_link_libraries(store_data_version_writer PRIVATE tolvex_store)

tolvex_test(store_data_version SOURCES store_data_version_test.cpp LIBS tolvex_store tolvex_test_support)
target_compile_definitions(store_data_version_test PRIVATE
  STORE_WRITER_PATH="$<TARGET_FILE:store_data_version_writer>")
add_dependencies(store_data_version_test store_data_version_writer)
