# The embedded assets: brand fonts, the icon set and the brand mark, compiled into the target as
# Qt resources under ":/velmora/" (":/velmora/fonts/IBMPlexSans-Regular.ttf",
# ":/velmora/icons/download.svg", ":/velmora/marca/velmora.svg"). Nothing is read from the source
# tree at run time. Licences stay beside the files in the repository and are not embedded.
function(velmora_add_assets target)
  set(dir ${PROJECT_SOURCE_DIR}/assets)
  file(GLOB fonts CONFIGURE_DEPENDS ${dir}/fonts/*.ttf)
  file(GLOB icons CONFIGURE_DEPENDS ${dir}/icons/*.svg)
  file(GLOB marks CONFIGURE_DEPENDS ${dir}/marca/*.svg)
  qt_add_resources(${target} velmora_assets PREFIX "/velmora" BASE ${dir}
    FILES ${fonts} ${icons} ${marks})
endfunction()
