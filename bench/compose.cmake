# show and compose: the work of one command, without starting the program.
add_executable(compose_bench ${CMAKE_CURRENT_LIST_DIR}/compose_bench.cpp)
target_link_libraries(compose_bench PRIVATE orvek_cli_programs)
