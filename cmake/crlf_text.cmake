# Copies a UTF-8 text file with CR LF line ends and a byte-order mark, for the
# Windows package: cmake -DIN=file.txt -DOUT=file.txt -P crlf_text.cmake
file(READ ${IN} text)
string(REPLACE "\n" "\r\n" text "${text}")
# The byte-order mark tells older Notepads that the text is UTF-8.
string(ASCII 239 187 191 bom)
file(WRITE ${OUT} "${bom}${text}")
