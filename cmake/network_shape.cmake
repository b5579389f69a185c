# The shape of the built-in network, src/engine/eval/nnue/tarvix.nnue: the
# defaults of the three shape switches (src/engine/eval/nnue/format.h and
# features.h say what they mean), and the one shape whose build embeds that
# file and checks tools/provisional.nnue. A built-in network of another shape
# changes these three lines with the file.
set(TARVIX_BUILT_IN_KING_BUCKETS 0)
set(TARVIX_BUILT_IN_HIDDEN 256)
set(TARVIX_BUILT_IN_OUTPUT_BUCKETS 1)

# Whether a shape is the built-in network's: sets `out` in the caller's scope.
function(tarvix_is_built_in_shape out king_buckets hidden output_buckets)
  if(king_buckets STREQUAL TARVIX_BUILT_IN_KING_BUCKETS AND hidden STREQUAL TARVIX_BUILT_IN_HIDDEN
     AND output_buckets STREQUAL TARVIX_BUILT_IN_OUTPUT_BUCKETS)
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()
