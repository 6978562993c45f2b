# Time and heap allocations of decoding a bank and writing its report.
add_executable(report_bench report_bench.cpp)
target_link_libraries(report_bench PRIVATE orvek_report orvek_bank)
