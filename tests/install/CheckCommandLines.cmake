# Runs each program's --help, --version and an unknown option with no display
# (a window would abort the program there) and checks what it answers.
function(run_without_display out_code out_stdout out_stderr)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
                          QT_QPA_PLATFORM=xcb ${ARGN}
                  RESULT_VARIABLE code OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr
                  TIMEOUT 60)
  set(${out_code} "${code}" PARENT_SCOPE)
  set(${out_stdout} "${stdout}" PARENT_SCOPE)
  set(${out_stderr} "${stderr}" PARENT_SCOPE)
endfunction()

function(expect what code stdout stderr want_code want_stdout want_stderr)
  if(NOT "${code}" STREQUAL "${want_code}")
    message(FATAL_ERROR "${what}: exit ${code}, expected ${want_code}\nstdout: ${stdout}\nstderr: ${stderr}")
  endif()
  if(NOT "${stdout}" MATCHES "${want_stdout}")
    message(FATAL_ERROR "${what}: stdout does not match \"${want_stdout}\":\n${stdout}")
  endif()
  if(NOT "${stderr}" MATCHES "${want_stderr}")
    message(FATAL_ERROR "${what}: stderr does not match \"${want_stderr}\":\n${stderr}")
  endif()
endfunction()

foreach(program orvane orvane-mobilebackup orvane-inspect orvane-demo-device)
  run_without_display(code out err ${BIN}/${program} --version)
  expect("${program} --version" "${code}" "${out}" "${err}" 0 "^${program} ${VERSION}\n$" "^$")
  run_without_display(code out err ${BIN}/${program} --help)
  expect("${program} --help" "${code}" "${out}" "${err}" 0 "[Uu]sage" "^$")
endforeach()

run_without_display(code out err ${BIN}/orvane -h)
expect("orvane -h" "${code}" "${out}" "${err}" 0 "usage: orvane" "^$")
run_without_display(code out err ${BIN}/orvane --no-such-option)
expect("orvane --no-such-option" "${code}" "${out}" "${err}" 2 "^$"
       "no-such-option.*\nusage: orvane")
run_without_display(code out err ${BIN}/orvane stray-argument)
expect("orvane stray-argument" "${code}" "${out}" "${err}" 2 "^$"
       "stray-argument.*\nusage: orvane")
