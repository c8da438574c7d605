# Local search against notmuch on the same 100,000 messages; built and run by hand:
#   cmake --build <dir> --target search_bench && <dir>/bench/search_bench [messages]
add_executable(search_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/search_bench.cpp)
target_link_libraries(search_bench PRIVATE tolvex_store)
set_target_properties(search_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
