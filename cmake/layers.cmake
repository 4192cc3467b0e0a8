# The library's layers, each a folder: platform, then host and pubfunc, engine, material, boundary; progress
# beside them on platform. A layer's sources see its own folder and the folders of the layers below it, and
# nothing else, so an include that reaches up or around fails to compile. A layer's include root is a folder of
# the build tree holding one link per folder it may see.
function(vornix_layer target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  foreach(visible ${folder} ${ARGN})
    if(NOT EXISTS ${root}/${visible})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${visible} ${root}/${visible} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()
