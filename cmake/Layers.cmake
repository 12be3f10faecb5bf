# The layer table: each folder of src/ and the folders it stands on directly.
# A folder may use what its row names and everything those stand on, never
# what stands above it. The GBK codec (platform/codec) is the ground the
# runtime itself stands on.
#
# The table is read twice: levyra_check_layers() holds every library target to
# it when CMake configures, and the include test (tests/layers_test.cpp) holds
# every #include under src/ to it.
set(LEVYRA_LAYERS
  "platform/codec="
  "rtl=platform/codec"
  "platform=rtl"
  "folium/base=platform"
  "folium/db=folium/base"
  "folium/calc=folium/base"
  "folium/kit=folium/base"
  "folium/model=folium/db,folium/calc,folium/kit"
  "folium/view=folium/model"
  "folium/script=folium/view"
  "folium/facade=folium/script"
  "vennex=platform"
  "tax/core=folium/facade,vennex"
  "tax/declare=tax/core"
  "tax/ui=tax/declare"
  "tax/special=tax/ui"
  "pyr=tax/core")

# Folders that use no Qt at all, and folders that use QtCore only.
set(LEVYRA_NO_QT rtl platform/codec/codec folium/calc vennex folium/script/interp)
set(LEVYRA_QT_CORE_ONLY folium/base folium/db)

# The layer a folder of src/ belongs to: the longest row name it starts with.
function(levyra_layer_of folder out)
  set(best "")
  foreach(row IN LISTS LEVYRA_LAYERS)
    string(REGEX REPLACE "=.*" "" name "${row}")
    string(LENGTH "${name}" len)
    string(LENGTH "${best}" best_len)
    if((folder STREQUAL name OR folder MATCHES "^${name}/") AND len GREATER best_len)
      set(best "${name}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# Every layer the given one may use, itself included.
function(levyra_layers_below layer out)
  set(result "${layer}")
  set(todo "${layer}")
  while(todo)
    list(POP_FRONT todo current)
    foreach(row IN LISTS LEVYRA_LAYERS)
      if(row MATCHES "^${current}=(.*)$")
        string(REPLACE "," ";" below "${CMAKE_MATCH_1}")
        foreach(b IN LISTS below)
          if(NOT b IN_LIST result)
            list(APPEND result "${b}")
            list(APPEND todo "${b}")
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# Fails the configure when a library of ours links one of a layer above it.
function(levyra_check_layers)
  get_property(targets GLOBAL PROPERTY LEVYRA_LIBRARIES)
  set(errors "")
  foreach(t IN LISTS targets)
    get_target_property(layer ${t} LEVYRA_LAYER)
    levyra_layers_below("${layer}" allowed)
    get_target_property(deps ${t} LINK_LIBRARIES)
    foreach(d IN LISTS deps)
      if(TARGET "${d}" AND "${d}" IN_LIST targets)
        get_target_property(dl ${d} LEVYRA_LAYER)
        if(NOT dl IN_LIST allowed)
          string(APPEND errors "\n  ${t} (${layer}) links ${d} (${dl})")
        endif()
      endif()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "Libraries linking against the layer table (cmake/Layers.cmake):${errors}")
  endif()
endfunction()
