// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "RegFile.h"

#include <utility>

#include "FoldName.h"
#include "KeyPath.h"
#include "standin/utf.h"

namespace win32 {

namespace {

// Turns registry sections into .reg text and .reg text into a list of operations. Writing picks,
// for each value, quoted text, dword: or hex, so that reading gives the same type and bytes back.
// Reading first decodes the whole file into UTF-16 lines, then a Parser walks them, remembering
// the current key because value lines don't repeat it. The operations keep the order of the file
// and reach the caller only when every line was accepted.
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegExpandSz = 2;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;
constexpr size_t kLineWidth = 80;
const char16_t kHeader[] = u"Windows Registry Editor Version 5.00";
const char16_t kOldHeader[] = u"REGEDIT4";

// ---- writing

const char16_t kLineEnd[] = u"\r\n";

// UTF-16LE: the byte order of registry strings and of the files regedit writes.
template <class Bytes>
void AppendLittleEndian(Bytes &out, const std::u16string &units) {
   using Byte = typename Bytes::value_type;
   // Low byte first, so u'A' becomes 41 00. The same code fills the std::string of a file and the
   // byte vector of a value.
   for (char16_t unit : units) {
      out.push_back(static_cast<Byte>(unit & 0xFF));
      out.push_back(static_cast<Byte>(unit >> 8));
   }
}

// The inverse of Parser::Quoted: C:\a is written as "C:\\a". Both must agree on the two escaped
// characters.
std::u16string Quote(const std::u16string &text) {
   std::u16string out = u"\"";
   for (char16_t unit : text) {
      if (unit == u'\\' || unit == u'"') {
         out += u'\\';
      }
      out += unit;
   }
   return out + u"\"";
}

// A REG_SZ can be written as "text" only when reading that back gives the same bytes: one
// terminating NUL and no other, valid UTF-16, nothing a line or an escape would alter.
bool AsText(const RegFileValue &value, std::u16string *text) {
   const std::vector<uint8_t> &bytes = value.bytes;
   // The size test also protects the look at the last two bytes at the end of the function.
   if (value.type != kRegSz || bytes.size() < 2 || bytes.size() % 2 != 0) {
      return false;
   }
   text->clear();
   // Stops before the last unit, which must be the terminator: 41 00 00 00 yields "A", and 00 00
   // yields an empty text.
   for (size_t i = 0; i + 2 < bytes.size(); i += 2) {
      auto unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
      // Catches an embedded NUL as well as CR and LF, which would break the line in two.
      if (unit < 0x20) {
         return false;
      }
      *text += unit;
   }
   std::string ignored;
   // The conversion is run for its verdict alone: an unpaired surrogate fails it, and the value is
   // then written as hex.
   return bytes[bytes.size() - 2] == 0 && bytes.back() == 0 && standin::Utf16ToUtf8(*text, &ignored);
}

std::u16string HexByte(uint8_t byte) {
   static const char16_t kDigits[] = u"0123456789abcdef";
   return {kDigits[byte >> 4], kDigits[byte & 0xF]};
}

// `width` is a minimum: 7 gives "7" for width 1 and "00000007" for width 8, and a larger number
// takes the digits it needs. With width 1, zero still gives "0".
std::u16string HexNumber(uint32_t value, size_t width) {
   std::u16string digits;
   for (; value != 0 || digits.size() < width; value >>= 4) {
      digits.insert(digits.begin(), HexByte(static_cast<uint8_t>(value & 0xF))[1]);
   }
   return digits;
}

// Bytes as "01,02,..." after `line`, wrapped with ",\" so no line passes kLineWidth characters
// where that can be helped; continuation lines are indented by two spaces.
void AppendHexLines(std::u16string &out, std::u16string line, const std::vector<uint8_t> &bytes) {
   // Without bytes the loop is skipped and the line ends after its colon, which HexBytes reads
   // back as empty data.
   for (size_t i = 0; i < bytes.size(); ++i) {
      bool last = i + 1 == bytes.size();
      std::u16string token = HexByte(bytes[i]) + (last ? u"" : u",");
      // The extra 1 keeps room for the backslash. At 76 characters "0a," still fits, as 76 + 3 + 1
      // = 80; at 77 the line is wrapped first. A long value name can exceed the width before any
      // byte is added, and then the wrap comes right after the colon.
      if (line.size() + token.size() + (last ? 0 : 1) > kLineWidth) {
         out += line + u"\\" + kLineEnd;
         line = u"  ";
      }
      line += token;
   }
   out += line + kLineEnd;
}

// The hex form is the fallback for whatever the two short forms can't hold, such as a REG_SZ
// without its terminator, written as hex(1):, or a REG_DWORD that isn't four bytes, written as
// hex(4):.
void AppendValue(std::u16string &out, const RegFileValue &value) {
   std::u16string line = value.name.empty() ? u"@=" : Quote(value.name) + u"=";
   std::u16string text;
   if (AsText(value, &text)) {
      out += line + Quote(text) + kLineEnd;
   } else if (value.type == kRegDword && value.bytes.size() == 4) {
      uint32_t number = 0;
      // Runs from byte 3 down to byte 0 because the data is little-endian: 02 01 00 00 becomes
      // 0x00000102.
      for (size_t i = 4; i-- > 0;) {
         number = (number << 8) | value.bytes[i];
      }
      out += line + u"dword:" + HexNumber(number, 8) + kLineEnd;
   } else {
      line += value.type == kRegBinary ? u"hex:" : u"hex(" + HexNumber(value.type, 1) + u"):";
      AppendHexLines(out, std::move(line), value.bytes);
   }
}

// ---- reading

bool IsBlank(char16_t unit) {
   return unit == u' ' || unit == u'\t';
}

std::u16string Trim(const std::u16string &text) {
   size_t begin = 0;
   size_t end = text.size();
   while (begin < end && IsBlank(text[begin])) {
      ++begin;
   }
   while (end > begin && IsBlank(text[end - 1])) {
      --end;
   }
   return text.substr(begin, end - begin);
}

// Both sides are folded, so "DWORD:" and "Hex(" are accepted too.
bool StartsWithNoCase(const std::u16string &text, const std::u16string &prefix) {
   return text.size() >= prefix.size() && FoldName(text.substr(0, prefix.size())) == FoldName(prefix);
}

int HexDigit(char16_t unit) {
   if (unit >= u'0' && unit <= u'9') {
      return unit - u'0';
   }
   if (unit >= u'a' && unit <= u'f') {
      return unit - u'a' + 10;
   }
   if (unit >= u'A' && unit <= u'F') {
      return unit - u'A' + 10;
   }
   return -1;
}

// 1 to `maxDigits` hex digits and nothing else.
bool ParseHexNumber(const std::u16string &text, size_t maxDigits, uint32_t *value) {
   // The digit limit also prevents overflow: callers pass at most 8, which just fills 32 bits.
   if (text.empty() || text.size() > maxDigits) {
      return false;
   }
   *value = 0;
   // "1f" goes from 1 to 1 * 16 + 15 = 31. A bad digit returns false with a partial number left in
   // *value, so callers must not use it then.
   for (char16_t unit : text) {
      int digit = HexDigit(unit);
      if (digit < 0) {
         return false;
      }
      *value = (*value << 4) | static_cast<uint32_t>(digit);
   }
   return true;
}

std::string Message(size_t line, const std::string &what) {
   return "line " + std::to_string(line) + ": " + what;
}

// The file as lines of UTF-16, without line ends.
bool DecodeLines(const std::string &text, std::vector<std::u16string> *lines, std::string *error) {
   // Pushes the last piece even when it is empty, so there is at least one line, which Parser::Run
   // needs for the header. "a\r\nb" gives "a" and "b"; a final line end adds an empty line.
   auto split = [lines](const std::u16string &units) {
      size_t start = 0;
      for (;;) {
         size_t end = units.find(u'\n', start);
         std::u16string line = units.substr(start, end == std::u16string::npos ? end : end - start);
         if (!line.empty() && line.back() == u'\r') {
            line.pop_back();
         }
         lines->push_back(std::move(line));
         if (end == std::u16string::npos) {
            return;
         }
         start = end + 1;
      }
   };
   // The casts matter where char is signed: 0xFF would otherwise compare as -1.
   if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
       static_cast<unsigned char>(text[1]) == 0xFE) {
      // The loop below takes bytes in pairs, so an odd count would leave half a unit at the end.
      if (text.size() % 2 != 0) {
         *error = "UTF-16 text with an odd number of bytes";
         return false;
      }
      std::u16string units;
      for (size_t i = 2; i < text.size(); i += 2) {
         units += static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                        (static_cast<unsigned char>(text[i + 1]) << 8));
      }
      split(units);
      return true;
   }
   // FE never occurs in UTF-8, so without this test the file would be refused below with a less
   // helpful message.
   if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFE &&
       static_cast<unsigned char>(text[1]) == 0xFF) {
      *error = "UTF-16 big-endian text is not supported";
      return false;
   }
   // The UTF-8 byte order mark is optional; left in place, it would become part of the first line
   // and spoil the header comparison.
   size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
   // Converting line by line lets the error name the line. Cutting at '\n' first is sound because
   // that byte never occurs inside a multi-byte UTF-8 character.
   for (size_t number = 1;; ++number) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? end : end - start);
      std::u16string units;
      if (!standin::Utf8ToUtf16(line, &units)) {
         *error = Message(number, "not valid UTF-8");
         return false;
      }
      if (!units.empty() && units.back() == u'\r') {
         units.pop_back();
      }
      lines->push_back(std::move(units));
      if (end == std::string::npos) {
         return true;
      }
      start = end + 1;
   }
}

