# Runs melvarin-tool once from end to end in an empty directory:
# create, show, rewrite, show, and a refused second creation.
# cmake -DTOOL=... -DWORKDIR=... [-DEMULATOR=...] -P tool_end_to_end.cmake
# (EMULATOR runs a cross-compiled tool: Wine for the Windows build, whose
# standard output is text with CRLF line ends.)
file(REMOVE_RECURSE ${WORKDIR})
file(MAKE_DIRECTORY ${WORKDIR})
set(ENV{LC_ALL} C.UTF-8)
unset(ENV{MELVARIN_FILE_KEY})

function(run expected_rc out_var)
  execute_process(COMMAND ${EMULATOR} ${TOOL} ${ARGN} WORKING_DIRECTORY ${WORKDIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
  if(NOT rc STREQUAL "${expected_rc}")
    message(FATAL_ERROR "melvarin-tool ${ARGN}: exit ${rc}, expected ${expected_rc}\n${out}${err}")
  endif()
  if(TOOL MATCHES "\\.exe$")
    string(REGEX REPLACE "\r\n" "\n" out "${out}")
    string(REGEX REPLACE "\r\n" "\n" err "${err}")
  endif()
  set(${out_var} "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "got:\n${actual}\nexpected:\n${expected}")
  endif()
endfunction()

run(0 out create user.dat alice "Alice Liu" 13800000000 alice@example.org 20240917 notes)
run(0 out show user.dat)
expect("${out}" "field 1: alice
field 2: Alice Liu
field 3: 13800000000
field 4: alice@example.org
field 5: 20240917
field 6: notes
")
run(0 out rewrite user.dat --field2 Al --field6 n)
run(0 out show user.dat)
expect("${out}" "field 1: alice
field 2: Al
field 3: 13800000000
field 4: alice@example.org
field 5: 20240917
field 6: n
")
run(1 out create user.dat a b c d e f)
expect("${out}" "melvarin-tool: 用户信息文件user.dat已经存在\n")
run(1 out show missing.dat)
expect("${out}" "melvarin-tool: 只读打开文件missing.dat失败 (No such file or directory)\n")
run(0 out code ab xyz)
expect("${out}" "IDHAIJJDCMIHNCJALAGD\n")
run(0 out hex user.dat --size 20)
if(NOT out MATCHES "^0000 ( [0-9a-f][0-9a-f])+\n0010 ( [0-9a-f][0-9a-f])+\n$")
  message(FATAL_ERROR "hex output:\n${out}")
endif()
