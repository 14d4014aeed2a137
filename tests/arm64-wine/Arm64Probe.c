// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0

// arm64_probe.exe STATUS: prints the native processor architecture (GetNativeSystemInfo), writes
// STATUS as the REG_DWORD "Status" under HKEY_CURRENT_USER\Software\autoLogon\Arm64Probe, reads it
// back through a second handle, prints it, writes one line to standard error and exits with STATUS.
// No C run-time: only kernel32 and advapi32, through the import libraries of kernel32.def and
// advapi32.def, so that it needs nothing of an ARM64 toolchain but clang and lld.

typedef unsigned short WORD;
typedef unsigned long DWORD;
typedef unsigned long long ULONG_PTR;
typedef void *HANDLE;
typedef struct HKEY__ *HKEY;
typedef long LONG;

typedef struct {
   WORD wProcessorArchitecture;
   WORD wReserved;
   DWORD dwPageSize;
   void *lpMinimumApplicationAddress;
   void *lpMaximumApplicationAddress;
   ULONG_PTR dwActiveProcessorMask;
   DWORD dwNumberOfProcessors;
   DWORD dwProcessorType;
   DWORD dwAllocationGranularity;
   WORD wProcessorLevel;
   WORD wProcessorRevision;
} SYSTEM_INFO;

#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001)
#define KEY_SET_VALUE 0x0002
#define KEY_QUERY_VALUE 0x0001
#define REG_DWORD 4

__declspec(dllimport) void ExitProcess(unsigned exitCode) __attribute__((noreturn));
__declspec(dllimport) const unsigned short *GetCommandLineW(void);
__declspec(dllimport) void GetNativeSystemInfo(SYSTEM_INFO *info);
__declspec(dllimport) HANDLE GetStdHandle(DWORD which);
__declspec(dllimport) int WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written,
                                    void *overlapped);
__declspec(dllimport) LONG
    RegCreateKeyExW(HKEY key, const unsigned short *subKey, DWORD reserved, unsigned short *className,
                    DWORD options, DWORD access, void *security, HKEY *result, DWORD *disposition);
__declspec(dllimport) LONG
    RegOpenKeyExW(HKEY key, const unsigned short *subKey, DWORD options, DWORD access, HKEY *result);
__declspec(dllimport) LONG RegSetValueExW(HKEY key, const unsigned short *name, DWORD reserved, DWORD type,
                                          const void *data, DWORD size);
__declspec(dllimport) LONG RegQueryValueExW(HKEY key, const unsigned short *name, DWORD *reserved,
                                            DWORD *type, void *data, DWORD *size);
__declspec(dllimport) LONG RegCloseKey(HKEY key);

static const unsigned short probeKey[] = u"Software\\autoLogon\\Arm64Probe";
static const unsigned short statusName[] = u"Status";

static void Write(DWORD which, const char *text) {
   DWORD length = 0;
   while (text[length] != 0) {
      ++length;
   }
   DWORD written;
   WriteFile(GetStdHandle(which), text, length, &written, 0);
}

static void WriteNumber(DWORD which, const char *label, DWORD value) {
   char digits[16];
   int at = sizeof digits - 1;
   digits[at] = 0;
   do {
      digits[--at] = (char)('0' + value % 10);
      value /= 10;
   } while (value != 0);
   Write(which, label);
   Write(which, digits + at);
   Write(which, "\n");
}

static void __attribute__((noreturn)) Fail(const char *what, LONG error) {
   WriteNumber(STD_ERROR_HANDLE, what, (DWORD)error);
   ExitProcess(100);
}

// STATUS is the command line's last word, in decimal.
static int ParseStatus(DWORD *status) {
   const unsigned short *line = GetCommandLineW();
   const unsigned short *word = line;
   for (const unsigned short *at = line; *at != 0; ++at) {
      if (*at == ' ' && at[1] != ' ' && at[1] != 0) {
         word = at + 1;
      }
   }
   if (word == line) {
      return 0;
   }
   DWORD value = 0;
   for (; *word != 0 && *word != ' '; ++word) {
      if (*word < '0' || *word > '9' || value > 25) {
         return 0;
      }
      value = value * 10 + (*word - '0');
   }
   *status = value;
   return value <= 255;
}

void Arm64ProbeStart(void) {
   DWORD status;
   if (!ParseStatus(&status)) {
      Write(STD_ERROR_HANDLE, "usage: arm64_probe.exe STATUS (0 to 255)\n");
      ExitProcess(2);
   }

   SYSTEM_INFO info;
   GetNativeSystemInfo(&info);
   WriteNumber(STD_OUTPUT_HANDLE, "native architecture ", info.wProcessorArchitecture);

   HKEY key;
   LONG error = RegCreateKeyExW(HKEY_CURRENT_USER, probeKey, 0, 0, 0, KEY_SET_VALUE, 0, &key, 0);
   if (error != 0) {
      Fail("RegCreateKeyExW failed: ", error);
   }
   error = RegSetValueExW(key, statusName, 0, REG_DWORD, &status, sizeof status);
   RegCloseKey(key);
   if (error != 0) {
      Fail("RegSetValueExW failed: ", error);
   }

   error = RegOpenKeyExW(HKEY_CURRENT_USER, probeKey, 0, KEY_QUERY_VALUE, &key);
   if (error != 0) {
      Fail("RegOpenKeyExW failed: ", error);
   }
   DWORD type = 0;
   DWORD stored = 0;
   DWORD size = sizeof stored;
   error = RegQueryValueExW(key, statusName, 0, &type, &stored, &size);
   RegCloseKey(key);
   if (error != 0) {
      Fail("RegQueryValueExW failed: ", error);
   }
   if (type != REG_DWORD || size != sizeof stored) {
      Fail("Status read back with the wrong type: ", (LONG)type);
   }
   WriteNumber(STD_OUTPUT_HANDLE, "registry read back ", stored);
   Write(STD_ERROR_HANDLE, "arm64_probe: standard error\n");
   ExitProcess(status);
}
