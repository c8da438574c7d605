# Cost of the theme's per-row texts and colours; built and run by hand:
#   cmake --build <dir> --target theme_bench && <dir>/bench/theme_bench
add_executable(theme_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/theme_bench.cpp)
target_link_libraries(theme_bench PRIVATE tolvex_app)
set_target_properties(theme_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
