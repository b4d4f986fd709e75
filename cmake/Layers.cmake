# Include roots that enforce the layer order engine < shell < tools.
#
# Sources include by path from the repository root ("engine/core/Log.h"), so the root itself would
# let any file reach any layer. Instead each layer gets a root of its own in the build tree that
# holds one link, named like the layer, to the layer's folder: a target sees a layer's headers only
# by linking that layer's library, and an engine file that includes "shell/..." fails to build.
function(nacre_layer_root target layer scope)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${layer})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${layer} ${root}/${layer} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()
