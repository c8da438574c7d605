# Cost of one terminal frame; built and run by hand:
#   cmake --build <dir> --target tui_bench && <dir>/bench/tui_bench
add_executable(tui_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/tui_bench.cpp)
target_link_libraries(tui_bench PRIVATE tolvex_tui)
set_target_properties(tui_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
