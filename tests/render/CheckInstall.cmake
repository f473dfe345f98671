# Runs cmake/Install.cmake's install and zip actions on the built bundle into
# a scratch folder and checks what they leave:
#   cmake -DINSTALL_SCRIPT=... -DBUNDLE=... -DSCRATCH=... -P CheckInstall.cmake
# Runs one action on the bundle at `bundle`, from the scratch folder.
function(run_action bundle)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} -DBUNDLE=${bundle} -P ${INSTALL_SCRIPT}
                  WORKING_DIRECTORY "${SCRATCH}" RESULT_VARIABLE result OUTPUT_QUIET)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Install.cmake ${ARGN} failed")
  endif()
endfunction()

get_filename_component(name "${BUNDLE}" NAME)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(destination "${SCRATCH}/vst3")

# A fresh install, then one over an older copy with a file the new one lacks.
run_action("${BUNDLE}" -DACTION=install -DDESTINATION=${destination})
file(WRITE "${destination}/${name}/Contents/stale.txt" "from an older build")
run_action("${BUNDLE}" -DACTION=install -DDESTINATION=${destination})
file(GLOB_RECURSE installed RELATIVE "${destination}/${name}" "${destination}/${name}/*")
file(GLOB_RECURSE built RELATIVE "${BUNDLE}" "${BUNDLE}/*")
list(SORT installed)
list(SORT built)
if(NOT installed STREQUAL built)
  message(FATAL_ERROR "installed files '${installed}' differ from the bundle's '${built}'")
endif()
file(GLOB leftovers "${destination}/.*")
if(leftovers)
  message(FATAL_ERROR "the install left '${leftovers}' behind")
endif()

# The bundle's path with a trailing "/" installs the same bundle and leaves
# the folder's other plug-ins alone.
file(WRITE "${destination}/Other.vst3/keep.txt" "another plug-in")
run_action("${BUNDLE}/" -DACTION=install -DDESTINATION=${destination})
if(NOT EXISTS "${destination}/Other.vst3/keep.txt" OR NOT IS_DIRECTORY "${destination}/${name}/Contents")
  message(FATAL_ERROR "installing from '${BUNDLE}/' did not replace only ${name}")
endif()

# The zip holds the bundle folder itself, to be unpacked into a VST3 folder;
# a relative archive name is taken from where the action runs.
set(archive "${SCRATCH}/bundle.zip")
run_action("${BUNDLE}" -DACTION=zip -DARCHIVE=bundle.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${archive}" OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cannot list ${archive}")
endif()
foreach(file IN LISTS built)
  string(FIND "${listing}" "${name}/${file}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${archive} lacks ${name}/${file}")
  endif()
endforeach()

file(REMOVE_RECURSE "${SCRATCH}")
