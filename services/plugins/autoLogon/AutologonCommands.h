// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The four guest RPC command handlers. Each returns TRUE after a success reply and FALSE after
// an error reply set with RpcChannel_SetRetVals.
#pragma once

#include "halvik/plugin.h"

Bool AutologonGetRequirements(RpcRequest *request);
Bool AutologonSet(RpcRequest *request);
Bool AutologonQuery(RpcRequest *request);
Bool AutologonClear(RpcRequest *request);
