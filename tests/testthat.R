library(testthat)
library(kvel)

test_check("kvel")