// Reads the lines once, with index_ as the cursor that Run and HexBytes share: HexBytes moves it
// over continuation lines, so Run resumes after them. The handlers return false once *error is
// filled, which ends the run. `error` must not be null; ParseRegFile passes its own string.
class Parser {
public:
   // `ops` is borrowed and must outlive the parser; operations are appended to it even if a later
   // line fails.
   Parser(std::vector<std::u16string> lines, std::vector<RegFileOp> *ops)
       : lines_(std::move(lines)), ops_(ops) {}

   bool Run(std::string *error) {
      std::u16string header = Trim(lines_[0]);
      if (header != kHeader && header != kOldHeader) {
         return Fail(1, "expected \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\"", error);
      }
      // Remembered for the whole file, since it changes how hex data of the string types is read.
      narrowStrings_ = header == kOldHeader;
      for (index_ = 1; index_ < lines_.size(); ++index_) {
         std::u16string line = Trim(lines_[index_]);
         // Comments are recognised only here, between entries; a line that continues hex data is
         // taken as data whatever it starts with.
         if (line.empty() || line[0] == u';') {
            continue;
         }
         bool ok = false;
         if (line[0] == u'[') {
            ok = Section(line, error);
         } else if (line[0] == u'"' || line[0] == u'@') {
            ok = Value(line, error);
         } else {
            ok = Fail(index_ + 1, "neither a [key] nor a \"value\"=", error);
         }
         if (!ok) {
            return false;
         }
      }
      return true;
   }

private:
   bool Fail(size_t line, const std::string &what, std::string *error) {
      *error = Message(line, what);
      return false;
   }

