# The man page as HTML, for the Windows archive, whose users have no man:
#   cmake -DMANDOC=<mandoc> -DPAGE=<rangeasc.1> -DHTML=<rangeasc.html> -P cmake/man_to_html.cmake
execute_process(COMMAND ${MANDOC} -T html ${PAGE} OUTPUT_FILE ${HTML} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${HTML})
  message(FATAL_ERROR "mandoc could not render ${PAGE} as HTML")
endif()
