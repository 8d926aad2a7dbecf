# cmake -DFILE=<file> -DLIMIT=<bytes> -P size_budget.cmake: fails the build when a deliverable outgrows its budget.
file(SIZE "${FILE}" size)
if(size GREATER LIMIT)
  message(FATAL_ERROR "${FILE} is ${size} bytes, over its budget of ${LIMIT} bytes")
endif()
