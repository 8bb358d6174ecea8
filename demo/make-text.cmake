# Turns the readable source of the sample book into the bytes the viewer
# reads: cmake -DIN=tour.src -DOUT=tour.txt -P make-text.cmake
#
# At the start of a line (after the escape byte 0x0B):
#   {/indent} code 1   {indent} code 2
#   {left} 16   {centre} 17   {right} 18
#   {size0} 22   {size1} 23   {size2} 24
#   {chapter} 33 (ends the page; the chapter starts on the next one)
# Inside a line, the font switch bytes:
#   {n} 1 normal   {i} 2 italic   {b} 3 bold   {f} 4 fixed
if(NOT IN OR NOT OUT)
  message(FATAL_ERROR "make-text.cmake needs -DIN=source -DOUT=text")
endif()

file(READ ${IN} text)
string(ASCII 11 escape)
function(escape_code token code)
  string(ASCII ${code} byte)
  string(REPLACE "{${token}}" "${escape}${byte}" text "${text}")
  set(text "${text}" PARENT_SCOPE)
endfunction()
function(switch_byte token code)
  string(ASCII ${code} byte)
  string(REPLACE "{${token}}" "${byte}" text "${text}")
  set(text "${text}" PARENT_SCOPE)
endfunction()

escape_code("/indent" 1)
escape_code(indent 2)
escape_code(left 16)
escape_code(centre 17)
escape_code(right 18)
escape_code(size0 22)
escape_code(size1 23)
escape_code(size2 24)
escape_code(chapter 33)
switch_byte(n 1)
switch_byte(i 2)
switch_byte(b 3)
switch_byte(f 4)

string(REGEX MATCH "{[a-z0-9/]+}" unknown "${text}")
if(unknown)
  message(FATAL_ERROR "${IN}: unknown markup ${unknown}")
endif()
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
