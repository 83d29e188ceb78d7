# Twin pairs. A resident routine that VARDEL.COM runs as hand-written
# assembly is a .S file beside the C++ file of the same name that models it
# for the native build (redirector/open.S and redirector/open.cpp): the
# real-mode build takes the .S and leaves the .cpp out, the native build does
# the opposite, and the same tests run on both. The C++ twin opens with the
# line
#     // VARDEL.COM runs open.S beside this file; this file is its model for the native build.
#
# vardel_twin_pairs(ASM_VAR MODEL_VAR DIR...) sets ASM_VAR to the .S files of
# the folders and MODEL_VAR to their .cpp twins, and stops the configuration
# when a pair has lost a side: a .S without its .cpp, a .cpp whose opening
# line names an assembly twin that is not there, or a twin that does not
# open with that line. `cmake -DDIRS=a;b -P twins.cmake` runs the same check
# alone (the build checks make it fire).
function(vardel_twin_pairs asm_var model_var)
  set(asm_files "")
  set(models "")
  set(faults "")
  set(rescan CONFIGURE_DEPENDS)
  if(CMAKE_SCRIPT_MODE_FILE)
    set(rescan "")
  endif()
  foreach(dir ${ARGN})
    file(GLOB dir_asm ${rescan} ${dir}/*.S)
    file(GLOB dir_cpp ${rescan} ${dir}/*.cpp)
    foreach(asm ${dir_asm})
      string(REGEX REPLACE "\\.S$" ".cpp" model ${asm})
      get_filename_component(asm_name ${asm} NAME)
      if(NOT EXISTS ${model})
        list(APPEND faults "${asm} has no C++ twin ${model}")
        continue()
      endif()
      file(STRINGS ${model} first LIMIT_COUNT 1)
      if(NOT first MATCHES "^// VARDEL\\.COM runs ${asm_name} beside this file")
        list(APPEND faults "${model} does not open with \"// VARDEL.COM runs ${asm_name} beside this file; ...\"")
      endif()
      list(APPEND asm_files ${asm})
      list(APPEND models ${model})
    endforeach()
    foreach(cpp ${dir_cpp})
      file(STRINGS ${cpp} first LIMIT_COUNT 1)
      if(first MATCHES "^// VARDEL\\.COM runs ([A-Za-z0-9_]+\\.S) beside")
        get_filename_component(cpp_dir ${cpp} DIRECTORY)
        get_filename_component(cpp_stem ${cpp} NAME_WE)
        if(NOT CMAKE_MATCH_1 STREQUAL "${cpp_stem}.S" OR NOT EXISTS ${cpp_dir}/${CMAKE_MATCH_1})
          list(APPEND faults "${cpp} names its assembly twin ${CMAKE_MATCH_1}, but ${cpp_dir}/${cpp_stem}.S is not there")
        endif()
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "twin pair lost a side:\n  ${text}")
  endif()
  set(${asm_var} ${asm_files} PARENT_SCOPE)
  set(${model_var} ${models} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED DIRS)
  vardel_twin_pairs(asm models ${DIRS})
  list(LENGTH asm pairs)
  message(STATUS "${pairs} twin pairs")
endif()
