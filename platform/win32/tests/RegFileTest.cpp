// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// .reg text: the saved format, what loading accepts, what it refuses (and then changes nothing),
// and a byte-for-byte round trip of random registries.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "CaseTable.h"
#include "TestSupport.h"
#include "standin/utf.h"

namespace win32test {
namespace {

using casetable::NameOfRow;
using casetable::PrintTo;
using win32::GetValue;
using win32::RegValue;
using win32::SetValue;

constexpr const char *kHeader = "Windows Registry Editor Version 5.00\n\n";

using RegFile = SubsetTest;

TEST_F(RegFile, SavesAKnownTreeExactly) {
   const std::string test = "HKLM\\SOFTWARE\\Test";
   SetValue(test, "", REG_SZ, Utf16Bytes(u"default"));
   SetValue(test, "Name", REG_SZ, Utf16Bytes(u"say \"hi\" C:\\dir \u00e9"));
   SetValue(test, "Count", REG_DWORD, DwordBytes(10));
   SetValue(test, "Bin", REG_BINARY, {0x01, 0xab});
   SetValue(test, "Path", REG_EXPAND_SZ, Utf16Bytes(u"%A%"));
   SetValue(test, "NoNul", REG_SZ, Utf16Bytes(u"ab", false));
   SetValue(test, "Odd", REG_SZ, {0x61, 0x00, 0x62});
   SetValue(test, "Inner", REG_SZ, Utf16Bytes(std::u16string(u"a\0b", 3)));
   SetValue(test, "Newline", REG_SZ, Utf16Bytes(u"a\nb"));
   SetValue(test, "Empty", REG_SZ, {});
   SetValue(test, "Short", REG_DWORD, {1, 2});
   SetValue(test, "Q", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0});
   SetValue(test, "Multi", REG_MULTI_SZ, Utf16Bytes(std::u16string(u"a\0b\0", 4)));
   SetValue(test, "Quote\"Back\\", REG_NONE, {});
   std::vector<uint8_t> counting;
   for (uint8_t i = 0; i < 50; ++i) {
      counting.push_back(i);
   }
   SetValue(test, "Long", REG_BINARY, counting);
   // Lines wrap by characters, as regedit wraps them, not by the bytes of an encoding.
   SetValue(test, "\xe4\xb8\xad\xe6\x96\x87\xe5\x90\x8d\xe7\xa7\xb0", REG_BINARY, counting);
   win32::CreateKey(test + "\\gamma");
   win32::CreateKey(test + "\\Alpha\\Deep");
   win32::CreateKey(test + "\\beta");
   SetValue("HKEY_LOCAL_MACHINE", "AtRoot", REG_DWORD, DwordBytes(0xFFFFFFFF));

   EXPECT_EQ(
       win32::SaveRegistry(),
       Utf16File(u"Windows Registry Editor Version 5.00\r\n"
                 u"\r\n"
                 u"[HKEY_LOCAL_MACHINE]\r\n"
                 u"\"AtRoot\"=dword:ffffffff\r\n"
                 u"\r\n"
                 u"[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
                 u"\r\n"
                 u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\r\n"
                 u"@=\"default\"\r\n"
                 u"\"Bin\"=hex:01,ab\r\n"
                 u"\"Count\"=dword:0000000a\r\n"
                 u"\"Empty\"=hex(1):\r\n"
                 u"\"Inner\"=hex(1):61,00,00,00,62,00,00,00\r\n"
                 u"\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
                 u"  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\r\n"
                 u"  2f,30,31\r\n"
                 u"\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
                 u"\"Name\"=\"say \\\"hi\\\" C:\\\\dir \u00e9\"\r\n"
                 u"\"Newline\"=hex(1):61,00,0a,00,62,00,00,00\r\n"
                 u"\"NoNul\"=hex(1):61,00,62,00\r\n"
                 u"\"Odd\"=hex(1):61,00,62\r\n"
                 u"\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                 u"\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
                 u"\"Quote\\\"Back\\\\\"=hex(0):\r\n"
                 u"\"Short\"=hex(4):01,02\r\n"
                 u"\"\u4e2d\u6587\u540d\u79f0\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,"
                 u"13,14,15,\\\r\n"
                 u"  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\r\n"
                 u"  2f,30,31\r\n"
                 u"\r\n"
                 u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Alpha]\r\n"
                 u"\r\n"
                 u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Alpha\\Deep]\r\n"
                 u"\r\n"
                 u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\beta]\r\n"
                 u"\r\n"
                 u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\gamma]\r\n"
                 u"\r\n"));
}

