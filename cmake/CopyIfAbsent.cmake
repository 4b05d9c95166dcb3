# cmake -DSOURCE=... -DTARGET=... -P CopyIfAbsent.cmake
if(EXISTS "${TARGET}")
    return()
endif()
get_filename_component(_dir "${TARGET}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
file(COPY_FILE "${SOURCE}" "${TARGET}.tmp")
# NO_REPLACE: a file that appeared meanwhile stays. cmake may leave the temporary name behind.
file(RENAME "${TARGET}.tmp" "${TARGET}" NO_REPLACE RESULT _result)
file(REMOVE "${TARGET}.tmp")
