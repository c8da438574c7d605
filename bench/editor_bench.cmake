# Cost of the compose editor's list continuation, bold and read-back on large texts; built and run by hand:
#   cmake --build <dir> --target editor_bench && <dir>/bench/editor_bench
add_executable(editor_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/editor_bench.cpp)
target_link_libraries(editor_bench PRIVATE tolvex_gui)
set_target_properties(editor_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
