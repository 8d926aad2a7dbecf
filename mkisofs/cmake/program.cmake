# The console program: wide arguments and names on Windows (delivered beside Tessaly), POSIX natively.
# Fuzz builds carry only fuzz targets.
if(QU_FUZZ)
  # nothing here
elseif(WIN32)
  add_executable(mkisofs ${CMAKE_CURRENT_SOURCE_DIR}/app/win/Main.cpp)
  target_link_libraries(mkisofs PRIVATE mkisofs_core shell32)
  # Folders are walked recursively; long paths allow thousands of levels.
  target_link_options(mkisofs PRIVATE -Wl,--stack,16777216)
  qu_deliver(mkisofs)
else()
  add_executable(mkisofs ${CMAKE_CURRENT_SOURCE_DIR}/app/posix/Main.cpp)
  target_link_libraries(mkisofs PRIVATE mkisofs_core)
endif()
