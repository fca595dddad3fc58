# tools/bench_tables.py, which writes README.md's benchmark tables from
# bench/results/, on a small README and results folder of its own.
if(KVEL_PYTHON)
  add_test(NAME bench_tables COMMAND ${KVEL_PYTHON} ${KVEL_NATIVE_DIR}/bench_tables_test.py ${KVEL_REPO_ROOT})
endif()