TEST_F(RegFile, EmptyRegistryIsTheHeaderAlone) {
   EXPECT_EQ(win32::SaveRegistry(), Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"));
}

TEST_F(RegFile, LoadsWhatPeopleWrite) {
   SetValue("HKLM\\SOFTWARE\\Keep", "Untouched", REG_DWORD, DwordBytes(1));
   std::string error;
   ASSERT_TRUE(win32::LoadRegistry(
       "\xEF\xBB\xBF"
       "Windows Registry Editor Version 5.00\r\n"
       "\r\n"
       "; a comment\r\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon]\r\n"
       "\"AutoAdminLogon\"=\"1\"\r\n"
       "  ;indented comment\r\n"
       "\"AutoLogonCount\" = dword:A\r\n"
       "@=\"\"\r\n"
       "\"Blob\"=hex:00,01,\\\r\n"
       "    FF,\\\r\n"
       "  7,\r\n"
       "\"Multi\"=HEX(7):61,00,00,00,00,00\r\n"
       "\r\n"
       "[hklm\\software\\keep]\r\n"
       "\"Sz\"=\"caf\xc3\xa9 \\\"q\\\" \\\\\"\r\n",
       &error))
       << error;
   EXPECT_EQ(GetValue(kWinlogon, "AutoAdminLogon"), (RegValue{REG_SZ, Utf16Bytes(u"1")}));
   EXPECT_EQ(GetValue(kWinlogon, "AutoLogonCount"), (RegValue{REG_DWORD, DwordBytes(10)}));
   EXPECT_EQ(GetValue(kWinlogon, ""), (RegValue{REG_SZ, {0, 0}}));
   EXPECT_EQ(GetValue(kWinlogon, "Blob"), (RegValue{REG_BINARY, {0x00, 0x01, 0xFF, 0x07}}));
   EXPECT_EQ(GetValue(kWinlogon, "Multi"), (RegValue{REG_MULTI_SZ, {0x61, 0, 0, 0, 0, 0}}));
   EXPECT_EQ(GetValue("HKLM\\SOFTWARE\\Keep", "Sz"), (RegValue{REG_SZ, Utf16Bytes(u"caf\u00e9 \"q\" \\")}));
   // An import merges: what the file does not mention stays.
   EXPECT_EQ(GetValue("HKLM\\SOFTWARE\\Keep", "Untouched"), (RegValue{REG_DWORD, DwordBytes(1)}));
   // The key keeps the case it was created with.
   EXPECT_NE(win32::SaveRegistry().find(Utf16Text(u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Keep]")),
             std::string::npos);
}

// ---- encodings

enum class Encoding { kUtf16Bom, kUtf8Bom, kUtf8 };

// One row of the encoding table. The rows fill it by position, so the order of the fields matters.
struct EncodedFile {
   const char *name;
   Encoding encoding;
   bool regedit4; // whose string types' hex data are 8-bit text
   // Put after every line that Encode joins, the blank ones and the one ending in a continuation
   // backslash included.
   const char16_t *lineEnd;
};

// One registry as each kind of file gives it: key names in mixed case, names and text beyond
// ASCII and the BMP, a continuation line, and the string types written as hex.
std::string Encode(const EncodedFile &c) {
   const std::u16string lines[] = {
       c.regedit4 ? u"REGEDIT4" : u"Windows Registry Editor Version 5.00",
       u"",
       u"[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\winlogon]",
       u"\"DefaultUserName\"=\"J\u00fcrgen\"",
       u"\"DefaultDomainName\"=\"\u00d8rsted-\u00c6gir \u6771\u4eac\"",
       u"\"AutoLogonCount\"=dword:00000003",
       u"\"Blob\"=hex:00,01,\\",
       u"  ff",
       u"\"Smile\"=\"\U0001F600\"",
       c.regedit4 ? u"\"Path\"=hex(2):25,c3,89,25,00" : u"\"Path\"=hex(2):25,00,c9,00,25,00,00,00",
       c.regedit4 ? u"\"Multi\"=hex(7):61,00,62,00,00" : u"\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00",
       c.regedit4 ? u"\"One\"=hex(1):41,42,00" : u"\"One\"=hex(1):41,00,42,00,00,00",
       u"",
       u"[HKEY_LOCAL_MACHINE\\\u4e2d]",
       u"\"\u00e9t\u00e9\"=\"x\"",
   };
   std::u16string text;
   for (const std::u16string &line : lines) {
      text += line + c.lineEnd;
   }
   // There is no default label, so a compiler can warn when an Encoding is added without a case
   // here.
   switch (c.encoding) {
   case Encoding::kUtf16Bom:
      return Utf16File(text);
   case Encoding::kUtf8Bom:
      return "\xEF\xBB\xBF" + standin::Utf16ToUtf8(text);
   case Encoding::kUtf8:
      break;
   }
   // No byte order mark: the loader has to recognize this text as UTF-8 without a hint.
   return standin::Utf16ToUtf8(text);
}

// What each of them saves as: regedit's own form, every key in the case the file gave it.
const char16_t kSaved[] =
    u"Windows Registry Editor Version 5.00\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\Software]\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\Software\\Microsoft]\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT]\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion]\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\winlogon]\r\n"
    u"\"AutoLogonCount\"=dword:00000003\r\n"
    u"\"Blob\"=hex:00,01,ff\r\n"
    u"\"DefaultDomainName\"=\"\u00d8rsted-\u00c6gir \u6771\u4eac\"\r\n"
    u"\"DefaultUserName\"=\"J\u00fcrgen\"\r\n"
    u"\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
    u"\"One\"=\"AB\"\r\n"
    u"\"Path\"=hex(2):25,00,c9,00,25,00,00,00\r\n"
    u"\"Smile\"=\"\U0001F600\"\r\n"
    u"\r\n"
    u"[HKEY_LOCAL_MACHINE\\\u4e2d]\r\n"
    u"\"\u00e9t\u00e9\"=\"x\"\r\n"
    u"\r\n";

// Combines the registry fixture with the table row, which the test body reads through GetParam().
class RegFileEncodings : public RegFile, public ::testing::WithParamInterface<EncodedFile> {};

TEST_P(RegFileEncodings, LoadAsOneRegistry) {
   std::string error;
   ASSERT_TRUE(win32::LoadRegistry(Encode(GetParam()), &error)) << error;
   EXPECT_EQ(GetValue(kWinlogon, "DefaultUserName"), (RegValue{REG_SZ, Utf16Bytes(u"J\u00fcrgen")}));
   EXPECT_EQ(GetValue(kWinlogon, "DefaultDomainName"),
             (RegValue{REG_SZ, Utf16Bytes(u"\u00d8rsted-\u00c6gir \u6771\u4eac")}));
   EXPECT_EQ(GetValue(kWinlogon, "Path"), (RegValue{REG_EXPAND_SZ, Utf16Bytes(u"%\u00c9%")}));
   EXPECT_EQ(GetValue("HKLM\\\xe4\xb8\xad", "\xc3\xa9t\xc3\xa9"), (RegValue{REG_SZ, Utf16Bytes(u"x")}));
   EXPECT_EQ(win32::SaveRegistry(), Utf16File(kSaved));
}

// Every encoding is paired with both line ends under the version 5 header. The REGEDIT4 rows are
// all UTF-8, with and without a byte order mark, because their hex strings hold 8-bit text.
INSTANTIATE_TEST_SUITE_P(Files, RegFileEncodings,
                         ::testing::Values(EncodedFile{"Utf16BomCrlf", Encoding::kUtf16Bom, false, u"\r\n"},
                                           EncodedFile{"Utf16BomLf", Encoding::kUtf16Bom, false, u"\n"},
                                           EncodedFile{"Utf8BomCrlf", Encoding::kUtf8Bom, false, u"\r\n"},
                                           EncodedFile{"Utf8BomLf", Encoding::kUtf8Bom, false, u"\n"},
                                           EncodedFile{"Utf8Crlf", Encoding::kUtf8, false, u"\r\n"},
                                           EncodedFile{"Utf8Lf", Encoding::kUtf8, false, u"\n"},
                                           EncodedFile{"Regedit4Crlf", Encoding::kUtf8, true, u"\r\n"},
                                           EncodedFile{"Regedit4Lf", Encoding::kUtf8, true, u"\n"},
                                           EncodedFile{"Regedit4Utf8Bom", Encoding::kUtf8Bom, true, u"\r\n"}),
                         NameOfRow());

TEST_F(RegFile, DeletesValuesAndKeys) {
   SetValue("HKLM\\SOFTWARE\\X", "A", REG_DWORD, DwordBytes(1));
   SetValue("HKLM\\SOFTWARE\\X", "B", REG_DWORD, DwordBytes(2));
   SetValue("HKLM\\SOFTWARE\\X\\Sub\\Deeper", "C", REG_DWORD, DwordBytes(3));
   SetValue("HKLM\\SOFTWARE\\X\\Other", "D", REG_DWORD, DwordBytes(4));
   std::string error;
   ASSERT_TRUE(win32::LoadRegistry(std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n"
                                                          "\"a\"=-\n"
                                                          "\"NeverThere\"=-\n"
                                                          "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\x\\SUB]\n"
                                                          "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\NeverThere]\n",
                                   &error))
       << error;
   EXPECT_EQ(GetValue("HKLM\\SOFTWARE\\X", "A"), std::nullopt);
   EXPECT_EQ(GetValue("HKLM\\SOFTWARE\\X", "B"), (RegValue{REG_DWORD, DwordBytes(2)}));
   EXPECT_FALSE(KeyOpens("HKLM\\SOFTWARE\\X\\Sub"));
   EXPECT_FALSE(KeyOpens("HKLM\\SOFTWARE\\X\\Sub\\Deeper"));
   EXPECT_TRUE(KeyOpens("HKLM\\SOFTWARE\\X\\Other"));
   EXPECT_FALSE(KeyOpens("HKLM\\SOFTWARE\\NeverThere"));
}

// One malformed file and the exact message it must give.
struct BadFile {
   const char *name;
   // A std::string and not a pointer, because one row contains a NUL byte that would cut a C
   // string short.
   std::string text;
   std::string error;
};

// Lines 1 to 4 are good and would set a value; the fault follows on line 5.
std::string AfterGoodLines(const std::string &bad) {
   return std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Loaded]\n\"Good\"=\"yes\"\n" + bad + "\n";
}

// Runs the refusal test once for each BadFile row.
class RegFileErrors : public RegFile, public ::testing::WithParamInterface<BadFile> {};

TEST_P(RegFileErrors, RefusedWholeWithTheLine) {
   const BadFile &c = GetParam();
   SetValue("HKLM\\SOFTWARE\\Before", "V", REG_DWORD, DwordBytes(1));
   std::string before = win32::SaveRegistry();
   std::string error;
   EXPECT_FALSE(win32::LoadRegistry(c.text, &error));
   EXPECT_EQ(error, c.error);
   EXPECT_FALSE(win32::LoadRegistry(c.text, nullptr));
   EXPECT_EQ(win32::SaveRegistry(), before);
   EXPECT_FALSE(KeyOpens("HKLM\\SOFTWARE\\Loaded"));
}

// ContinuationAtEnd is built by hand because AfterGoodLines would add a line end after its
// backslash. InvalidUtf8 follows the lead byte C3 with 28, which is not a continuation byte.
// OddUtf16 gives its length, 5, to keep the inner NUL: a byte order mark and three more bytes. It
// fails before the text is split into lines, so its message has no line number, and the other
// messages all start with one.
INSTANTIATE_TEST_SUITE_P(
    Malformed, RegFileErrors,
    ::testing::Values(
        BadFile{"Empty", "", "line 1: expected \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
        BadFile{"UnknownHeader", "REGEDIT5\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Loaded]\n",
                "line 1: expected \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
        BadFile{"UnknownRoot", AfterGoodLines("[HKEY_NOWHERE\\X]"),
                "line 5: unknown root key \"HKEY_NOWHERE\""},
        BadFile{"RootNotEmulated", AfterGoodLines("[HKEY_CURRENT_USER\\Software]"),
                "line 5: unknown root key \"HKEY_CURRENT_USER\""},
        BadFile{"DeleteRoot", AfterGoodLines("[-HKEY_LOCAL_MACHINE]"),
                "line 5: a root key cannot be deleted"},
        BadFile{"EmptyKeyName", AfterGoodLines("[HKEY_LOCAL_MACHINE\\\\X]"),
                "line 5: empty key name in the path"},
        BadFile{"UnclosedKey", AfterGoodLines("[HKEY_LOCAL_MACHINE\\X"), "line 5: a key line is [path]"},
        BadFile{"BadHexByte", AfterGoodLines("\"A\"=hex:01,zz"), "line 5: bad hex byte \"zz\""},
        BadFile{"HexByteTooLong", AfterGoodLines("\"A\"=hex:123"), "line 5: bad hex byte \"123\""},
        BadFile{"EmptyHexItem", AfterGoodLines("\"A\"=hex:01,,02"), "line 5: bad hex byte \"\""},
        BadFile{"DwordTooLong", AfterGoodLines("\"A\"=dword:123456789"),
                "line 5: dword: takes 1 to 8 hex digits"},
        BadFile{"BadHexType", AfterGoodLines("\"A\"=hex(q):00"),
                "line 5: hex(N): takes a type of 1 to 8 hex digits"},
        BadFile{"UnclosedName", AfterGoodLines("\"A"), "line 5: missing closing quote"},
        BadFile{"NoEquals", AfterGoodLines("\"A\" \"x\""), "line 5: expected = after the value name"},
        BadFile{"UnclosedString", AfterGoodLines("\"A\"=\"x"), "line 5: missing closing quote"},
        BadFile{"TextAfterString", AfterGoodLines("\"A\"=\"x\" y"), "line 5: text after the closing quote"},
        BadFile{"SingleBackslash", AfterGoodLines("\"A\"=\"C:\\dir\""),
                "line 5: a backslash in quotes is written \\\\"},
        BadFile{"UnknownData", AfterGoodLines("\"A\"=str:x"),
                "line 5: value data is \"text\", dword:, hex:, hex(N): or -"},
        BadFile{"ContinuationAtEnd",
                std::string(kHeader) + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Loaded]\n\"A\"=hex:01,\\",
                "line 4: continuation at the end of the file"},
        BadFile{"ValueUnderDeletedKey", AfterGoodLines("[-HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\n\"A\"=\"x\""),
                "line 6: value under a [-key] being deleted"},
        BadFile{"ValueBeforeAnyKey", std::string(kHeader) + "\"A\"=\"x\"\n",
                "line 3: value before the first [key]"},
        BadFile{"StrayText", AfterGoodLines("hello"), "line 5: neither a [key] nor a \"value\"="},
        BadFile{"InvalidUtf8", AfterGoodLines("\"A\"=\"\xC3\x28\""), "line 5: not valid UTF-8"},
        BadFile{
            "Regedit4InvalidText",
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Loaded]\n\"Good\"=\"yes\"\n\"A\"=hex(2):c3,28,00\n",
            "line 5: the text in hex(2): is not valid UTF-8"},
        BadFile{"OddUtf16", std::string("\xFF\xFEW\0i", 5), "UTF-16 text with an odd number of bytes"}),
    NameOfRow());

TEST_F(RegFile, FileHelpers) {
   SetValue(kWinlogon, "DefaultUserName", REG_SZ, Utf16Bytes(u"ann"));
   const std::string file = ::testing::TempDir() + "win32_file_helpers.reg";
   std::string error;
   ASSERT_TRUE(win32::SaveRegistryFile(file, &error)) << error;
   std::ifstream saved(file, std::ios::binary);
   EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), win32::SaveRegistry());
   win32::Reset();
   ASSERT_TRUE(win32::LoadRegistryFile(file, &error)) << error;
   EXPECT_EQ(GetValue(kWinlogon, "DefaultUserName"), (RegValue{REG_SZ, Utf16Bytes(u"ann")}));

   FILE *bad = std::fopen(file.c_str(), "wb");
   ASSERT_NE(bad, nullptr);
   std::fputs("nonsense\n", bad);
   std::fclose(bad);
   EXPECT_FALSE(win32::LoadRegistryFile(file, &error));
   EXPECT_EQ(error, file + ": line 1: expected \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"");
   std::remove(file.c_str());

   EXPECT_FALSE(win32::LoadRegistryFile(file, &error));
   EXPECT_EQ(error.rfind("cannot read " + file, 0), 0u) << error;
   EXPECT_FALSE(win32::SaveRegistryFile(::testing::TempDir() + "no/such/dir/x.reg", &error));
   EXPECT_EQ(error.rfind("cannot write ", 0), 0u) << error;
}

