// libstdc++'s default terminate handler prints the escaping exception's demangled type, which
// links the whole demangler into the DLL. Nothing may escape to the host anyway, so terminate
// only aborts.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
   std::abort();
}

} // namespace __gnu_cxx
