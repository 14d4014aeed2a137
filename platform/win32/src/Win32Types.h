// The Win32 types the LSA store is written against: Windows' own headers under _WIN32, the
// subset's declarations everywhere else. Only types come from here; the store keeps its own
// status constants, since Windows spreads them over headers that clash when combined.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <ntsecapi.h>
#else
#include "win32subset/win32.h"
#endif
