# The explorer: one generation's work, and the whole command over a large library.
add_executable(explore_bench ${CMAKE_CURRENT_LIST_DIR}/explore_bench.cpp)
target_link_libraries(explore_bench PRIVATE orvek_explore)
target_compile_definitions(explore_bench PRIVATE ORVEK_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(explore_bench orvek)
