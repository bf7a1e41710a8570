# Renders the manual page as plain UTF-8 text with CR LF line ends, for the
# Windows package, in the words the page has for Windows where the systems
# differ: cmake -DGROFF=... -DPAGE=bgmrip.1 -DOUT=file.txt -P manual_text.cmake
execute_process(
  COMMAND ${GROFF} -t -man -Tutf8 -P-cbou -rLL=78n -rHY=0 -rwindows=1 ${PAGE}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE status
  ENCODING UTF-8)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
# The byte-order mark tells older Notepads that the text is UTF-8.
string(ASCII 239 187 191 bom)
file(WRITE ${OUT} "${bom}${text}")
