# Builds the web interface into build/ at the top of the repository. The stamp file lets the asset table depend on
# the whole output directory.
set(KESTROVA_WEB_OUT "${CMAKE_SOURCE_DIR}/build")
set(KESTROVA_WEB_STAMP "${CMAKE_BINARY_DIR}/web.stamp")

if(KESTROVA_BUILD_WEB)
  find_program(NPM npm HINTS "${KESTROVA_NODE_BIN}" REQUIRED)
  # The web build runs the packages of package-lock.json; stop here, with what to do, rather than midway through
  # the build with "vite: not found".
  if(NOT EXISTS "${CMAKE_SOURCE_DIR}/node_modules/.bin/vite")
    message(NOTICE "The web interface's npm packages are not installed: run `npm ci` in ${CMAKE_SOURCE_DIR} "
                   "(or `bash tools/setup.sh`, which also installs the Debian packages), then configure again.")
    message(FATAL_ERROR "npm packages missing")
  endif()
  file(GLOB_RECURSE _web_sources CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/web/*")
  list(FILTER _web_sources EXCLUDE REGEX "\\.spec\\.ts$")
  add_custom_command(
    OUTPUT "${KESTROVA_WEB_STAMP}"
    COMMAND ${CMAKE_COMMAND} -E env --modify ${KESTROVA_NODE_PATH} ${KESTROVA_SETTINGS_ENV} ${NPM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch "${KESTROVA_WEB_STAMP}"
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    DEPENDS ${_web_sources}
      "${CMAKE_SOURCE_DIR}/package.json" "${CMAKE_SOURCE_DIR}/svelte.config.js" "${CMAKE_SOURCE_DIR}/vite.config.ts"
      "${CMAKE_SOURCE_DIR}/build-settings.json"
    COMMENT "Building the web interface"
    VERBATIM)
else()
  add_custom_command(
    OUTPUT "${KESTROVA_WEB_STAMP}"
    COMMAND ${CMAKE_COMMAND} -E touch "${KESTROVA_WEB_STAMP}"
    COMMENT "Using the existing web build in ${KESTROVA_WEB_OUT}"
    VERBATIM)
endif()
add_custom_target(web_interface DEPENDS "${KESTROVA_WEB_STAMP}")
