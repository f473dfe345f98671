# Installing the plug-in bundle where hosts look for it.
#
# Included from the top-level CMakeLists.txt (after source/Plugin and
# tools/moduleinfo), it defines:
#   install-vst3          (Linux build) copies the bundle into ~/.vst3,
#                         replacing an older copy.
#   zip-vst3              (Windows build) packs the bundle into
#                         <build>/Veltrane_1_4-vst3-win64.zip, to be unpacked
#                         into %COMMONPROGRAMFILES%\VST3.
#   zip-vst3-windows      (Linux build) the same for the Windows build folder
#                         VELTRANE_WINDOWS_BUILD_DIR, when that build exists.
#
# Run as a script (cmake -P) it does the work of these targets at build time,
# so that paths such as $HOME are those of the user who builds.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DACTION=install|zip -DBUNDLE=... [-DDESTINATION=...] [-DARCHIVE=...] -P Install.cmake
  # The bundle's path made absolute and normal: one ending in "/" (as shell
  # completion gives it) or in "/." names the bundle itself, so the install
  # below replaces that bundle and never the whole destination folder.
  get_filename_component(BUNDLE "${BUNDLE}" ABSOLUTE)
  if(NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "No plug-in bundle at ${BUNDLE}: build it first.")
  endif()
  get_filename_component(_name "${BUNDLE}" NAME)
  if(_name STREQUAL "")
    message(FATAL_ERROR "${BUNDLE} is not a plug-in bundle.")
  endif()
  if(ACTION STREQUAL "install")
    if(NOT DESTINATION)
      set(DESTINATION "$ENV{HOME}/.vst3")
    endif()
    # Copied under a temporary name and then renamed, so that a host never
    # sees half a bundle.
    set(_partial "${DESTINATION}/.${_name}.partial")
    file(REMOVE_RECURSE "${_partial}")
    file(MAKE_DIRECTORY "${DESTINATION}")
    file(COPY "${BUNDLE}/" DESTINATION "${_partial}")
    file(REMOVE_RECURSE "${DESTINATION}/${_name}")
    file(RENAME "${_partial}" "${DESTINATION}/${_name}")
    message(STATUS "Installed ${_name} into ${DESTINATION}")
  elseif(ACTION STREQUAL "zip")
    # The archive is written from the bundle's folder: a relative name is the
    # caller's, made absolute first.
    get_filename_component(ARCHIVE "${ARCHIVE}" ABSOLUTE)
    get_filename_component(_parent "${BUNDLE}" DIRECTORY)
    file(REMOVE "${ARCHIVE}")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E tar cf "${ARCHIVE}" --format=zip "${_name}"
      WORKING_DIRECTORY "${_parent}"
      RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "Cannot write ${ARCHIVE}")
    endif()
    message(STATUS "Wrote ${ARCHIVE}: unpack it into %COMMONPROGRAMFILES%\\VST3")
  else()
    message(FATAL_ERROR "Install.cmake: unknown ACTION '${ACTION}'")
  endif()
  return()
endif()

set(_veltrane_install_script ${CMAKE_CURRENT_LIST_FILE})
set(_veltrane_bundle_targets Veltrane_1_4)
if(TARGET Veltrane_1_4_moduleinfo)
  list(APPEND _veltrane_bundle_targets Veltrane_1_4_moduleinfo)
endif()

if(WIN32)
  add_custom_target(zip-vst3
    COMMAND ${CMAKE_COMMAND} -DACTION=zip -DBUNDLE=${VELTRANE_BUNDLE_DIR}
            -DARCHIVE=${CMAKE_BINARY_DIR}/Veltrane_1_4-vst3-win64.zip -P ${_veltrane_install_script}
    DEPENDS ${_veltrane_bundle_targets}
    COMMENT "Packing the Windows bundle for %COMMONPROGRAMFILES%\\VST3"
    VERBATIM)
else()
  add_custom_target(install-vst3
    COMMAND ${CMAKE_COMMAND} -DACTION=install -DBUNDLE=${VELTRANE_BUNDLE_DIR} -P ${_veltrane_install_script}
    DEPENDS ${_veltrane_bundle_targets}
    COMMENT "Installing the Linux bundle into ~/.vst3"
    VERBATIM)

  get_filename_component(_veltrane_default_windows "${CMAKE_BINARY_DIR}/../windows" ABSOLUTE)
  set(VELTRANE_WINDOWS_BUILD_DIR "${_veltrane_default_windows}" CACHE PATH
      "The Windows cross build whose bundle zip-vst3-windows packs")
  add_custom_target(zip-vst3-windows
    COMMAND ${CMAKE_COMMAND} -DACTION=zip -DBUNDLE=${VELTRANE_WINDOWS_BUILD_DIR}/VST3/Veltrane_1_4.vst3
            -DARCHIVE=${CMAKE_BINARY_DIR}/Veltrane_1_4-vst3-win64.zip -P ${_veltrane_install_script}
    COMMENT "Packing the Windows bundle of ${VELTRANE_WINDOWS_BUILD_DIR} for %COMMONPROGRAMFILES%\\VST3"
    VERBATIM)
endif()
