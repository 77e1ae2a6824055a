# The programs the build and its tests run besides the compiler, looked up once for the whole
# build (the top CMakeLists.txt includes this file before any folder is added):
#   KORVANE_PYTHON   Python 3.9 or later: the build-time generators (native/tools) and the
#                    display tests' scripts. Required.
#   KORVANE_NODE     node: the page tests, the bridge's script tests and the local service's own
#                    tests. Optional: without it those tests are not registered.
#   KORVANE_CLANGXX  clang++: the libFuzzer targets (tests/fuzz); clang 16 or later builds all of
#                    them, clang 14 those that need no std::expected. Optional: without it there
#                    is no fuzz target.
#   KORVANE_LLVM_SYMBOLIZER  llvm-symbolizer: names functions and lines in the stack traces of the
#                    fuzz targets' findings. Optional.

# The system's interpreter when there is one: a version-manager shim first in PATH costs about
# 0.7 s a start, and the generators and every display test start it. -DPython3_EXECUTABLE=...
# picks another.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)
set(KORVANE_PYTHON ${Python3_EXECUTABLE})

find_program(KORVANE_NODE node)
if(NOT KORVANE_NODE)
  message(WARNING "node not found: the page, bridge script and local service tests are not registered")
endif()

find_program(KORVANE_CLANGXX NAMES clang++-16 clang++ clang++-14)
find_program(KORVANE_LLVM_SYMBOLIZER NAMES llvm-symbolizer-16 llvm-symbolizer llvm-symbolizer-14)
