# The zip component: worker core, worker, listing, add, facade; its tests and fuzzer.
if(WIN32 AND TARGET zip)
  target_link_libraries(zip PUBLIC mpr)
endif()
