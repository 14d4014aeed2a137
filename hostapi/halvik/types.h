// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
/* Types shared by everything that crosses between the host and a plug-in. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A boolean that crosses to the host: 32 bits, TRUE 1, FALSE 0. */
typedef int32_t Bool;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifdef __cplusplus
}
#endif

/* Functions of the host library: imported from halvik.dll on Windows, default visibility
 * in the native shared library. */
#if defined(_WIN32)
#if defined(HALVIK_BUILDING_LIBRARY)
#define HALVIK_API __declspec(dllexport)
#else
#define HALVIK_API __declspec(dllimport)
#endif
#else
#define HALVIK_API __attribute__((visibility("default")))
#endif