   bool Section(const std::u16string &line, std::string *error) {
      size_t number = index_ + 1;
      // Under three characters there is no path, as in "[]". Run passes no empty line, so back()
      // is valid.
      if (line.back() != u']' || line.size() < 3) {
         return Fail(number, "a key line is [path]", error);
      }
      std::u16string path = line.substr(1, line.size() - 2);
      bool remove = path[0] == u'-';
      if (remove) {
         path.erase(0, 1);
      }
      std::vector<std::u16string> parts;
      // The splitter accepts an empty text, so the check for no parts is what refuses "[-]". A
      // leading, doubled or trailing backslash fails in the splitter itself.
      if (!SplitKeyPath(path, &parts) || parts.empty()) {
         return Fail(number, "empty key name in the path", error);
      }
      RegFileOp op;
      op.kind = remove ? RegFileOp::Kind::kDeleteKey : RegFileOp::Kind::kCreateKey;
      op.line = number;
      // Copied, because `parts` is moved into path_ below for the values that follow.
      op.path = parts;
      ops_->push_back(std::move(op));
      path_ = std::move(parts);
      removed_ = remove;
      return true;
   }

   // A "..." at `pos` with \\ and \" escapes; `pos` ends past the closing quote.
   bool Quoted(const std::u16string &line, size_t &pos, std::u16string *text, std::string *error) {
      text->clear();
      // Starts by stepping over the opening quote, so `pos` must point at it on entry.
      for (++pos; pos < line.size(); ++pos) {
         char16_t unit = line[pos];
         if (unit == u'"') {
            ++pos;
            return true;
         }
         if (unit == u'\\') {
            // The end of the line is tested first, so the look at the next character stays in
            // range. Other escapes, such as \n, are refused.
            if (pos + 1 == line.size() || (line[pos + 1] != u'\\' && line[pos + 1] != u'"')) {
               return Fail(index_ + 1, "a backslash in quotes is written \\\\", error);
            }
            // Steps onto the escaped character, so that an escaped quote isn't taken for the
            // closing one.
            unit = line[++pos];
         }
         *text += unit;
      }
      return Fail(index_ + 1, "missing closing quote", error);
   }

