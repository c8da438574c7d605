# Throughput of the mail HTML cleaning pipeline on generated newsletters; built and run by hand:
#   cmake --build <dir> --target html_bench && <dir>/bench/html_bench
add_executable(html_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/html_bench.cpp)
target_link_libraries(html_bench PRIVATE tolvex_privacy tolvex_sync tolvex_test_support PkgConfig::GUMBO)
set_target_properties(html_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
