// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// Links against the Windows GLib prefix the way consumers do and uses a GArray: a missing
// header, import library or DLL fails here rather than in the caller's build.
#include <cstdio>
#include <glib.h>
int main() {
   GArray *a = g_array_sized_new(FALSE, TRUE, sizeof(gint), 4);
   for (gint i = 1; i <= 5; i++)
      g_array_append_val(a, i);
   gint sum = 0;
   for (guint i = 0; i < a->len; i++)
      sum += g_array_index(a, gint, i);
   std::printf("len=%u sum=%d\n", a->len, sum);
   g_array_free(a, TRUE);
   return 0;
}
