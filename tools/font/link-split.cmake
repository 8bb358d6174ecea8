# Links the parts of the split font TO in DIR (TO.font, TO-2.font, ...) as
# FROM.font, FROM-2.font, ... with links relative to DIR, so that a chain
# entry FROM reads the font TO.
file(GLOB parts RELATIVE ${DIR} ${DIR}/${TO}.font ${DIR}/${TO}-*.font)
foreach(part ${parts})
  if(NOT part MATCHES "^${TO}(-[0-9]+)?\\.font$")
    continue()
  endif()
  string(REGEX REPLACE "^${TO}" "${FROM}" link ${part})
  file(REMOVE ${DIR}/${link})
  file(CREATE_LINK ${part} ${DIR}/${link} SYMBOLIC)
endforeach()
