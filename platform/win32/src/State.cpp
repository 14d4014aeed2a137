#include "State.h"

namespace win32subset {

State &TheState() {
   static State state;
   return state;
}

} // namespace win32subset
