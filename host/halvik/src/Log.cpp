// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Debug and Log, and the in-memory sink they write to.
#include <stdarg.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "Calls.h"
#include "Format.h"
#include "halvik/control.h"
#include "halvik/hostlib.h"
#include "standin/lock.h"

namespace halvik {
namespace {

// Keeps the lines written by Debug and Log in memory, in order, for the HostLog functions to
// count, read and clear. Both writers journal the call, then pass their arguments to Write, which
// formats the text and appends it with its level to one shared Sink. The sink's lock guards each
// access to the lines.
struct Line {
   int32_t level;
   std::string text;
};

struct Sink {
   standin::Lock lock;
   std::vector<Line> lines;
};

Sink &TheSink() noexcept {
   static Sink sink;
   return sink;
}

void Write(HostLogLevel level, const char *format, va_list args) noexcept {
   try {
      // Formatted before the lock is taken, so the lock covers only the append.
      Line line{level, FormatHostLine(format, args)};
      Sink &sink = TheSink();
      standin::Hold hold(sink.lock);
      sink.lines.push_back(std::move(line));
   } catch (...) {
      // Out of memory: the line is lost, which Debug and Log have no way to report.
   }
}

} // namespace
} // namespace halvik

extern "C" {

void Debug(const char *format, ...) {
   halvik::EnterCall(halvik::HostFunction::Debug);
   va_list args;
   va_start(args, format);
   halvik::Write(HOST_LOG_DEBUG, format, args);
   va_end(args);
}

void Log(const char *format, ...) {
   halvik::EnterCall(halvik::HostFunction::Log);
   va_list args;
   va_start(args, format);
   halvik::Write(HOST_LOG_LOG, format, args);
   va_end(args);
}

size_t HostLog_Count(void) {
   halvik::Sink &sink = halvik::TheSink();
   standin::Hold hold(sink.lock);
   return sink.lines.size();
}

ptrdiff_t HostLog_Get(size_t index, int32_t *level, char *text, size_t size) {
   halvik::Sink &sink = halvik::TheSink();
   standin::Hold hold(sink.lock);
   if (index >= sink.lines.size()) {
      // An empty line returns 0, so -1 is what marks an index past the end.
      return -1;
   }
   const halvik::Line &line = sink.lines[index];
   if (level != nullptr) {
      *level = line.level;
   }
   // A size of 0 must be kept out, because size - 1 below would wrap to a huge limit.
   if (text != nullptr && size > 0) {
      const size_t copied = line.text.size() < size - 1 ? line.text.size() : size - 1;
      memcpy(text, line.text.data(), copied);
      text[copied] = '\0';
   }
   // The full length, even when the copy was cut: "hello" with a size of 4 stores "hel" and
   // returns 5, so a caller needs 6 bytes for all of it.
   return static_cast<ptrdiff_t>(line.text.size());
}

void HostLog_Clear(void) {
   halvik::Sink &sink = halvik::TheSink();
   standin::Hold hold(sink.lock);
   std::vector<halvik::Line>().swap(sink.lines);
}

} // extern "C"
