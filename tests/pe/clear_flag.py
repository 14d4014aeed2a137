#!/usr/bin/python3
# SPDX-FileCopyrightText: The autoLogon authors
# SPDX-License-Identifier: Apache-2.0
"""Writes a copy of a PE image with one DllCharacteristics flag cleared, for a test that expects
the audit to reject it: clear_flag.py IMAGE COPY FLAG (e.g. NX_COMPAT)."""
import sys

import pefile

image, copy, flag = sys.argv[1:]
bit = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_" + flag]
pe = pefile.PE(image)
# A flag that is already clear would make the copy the image itself, and the test prove nothing.
if not pe.OPTIONAL_HEADER.DllCharacteristics & bit:
    sys.exit("clear_flag: %s lacks %s already" % (image, flag))
pe.OPTIONAL_HEADER.DllCharacteristics &= ~bit
pe.write(copy)
if pefile.PE(copy).OPTIONAL_HEADER.DllCharacteristics & bit:
    sys.exit("clear_flag: %s still has %s" % (copy, flag))
