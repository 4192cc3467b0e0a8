# cmake -DSTDCALL=vornix-stdcall.def -DEXPORTS=vornix-exports.def -DOUTPUT=vornix-import.def -P import-def.cmake
# The .def from which dlltool --kill-at makes libvornix.dll.a: the entry points under their stdcall names, then
# every other export that ld listed for the DLL (--output-def), with its DATA mark. An entry point ld did not
# export fails the build: the import library would name an export the DLL lacks.
cmake_minimum_required(VERSION 3.25)
foreach(var STDCALL EXPORTS OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "import-def.cmake: -D${var}=... is missing")
  endif()
endforeach()

# "  WLJE_GetType@4" -> WLJE_GetType
file(STRINGS ${STDCALL} stdcall_lines REGEX "^  [A-Za-z_]+@[0-9]+$")
set(entries "")
foreach(line ${stdcall_lines})
  string(REGEX REPLACE "^  ([A-Za-z_]+)@[0-9]+$" "\\1" name "${line}")
  list(APPEND entries ${name})
endforeach()

# ld writes "    NAME[ = INTERNAL] @ORDINAL[ DATA]", one export a line after EXPORTS.
file(STRINGS ${EXPORTS} export_lines REGEX "^    [^ ]")
set(others "")
set(exported "")
foreach(line ${export_lines})
  if(NOT line MATCHES "^    ([^ ]+)( = [^ ]+)? @[0-9]+( DATA)?$")
    message(FATAL_ERROR "import-def.cmake: cannot read the export line '${line}' of ${EXPORTS}")
  endif()
  set(name ${CMAKE_MATCH_1})
  if(name IN_LIST entries)
    list(APPEND exported ${name})
  else()
    string(APPEND others "  ${name}${CMAKE_MATCH_3}\n")
  endif()
endforeach()
foreach(name ${entries})
  if(NOT name IN_LIST exported)
    message(FATAL_ERROR "import-def.cmake: the DLL does not export the entry point ${name}")
  endif()
endforeach()

file(READ ${STDCALL} text)
file(WRITE ${OUTPUT}.tmp "${text}${others}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