   bool HexBytes(std::u16string data, std::vector<uint8_t> *bytes, std::string *error) {
      // Taken before index_ moves, so an error in a continuation names the line where the value
      // starts.
      size_t number = index_ + 1;
      // Joins the lines before splitting at commas: "01,\" followed by "  02" becomes "01,02".
      while (!data.empty() && data.back() == u'\\') {
         if (index_ + 1 == lines_.size()) {
            return Fail(number, "continuation at the end of the file", error);
         }
         data.pop_back();
         data += Trim(lines_[++index_]);
      }
      size_t start = 0;
      while (start < data.size()) {
         size_t end = data.find(u',', start);
         std::u16string token = Trim(data.substr(start, end == std::u16string::npos ? end : end - start));
         uint32_t byte = 0;
         // A trailing comma is tolerated; an empty item anywhere else is not.
         bool trailing = token.empty() && end == std::u16string::npos;
         // "01,,02" fails here, as its empty item has a comma after it. Two digits at most keep
         // the number within a byte.
         if (!trailing && !ParseHexNumber(token, 2, &byte)) {
            return Fail(number, "bad hex byte \"" + standin::Utf16ToUtf8(token) + "\"", error);
         }
         if (!trailing) {
            bytes->push_back(static_cast<uint8_t>(byte));
         }
         if (end == std::u16string::npos) {
            break;
         }
         start = end + 1;
         // Ends "01," without looking for another item; the trailing case above covers a comma
         // with only blanks after it.
         if (start == data.size()) {
            break;
         }
      }
      return true;
   }

   bool Value(const std::u16string &line, std::string *error) {
      size_t number = index_ + 1;
      // An empty path can only mean that no section came yet, since Section refuses empty ones.
      if (path_.empty()) {
         return Fail(number, "value before the first [key]", error);
      }
      if (removed_) {
         return Fail(number, "value under a [-key] being deleted", error);
      }
      RegFileOp op;
      op.line = number;
      op.path = path_;
      size_t pos = 0;
      if (line[0] == u'@') {
         // `@` is the default value, so op.name stays empty, just as AppendValue writes an empty
         // name.
         pos = 1;
      } else if (!Quoted(line, pos, &op.name, error)) {
         return false;
      }
      while (pos < line.size() && IsBlank(line[pos])) {
         ++pos;
      }
      if (pos == line.size() || line[pos] != u'=') {
         return Fail(number, "expected = after the value name", error);
      }
      std::u16string data = Trim(line.substr(pos + 1));
      if (data == u"-") {
         op.kind = RegFileOp::Kind::kDeleteValue;
      } else if (!data.empty() && data[0] == u'"') {
         size_t end = 0;
         std::u16string text;
         if (!Quoted(data, end, &text, error)) {
            return false;
         }
         // `data` is already trimmed, so whatever is left is real text; a comment after the value
         // is refused as well.
         if (end != data.size()) {
            return Fail(number, "text after the closing quote", error);
         }
         op.kind = RegFileOp::Kind::kSetValue;
         op.type = kRegSz;
         AppendLittleEndian(op.bytes, text);
         // The terminating NUL that the quoted form leaves out: "A" is stored as 41 00 00 00,
         // which AsText recognises when writing.
         op.bytes.insert(op.bytes.end(), 2, 0);
      } else if (StartsWithNoCase(data, u"dword:")) {
         uint32_t number32 = 0;
         // What follows the colon isn't trimmed, so "dword: 1" is refused.
         if (!ParseHexNumber(data.substr(6), 8, &number32)) {
            return Fail(number, "dword: takes 1 to 8 hex digits", error);
         }
         op.kind = RegFileOp::Kind::kSetValue;
         op.type = kRegDword;
         // Low byte first: dword:00000102 is stored as 02 01 00 00.
         for (int shift = 0; shift < 32; shift += 8) {
            op.bytes.push_back(static_cast<uint8_t>(number32 >> shift));
         }
      } else if (StartsWithNoCase(data, u"hex:") || StartsWithNoCase(data, u"hex(")) {
         size_t colon = data.find(u':');
         op.type = kRegBinary;
         // For "hex(7):" the colon is at 6, so one character from position 4 is the type. The
         // order of the tests matters: "hex(:" fails at the missing parenthesis, before colon - 5
         // could wrap around, and "hex():" fails as an empty number. Plain "hex:" keeps
         // REG_BINARY.
         if (data[3] == u'(' && (colon == std::u16string::npos || data[colon - 1] != u')' ||
                                 !ParseHexNumber(data.substr(4, colon - 5), 8, &op.type))) {
            return Fail(number, "hex(N): takes a type of 1 to 8 hex digits", error);
         }
         op.kind = RegFileOp::Kind::kSetValue;
         // Widening needs the complete bytes, as a UTF-8 character may be split between
         // continuation lines.
         if (!HexBytes(Trim(data.substr(colon + 1)), &op.bytes, error) ||
             !WidenRegedit4Text(number, op, error)) {
            return false;
         }
      } else {
         return Fail(number, "value data is \"text\", dword:, hex:, hex(N): or -", error);
      }
      ops_->push_back(std::move(op));
      return true;
   }

