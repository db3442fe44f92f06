# The manual page as plain text for Windows: formatted by groff as UTF-8
# for a plain terminal, without overstriking, each line ended by CR LF.
# Usage: cmake -DGROFF=... -DMANUAL=optswap.1 -DTEXT=optswap.txt -P manual_as_text.cmake
execute_process(COMMAND ${GROFF} -man -Tutf8 -P-c -P-b -P-u ${MANUAL}
  OUTPUT_VARIABLE text RESULT_VARIABLE status
  ENCODING NONE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not format ${MANUAL}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
