# Each library reaches its headers as "<folder>/<file>.h" through an include root of its own,
# ${CMAKE_BINARY_DIR}/include/<target>, that holds one symbolic link: <folder> to the source
# folder. A target sees its own folder and those of the libraries it links, nothing else, so an
# include from a lower layer into a higher one does not build.
function(kelvora_include_root target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
