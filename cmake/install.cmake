# cmake --install: the layout of a release package (scripts/release.sh packs it).
#   README.md     the package's own: what is inside, where to start
#   bin/          the libraries and programs of a terminal or card-reader workstation
#   bin/older/    the older build of Ozmic, under the same file name
#   standins/     stand-ins of the outside libraries and the data service, with the copy of
#                 Ozmic the service loads: for testing only
#   include/      the public headers
#   lib/          what an application links against: MinGW (.dll.a) and MSVC-style (.lib)
#                 import libraries and the .def files on Windows, the .so names elsewhere
#   docs/         the guides, the code reference and the example caller
# Everything lands in one folder per role, so a program finds its libraries beside it.
install(FILES ${PROJECT_SOURCE_DIR}/docs/package/README.md DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/integration.md ${PROJECT_SOURCE_DIR}/docs/deployment.md
              ${PROJECT_SOURCE_DIR}/docs/codes.md
        DESTINATION docs)
install(FILES ${PROJECT_SOURCE_DIR}/docs/examples/quenda_caller.c DESTINATION docs/examples)
install(FILES ${PROJECT_SOURCE_DIR}/include/cc_api.h ${PROJECT_SOURCE_DIR}/include/ozmic.h
              ${PROJECT_SOURCE_DIR}/include/quenda.h ${PROJECT_SOURCE_DIR}/include/str8583.h
        DESTINATION include)
# The example Zennor.ini in the platform's own terms: where Quenda reads it, a photo folder.
if(WIN32)
  set(CC_INI_READ_FROM "the Windows folder (C:\\Windows\\Zennor.ini)")
  set(CC_INI_SERVICEPATH "C:\\CampusCard\\")
else()
  set(CC_INI_READ_FROM "$WINDIR/Zennor.ini, else /etc/Zennor.ini")
  set(CC_INI_SERVICEPATH "/var/lib/campus-card/")
endif()
configure_file(${PROJECT_SOURCE_DIR}/docs/package/Zennor.ini.in ${CMAKE_BINARY_DIR}/package/Zennor.ini @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/Zennor.ini DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/package/standins.txt DESTINATION standins RENAME README-STANDINS.txt)

# Every library and program finds what it loads beside itself ($ORIGIN, CMAKE_INSTALL_RPATH)
# and nowhere else of the package: the product never picks up a stand-in by itself. A stand-in
# runs only where someone put it (docs/deployment.md, "Stand-ins").
set(cc_shipped Ozmic Quenda Tolvix tolvix reqtran frameinspect)
foreach(t ${cc_shipped})
  if(TARGET ${t})
    # Libraries under their SONAME (libOzmic.so.1), the name they are loaded by; the bare
    # .so name is for linkers only and lives in lib/.
    install(TARGETS ${t} RUNTIME DESTINATION bin LIBRARY DESTINATION bin NAMELINK_SKIP
            ARCHIVE DESTINATION lib)
  endif()
endforeach()
if(TARGET Ozmic_older)
  install(TARGETS Ozmic_older RUNTIME DESTINATION bin/older LIBRARY DESTINATION bin/older
          NAMELINK_SKIP ARCHIVE EXCLUDE_FROM_ALL)
endif()
# The stand-in service runs from standins/ as unpacked, with no PATH or library path set: a
# copy of Ozmic lies beside it (and loads the stand-in 3DES beside itself there).
if(TARGET Ozmic)
  install(TARGETS Ozmic RUNTIME DESTINATION standins LIBRARY DESTINATION standins NAMELINK_SKIP
          ARCHIVE EXCLUDE_FROM_ALL)
endif()
foreach(t des3 rf_carddll zennor-standin)
  if(TARGET ${t})
    install(TARGETS ${t} RUNTIME DESTINATION standins LIBRARY DESTINATION standins
            ARCHIVE EXCLUDE_FROM_ALL)
  endif()
endforeach()

if(WIN32)
  # The .def of each library comes from its own link, so it lists exactly what it exports;
  # the MSVC-style import library is made from it (llvm-dlltool, from Debian's llvm;
  # scripts/setup.sh installs it, and the package test fails without these files).
  find_program(CC_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15 llvm-dlltool-16)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(cc_dlltool_machine i386)
  else()
    set(cc_dlltool_machine i386:x86-64)
  endif()
  set(cc_msvc_libs)
  foreach(t Ozmic Quenda)
    if(TARGET ${t})
      set(link_def ${CMAKE_BINARY_DIR}/lib/${t}.link.def)
      target_link_options(${t} PRIVATE -Wl,--output-def,${link_def})
      if(CC_LLVM_DLLTOOL)
        set(def ${CMAKE_BINARY_DIR}/lib/${t}.def)
        set(lib ${CMAKE_BINARY_DIR}/lib/${t}.lib)
        add_custom_command(OUTPUT ${def} ${lib}
          COMMAND ${CMAKE_COMMAND} -DLINK_DEF=${link_def} -DDEF=${def} -DLIB=${lib} -DDLL=${t}.dll
                  -DDLLTOOL=${CC_LLVM_DLLTOOL} -DMACHINE=${cc_dlltool_machine}
                  -P ${PROJECT_SOURCE_DIR}/cmake/msvc-implib.cmake
          # The target's name, not its file: that orders the link first for every generator
          # (a file of another folder's target has no rule in a Makefile) and reruns on relink.
          DEPENDS ${t} ${PROJECT_SOURCE_DIR}/cmake/msvc-implib.cmake
          COMMENT "${t}.def and the MSVC-style import library ${t}.lib" VERBATIM)
        list(APPEND cc_msvc_libs ${def} ${lib})
        install(FILES ${def} ${lib} DESTINATION lib)
      endif()
    endif()
  endforeach()
  if(cc_msvc_libs)
    add_custom_target(cc_msvc_import_libs ALL DEPENDS ${cc_msvc_libs})
  endif()
else()
  # The names a linker looks for (-lQuenda), pointing at the files in bin/.
  foreach(t Ozmic Quenda)
    if(TARGET ${t})
      install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib\")
        file(CREATE_LINK ../bin/lib${t}.so.${PROJECT_VERSION_MAJOR} \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/lib${t}.so\" SYMBOLIC)")
    endif()
  endforeach()
endif()
