#include "cli/result_text.h"

#include "link/result_code.h"

namespace tbr::cli {

std::string DescribeResultCode(int code) {
  switch (code) {
    case kResultOk:
      return "success";
    case kResultEmptyRequest:
      return "empty request, nothing sent";
    case kResultNoUpdateMode:
      return "the device did not come back in update mode in time";
    case kResultNoLink:
      return "no connection to the device";
    case kResultNoCommand:
      return "no such command";
    case kResultTimeout:
      return "no response in time";
    case kResultImageRejected:
      return "the component image does not validate";
    case kResultBadArguments:
      return "bad command arguments";
    case kResultLinkStopped:
      return "the connection stopped (device lost)";
    case kResultWrongResponse:
      return "the response does not answer the request";
    case kResultDeviceStatus:
      return "the device answered with a failure status";
    case kResultChecksum:
      return "the image's check value does not hold";
    case kResultNotAccepted:
      return "the device did not accept the image";
    case kResultCloseNotAccepted:
      return "the device did not accept the closing request";
    default:
      return "unknown result";
  }
}

}  // namespace tbr::cli
