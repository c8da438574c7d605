tolvex_test(async
  SOURCES
    async_task_test.cpp
    async_stream_test.cpp
    async_group_test.cpp
    async_run_loop_test.cpp
    async_fifo_lock_test.cpp
  LIBS tolvex_platform
  TIMEOUT 60)
