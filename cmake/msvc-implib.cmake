# cmake -DLINK_DEF=... -DDEF=... -DLIB=... -DDLL=... -DDLLTOOL=... -DMACHINE=... -P msvc-implib.cmake
# The .def a library's link wrote, with the LIBRARY line a .def for other linkers wants,
# and the MSVC-style import library made from it.
file(READ ${LINK_DEF} exports)
file(WRITE ${DEF} "LIBRARY ${DLL}\n${exports}")
execute_process(COMMAND ${DLLTOOL} -m ${MACHINE} -d ${DEF} -l ${LIB} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed for ${DLL}")
endif()
