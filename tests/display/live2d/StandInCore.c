/* A stand-in for the Live2D Cubism core library, for the bridge's loading tests. Every entry
   point the bridge looks up is this one function under another exported name; which names
   exist is chosen by the export definition the test writes for each variant. */
__declspec(dllexport) unsigned int StandInCore_Entry(void) { return 0x05000000u; }
