# Receive and Transmit against the built-in instrument.
add_executable(midi_bench ${CMAKE_CURRENT_LIST_DIR}/midi_bench.cpp)
target_link_libraries(midi_bench PRIVATE orvek_midi orvek_bank orvek_machine orvek_sim_cable)
