# Joins the page's modules (FILES, comma-separated, in the order they
# import each other) into OUT, one module: their imports of each other are
# dropped and their exports become plain declarations. One file is one
# request: a page of six modules spent most of its start waiting for them.
string(REPLACE "," ";" files "${FILES}")
set(out "// Built from web/*.js by web/bundle.cmake; edit those files.\n")
foreach(file ${files})
  file(READ "${DIR}/${file}" text)
  set(text "\n${text}")
  string(REGEX REPLACE "\nimport [^\n]*" "\n" text "${text}")
  string(REGEX REPLACE "\nexport " "\n" text "${text}")
  string(APPEND out "\n// ---- ${file}${text}")
endforeach()
file(WRITE "${OUT}.new" "${out}")
file(RENAME "${OUT}.new" "${OUT}")