   // A REGEDIT4 file holds the string types' hex data as 8-bit text, which an import stores as
   // UTF-16LE; 8-bit text here is UTF-8.
   bool WidenRegedit4Text(size_t number, RegFileOp &op, std::string *error) {
      // Quoted text doesn't come through here: it was decoded with its line and is already stored
      // as UTF-16LE.
      if (!narrowStrings_ || (op.type != kRegSz && op.type != kRegExpandSz && op.type != kRegMultiSz)) {
         return true;
      }
      std::u16string units;
      // Built from the iterator range, so NUL bytes are kept: 41 00 widens to 41 00 00 00,
      // terminator included.
      if (!standin::Utf8ToUtf16(std::string(op.bytes.begin(), op.bytes.end()), &units)) {
         return Fail(number, "the text in hex(" + std::to_string(op.type) + "): is not valid UTF-8", error);
      }
      op.bytes.clear();
      AppendLittleEndian(op.bytes, units);
      return true;
   }

   std::vector<std::u16string> lines_;
   std::vector<RegFileOp> *ops_;
   bool narrowStrings_ = false; // a REGEDIT4 file
   // Counts from 0, while messages and RegFileOp::line count from 1, hence the + 1 in the
   // handlers.
   size_t index_ = 0;
   std::vector<std::u16string> path_; // of the current section
   bool removed_ = false;             // the current section is a [-key]
};

} // namespace

std::string FormatRegFile(const std::vector<RegFileSection> &sections) {
   // The blank line after the header, like the one after each section, is skipped by Parser::Run.
   std::u16string text = std::u16string(kHeader) + kLineEnd + kLineEnd;
   for (const RegFileSection &section : sections) {
      text += u"[" + section.path + u"]" + kLineEnd;
      for (const RegFileValue &value : section.values) {
         AppendValue(text, value);
      }
      text += kLineEnd;
   }
   // This mark is what makes DecodeLines read the file as UTF-16LE instead of UTF-8.
   std::string bytes = "\xFF\xFE";
   AppendLittleEndian(bytes, text);
   return bytes;
}

bool ParseRegFile(const std::string &text, std::vector<RegFileOp> *ops, std::string *error) {
   std::vector<std::u16string> lines;
   std::string message;
   // Collected apart, so a file that fails halfway leaves *ops as it was; on success the old
   // content is replaced, not added to.
   std::vector<RegFileOp> parsed;
   // The parser runs only if decoding succeeded, so `message` holds the first failure of either
   // step.
   bool ok = DecodeLines(text, &lines, &message) && Parser(std::move(lines), &parsed).Run(&message);
   if (!ok) {
      if (error != nullptr) {
         *error = message;
      }
      return false;
   }
   *ops = std::move(parsed);
   return true;
}

} // namespace win32
