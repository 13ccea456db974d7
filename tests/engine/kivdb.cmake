# The kivdb tool driven from a shell script.
add_test(NAME kivdb_cli COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/kivdb_cli.sh $<TARGET_FILE:kivdb>)
