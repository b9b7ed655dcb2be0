# vrsq_name_list_difference(actual expected out): sets `out` to a text saying
# which names of `expected` are missing from `actual` and which of `actual`
# are not expected; empty when the two lists hold the same names.
function(vrsq_name_list_difference actual expected out)
  list(SORT actual)
  list(REMOVE_DUPLICATES actual)
  list(SORT expected)
  set(text "")
  if(NOT actual STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${actual})
    set(extra ${actual})
    list(REMOVE_ITEM extra ${expected})
    set(text "\n  missing: ${missing}\n  unexpected: ${extra}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
