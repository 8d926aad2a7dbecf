# The console program: wide arguments and names on Windows (delivered beside Tessaly), POSIX natively.
if(WIN32)
  add_executable(mkisofs ${CMAKE_CURRENT_SOURCE_DIR}/app/win/Main.cpp)
  target_link_libraries(mkisofs PRIVATE shell32)
  qt_deliver(mkisofs)
else()
  add_executable(mkisofs ${CMAKE_CURRENT_SOURCE_DIR}/app/posix/Main.cpp)
endif()
target_link_libraries(mkisofs PRIVATE mkisofs_core)
