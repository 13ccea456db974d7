# Long randomized run of the tree against its reference model (make soak).
add_executable(kiv_soak EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/soak_main.cpp)
target_link_libraries(kiv_soak PRIVATE kiv_engine)
target_include_directories(kiv_soak PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The allocation count replaces the global operator new, so it runs in a test
# program of its own.
add_executable(test_engine_alloc ${CMAKE_CURRENT_SOURCE_DIR}/btree_alloc_check.cpp)
target_link_libraries(test_engine_alloc PRIVATE kiv_engine GTest::gtest GTest::gtest_main)
target_include_directories(test_engine_alloc PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
gtest_discover_tests(test_engine_alloc DISCOVERY_TIMEOUT 60)
