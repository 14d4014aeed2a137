// SPDX-FileCopyrightText: The autoLogon authors
// SPDX-License-Identifier: Apache-2.0
// The three forms in which every command answers: encoded XDR bytes that the host then owns,
// the static empty text, or an error text with status FALSE.
#pragma once

#include "halvik/plugin.h"
#include "halvik/xdr.h"

// Encodes `message` with `routine` into the request's reply. A failure writes `handler`'s Debug
// line and the error reply; the stream is gone either way.
Bool AutologonReplyEncoded(RpcRequest *request, const char *handler, xdrproc_t routine, void *message);

// The success reply without a message.
Bool AutologonReplyEmpty(RpcRequest *request);

// The error reply: `text` is a static sentence that ends with a full stop. For a failure that
// the operation which failed has logged already.
Bool AutologonReplyError(RpcRequest *request, const char *text);

// The handler's own Debug line for a failure, then the error reply, both from `text`: the line
// is "`handler`: `text`" and a newline.
Bool AutologonLogAndReplyError(RpcRequest *request, const char *handler, const char *text);
