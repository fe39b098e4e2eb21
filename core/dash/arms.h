// Operation arms of the dash protocol (100-110). None of them fails once its request has been
// read: a refusal is an absent value or a 0 flag in the reply.
#pragma once

#include "ffi/dispatch.h"

namespace nucleo::dash::arms {
ffi::Status checksum(wire::R& r, wire::W& w);        // 100 stcpChecksum
ffi::Status encode(wire::R& r, wire::W& w);          // 101 stcpEncode
ffi::Status next(wire::R& r, wire::W& w);            // 102 stcpNext
ffi::Status list_request(wire::R& r, wire::W& w);    // 103 listRequest
ffi::Status valid_name(wire::R& r, wire::W& w);      // 104 isValidFileName
ffi::Status read_request(wire::R& r, wire::W& w);    // 105 readFileRequest
ffi::Status decode_command(wire::R& r, wire::W& w);  // 106 decodeCommand
ffi::Status hello_version(wire::R& r, wire::W& w);   // 107 helloVersion
ffi::Status sessions(wire::R& r, wire::W& w);        // 108 sessionList
ffi::Status discovery(wire::R& r, wire::W& w);       // 109 discovery
ffi::Status model(wire::R& r, wire::W& w);           // 110 deviceModel
}  // namespace nucleo::dash::arms
