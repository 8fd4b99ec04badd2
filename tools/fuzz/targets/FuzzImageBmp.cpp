// The BMP reader over fuzzed files (see FuzzImage.h).
#include "FuzzImage.h"

FUZZ_IMAGE_TARGET(ImageReader_Bmp)
