# The library: import, queries over a large library, backup, file size.
add_executable(library_bench ${CMAKE_CURRENT_LIST_DIR}/library_bench.cpp)
target_compile_definitions(library_bench PRIVATE ORVEK_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_link_libraries(library_bench PRIVATE orvek_library)
add_dependencies(library_bench orvek)
