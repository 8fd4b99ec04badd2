# Build-time data: each file in cmake/data/ adds its own packing step.
file(GLOB ORVEX_DATA_STEPS ${Orvex_SOURCE_DIR}/cmake/data/*.cmake)
foreach(step ${ORVEX_DATA_STEPS})
  include(${step})
endforeach()
