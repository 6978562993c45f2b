# Start-up time to the first full main menu, through the end-to-end harness.
if(TARGET orvek_harness)
  add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
  target_link_libraries(startup_bench PRIVATE orvek_harness)
endif()
