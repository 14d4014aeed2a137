// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
/* The Win32 subset for systems that are not Windows: the registry and LSA calls of advapi32,
 * with Windows' own names, types and values. Windows is LLP64, so every 32-bit type here is a
 * fixed-width one, never `long`. */
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(WIN32_BUILDING_LIBRARY)
#define WIN32_API __attribute__((visibility("default")))
#else
#define WIN32_API
#endif

typedef uint8_t BYTE;
typedef uint16_t USHORT;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int32_t NTSTATUS;
typedef uint32_t ACCESS_MASK;
typedef uint32_t REGSAM;
typedef char16_t WCHAR;
typedef void *PVOID;
typedef void *HANDLE;
typedef BYTE *LPBYTE;
typedef DWORD *LPDWORD;
typedef const WCHAR *LPCWSTR;

/* Windows' own tag names, reserved identifiers included. */
/* NOLINTBEGIN(bugprone-reserved-identifier) */
typedef struct HKEY__ *HKEY;
typedef HKEY *PHKEY;

/* C++ casts in C++, so that code built with -Wold-style-cast can use the constants. */
#ifdef __cplusplus
#define WIN32_PREDEFINED_KEY(value) reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(value)))
#define WIN32_NTSTATUS(value) static_cast<NTSTATUS>(value)
#else
#define WIN32_PREDEFINED_KEY(value) ((HKEY)(intptr_t)(int32_t)(value))
#define WIN32_NTSTATUS(value) ((NTSTATUS)(value))
#endif

#define HKEY_LOCAL_MACHINE WIN32_PREDEFINED_KEY(0x80000002)

#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_DATA 13
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BAD_PATHNAME 161
#define ERROR_MORE_DATA 234

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

WIN32_API LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                             PHKEY phkResult);
WIN32_API LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData);
WIN32_API LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE *lpData, DWORD cbData);
WIN32_API LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
WIN32_API LONG RegCloseKey(HKEY hKey);

typedef PVOID LSA_HANDLE;
typedef LSA_HANDLE *PLSA_HANDLE;

typedef struct _LSA_UNICODE_STRING {
   USHORT Length;        /* bytes in use */
   USHORT MaximumLength; /* bytes in Buffer */
   WCHAR *Buffer;
} LSA_UNICODE_STRING, *PLSA_UNICODE_STRING;

typedef struct _LSA_OBJECT_ATTRIBUTES {
   ULONG Length;
   HANDLE RootDirectory;
   PLSA_UNICODE_STRING ObjectName;
   ULONG Attributes;
   PVOID SecurityDescriptor;
   PVOID SecurityQualityOfService;
} LSA_OBJECT_ATTRIBUTES, *PLSA_OBJECT_ATTRIBUTES;
/* NOLINTEND(bugprone-reserved-identifier) */

#define POLICY_CREATE_SECRET 0x00000020L

#define STATUS_SUCCESS WIN32_NTSTATUS(0x00000000L)
#define STATUS_INVALID_HANDLE WIN32_NTSTATUS(0xC0000008L)
#define STATUS_INVALID_PARAMETER WIN32_NTSTATUS(0xC000000DL)
#define STATUS_NO_MEMORY WIN32_NTSTATUS(0xC0000017L)
#define STATUS_ACCESS_DENIED WIN32_NTSTATUS(0xC0000022L)
#define STATUS_OBJECT_NAME_NOT_FOUND WIN32_NTSTATUS(0xC0000034L)

WIN32_API NTSTATUS LsaOpenPolicy(PLSA_UNICODE_STRING SystemName, PLSA_OBJECT_ATTRIBUTES ObjectAttributes,
                                 ACCESS_MASK DesiredAccess, PLSA_HANDLE PolicyHandle);
WIN32_API NTSTATUS LsaStorePrivateData(LSA_HANDLE PolicyHandle, PLSA_UNICODE_STRING KeyName,
                                       PLSA_UNICODE_STRING PrivateData);
WIN32_API NTSTATUS LsaClose(LSA_HANDLE ObjectHandle);

#ifdef __cplusplus
}
#else
#define static_assert _Static_assert
#endif

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(NTSTATUS) == 4, "Windows is LLP64");
static_assert(sizeof(WCHAR) == 2, "WCHAR is one UTF-16 code unit");
static_assert(sizeof(LSA_UNICODE_STRING) == 16, "LSA_UNICODE_STRING is 16 bytes on 64-bit Windows");
static_assert(sizeof(LSA_OBJECT_ATTRIBUTES) == 48, "LSA_OBJECT_ATTRIBUTES is 48 bytes on 64-bit Windows");
