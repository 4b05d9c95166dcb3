# cmake -DSCHEMA=schema.sql -DDATABASE=.../fahrzeug.fdb -P CreateDatabase.cmake
# Creates the listing database from the schema when the file is absent. An existing file is never
# touched: it holds the user's listings and queries.
if(EXISTS "${DATABASE}")
    message(STATUS "Keeping the existing ${DATABASE}")
    return()
endif()
find_program(SQLITE3 sqlite3 REQUIRED)
get_filename_component(_dir "${DATABASE}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
set(_tmp "${DATABASE}.creating")
file(REMOVE "${_tmp}" "${_tmp}-wal" "${_tmp}-shm" "${_tmp}-journal")
execute_process(COMMAND "${SQLITE3}" -bail "${_tmp}"
    INPUT_FILE "${SCHEMA}"
    OUTPUT_QUIET
    RESULT_VARIABLE _rc
    ERROR_VARIABLE _err)
if(NOT _rc EQUAL 0)
    file(REMOVE "${_tmp}" "${_tmp}-wal" "${_tmp}-shm")
    message(FATAL_ERROR "Could not create ${DATABASE} from ${SCHEMA}: ${_err}")
endif()
# NO_REPLACE: should another build have created the file meanwhile, theirs stays.
# (cmake links the new name and may leave the temporary one behind)
file(RENAME "${_tmp}" "${DATABASE}" NO_REPLACE RESULT _result)
file(REMOVE "${_tmp}")
message(STATUS "Created ${DATABASE}")
