# Throughput of the mail HTML cleaning pipeline on generated newsletters; built and run by hand:
#   cmake --build <dir> --target html_bench && <dir>/bench/html_bench
set(html_bench_sources
  ${CMAKE_SOURCE_DIR}/src/platform/url.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/html_depth_limiter.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/html_document.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/html_document_serialize.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/html_node.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/html_selector.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/link_cleaner.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/mail_html_pipeline.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/mail_html_pipeline_links.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/mail_html_pipeline_remote.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/mail_html_pipeline_sanitize.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/mail_html_pipeline_trackers.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/pcre_pattern.cpp
  ${CMAKE_SOURCE_DIR}/src/privacy/tracker_rules.cpp)
add_executable(html_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/html_bench.cpp ${html_bench_sources})
target_include_directories(html_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(html_bench PRIVATE PkgConfig::GUMBO PkgConfig::PCRE2 PkgConfig::ICU PkgConfig::URIPARSER)
set_target_properties(html_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
