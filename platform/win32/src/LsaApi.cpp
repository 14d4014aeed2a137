// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The exported LSA functions: each forwards to the LSA store, which lets no exception out and
// which a Windows test program can wrap the same way.
#include "State.h"
#include "win32/win32.h"

using win32::TheState;

extern "C" {

NTSTATUS LsaOpenPolicy(PLSA_UNICODE_STRING SystemName, PLSA_OBJECT_ATTRIBUTES ObjectAttributes,
                       ACCESS_MASK DesiredAccess, PLSA_HANDLE PolicyHandle) {
   return TheState().lsa.OpenPolicy(SystemName, ObjectAttributes, DesiredAccess, PolicyHandle);
}

NTSTATUS LsaStorePrivateData(LSA_HANDLE PolicyHandle, PLSA_UNICODE_STRING KeyName,
                             PLSA_UNICODE_STRING PrivateData) {
   return TheState().lsa.StorePrivateData(PolicyHandle, KeyName, PrivateData);
}

NTSTATUS LsaClose(LSA_HANDLE ObjectHandle) {
   return TheState().lsa.Close(ObjectHandle);
}

} // extern "C"
