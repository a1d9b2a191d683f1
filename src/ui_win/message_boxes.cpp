/*
 * Turns a box request into a MessageBoxW call, unless an answerer kept in a function-local static
 * is set; that one then gets the request and supplies the answer.
 */
#include "ui_win/message_boxes.h"

#include <utility>

namespace tbr::win {

namespace {

BoxAnswerer& Answerer() {
  static BoxAnswerer answerer;
  return answerer;
}

UINT BoxStyle(BoxKind kind) {
  switch (kind) {
    case BoxKind::kInformation:
      return MB_OK | MB_ICONINFORMATION;
    case BoxKind::kError:
      return MB_OK | MB_ICONERROR;
    case BoxKind::kWarning:
      return MB_OK | MB_ICONWARNING;
    case BoxKind::kOkCancel:
      return MB_OKCANCEL | MB_ICONINFORMATION;
  }
  return MB_OK;
}

}  // namespace

void SetBoxAnswerer(BoxAnswerer answerer) {
  Answerer() = std::move(answerer);
}

int ShowMessageBox(const BoxRequest& request) {
  if (Answerer()) {
    return Answerer()(request);
  }
  std::wstring text = request.text;
  if (!request.details.empty()) {
    text += L"\r\n\r\n" + request.details;
  }
  const int answer =
      MessageBoxW(request.owner, text.c_str(), request.caption.c_str(), BoxStyle(request.kind));
  // A box with OK alone gives IDOK even when it is closed by Escape; a failed call returns 0 and
  // becomes IDCANCEL.
  return answer == IDOK ? IDOK : IDCANCEL;
}

}  // namespace tbr::win
