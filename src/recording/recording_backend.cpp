#include "recording/recording_backend.h"

#include <mutex>

namespace tbr {

namespace {

class RecordingConnection : public HidConnection {
 public:
  RecordingConnection(std::unique_ptr<HidConnection> inner, const HidInterfaceInfo& info,
                      ConversationRecorder& recorder)
      : inner_(std::move(inner)), info_(info), recorder_(recorder) {}

  ~RecordingConnection() override {
    inner_.reset();
    if (connection_ != 0)
      recorder_.Record(connection_, ConversationEventKind::kClose);
  }

  HidIoResult Read(std::span<std::uint8_t> report, int timeoutMs) override {
    Arrive();
    const HidIoResult result = inner_->Read(report, timeoutMs);
    switch (result) {
      case HidIoResult::kOk:
        recorder_.RecordReport(connection_, ConversationEventKind::kIn, report);
        break;
      case HidIoResult::kGone:
        recorder_.Record(connection_, ConversationEventKind::kGone);
        break;
      case HidIoResult::kError:
        recorder_.Record(connection_, ConversationEventKind::kReadError);
        break;
      case HidIoResult::kTimeout:
      case HidIoResult::kWoken:
        break;
    }
    return result;
  }

  HidIoResult Write(std::span<const std::uint8_t> report, int timeoutMs) override {
    Arrive();
    // Before the write: the device's answer may be read (and recorded) before Write
    // returns, and a replay must see the request first.
    recorder_.RecordReport(connection_, ConversationEventKind::kOut, report);
    const HidIoResult result = inner_->Write(report, timeoutMs);
    if (result != HidIoResult::kOk)
      recorder_.RecordWriteFailure(connection_, result);
    return result;
  }

  void WakeReader() override { inner_->WakeReader(); }
  // The reasons are the inner connection's: recording must not hide them.
  HidIoError LastReadError() const override { return inner_->LastReadError(); }
  HidIoError LastWriteError() const override { return inner_->LastWriteError(); }

 private:
  // The reader and the writer may be first at once; the arrival is recorded once, before
  // either's event.
  void Arrive() {
    std::call_once(arrived_, [this] {
      connection_ = recorder_.NextConnection();
      recorder_.RecordOpen(connection_, info_);
    });
  }

  std::unique_ptr<HidConnection> inner_;
  const HidInterfaceInfo info_;
  ConversationRecorder& recorder_;
  std::once_flag arrived_;
  std::uint32_t connection_ = 0;  // 0 until the first read or write
};

}  // namespace

RecordingBackend::RecordingBackend(HidBackend& inner, ConversationRecorder& recorder)
    : inner_(inner), recorder_(recorder) {}

std::vector<HidInterfaceInfo> RecordingBackend::Enumerate() {
  std::vector<HidInterfaceInfo> present = inner_.Enumerate();
  recorder_.RecordEnumeration(present);
  return present;
}

std::unique_ptr<HidConnection> RecordingBackend::Open(const HidInterfaceInfo& info,
                                                      HidOpenError* error) {
  std::unique_ptr<HidConnection> connection = inner_.Open(info, error);
  if (!connection)
    return nullptr;
  return std::make_unique<RecordingConnection>(std::move(connection), info, recorder_);
}

}  // namespace tbr
