# Element geometry for the discretisation (included by CMakeLists.txt).
target_sources(tv_mesh PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/GeomEdge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeomInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeomLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeomNormal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeomQuad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeomTri.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeomVolume.cpp
)
