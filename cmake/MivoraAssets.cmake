# Copies the module's assets (translations, images, fonts, icon font) into data/assets.
# Fonts come from Debian's packages and from the npm archives that scripts/setup unpacks,
# but for the UI font's faces, which tools/ui_font writes into app/assets/fonts.

file(GLOB_RECURSE MIVORA_OWN_ASSETS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/app/assets/*")
# Translations are kept per area (translations/<area>.<language>.json) so that areas
# never edit one another's file; the build merges them into one file per language.
list(FILTER MIVORA_OWN_ASSETS EXCLUDE REGEX "/app/assets/translations/")
set(font_files
  "${MIVORA_THIRD_PARTY_DIR}/lucide-static/font/lucide.ttf"
  /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf)
# Only the faces the program draws with (app/theme/fonts.cpp): upright, weights 400 to 700.
file(GLOB google_sans CONFIGURE_DEPENDS "${MIVORA_THIRD_PARTY_DIR}/google-sans/*/GoogleSans_[4-7]00*.ttf")
list(FILTER google_sans EXCLUDE REGEX "_Italic\\.ttf$")
file(GLOB noto_georgian CONFIGURE_DEPENDS
  "${MIVORA_THIRD_PARTY_DIR}/noto-sans-georgian/files/noto-sans-georgian-georgian-[4-7]00-normal.woff2")
list(APPEND font_files ${google_sans} ${noto_georgian})

set(stamps)
foreach(asset IN LISTS MIVORA_OWN_ASSETS)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/app/assets" "${asset}")
  set(out "${MIVORA_ASSETS_DIR}/${rel}")
  add_custom_command(OUTPUT "${out}" COMMAND ${CMAKE_COMMAND} -E copy_if_different "${asset}" "${out}"
    DEPENDS "${asset}" VERBATIM)
  list(APPEND stamps "${out}")
endforeach()
foreach(font IN LISTS font_files)
  get_filename_component(fname "${font}" NAME)
  set(out "${MIVORA_ASSETS_DIR}/fonts/${fname}")
  add_custom_command(OUTPUT "${out}" COMMAND ${CMAKE_COMMAND} -E copy_if_different "${font}" "${out}"
    DEPENDS "${font}" VERBATIM)
  list(APPEND stamps "${out}")
endforeach()
add_executable(mivora-merge-translations "${CMAKE_SOURCE_DIR}/tools/merge_translations/merge_translations.cpp")
target_link_libraries(mivora-merge-translations PRIVATE Qt6::Core)
foreach(language en ka)
  file(GLOB parts CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/app/assets/translations/*.${language}.json")
  list(SORT parts)
  set(out "${MIVORA_ASSETS_DIR}/translations/${language}.json")
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${MIVORA_ASSETS_DIR}/translations"
    COMMAND mivora-merge-translations "${out}" ${parts}
    DEPENDS ${parts} mivora-merge-translations VERBATIM)
  list(APPEND stamps "${out}")
endforeach()

add_custom_target(mivora_assets ALL DEPENDS ${stamps})
