# The family list of material/family_list.h, read for what CMake makes from it: the DLL's export file.
set(VORNIX_FAMILY_LIST ${PROJECT_SOURCE_DIR}/material/family_list.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VORNIX_FAMILY_LIST})
file(READ ${VORNIX_FAMILY_LIST} list_text)
string(REGEX MATCHALL "[ \t]X\\(([A-Z]+)," family_matches "${list_text}")
string(REGEX MATCHALL "[ \t]S\\(([A-Za-z]+)\\)" suffix_matches "${list_text}")
set(VORNIX_FAMILY_NAMES "")
foreach(m ${family_matches})
  string(REGEX REPLACE "[ \t]X\\(([A-Z]+)," "\\1" name "${m}")
  list(APPEND VORNIX_FAMILY_NAMES ${name})
endforeach()
set(VORNIX_ENTRY_SUFFIXES "")
foreach(m ${suffix_matches})
  string(REGEX REPLACE "[ \t]S\\(([A-Za-z]+)\\)" "\\1" suffix "${m}")
  list(APPEND VORNIX_ENTRY_SUFFIXES ${suffix})
endforeach()
# The macros' own parameter lists ("X(name, ...)", "S(suffix)") are no family and no suffix.
list(REMOVE_ITEM VORNIX_ENTRY_SUFFIXES suffix)

# vornix.def: the 56 entry points exported from the DLL by their plain names (the stdcall name is "F_S@4"); for
# another DLL of the same entry points (the recorder's) its name follows the path.
function(vornix_write_def path)
  set(dll vornix.dll)
  if(ARGC GREATER 1)
    set(dll ${ARGV1})
  endif()
  set(text "; The entry points of ${dll} under their plain names, made from material/family_list.h.\nLIBRARY ${dll}\nEXPORTS\n")
  foreach(family ${VORNIX_FAMILY_NAMES})
    foreach(suffix ${VORNIX_ENTRY_SUFFIXES})
      string(APPEND text "  ${family}_${suffix} = ${family}_${suffix}@4\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}")
endfunction()

# vornix-stdcall.def: the same entry points under the names a host's __stdcall call refers to ("F_S@4": one
# pointer argument), for the import libraries, which map each of them to the DLL's plain export.
function(vornix_write_stdcall_def path)
  set(text "; The entry points of vornix.dll as a __stdcall call names them, made from material/family_list.h.\nLIBRARY vornix.dll\nEXPORTS\n")
  foreach(family ${VORNIX_FAMILY_NAMES})
    foreach(suffix ${VORNIX_ENTRY_SUFFIXES})
      string(APPEND text "  ${family}_${suffix}@4\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT "${text}")
endfunction()

# The import libraries of the DLL target, made after its link. A C or C++ host that includes vornix.h and calls
# WLJE_GetType refers to "_WLJE_GetType@4"; ld's own import library (--out-implib) knows only the plain
# "_WLJE_GetType" of the export, so it is made again:
#   libvornix.dll.a  (MinGW) dlltool --kill-at from the entry points' stdcall names and the DLL's other exports
#                    (the C++ utilities and the progress component, as ld listed them, its data marked DATA)
#   vornix.lib       (MSVC) llvm-dlltool, the entry points only: the C++ names are GCC's, no MSVC host can use them
# Both import each entry point by its plain name, which is the DLL's export (scripts/check-dll-implibs.sh).
function(vornix_import_libraries target)
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "dlltool of the mingw tool chain is missing (g++-mingw-w64-i686; scripts/deps.sh)")
  endif()
  find_program(VORNIX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
  if(NOT VORNIX_LLVM_DLLTOOL)
    message(FATAL_ERROR "llvm-dlltool is missing: it makes vornix.lib (Debian's llvm; scripts/deps.sh)")
  endif()
  set(dir ${PROJECT_BINARY_DIR})
  vornix_write_stdcall_def(${dir}/vornix-stdcall.def)
  target_link_options(${target} PRIVATE -Wl,--output-def,${dir}/vornix-exports.def)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DSTDCALL=${dir}/vornix-stdcall.def -DEXPORTS=${dir}/vornix-exports.def
      -DOUTPUT=${dir}/vornix-import.def -P ${PROJECT_SOURCE_DIR}/cmake/import-def.cmake
    COMMAND ${CMAKE_DLLTOOL} --kill-at -d ${dir}/vornix-import.def -D $<TARGET_FILE_NAME:${target}>
      -l $<TARGET_LINKER_FILE:${target}>
    COMMAND ${VORNIX_LLVM_DLLTOOL} -m i386 -k -d ${dir}/vornix-stdcall.def -D $<TARGET_FILE_NAME:${target}>
      -l ${dir}/vornix.lib
    BYPRODUCTS ${dir}/vornix-import.def ${dir}/vornix.lib
    COMMENT "Making the import libraries libvornix.dll.a and vornix.lib"
    VERBATIM)
endfunction()
