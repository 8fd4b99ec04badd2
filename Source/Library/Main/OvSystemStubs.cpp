// Steps of start-up and shutdown whose modules are not built yet: each succeeds and does
// nothing. A module that takes over a step removes its line here.
#include "OvSystem.h"

int ArchiveManager_Initialize() { return 0; }
int ArchiveManager_Terminate() { return 0; }
int File_InstallDefaultStreamFunctions() { return 0; }
int File_SaveStartupDirectory(OvWChar *buffer, std::size_t) { buffer[0] = 0; return 0; }
int File_RestoreStartupDirectory(const OvWChar *) { return 0; }
int Graphics_SetDefaultRestoreFunction() { return 0; }
int Window_ComStart() { return 0; }
int Window_ComEnd() { return 0; }
int Window_Initialize() { return 0; }
int Window_Terminate() { return 0; }
int Window_ProcessMessages() { return -1; }
int Window_IsDestroyed() { return 1; }
int Window_ShutdownCleanup() { return 0; }
int Input_Initialize() { return 0; }
int Input_Terminate() { return 0; }
int Input_ResetCharBuffer() { return 0; }
int BaseImage_InitializeTables() { return 0; }
int BaseImage_TerminateTables() { return 0; }
int Graphics_Initialize() { return 0; }
int Graphics_Terminate() { return 0; }
int Live2D_Initialize() { return 0; }
int Live2D_Terminate() { return 0; }
