# Long randomized run of the tree against its reference model (make soak).
add_executable(kiv_soak EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/soak_main.cpp)
target_link_libraries(kiv_soak PRIVATE kiv_engine)
target_include_directories(kiv_soak PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
