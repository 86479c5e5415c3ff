# cmake -DREADELF=<readelf> -DMODULE=<file> -P check_exports.cmake
#
# Fails unless the module's dynamic symbol table defines exactly mexFunction
# and mexVersion, both under the symbol version MEX (plus the absolute
# symbol naming that version, which the linker adds for it).
execute_process(COMMAND ${READELF} --dyn-syms -W ${MODULE}
  OUTPUT_VARIABLE table RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${MODULE}: ${err}")
endif()

string(REPLACE "\n" ";" lines "${table}")
set(defined "")
set(rows 0)
foreach(line IN LISTS lines)
  # Num: Value Size Type Bind Vis Ndx Name
  if(line MATCHES "^ *[0-9]+: +[0-9a-f]+ +[0-9a-fx]+ +([A-Z_]+) +([A-Z_]+) +([A-Z_]+) +([A-Z0-9_]+) *(.*)$")
    math(EXPR rows "${rows} + 1")
    set(type ${CMAKE_MATCH_1})
    set(ndx ${CMAKE_MATCH_4})
    string(REGEX REPLACE " \\([0-9]+\\)$" "" name "${CMAKE_MATCH_5}")
    if(NOT ndx STREQUAL "UND")
      list(APPEND defined "${type} ${ndx} ${name}")
    endif()
  endif()
endforeach()
if(rows EQUAL 0)
  message(FATAL_ERROR "no dynamic symbols read from ${MODULE}:\n${table}")
endif()

set(unexpected "")
set(found_function FALSE)
set(found_version FALSE)
foreach(entry IN LISTS defined)
  if(entry MATCHES "^FUNC [0-9]+ mexFunction@@MEX$")
    set(found_function TRUE)
  elseif(entry MATCHES "^FUNC [0-9]+ mexVersion@@MEX$")
    set(found_version TRUE)
  elseif(entry STREQUAL "OBJECT ABS MEX")
    # the version definition itself
  else()
    list(APPEND unexpected "${entry}")
  endif()
endforeach()

if(unexpected)
  list(JOIN unexpected "\n  " text)
  message(FATAL_ERROR "${MODULE} exports more than mexFunction and mexVersion:\n  ${text}")
endif()
if(NOT found_function OR NOT found_version)
  message(FATAL_ERROR "${MODULE} must export mexFunction@@MEX and mexVersion@@MEX; "
                      "defined: ${defined}")
endif()
message(STATUS "${MODULE}: exports mexFunction@@MEX and mexVersion@@MEX only")
