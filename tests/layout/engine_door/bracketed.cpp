// A front-end file (compiled as one of src/app's, from a copy of its folder's place beside
// src/world) that reaches into the engine with the include spelled <world/world_format.h>. The
// build must refuse it with the engine guard's message.
#include <world/world_format.h>

bool engineDoorProbe() { return bsp::kWorldHeaderBytes == 32; }
