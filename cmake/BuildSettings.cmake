# Settings of the build. Defaults live in build-settings.json at the top of the repository; a variable of the same
# name in the environment (or on the cmake command line) overrides each. The web build gets them as environment
# variables, the host as compiled-in values.
file(READ "${CMAKE_SOURCE_DIR}/build-settings.json" _kestrova_defaults)
string(JSON _kestrova_count LENGTH "${_kestrova_defaults}")
math(EXPR _kestrova_last "${_kestrova_count} - 1")
set(KESTROVA_SETTING_NAMES)
foreach(_i RANGE ${_kestrova_last})
  string(JSON _name MEMBER "${_kestrova_defaults}" ${_i})
  string(JSON _default GET "${_kestrova_defaults}" "${_name}")
  if(DEFINED ${_name})
    # given on the cmake command line
  elseif(DEFINED ENV{${_name}})
    set(${_name} "$ENV{${_name}}")
  else()
    set(${_name} "${_default}")
  endif()
  list(APPEND KESTROVA_SETTING_NAMES ${_name})
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/build-settings.json")

# Environment assignments for `cmake -E env`, so the web build sees exactly the values the host was configured with.
set(KESTROVA_SETTINGS_ENV)
foreach(_name IN LISTS KESTROVA_SETTING_NAMES)
  list(APPEND KESTROVA_SETTINGS_ENV "${_name}=${${_name}}")
endforeach()
