cmake_minimum_required(VERSION 3.25)
# Run after an engine variant's archive is made: its objects become one, and every global symbol
# that one defines gets PREFIX, in its definition and in every reference, so that several variants
# of one library link into one program. References to symbols it does not define (ggml's core, the
# C library, the OpenMP entry points) keep their names.
#
# Why one object: the C++ functions that every object may hold a copy of (inline functions,
# templates) sit in section groups that the linker keeps once per name, and a group's name is not
# renamed with its symbol; two variants' groups would still share a name, and the program keep
# one variant's copy while the other's references point at nothing. The partial link dissolves
# the groups (keeping one copy of each within the variant), so nothing is shared afterwards.
#   -DLD -DNM -DOBJCOPY -DOBJDUMP -DAR -DRANLIB -DARCHIVE -DPREFIX
set(merged ${ARCHIVE}.o)
execute_process(COMMAND ${LD} -r --force-group-allocation -o ${merged} --whole-archive ${ARCHIVE}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ld could not merge the objects of ${ARCHIVE}")
endif()

function(defined_globals out)
  execute_process(COMMAND ${NM} -g --defined-only ${merged} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm could not read ${merged}")
  endif()
  string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

defined_globals(names)
if(NOT names)
  message(FATAL_ERROR "${ARCHIVE} defines no symbol")
endif()
set(map "")
foreach(name IN LISTS names)
  string(APPEND map "${name} ${PREFIX}${name}\n")
endforeach()
file(WRITE ${ARCHIVE}.symbols "${map}")
execute_process(COMMAND ${OBJCOPY} --redefine-syms=${ARCHIVE}.symbols ${merged} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objcopy could not rename the symbols of ${merged}")
endif()
file(REMOVE ${ARCHIVE})
execute_process(COMMAND ${AR} qc ${ARCHIVE} ${merged} RESULT_VARIABLE rc)
if(rc EQUAL 0)
  execute_process(COMMAND ${RANLIB} ${ARCHIVE} RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${ARCHIVE} again")
endif()
# A symbol left with its own name would clash with the other variants' (or bind to the wrong one).
defined_globals(after)
list(FILTER after EXCLUDE REGEX "^${PREFIX}")
if(after)
  list(JOIN after ", " text)
  message(FATAL_ERROR "${ARCHIVE} still defines unprefixed symbols: ${text}")
endif()
execute_process(COMMAND ${OBJDUMP} -h ${merged} OUTPUT_VARIABLE sections)
if(sections MATCHES "\\.group")
  message(FATAL_ERROR "${merged} still holds section groups")
endif()
file(REMOVE ${merged})
