# The maps of the library against its files (tools/check_layout.py): every
# folder of inst/include/mosk/ opens with a header naming its files and
# subfolders, and README.md's layout table lists every folder; and the check
# itself on altered copies of the tree.
if(KVEL_PYTHON)
  add_test(NAME layout_maps COMMAND ${KVEL_PYTHON} ${KVEL_REPO_ROOT}/tools/check_layout.py ${KVEL_REPO_ROOT})
  add_test(NAME layout_maps_check
           COMMAND ${KVEL_PYTHON} ${KVEL_NATIVE_DIR}/layout_maps_test.py ${KVEL_REPO_ROOT})
else()
  message(STATUS "no python3: the layout maps are not checked")
endif()
