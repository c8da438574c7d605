# The HTML document layer, the URL facility and the mail HTML cleaning pipeline. The sources are listed
# directly so the suite builds while the platform library is being reworked.
set(mail_html_sources
  ../../src/platform/url.cpp
  ../../src/privacy/html/html_depth_limiter.cpp
  ../../src/privacy/html/html_document.cpp
  ../../src/privacy/html/html_document_serialize.cpp
  ../../src/privacy/html/html_node.cpp
  ../../src/privacy/html/html_selector.cpp
  ../../src/privacy/link_cleaner.cpp
  ../../src/privacy/mail_html_pipeline.cpp
  ../../src/privacy/mail_html_pipeline_links.cpp
  ../../src/privacy/mail_html_pipeline_remote.cpp
  ../../src/privacy/mail_html_pipeline_sanitize.cpp
  ../../src/privacy/mail_html_pipeline_text.cpp
  ../../src/privacy/mail_html_pipeline_trackers.cpp
  ../../src/privacy/pcre_pattern.cpp
  ../../src/privacy/tracker_rules.cpp)
set(mail_html_libs PkgConfig::GUMBO PkgConfig::PCRE2 PkgConfig::ICU PkgConfig::URIPARSER)

tolvex_test(mail_html
  SOURCES mail_html_dom_test.cpp mail_html_pipeline_test.cpp mail_html_link_test.cpp ${mail_html_sources}
  LIBS ${mail_html_libs})

tolvex_test(mail_html_chromium
  SOURCES mail_html_chromium_test.cpp ${mail_html_sources}
  LIBS ${mail_html_libs} Threads::Threads
  LABELS integration
  TIMEOUT 120)
# tolvex_test passes one label through test discovery; give the discovered case both of its labels.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/mail_html_chromium_labels.cmake
  "set_tests_properties(mail_html_chromium.MailHtmlChromium.CleanedHostileMailLoadsNothingAndRunsNothing "
  "PROPERTIES LABELS \"integration;chromium\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/mail_html_chromium_labels.cmake)
