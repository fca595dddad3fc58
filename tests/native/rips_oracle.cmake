# Rips barcodes of kvel_rips_cli against GUDHI's on random spaces.
if(KVEL_PYTHON AND TARGET kvel_rips_cli)
  add_test(NAME rips_gudhi_oracle
           COMMAND ${KVEL_PYTHON} ${KVEL_NATIVE_DIR}/gudhi_oracle.py $<TARGET_FILE:kvel_rips_cli>)
  set_tests_properties(rips_gudhi_oracle PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
