# nlohmann-json (header-only): the glTF reader parses the JSON chunk of a .glb with it, and the tests
# read back the JSON of the inspect views and compare the project's JSON writer with it. Only its
# own folder is put on the include path (a copy in the build tree), not the host's whole include
# folder.
find_path(NLOHMANN_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(BSP_NLOHMANN_COPY ${PROJECT_BINARY_DIR}/nlohmann-json)
file(COPY ${NLOHMANN_JSON_INCLUDE_DIR}/nlohmann DESTINATION ${BSP_NLOHMANN_COPY})
add_library(bsp_nlohmann_json INTERFACE)
target_include_directories(bsp_nlohmann_json SYSTEM INTERFACE ${BSP_NLOHMANN_COPY})