// ---- round trip

class RandomRegistry {
public:
   // The same seed gives the same engine output, so a failing round can be repeated with the same
   // build.
   explicit RandomRegistry(uint32_t seed) : random_(seed) {}

   // UTF-8 names from pieces that need escaping or are not ASCII; key names hold no backslash.
   std::string Name(bool forKey) {
      static const char *const kPieces[] = {"a",
                                            "Z",
                                            "0",
                                            " ",
                                            "-",
                                            "_",
                                            ".",
                                            "\"",
                                            "[",
                                            "]",
                                            "=",
                                            ";",
                                            "@",
                                            "%",
                                            "\xc3\xa9",
                                            "\xe4\xb8\xad",
                                            "\xf0\x9f\x98\x80",
                                            "\\"};
      // The backslash stands last, so that taking one off the count leaves it out: 18 pieces for a
      // value name, 17 for a key name. A new piece has to go before it.
      size_t pieces = sizeof kPieces / sizeof kPieces[0] - (forKey ? 1 : 0);
      std::string name;
      // At least one piece, so a name is never empty: an empty key name makes a bad path, and an
      // empty value name means the default value. Pieces are added whole, which keeps the result
      // valid UTF-8.
      for (int n = Uniform(1, 8); n > 0; --n) {
         name += kPieces[Uniform(0, static_cast<int>(pieces) - 1)];
      }
      return name;
   }

