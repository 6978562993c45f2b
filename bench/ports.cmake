# Receive and Transmit against the built-in instrument and orvek-instrument over a
# pseudo-terminal and JACK.
add_executable(ports_bench ${CMAKE_CURRENT_LIST_DIR}/ports_bench.cpp)
target_link_libraries(ports_bench PRIVATE orvek_midi orvek_bank orvek_machine orvek_sim_cable orvek_ports orvek_files)
target_compile_definitions(ports_bench PRIVATE ORVEK_INSTRUMENT="$<TARGET_FILE:orvek-instrument>"
  ORVEK_PORTS_BENCH="$<TARGET_FILE:ports_bench>" ORVEK_PROGRAM="$<TARGET_FILE:orvek>")
add_dependencies(ports_bench orvek-instrument orvek)
# The pty route's figures are the times the raw cable's writes returned.
target_link_options(ports_bench PRIVATE -Wl,--wrap=write)
