# The VST 3 SDK as one static library, `vst3sdk`.
#
# By default the SDK subset that ships with Debian's JUCE package is used. It
# lacks a few helper classes (the audio-effect base, the class factory, the
# module entry points and some interface ids); the project's own versions in
# source/sdk_fillins take their place, under the SDK's names and include paths,
# so that the plug-in code compiles unchanged against a full SDK checkout given
# through VST3_SDK_ROOT. Each fill-in is used only when the SDK lacks the file
# it stands in for.
#
# Targets:
#   vst3sdk        static library: SDK sources plus the needed fill-ins.
#   vst3sdk_entry  object library: the module entry points (ModuleEntry /
#                  ModuleExit on Linux, InitDll / ExitDll / DllMain on Windows)
#                  and the module's init hooks. Object files, not an archive,
#                  so that a module linking it always contains its exports.

set(VST3_SDK_ROOT "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "VST 3 SDK folder (the one holding base, pluginterfaces and public.sdk)")
if(NOT EXISTS "${VST3_SDK_ROOT}/pluginterfaces/base/funknown.h")
  message(FATAL_ERROR "VST3_SDK_ROOT=${VST3_SDK_ROOT} holds no VST 3 SDK")
endif()

set(VST3_FILLINS_DIR "${CMAKE_CURRENT_LIST_DIR}/../source/sdk_fillins")
get_filename_component(VST3_FILLINS_DIR "${VST3_FILLINS_DIR}" ABSOLUTE)

# Hidden symbols for everything linked into the module: only the entry points
# marked SMTG_EXPORT_SYMBOL may leave it, so that a host's own copy of SDK
# classes never resolves against ours.
function(vst3sdk_hidden_visibility target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# SDK sources compiled when present. The subset has the first groups; a full
# checkout also brings the helper classes of the last group, and the timer
# (its Linux factory uses it) and string conversion (its host classes use it)
# those need.
set(_vst3sdk_candidates
  base/source/baseiids.cpp
  base/source/fbuffer.cpp
  base/source/fdebug.cpp
  base/source/fobject.cpp
  base/source/fstreamer.cpp
  base/source/fstring.cpp
  base/source/updatehandler.cpp
  base/thread/source/flock.cpp
  pluginterfaces/base/conststringtable.cpp
  pluginterfaces/base/coreiids.cpp
  pluginterfaces/base/funknown.cpp
  pluginterfaces/base/ustring.cpp
  public.sdk/source/common/commoniids.cpp
  public.sdk/source/common/memorystream.cpp
  public.sdk/source/common/pluginview.cpp
  public.sdk/source/vst/vstbus.cpp
  public.sdk/source/vst/vstcomponent.cpp
  public.sdk/source/vst/vstcomponentbase.cpp
  public.sdk/source/vst/vsteditcontroller.cpp
  public.sdk/source/vst/vstinitiids.cpp
  public.sdk/source/vst/vstparameters.cpp
  public.sdk/source/vst/vstpresetfile.cpp
  public.sdk/source/vst/hosting/hostclasses.cpp
  public.sdk/source/vst/hosting/pluginterfacesupport.cpp
  public.sdk/source/vst/vstaudioeffect.cpp
  public.sdk/source/main/pluginfactory.cpp
  base/source/timer.cpp
  public.sdk/source/vst/utility/stringconvert.cpp)

set(_vst3sdk_sources)
foreach(_file IN LISTS _vst3sdk_candidates)
  if(EXISTS "${VST3_SDK_ROOT}/${_file}")
    list(APPEND _vst3sdk_sources "${VST3_SDK_ROOT}/${_file}")
  endif()
endforeach()

# Fill-ins, each standing in for one SDK file that is missing.
set(_vst3sdk_fillins)
set(_vst3sdk_uses_fillins OFF)
macro(_vst3sdk_fillin sdk_file)
  if(NOT EXISTS "${VST3_SDK_ROOT}/${sdk_file}")
    list(APPEND _vst3sdk_fillins ${ARGN})
    set(_vst3sdk_uses_fillins ON)
  endif()
endmacro()
_vst3sdk_fillin(public.sdk/source/vst/vstaudioeffect.h
  "${VST3_FILLINS_DIR}/public.sdk/source/vst/vstaudioeffect.cpp")
_vst3sdk_fillin(public.sdk/source/main/pluginfactory.h
  "${VST3_FILLINS_DIR}/public.sdk/source/main/pluginfactory.cpp")
_vst3sdk_fillin(public.sdk/source/common/commoniids.cpp
  "${VST3_FILLINS_DIR}/guiiids.cpp")

add_library(vst3sdk STATIC ${_vst3sdk_sources} ${_vst3sdk_fillins})
target_compile_definitions(vst3sdk PUBLIC RELEASE=1)
target_compile_features(vst3sdk PUBLIC cxx_std_17)
vst3sdk_hidden_visibility(vst3sdk)
# The fill-ins come after the SDK in the search order: with a full SDK its own
# headers win even if a fill-in header were on the path.
target_include_directories(vst3sdk SYSTEM PUBLIC "${VST3_SDK_ROOT}")
if(_vst3sdk_uses_fillins)
  target_include_directories(vst3sdk SYSTEM PUBLIC "${VST3_FILLINS_DIR}")
  # The fill-ins are the project's own code: hold them to its warnings.
  set_source_files_properties(${_vst3sdk_fillins} PROPERTIES
    COMPILE_OPTIONS "${VELTRANE_WARNINGS}")
endif()
if(WIN32)
  target_link_libraries(vst3sdk PUBLIC ole32)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(vst3sdk PUBLIC Threads::Threads ${CMAKE_DL_LIBS})
endif()

# Module entry points and init hooks.
if(WIN32)
  set(_vst3sdk_main public.sdk/source/main/dllmain.cpp)
  set(_vst3sdk_main_fillin "${VST3_FILLINS_DIR}/entry/windows_entry.cpp")
else()
  set(_vst3sdk_main public.sdk/source/main/linuxmain.cpp)
  set(_vst3sdk_main_fillin "${VST3_FILLINS_DIR}/entry/linux_entry.cpp")
endif()
set(_vst3sdk_entry_sources)
foreach(_pair "${_vst3sdk_main}|${_vst3sdk_main_fillin}"
              "public.sdk/source/main/moduleinit.cpp|${VST3_FILLINS_DIR}/entry/module_init.cpp")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _sdk_file)
  list(GET _pair 1 _fillin)
  if(EXISTS "${VST3_SDK_ROOT}/${_sdk_file}")
    list(APPEND _vst3sdk_entry_sources "${VST3_SDK_ROOT}/${_sdk_file}")
  else()
    list(APPEND _vst3sdk_entry_sources "${_fillin}")
    set_source_files_properties("${_fillin}" PROPERTIES COMPILE_OPTIONS "${VELTRANE_WARNINGS}")
  endif()
endforeach()
add_library(vst3sdk_entry OBJECT ${_vst3sdk_entry_sources})
target_link_libraries(vst3sdk_entry PUBLIC vst3sdk)
# The SDK's own Windows entry takes the module path as a wide tchar string,
# which it is only in a UNICODE build, as the SDK's projects are.
if(WIN32 AND EXISTS "${VST3_SDK_ROOT}/${_vst3sdk_main}")
  target_compile_definitions(vst3sdk_entry PRIVATE UNICODE _UNICODE)
endif()
vst3sdk_hidden_visibility(vst3sdk_entry)
