# One keystroke of the search palette (quick results and address suggestions) on 100,000 messages; built
# and run by hand:
#   cmake --build <dir> --target search_palette_bench && <dir>/bench/search_palette_bench [messages]
add_executable(search_palette_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/search_palette_bench.cpp)
target_link_libraries(search_palette_bench PRIVATE tolvex_gui)
set_target_properties(search_palette_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
