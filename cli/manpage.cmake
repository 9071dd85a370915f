# Writes the man page of quorvel from its --help texts.
# cmake -DQUORVEL=path -DCOMMANDS="tree;headers;..." -DVERSION=x.y.z -DOUTPUT=quorvel.1 -P manpage.cmake

function(quorvel_help out)
  execute_process(COMMAND ${QUORVEL} ${ARGN}
    OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "quorvel ${ARGN} failed: ${result}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Help text as literal troff lines: backslashes escaped, a line that would
# start a request protected, shown without filling.
function(quorvel_troff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

quorvel_help(tool --help)
quorvel_troff(tool_troff "${tool}")
string(TIMESTAMP year "%Y")

set(page ".TH QUORVEL 1 \"${year}\" \"quorvel ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\nquorvel \\- look into MIME messages, mboxes and maildirs\n")
string(APPEND page ".SH SYNOPSIS\n.B quorvel\n.I COMMAND\n[\\fIoptions\\fR] \\fIFILE\\fR...\n")
string(APPEND page ".SH DESCRIPTION\n${tool_troff}")
string(APPEND page ".SH COMMANDS\n")
foreach(command ${COMMANDS})
  quorvel_help(help ${command} --help)
  quorvel_troff(help_troff "${help}")
  string(APPEND page ".SS ${command}\n${help_troff}")
endforeach()
file(WRITE ${OUTPUT} "${page}")
