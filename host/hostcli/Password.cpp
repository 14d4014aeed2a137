// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
#include "Password.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace hostcli {

namespace {

enum class Line { Read, Missing, TooLong, HasNul, Failed };

constexpr size_t kCapacity = kMaxFieldBytes + 1; // the bytes a line may hold before its end

// Drops a CR that ended the line (a CRLF file) and terminates the text.
Line Finish(char *text, size_t &size, bool lineEnded) {
   if (lineEnded && size > 0 && text[size - 1] == '\r') {
      --size;
   }
   text[size] = '\0';
   return size > kMaxFieldBytes ? Line::TooLong : Line::Read;
}

// One line, byte by byte from an unbuffered stream, so that stdio keeps no copy of it.
Line ReadLine(FILE *stream, char *text, size_t &size) {
   size = 0;
   std::setvbuf(stream, nullptr, _IONBF, 0);
   int byte = std::fgetc(stream);
   if (byte == EOF) {
      return std::ferror(stream) ? Line::Failed : Line::Missing;
   }
   for (; byte != EOF && byte != '\n'; byte = std::fgetc(stream)) {
      if (byte == '\0') {
         return Line::HasNul;
      }
      if (size == kCapacity) {
         return Line::TooLong;
      }
      text[size++] = static_cast<char>(byte);
   }
   if (byte == EOF && std::ferror(stream)) {
      return Line::Failed;
   }
   return Finish(text, size, byte == '\n');
}

#if defined(_WIN32)
HANDLE consoleInput = nullptr;
DWORD savedMode = 0;

BOOL WINAPI RestoreConsole(DWORD /*event*/) {
   SetConsoleMode(consoleInput, savedMode);
   return FALSE; // the default handling still ends the program
}

// Echo is off while it lives; Ctrl+C puts it back first.
class HiddenInput {
public:
   HiddenInput(HANDLE input, DWORD mode) {
      consoleInput = input;
      savedMode = mode;
      SetConsoleCtrlHandler(RestoreConsole, TRUE);
      SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
   }
   ~HiddenInput() {
      SetConsoleMode(consoleInput, savedMode);
      SetConsoleCtrlHandler(RestoreConsole, FALSE);
   }
   HiddenInput(const HiddenInput &) = delete;
   HiddenInput &operator=(const HiddenInput &) = delete;
};

// The console hands over UTF-16 in any code page; the request carries UTF-8. A text never has
// more UTF-16 units than UTF-8 bytes, so the units are bounded as the bytes are.
Line ReadConsoleLine(HANDLE input, char *text, size_t &size) {
   wchar_t wide[kCapacity] = {};
   size_t units = 0;
   Line line = Line::Read;
   bool lineEnded = false;
   while (line == Line::Read && !lineEnded) {
      wchar_t unit = 0;
      DWORD count = 0;
      if (!ReadConsoleW(input, &unit, 1, &count, nullptr)) {
         line = Line::Failed;
      } else if (count == 0) {
         break;
      } else if (unit == L'\n') {
         lineEnded = true;
      } else if (unit == L'\0') {
         line = Line::HasNul;
      } else if (units == kCapacity) {
         line = Line::TooLong;
      } else {
         wide[units++] = unit;
      }
   }
   size = 0;
   if (line == Line::Read && units == 0 && !lineEnded) {
      line = Line::Missing;
   }
   if (line == Line::Read) {
      if (lineEnded && units > 0 && wide[units - 1] == L'\r') {
         --units;
      }
      if (units > 0) {
         int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, static_cast<int>(units), text,
                                         static_cast<int>(kMaxFieldBytes), nullptr, nullptr);
         if (bytes > 0) {
            size = static_cast<size_t>(bytes);
         } else {
            line = GetLastError() == ERROR_INSUFFICIENT_BUFFER ? Line::TooLong : Line::Failed;
         }
      }
      text[size] = '\0';
   }
   standin::Wipe(wide, sizeof(wide));
   return line;
}

Line ReadStandardInput(char *text, size_t &size) {
   HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
   DWORD mode = 0;
   if (GetConsoleMode(input, &mode)) {
      std::fputs("Password: ", stderr);
      Line line = Line::Failed;
      {
         HiddenInput hidden(input, mode);
         line = ReadConsoleLine(input, text, size);
      }
      std::fputs("\n", stderr);
      return line;
   }
   // Byte for byte: text mode would end the password at a Ctrl+Z.
   _setmode(_fileno(stdin), _O_BINARY);
   return ReadLine(stdin, text, size);
}
#else
termios savedTerminal;
volatile sig_atomic_t echoHidden = 0;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreTerminal(int signal) {
   if (echoHidden != 0) {
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
   }
   std::signal(signal, SIG_DFL);
   std::raise(signal);
}

// Echo is off while it lives; a signal that ends the program puts it back first.
class HiddenInput {
public:
   HiddenInput() {
      if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
         return;
      }
      for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
         previous_[i] = std::signal(kEndingSignals[i], RestoreTerminal);
         if (previous_[i] == SIG_IGN) {
            std::signal(kEndingSignals[i], SIG_IGN);
         }
      }
      termios quiet = savedTerminal;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      echoHidden = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0 ? 1 : 0;
      installed_ = true;
   }
   ~HiddenInput() {
      if (!installed_) {
         return;
      }
      if (echoHidden != 0) {
         tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
         echoHidden = 0;
      }
      for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
         std::signal(kEndingSignals[i], previous_[i]);
      }
   }
   HiddenInput(const HiddenInput &) = delete;
   HiddenInput &operator=(const HiddenInput &) = delete;

private:
   void (*previous_[std::size(kEndingSignals)])(int) = {};
   bool installed_ = false;
};

Line ReadStandardInput(char *text, size_t &size) {
   if (isatty(STDIN_FILENO) == 0) {
      return ReadLine(stdin, text, size);
   }
   std::fputs("Password: ", stderr);
   Line line = Line::Failed;
   {
      HiddenInput hidden;
      line = ReadLine(stdin, text, size);
   }
   std::fputs("\n", stderr); // the Enter key was not echoed
   return line;
}
#endif

} // namespace

bool Password::Read(const std::string &file, std::string &error) {
   std::string source = "standard input";
   Line line = Line::Failed;
   if (file.empty()) {
      line = ReadStandardInput(text_, size_);
   } else {
      source = "the password file " + file;
      FILE *stream = std::fopen(file.c_str(), "rb");
      if (stream == nullptr) {
         error = "cannot open " + source + ": " + std::strerror(errno);
         return false;
      }
      line = ReadLine(stream, text_, size_);
      std::fclose(stream);
   }
   switch (line) {
   case Line::Read:
      return true;
   case Line::Missing:
      error = "no password in " + source;
      break;
   case Line::TooLong:
      error = "the password is longer than " + std::to_string(kMaxFieldBytes) + " bytes";
      break;
   case Line::HasNul:
      error = "the password holds a NUL byte";
      break;
   case Line::Failed:
      error = "cannot read the password from " + source;
      break;
   }
   standin::Wipe(text_, sizeof(text_));
   size_ = 0;
   return false;
}

} // namespace hostcli
