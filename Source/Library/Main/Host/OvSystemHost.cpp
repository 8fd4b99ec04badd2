// What the portable modules ask of the window on Windows, for a build without a window: there
// are no messages to process and no other instance to find. Called by OvASyncLoad's and
// start-up's wait loops and by the log.
#include "OvSystem.h"

int Window_ProcessMessages() { return 0; }
int Window_IsAnotherInstanceRunning() { return 0; }
