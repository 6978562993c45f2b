# The browser: its screen over a library of 100,000 programs, on a
# pseudo-terminal read through the tests' terminal emulator.
if(TARGET orvek_harness)
  add_executable(browse_bench ${CMAKE_CURRENT_LIST_DIR}/browse_bench.cpp)
  target_link_libraries(browse_bench PRIVATE orvek_harness)
  target_compile_definitions(browse_bench PRIVATE ORVEK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(browse_bench orvek)
endif()
