# The screen's bytes and idle CPU time, measured through the end-to-end harness.
if(TARGET orvek_harness)
  add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
  target_link_libraries(ui_bench PRIVATE orvek_harness)
endif()
