# The palette is QtGui only: the kit's screens and the printed reports share it.
if(NOT TARGET tmu_palette)
  add_library(tmu_palette STATIC ${PROJECT_SOURCE_DIR}/src/ui/kit/palette.cpp)
  target_include_directories(tmu_palette PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tmu_palette PUBLIC Qt6::Gui)
  set_target_properties(tmu_palette PROPERTIES AUTOMOC OFF)
endif()