   // May return an empty string. The pieces are whole characters, without NUL, line breaks or lone
   // surrogates, and Value() adds those on purpose. U+FEFF is among them to show that it is kept
   // as text inside a value.
   std::u16string Text() {
      static const char16_t *const kPieces[] = {u"a",          u"Z",      u" ",      u"\"",
                                                u"\\",         u"=",      u"\u00e9", u"\u4e2d",
                                                u"\U0001F600", u"\u007f", u"\uFEFF", u";"};
      std::u16string text;
      for (int n = Uniform(0, 10); n > 0; --n) {
         text += kPieces[Uniform(0, static_cast<int>(sizeof kPieces / sizeof kPieces[0]) - 1)];
      }
      return text;
   }

   // Gives from none up to and including most bytes.
   std::vector<uint8_t> Bytes(int most) {
      std::vector<uint8_t> bytes(static_cast<size_t>(Uniform(0, most)));
      for (uint8_t &byte : bytes) {
         // Drawn as an int and narrowed, because the standard distribution does not support 8-bit
         // types.
         byte = static_cast<uint8_t>(Uniform(0, 255));
      }
      return bytes;
   }

   // Picks one of 14 shapes, with default standing for 13. Several are malformed for their type,
   // since the registry keeps bytes as given and the file has to carry them too.
   RegValue Value() {
      switch (Uniform(0, 13)) {
      case 0:
         return {REG_SZ, Utf16Bytes(Text())};
      case 1:
         return {REG_SZ, Utf16Bytes(Text(), false)};
      case 2: {
         // Whole units and one stray byte, so the size is always odd.
         std::vector<uint8_t> odd = Utf16Bytes(Text());
         odd.push_back(static_cast<uint8_t>(Uniform(0, 255)));
         return {REG_SZ, odd};
      }
      case 3:
         // The NUL is added as a one-character string; appending the literal u"\0" would add
         // nothing.
         return {REG_SZ, Utf16Bytes(Text() + std::u16string(1, u'\0') + Text())};
      case 4:
         return {REG_SZ, {}};
      case 5:
         return {REG_SZ, Utf16Bytes(Text() + (Uniform(0, 1) ? u"\n" : u"\r\t") + Text())};
      case 6:
         // A lone surrogate, high or low. Text() holds whole pairs, so neither neighbour can
         // complete it: D800 is never followed by a low half, and DC00 never preceded by a high
         // one.
         return {REG_SZ,
                 Utf16Bytes(Text() + std::u16string(1, Uniform(0, 1) ? u'\xD800' : u'\xDC00') + Text())};
      case 7:
         // Takes the engine's 32 bits directly, as Uniform returns an int and would not reach the
         // upper half of the range.
         return {REG_DWORD, DwordBytes(static_cast<uint32_t>(random_()))};
      case 8: {
         // Sizes 0 to 7, with 4 turned into empty: this case is for a DWORD of the wrong size, and
         // the one above covers the right size.
         std::vector<uint8_t> bytes = Bytes(7);
         return {REG_DWORD, bytes.size() == 4 ? std::vector<uint8_t>{} : bytes};
      }
      case 9:
         // Up to 200 bytes, enough to wrap the hex data over several lines.
         return {REG_BINARY, Bytes(200)};
      case 10:
         return {REG_EXPAND_SZ, Utf16Bytes(Text())};
      case 11:
         return {REG_MULTI_SZ,
                 Utf16Bytes(Text() + std::u16string(1, u'\0') + Text() + std::u16string(1, u'\0'))};
      case 12:
         // From 0 to 8 bytes, so mostly not the 8 that a QWORD should have.
         return {REG_QWORD, Bytes(8)};
      default:
         // Half the time the type is a random 32-bit number, which tests that hex(N): carries
         // types without a name of their own.
         return {Uniform(0, 1) ? static_cast<uint32_t>(random_()) : REG_NONE, Bytes(40)};
      }
   }

