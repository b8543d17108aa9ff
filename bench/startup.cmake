# Starts the real host window and application entry in its child processes.
target_link_libraries(bench_${name} PRIVATE runner)
