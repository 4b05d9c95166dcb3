# cmake -DSOURCE=... -DTARGET=... [-DPRIVATE=ON] -P CopyIfAbsent.cmake
# PRIVATE: the copy is readable and writable by its owner only (0600), for a file that takes
# passwords. A file already there keeps its mode as well as its text: it is the user's.
if(EXISTS "${TARGET}")
    return()
endif()
get_filename_component(_dir "${TARGET}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
file(COPY_FILE "${SOURCE}" "${TARGET}.tmp")
if(PRIVATE)
    # Before the rename: the file never shows under its name with a wider mode.
    file(CHMOD "${TARGET}.tmp" PERMISSIONS OWNER_READ OWNER_WRITE)
endif()
# NO_REPLACE: a file that appeared meanwhile stays. cmake may leave the temporary name behind.
file(RENAME "${TARGET}.tmp" "${TARGET}" NO_REPLACE RESULT _result)
file(REMOVE "${TARGET}.tmp")
