# Every text the system shows or writes is GB2312; sources stay UTF-8. The texts live in a
# few source files of their own, compiled with a GB2312 execution character set. The flag
# cannot be global: libstdc++ headers such as <chrono> hold characters GB2312 lacks.
# clang only knows UTF-8 as execution character set; it builds nothing but the fuzz targets,
# whose texts are never shown, so they keep UTF-8 there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(CC_EXEC_CHARSET GB2312)
else()
  set(CC_EXEC_CHARSET UTF-8)
endif()

# cc_gb2312_sources(<source>...): compile these sources' literals to GB2312 bytes.
# Keep such files small and free of C++ standard library headers.
function(cc_gb2312_sources)
  if(CC_EXEC_CHARSET STREQUAL "GB2312")
    set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES COMPILE_OPTIONS "-finput-charset=UTF-8;-fexec-charset=GB2312")
  endif()
endfunction()
