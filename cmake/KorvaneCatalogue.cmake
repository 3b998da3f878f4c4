# The program's catalogue: every po/*.po (gettext's message catalogue, the
# Russian source texts as msgid) made into a C++ table that is compiled into
# the program, so the Linux and the Windows builds carry the same texts and
# need no files beside them. A new language is one new po/LANG.po.
#
# Included: korvane_catalogue(TARGET target) adds the table to target.
# Run with cmake -P: writes the table, from -DPO_FILES=a.po|b.po -DOUTPUT=file.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  function(korvane_catalogue)
    cmake_parse_arguments(C "" "TARGET" "" ${ARGN})
    file(GLOB po_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/po/*.po)
    list(SORT po_files)
    list(JOIN po_files "|" po_arg)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/Catalogue.cpp)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} "-DPO_FILES=${po_arg}" -DOUTPUT=${output} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      DEPENDS ${po_files} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
      COMMENT "Making the text catalogue from po/"
      VERBATIM)
    target_sources(${C_TARGET} PRIVATE ${output})
  endfunction()
  return()
endif()

cmake_minimum_required(VERSION 3.25)

# The quoted strings keep the escapes of the .po file (\n, \r, \", \\, \t):
# they are C's, so the text goes into the C++ literal as it is written.
# CMake lists split on ";" and not inside brackets, and a backslash escapes
# the ";" after it: those characters are held as control codes while the
# lines are walked, and given back in the output.
string(ASCII 1 kSemicolon)
string(ASCII 2 kOpen)
string(ASCII 3 kClose)
string(ASCII 4 kBackslash)

function(restore text out)
  string(REPLACE "${kSemicolon}" ";" text "${text}")
  string(REPLACE "${kOpen}" "[" text "${text}")
  string(REPLACE "${kClose}" "]" text "${text}")
  string(REPLACE "${kBackslash}" "\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Appends the entry read so far (not the header, not a fuzzy or untranslated
# one: msgfmt leaves those out as well) to the table.
macro(finish_entry)
  if(state STREQUAL "str" AND NOT msgid STREQUAL "" AND NOT msgstr STREQUAL "" AND NOT fuzzy)
    restore("${msgid}" id)
    restore("${msgstr}" str)
    string(APPEND entries "    {\"${id}\",\n     \"${str}\"},\n")
  endif()
  set(state "")
  set(msgid "")
  set(msgstr "")
  set(fuzzy FALSE)
endmacro()

string(REPLACE "|" ";" po_files "${PO_FILES}")
set(tables "")
set(languages "")
set(index 0)
foreach(po IN LISTS po_files)
  get_filename_component(code "${po}" NAME_WE)
  file(READ "${po}" text)
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\\" "${kBackslash}" text "${text}")
  string(REPLACE ";" "${kSemicolon}" text "${text}")
  string(REPLACE "[" "${kOpen}" text "${text}")
  string(REPLACE "]" "${kClose}" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(entries "")
  set(state "")
  set(msgid "")
  set(msgstr "")
  set(fuzzy FALSE)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      finish_entry()
    elseif(line MATCHES "^#,.*fuzzy")
      finish_entry()
      set(fuzzy TRUE)
    elseif(line MATCHES "^#")
      # Comments, references and flags other than fuzzy.
    elseif(line MATCHES "^msgid \"(.*)\"$")
      set(keep_fuzzy ${fuzzy})
      finish_entry()
      set(fuzzy ${keep_fuzzy})
      set(state "id")
      set(msgid "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^msgstr \"(.*)\"$" AND state STREQUAL "id")
      set(state "str")
      set(msgstr "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\"(.*)\"$" AND state STREQUAL "id")
      string(APPEND msgid "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\"(.*)\"$" AND state STREQUAL "str")
      string(APPEND msgstr "${CMAKE_MATCH_1}")
    else()
      # msgctxt and plural forms included: the program has no use for them yet.
      restore("${line}" shown)
      message(FATAL_ERROR "${po}:${number}: not understood: ${shown}")
    endif()
  endforeach()
  finish_entry()
  if(entries STREQUAL "")
    string(APPEND languages "    {\"${code}\", {}},\n")
  else()
    string(APPEND tables "// From po/${code}.po.\nconst CatalogueEntry kLanguage${index}[] = {\n${entries}};\n\n")
    string(APPEND languages "    {\"${code}\", kLanguage${index}},\n")
  endif()
  math(EXPR index "${index} + 1")
endforeach()

if(index EQUAL 0)
  set(body "}  // namespace\n\nstd::span<const CatalogueLanguage> TranslatedLanguages() {\n    return {};\n}\n")
else()
  string(CONCAT body "const CatalogueLanguage kLanguages[] = {\n${languages}};\n\n}  // namespace\n\n"
         "std::span<const CatalogueLanguage> TranslatedLanguages() {\n    return kLanguages;\n}\n")
endif()
set(content "// Made from po/*.po by cmake/KorvaneCatalogue.cmake at build time.
#include \"app/Language.h\"

namespace korvane {

namespace {

${tables}${body}
}  // namespace korvane
")
# Written only when it changed: the program is not compiled again for nothing.
file(WRITE "${OUTPUT}.new" "${content}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
