# Writes DIR/sw.js from TEMPLATE: the files to keep (FILES, comma-separated,
# paths in DIR) and a name for the cache made from their contents.
string(REPLACE "," ";" files "${FILES}")
set(hashes "")
set(list "'./'")
foreach(file ${files})
  file(SHA256 "${DIR}/${file}" hash)
  string(APPEND hashes "${hash}")
  string(APPEND list ", '${file}'")
endforeach()
string(SHA256 all "${hashes}")
string(SUBSTRING "${all}" 0 16 KORVEX_PAGE_HASH)
set(KORVEX_PAGE_FILES "${list}")
configure_file("${TEMPLATE}" "${DIR}/sw.js" @ONLY)
