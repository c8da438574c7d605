tolvex_test(attachments
  SOURCES attachments_test.cpp inline_images_test.cpp
  LIBS tolvex_content)

# Forwards reuse the attachment list.
tolvex_test(attachments_forward
  SOURCES attachments_forward_test.cpp
  LIBS tolvex_content)
