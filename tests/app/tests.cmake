# The application shell under its real application object: a test program
# with its own main, since the shared test main makes a plain QApplication.
add_executable(app_object ${CMAKE_CURRENT_LIST_DIR}/app_object_main.cpp)
target_include_directories(app_object PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(app_object PRIVATE rvq_app Qt6::Test GTest::gtest)
rvq_run_tests_by_exit_code(app_object)
gtest_discover_tests(app_object DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120 ${RVQ_GTEST_SKIP})

