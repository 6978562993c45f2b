# The commands: convert and diff in process, receive and transmit as the program.
add_executable(cli_bench cli_bench.cpp)
target_link_libraries(cli_bench PRIVATE orvek_cli orvek_files)
target_compile_definitions(cli_bench PRIVATE ORVEK_PROGRAM="$<TARGET_FILE:orvek>")
add_dependencies(cli_bench orvek)
