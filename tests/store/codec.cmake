# The encrypting page codec.
tolvex_test(codec
  SOURCES
    codec_support.cpp
    codec_open_test.cpp
    codec_interop_test.cpp
    codec_at_rest_test.cpp
    codec_integrity_test.cpp
    codec_concurrency_test.cpp
    codec_log_test.cpp
    codec_running_damage_test.cpp
  LIBS tolvex_store
  TIMEOUT 120)
