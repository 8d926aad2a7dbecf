# qu_embed_sfx_stub(<target>): gives a Windows program the stub as the writer looks for it:
# RCDATA DZSFXUS_BIN (the stub's bytes), DZSFXUS_BIN_SIZE (its length, 4 bytes, written at build
# time from the stub's real size) and DZSFXUS_BIN_LANG (the language, 0x0409). The stub itself
# carries RT_ICON 1, which the writer replaces when it is given an icon.
function(qu_embed_sfx_stub target)
  if(NOT WIN32)
    return()
  endif()
  set(dir ${CMAKE_BINARY_DIR}/sfx-stub-resources)
  if(NOT TARGET qu_sfx_stub_size)
    add_custom_command(OUTPUT ${dir}/DZSFXUS.size
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND python3 -c "import os,struct,sys; open(sys.argv[2],'wb').write(struct.pack('<I', os.path.getsize(sys.argv[1])))"
              $<TARGET_FILE:sfxstub> ${dir}/DZSFXUS.size
      DEPENDS sfxstub $<TARGET_FILE:sfxstub>
      VERBATIM)
    add_custom_target(qu_sfx_stub_size DEPENDS ${dir}/DZSFXUS.size)
    file(GENERATE OUTPUT ${dir}/sfxstub.rc CONTENT
"DZSFXUS_BIN RCDATA \"$<TARGET_FILE:sfxstub>\"
DZSFXUS_BIN_SIZE RCDATA \"${dir}/DZSFXUS.size\"
DZSFXUS_BIN_LANG RCDATA
BEGIN
  0x0409
END
")
  endif()
  target_sources(${target} PRIVATE ${dir}/sfxstub.rc)
  set_source_files_properties(${dir}/sfxstub.rc PROPERTIES GENERATED TRUE
    OBJECT_DEPENDS ${dir}/DZSFXUS.size) # rewritten whenever the stub is
  add_dependencies(${target} qu_sfx_stub_size)
endfunction()
