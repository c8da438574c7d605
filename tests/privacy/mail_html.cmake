# The HTML document layer, the URL facility and the mail HTML cleaning pipeline.

tolvex_test(mail_html
  SOURCES mail_html_dom_test.cpp mail_html_pipeline_test.cpp mail_html_link_test.cpp
  LIBS tolvex_privacy Threads::Threads)

tolvex_test(mail_html_chromium
  SOURCES mail_html_chromium_test.cpp
  LIBS tolvex_privacy Threads::Threads
  LABELS integration
  TIMEOUT 120)
# tolvex_test passes one label through test discovery; give the discovered case both of its labels.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/mail_html_chromium_labels.cmake
  "set_tests_properties(mail_html_chromium.MailHtmlChromium.CleanedHostileMailLoadsNothingAndRunsNothing "
  "PROPERTIES LABELS \"integration;chromium\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/mail_html_chromium_labels.cmake)
