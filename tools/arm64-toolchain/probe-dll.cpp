// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// A DLL that throws and catches a C++ exception inside itself, through RTTI: linking it needs
// the whole of the prefix's C++ run-time, its unwinder and compiler-rt's builtins.
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace {

struct ProbeError : std::runtime_error {
   explicit ProbeError(int code) : std::runtime_error("probe"), code(code) {}
   int code;
};

[[gnu::noinline]] void Fail(int code) {
   throw ProbeError(code);
}

} // namespace

// The code thrown, caught again by its base class and recovered by dynamic_cast: -1 when any
// step loses it.
extern "C" __declspec(dllexport) int ProbeThrowAndCatch(int code) {
   try {
      Fail(code);
   } catch (const std::exception &e) {
      const auto *probe = dynamic_cast<const ProbeError *>(&e);
      if (probe == nullptr || typeid(e) != typeid(ProbeError) || std::string(e.what()) != "probe") {
         return -1;
      }
      return probe->code;
   }
   return -1;
}
