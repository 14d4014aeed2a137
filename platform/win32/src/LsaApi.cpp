// The exported LSA functions: thin wrappers over the LSA store, which a Windows test program
// can wrap the same way.
#include "State.h"
#include "win32subset/win32.h"

using win32subset::TheState;

namespace {

// STATUS_NO_MEMORY without the macro's C-style cast.
constexpr NTSTATUS kStatusNoMemory = static_cast<NTSTATUS>(0xC0000017u);

} // namespace

extern "C" {

NTSTATUS LsaOpenPolicy(PLSA_UNICODE_STRING SystemName, PLSA_OBJECT_ATTRIBUTES ObjectAttributes,
                       ACCESS_MASK DesiredAccess, PLSA_HANDLE PolicyHandle) {
   try {
      return TheState().lsa.OpenPolicy(SystemName, ObjectAttributes, DesiredAccess, PolicyHandle);
   } catch (...) {
      return kStatusNoMemory;
   }
}

NTSTATUS LsaStorePrivateData(LSA_HANDLE PolicyHandle, PLSA_UNICODE_STRING KeyName,
                             PLSA_UNICODE_STRING PrivateData) {
   try {
      return TheState().lsa.StorePrivateData(PolicyHandle, KeyName, PrivateData);
   } catch (...) {
      return kStatusNoMemory;
   }
}

NTSTATUS LsaClose(LSA_HANDLE ObjectHandle) {
   try {
      return TheState().lsa.Close(ObjectHandle);
   } catch (...) {
      return kStatusNoMemory;
   }
}

} // extern "C"
