// The Graph module's door to the image readers: file or memory into a base image. Called by
// Graph creation from files and memory and by the restore after a lost device.
#include "OvGraph.h"
#include "OvLog.h"

int Graph_DecodeImage(const OvWChar *, const void *, std::size_t, BaseImage *) { return -1; }
int Graph_SaveImage(const OvWChar *, const BaseImage *) { return -1; }
