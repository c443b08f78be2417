# Benchmark programs, run by tests/bench/run-benchmark.sh (not tests).
if(TARGET rvq_emulator)
  add_executable(opbench ${CMAKE_CURRENT_LIST_DIR}/opbench.cpp)
  target_link_libraries(opbench PRIVATE rvq_testsupport)
endif()

find_package(X11 QUIET)
if(X11_FOUND)
  add_executable(appbench ${CMAKE_CURRENT_LIST_DIR}/appbench.cpp)
  target_link_libraries(appbench PRIVATE X11::X11)
endif()
