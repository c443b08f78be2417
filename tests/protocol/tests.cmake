# Tick benchmark for a load and a write over the unit-ring emulator; a
# program to run by hand, not a test.
add_executable(tickbench ${CMAKE_CURRENT_LIST_DIR}/tickbench.cpp)
target_link_libraries(tickbench PRIVATE rvq_testsupport)
