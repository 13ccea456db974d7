# The kivdb tool driven from a shell script.
add_test(NAME kivdb_cli COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kivdb_cli.sh $<TARGET_FILE:kivdb>)
# The same tool as several programs at once, killed, and fed hostile input.
add_test(NAME kivdb_misuse COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kivdb_misuse.sh $<TARGET_FILE:kivdb>)
set_tests_properties(kivdb_misuse PROPERTIES TIMEOUT 600)
