# Local search against notmuch's library on the same 100,000 messages; built and run by hand:
#   cmake --build <dir> --target search_bench && <dir>/bench/search_bench [messages]
# Defined only where notmuch's headers and library are installed.
find_path(NOTMUCH_INCLUDE_DIR notmuch.h)
find_library(NOTMUCH_LIBRARY notmuch)
if(NOTMUCH_INCLUDE_DIR AND NOTMUCH_LIBRARY)
  add_executable(search_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/search_bench.cpp)
  target_include_directories(search_bench PRIVATE ${NOTMUCH_INCLUDE_DIR})
  target_link_libraries(search_bench PRIVATE tolvex_sync tolvex_sync_fakes tolvex_store ${NOTMUCH_LIBRARY})
  set_target_properties(search_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
