# The Debian packages that provide these are listed in scripts/packages.txt.

find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED)
find_package(EXPAT REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(pugixml REQUIRED)
find_package(CLI11 REQUIRED)

find_package(PkgConfig REQUIRED)
pkg_check_modules(minizip REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(log4cpp REQUIRED IMPORTED_TARGET log4cpp)
pkg_check_modules(hwy REQUIRED IMPORTED_TARGET libhwy)
