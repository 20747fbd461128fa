# Fails, naming file and line, where a source file includes a header of a layer above its own.
#   cmake -DROOT=<source tree> -P check_layers.cmake
# Layers, lowest first: platform < engine (with engine/helper/, what the decoder helper shares
# with it) < run < settings file code < shared widgets (widgets/: theme, choosers' folder) <
# settings dialog < GUI (app/) < programs (app/main.cpp, cli/, decoder/). Tests, benchmarks,
# fuzz targets and tools may include anything, so they are not scanned.

cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_layers.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

set(LAYER_NAMES platform engine run "settings file" widgets "settings dialog" GUI program)

# Sets <out> to the layer index of <path> (relative to ROOT), or to "" for files outside them.
function(layer_of path out)
  set(layer "")
  if(path MATCHES "^(app|settings|tools)/screenshots/" OR path MATCHES "^(cli/|decoder/|app/main\\.cpp$)")
    set(layer 7)
  elseif(path MATCHES "^app/")
    set(layer 6)
  elseif(path MATCHES "^settings/SettingsWindow\\.")
    set(layer 5)
  elseif(path MATCHES "^widgets/")
    set(layer 4)
  elseif(path MATCHES "^settings/")
    set(layer 3)
  elseif(path MATCHES "^run/")
    set(layer 2)
  elseif(path MATCHES "^engine/")
    set(layer 1)
  elseif(path MATCHES "^platform/")
    set(layer 0)
  endif()
  set(${out} "${layer}" PARENT_SCOPE)
endfunction()

set(include_regex "(^|\n)[ \t]*#[ \t]*include[ \t]*[\"<]([^\">\n]+)[\">]")

file(GLOB_RECURSE sources RELATIVE "${ROOT}" LIST_DIRECTORIES false
  "${ROOT}/platform/*" "${ROOT}/engine/*" "${ROOT}/decoder/*" "${ROOT}/run/*"
  "${ROOT}/settings/*" "${ROOT}/widgets/*" "${ROOT}/app/*" "${ROOT}/cli/*")
list(FILTER sources INCLUDE REGEX "\\.(h|hpp|c|cc|cpp)$")
list(SORT sources)

set(found 0)
foreach(source IN LISTS sources)
  layer_of("${source}" own)
  if(own STREQUAL "")
    continue()
  endif()
  get_filename_component(source_dir "${source}" DIRECTORY)
  file(READ "${ROOT}/${source}" rest)
  set(line 1)
  while(TRUE)
    string(REGEX MATCH "${include_regex}" hit "${rest}")
    if(hit STREQUAL "")
      break()
    endif()
    set(name "${CMAKE_MATCH_2}")
    string(FIND "${rest}" "${hit}" at)
    string(LENGTH "${hit}" hit_length)
    # The line of the directive: newlines before the hit, plus the one the hit may start with.
    string(SUBSTRING "${rest}" 0 ${at} before)
    string(REGEX MATCHALL "\n" newlines "${before}${CMAKE_MATCH_1}")
    list(LENGTH newlines count)
    math(EXPR line "${line} + ${count}")
    math(EXPR after "${at} + ${hit_length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)

    # A name beside the including file first, then from the tree's root; anything else is
    # a system or third-party header.
    set(target "")
    if(EXISTS "${ROOT}/${source_dir}/${name}" AND NOT IS_DIRECTORY "${ROOT}/${source_dir}/${name}")
      file(RELATIVE_PATH target "${ROOT}" "${ROOT}/${source_dir}/${name}")
    elseif(EXISTS "${ROOT}/${name}" AND NOT IS_DIRECTORY "${ROOT}/${name}")
      file(RELATIVE_PATH target "${ROOT}" "${ROOT}/${name}")
    endif()
    if(target STREQUAL "")
      continue()
    endif()
    layer_of("${target}" theirs)
    if(NOT theirs STREQUAL "" AND theirs GREATER own)
      list(GET LAYER_NAMES ${own} own_name)
      list(GET LAYER_NAMES ${theirs} their_name)
      message("${source}:${line}: includes ${target}: the ${own_name} layer includes the ${their_name} layer above it")
      math(EXPR found "${found} + 1")
    endif()
  endwhile()
endforeach()

if(found GREATER 0)
  message(FATAL_ERROR "${found} include(s) against the layer order")
endif()
list(LENGTH sources scanned)
message("layers: ${scanned} files, no include runs upward")
