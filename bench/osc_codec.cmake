# Measured side by side with liblo's own serialise and deserialise.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBLO REQUIRED IMPORTED_TARGET liblo)
target_link_libraries(bench_${name} PRIVATE PkgConfig::LIBLO)