   // Both ends are included, and low must not exceed high. It is public because the test draws its
   // counts from the same engine.
   int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

private:
   // Shared by all the draws, so adding or moving one changes all the registries generated after
   // it.
   std::mt19937 random_;
};

TEST_F(RegFile, RandomRegistriesRoundTripByteForByte) {
   static const char *const kRoots[] = {"HKEY_LOCAL_MACHINE", "HKLM"};
   RandomRegistry random(20240611);
   for (int round = 0; round < 300; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      win32::Reset();
      std::vector<std::string> keys;
      std::vector<std::pair<std::string, std::string>> values;
      for (int k = random.Uniform(1, 6); k > 0; --k) {
         std::string path = kRoots[random.Uniform(0, 1)];
         for (int depth = random.Uniform(0, 3); depth > 0; --depth) {
            path += "\\" + random.Name(true);
         }
         win32::CreateKey(path);
         keys.push_back(path);
         for (int v = random.Uniform(0, 5); v > 0; --v) {
            std::string name = random.Uniform(0, 5) == 0 ? "" : random.Name(false);
            RegValue value = random.Value();
            SetValue(path, name, value.type, value.bytes);
            values.emplace_back(path, name);
         }
      }
      // What the registry holds (names that differ in case only have merged).
      std::vector<std::optional<RegValue>> expected;
      for (const auto &entry : values) {
         expected.push_back(GetValue(entry.first, entry.second));
      }
      std::string text = win32::SaveRegistry();
      win32::Reset();
      std::string error;
      ASSERT_TRUE(win32::LoadRegistry(text, &error)) << error << "\n" << text;
      for (size_t i = 0; i < values.size(); ++i) {
         ASSERT_EQ(GetValue(values[i].first, values[i].second), expected[i])
             << values[i].first << " : \"" << values[i].second << "\"\n"
             << text;
      }
      for (const std::string &key : keys) {
         EXPECT_TRUE(KeyOpens(key)) << key;
      }
      ASSERT_EQ(win32::SaveRegistry(), text);
   }
}

} // namespace
} // namespace win32test
