# The reader's costs: a stored plain message after selection (aim: at most 50 ms), a 100 KB newsletter in
# a warm web view (aim: at most 300 ms), and the cold start, helper processes and memory of a conversation
# of 30 HTML bubbles; given a message count, the opens of messages in the terminal client and the window
# app over a local Dovecot inbox of that many. Built and run by hand, on an X display:
#   cmake --build <dir> --target reader_bench && xvfb-run -a -s "-screen 0 1280x1024x24" <dir>/bench/reader_bench [count]
add_executable(reader_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/reader_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/gui/seeded_store.cpp)
target_include_directories(reader_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(reader_bench PRIVATE tolvex_gui tolvex_tui tolvex_test_support tolvex_sync_fakes)
set_target_properties(reader_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
