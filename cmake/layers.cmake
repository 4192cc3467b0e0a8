# The layers, each a folder. The library: platform, then host and pubfunc, engine, material, boundary; progress
# beside them on platform. The report program above it, which reaches the library only through the public
# header (include/vornix/vornix.h) and by loading it: accountset, then report/plan, report, demo, and cli on
# top. A layer's sources see its own folder and the folders of the layers below it, and nothing else, so an
# include that reaches up or around fails to compile. A layer's include root is a folder of the build tree
# holding one link per folder it may see ("report/plan" is a link inside a folder "report" there).
function(vornix_layer target folder)
  string(REPLACE "/" "." name ${folder})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  foreach(visible ${folder} ${ARGN})
    if(NOT EXISTS ${root}/${visible})
      get_filename_component(parent ${root}/${visible} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${visible} ${root}/${visible} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# A layer of the report program: its folder and those below it, and the public header as <vornix/vornix.h>.
function(vornix_program_layer target folder)
  vornix_layer(${target} ${folder} ${ARGN})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/include)
endfunction()
