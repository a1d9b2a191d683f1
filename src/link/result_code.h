#pragma once

namespace tbr {

// Results of the link, the channel, the command handlers and the update sequence:
// 0 for success, a negative value for a failure. One table for every layer so that a
// code means the same wherever it surfaces.
enum ResultCode : int {
  kResultOk = 0,
  kResultEmptyRequest = -1,       // empty request frame; nothing sent
  kResultNoUpdateMode = -2,       // the device did not come back in update mode in time
  kResultNoLink = -4,             // the channel holds no link / the updater holds no channel
  kResultNoCommand = -5,          // no command with this number, or not supported
  kResultTimeout = -7,            // a report not written in time, or no response in time
  kResultImageRejected = -9,      // the component image does not validate
  kResultBadArguments = -10,      // no CommandArgs block, or a raw request over its limit
  kResultLinkStopped = -11,       // the link stopped while a request waited
  kResultWrongResponse = -12,     // the response does not answer the request
  kResultDeviceStatus = -13,      // the device answered with a failing status byte
  kResultChecksum = -14,          // the image's check value does not hold
  kResultNotAccepted = -15,       // start request or a block not accepted
  kResultCloseNotAccepted = -16,  // the closing request not accepted
};

}  // namespace tbr
