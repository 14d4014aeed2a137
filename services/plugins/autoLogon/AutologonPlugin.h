// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The plug-in's registration with the host: the descriptor and the capabilities signal.
#pragma once

#include "halvik/plugin.h"

// Reports capability 25, on (1) when `set` is nonzero; a new one-element array, or null.
GArray *AutologonCapabilities(void *source, void *context, Bool set, void *pluginData);
